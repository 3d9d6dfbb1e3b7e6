#pragma once

#include <CLI/App.hpp>

#include <fstream>
#include <ostream>
#include <string>

// Opens `path` for appending, creating it when missing. Commands open their
// output file before they send anything, so a file that cannot take the
// output fails the command at once instead of losing it silently.
// Throws std::runtime_error "Cannot open the file [<path>] for appending".
std::ofstream openFileForAppending(const std::string& path);

// Flushes what a command wrote to the file at `path`. Throws
// std::runtime_error "Cannot write to the file [<path>]" when any of it
// could not be written, so the loss does not pass for success.
void flushOutputFile(std::ostream& file, const std::string& path);

// Adds to `command` the option "-f, --file" that names the file its output
// goes to, bound to `path`. An empty name (typed --file=) names no file: the
// option refuses it, and the command does not run.
CLI::Option* addOutputFileOption(CLI::App& command, std::string& path);
