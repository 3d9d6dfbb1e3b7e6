/*
 * Registers the `script` subcommand, which checks that its file argument is a readable script and
 * runs it through runScriptFile. A guard shared by all script runs counts the loops in progress
 * and refuses a run past MAX_NESTING_DEPTH. A non-zero result fails the calling line with
 * CommandFailedInScript, carrying that code.
 */
#include "cli/shell/ScriptCmd.h"

#include <CLI/CLI.hpp>
#include <stdexcept>

#include "cli/shell/CommandErrors.h"
#include "cli/shell/KitshScript.h"

namespace {

// Script loops running at the moment, outer ones included. Nested loops run
// on the command thread inside their parent's line, so a plain counter does.
int runningScripts = 0;

class NestingGuard {
public:
    explicit NestingGuard(const std::string& path)
    {
        // With 32 loops running, the next one throws before counting, so its destructor never runs
        // and the count stays at 32.
        if (runningScripts >= ScriptCmd::MAX_NESTING_DEPTH) {
            throw std::runtime_error("Script [" + path + "] not run: scripts cannot be nested more than " +
                                     std::to_string(ScriptCmd::MAX_NESTING_DEPTH) + " levels deep");
        }
        ++runningScripts;
    }
    // Also runs when the script throws, so the count drops back.
    ~NestingGuard() { --runningScripts; }

    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

ScriptCmd::ScriptCmd(CLI::App& parent, std::ostream& out)
    : AbstractCliCommand(parent, "script", "Run a script", out, false)
{
    const CLI::Validator readableScript(
        [](const std::string& path) {
            return KitshScript::isReadableScriptFile(path) ? std::string() : "Selected script file is not a valid file";
        },
        "", "SCRIPT_FILE");
    subcommand->add_option("file", scriptPath, "script file")->type_name("TEXT")->required()->check(readableScript);
    subcommand->add_flag("--ignore-failure", ignoreFailure, "Run the script until the end, even if a command fails");
}

void ScriptCmd::executeImpl(std::ostream& out)
{
    const NestingGuard nesting(scriptPath);
    const std::string title = subcommand->get_parent()->get_description() + " :: script [" + scriptPath + "]";
    const int result = runScriptFile(scriptPath, title, !ignoreFailure, out);
    if (result != 0) {
        throw varnel::dk::CommandFailedInScript(result);
    }
}
