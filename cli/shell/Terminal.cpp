#include "cli/shell/Terminal.h"

#include <termios.h>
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

bool isLineEditingTerminal(const std::istream& in)
{
    termios settings{};
    return in.rdbuf() == std::cin.rdbuf() && tcgetattr(STDIN_FILENO, &settings) == 0 &&
           (settings.c_lflag & ICANON) != 0;
}
