#include "cli/shell/KitshScript.h"

#include <stdexcept>

namespace {

const std::string SCRIPT_BLOCK_ROW(78, '@');

}  // namespace

KitshScript::KitshScript(std::string path) : path(std::move(path)), file(this->path)
{
    if (!file.is_open()) {
        throw std::runtime_error("Failed to open script file [" + this->path + "]");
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
