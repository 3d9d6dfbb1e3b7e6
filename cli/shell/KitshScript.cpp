/*
 * Opens a command script only when its path is a readable regular file, then runs it through a
 * KitshRepl that echoes each numbered line and prints results, framed by '@' banners.
 * runScriptFile keeps a fixed order: open (throwing before anything is written), opening banner,
 * rewind, run, closing banner with the loop's counts, then the read-error check.
 */
#include "cli/shell/KitshScript.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>

#include "cli/shell/CommandFactory.h"

namespace {

const std::string SCRIPT_BLOCK_ROW(78, '@');

}  // namespace

KitshScript::KitshScript(std::string path) : path(std::move(path))
{
    // A path that fails the check leaves the stream closed, and the test below turns that into the
    // same error as a failed open.
    if (isReadableScriptFile(this->path)) {
        file.open(this->path);
    }
    if (!file.is_open()) {
        throw ScriptFileError("Failed to open script file [" + this->path + "]");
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
        throw ScriptFileError("Failed to read script file [" + path + "]");
    }
}

void KitshScript::rewind()
{
    // The flags are cleared first because a stream with failbit set ignores the seek.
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

int runScriptFile(const std::string& path, const std::string& title, bool failFast, std::ostream& out)
{
    return runScriptFile(path, title, failFast, out, nullptr);
}

int runScriptFile(const std::string& path, const std::string& title, bool failFast, std::ostream& out,
                  std::unique_ptr<CommandFactory> factory)
{
    KitshScript script(path);
    printScriptOpening(out, path);
    script.rewind();
    KitshRepl repl(title, script.getStream(), true, failFast, out, true, ">", std::move(factory));
    const int result = repl.run();
    printScriptClosing(out, path, repl.getStats());
    // This check comes only after the closing banner, so the counts are printed even when a read
    // error then throws.
    script.checkFullyRead();
    return result;
}
