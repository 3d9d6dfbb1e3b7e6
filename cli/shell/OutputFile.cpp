#include "cli/shell/OutputFile.h"

#include <stdexcept>

std::ofstream openFileForAppending(const std::string& path)
{
    std::ofstream file(path, std::ios::out | std::ios::app);
    if (!file) {
        throw std::runtime_error("Cannot open the file [" + path + "] for appending");
    }
    return file;
}

void flushOutputFile(std::ostream& file, const std::string& path)
{
    file.flush();
    if (!file) {
        throw std::runtime_error("Cannot write to the file [" + path + "]");
    }
}

CLI::Option* addOutputFileOption(CLI::App& command, std::string& path)
{
    const CLI::Validator namesAFile(
        [](const std::string& name) { return name.empty() ? std::string("The file name is empty") : std::string{}; },
        "");
    return command.add_option("-f, --file", path, "Output result to file")->check(namesAFile);
}
