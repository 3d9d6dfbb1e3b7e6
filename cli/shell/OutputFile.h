#pragma once

#include <fstream>
#include <string>

// Opens `path` for appending, creating it when missing. Commands open their
// output file before they send anything, so a file that cannot take the
// output fails the command at once instead of losing it silently.
// Throws std::runtime_error "Cannot open the file [<path>] for appending".
std::ofstream openFileForAppending(const std::string& path);
