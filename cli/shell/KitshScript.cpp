#include "cli/shell/KitshScript.h"

#include <sys/stat.h>

#include <stdexcept>

namespace {

const std::string SCRIPT_BLOCK_ROW(78, '@');

}  // namespace

KitshScript::KitshScript(std::string path) : path(std::move(path))
{
    if (isReadableScriptFile(this->path)) {
        file.open(this->path);
    }
    if (!file.is_open()) {
        throw std::runtime_error("Failed to open script file [" + this->path + "]");
    }
}

bool KitshScript::isReadableScriptFile(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    return std::ifstream(path).is_open();
}

void KitshScript::checkFullyRead() const
{
    if (file.bad()) {
        throw std::runtime_error("Failed to read script file [" + path + "]");
    }
}

void KitshScript::rewind()
{
    file.clear();
    file.seekg(0);
}

void printScriptOpening(std::ostream& out, const std::string& path)
{
    out << '\n'
        << SCRIPT_BLOCK_ROW << '\n'
        << "Running script [" << path << "]\n"
        << SCRIPT_BLOCK_ROW << std::endl;
}

void printScriptClosing(std::ostream& out, const std::string& path, const KitshRepl::Stats& stats)
{
    out << '\n'
        << SCRIPT_BLOCK_ROW << '\n'
        << "End of script [" << path << "]\n"
        << "Number of commands: [" << stats.commands << "]\n"
        << "Number of success: [" << stats.successes << "]\n"
        << "Number of failures: [" << stats.failures << "]" << (stats.failFast ? " (fail-fast)" : "") << '\n'
        << SCRIPT_BLOCK_ROW << std::endl;
}
