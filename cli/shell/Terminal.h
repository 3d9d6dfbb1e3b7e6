#pragma once

#include <cstddef>
#include <ostream>

// Whether `out` writes to a terminal: true only for the standard streams when
// their file descriptor is a terminal. Redrawing in place and clearing the
// screen are for a terminal only; in a pipe or a log file they are noise.
bool isTerminalStream(const std::ostream& out);

// The longest line, in bytes without its line end, that a terminal which
// edits its lines hands over whole. Such a terminal keeps at most 4095 bytes
// of a line and drops the rest without a word, so a line of 4095 bytes read
// from it may have been cut.
inline constexpr std::size_t TERMINAL_LINE_MAX = 4094;
