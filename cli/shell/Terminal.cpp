/*
 * Matches the stream's buffer to cout's, cerr's or clog's and checks that descriptor; other
 * streams count as no terminal.
 */
#include "cli/shell/Terminal.h"

#include <unistd.h>

#include <iostream>

bool isTerminalStream(const std::ostream& out)
{
    const std::streambuf* buffer = out.rdbuf();
    if (buffer == std::cout.rdbuf()) {
        return isatty(STDOUT_FILENO) == 1;
    }
    if (buffer == std::cerr.rdbuf() || buffer == std::clog.rdbuf()) {
        return isatty(STDERR_FILENO) == 1;
    }
    return false;
}
