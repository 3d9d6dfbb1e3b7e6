#pragma once

#include <memory>

// The application object: parses the program arguments, prints the start-up
// banner, connects to a kit unless told not to, then runs the command loop
// interactively or over a script file.
class Kitsh {
public:
    // Builds the notification printer and the connection handler and
    // publishes the handler to every command; opens no connection.
    Kitsh();
    ~Kitsh();

    Kitsh(const Kitsh&) = delete;
    Kitsh& operator=(const Kitsh&) = delete;

    // Returns the exit status. Clears the commands' handler slot when it ends,
    // also when a std::exception leaves it (which passes on unchanged).
    int run(int argc, char** argv);

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
