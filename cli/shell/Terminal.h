#pragma once

#include <ostream>

// Whether `out` writes to a terminal: true only for the standard streams when
// their file descriptor is a terminal. Redrawing in place and clearing the
// screen are for a terminal only; in a pipe or a log file they are noise.
bool isTerminalStream(const std::ostream& out);
