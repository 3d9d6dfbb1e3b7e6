/*
 * Runs the save, reload and erase configuration commands. Each call builds a one-shot command
 * object on the stack frame and executes it.
 */
#include "client/devkit/ConfigController.h"

ConfigController::ConfigController(DkStack& stack) : stack_(stack)
{
}

void ConfigController::dkSaveConfig()
{
    SaveConfigCmd command(stack_);
    command.execute(dkCommandTimeout(CommandId_SaveConfig).value());
}

void ConfigController::dkUndoConfig()
{
    UndoConfigChangeCmd command(stack_);
    command.execute();
}

void ConfigController::dkResetConfig()
{
    ResetConfigCmd command(stack_);
    command.execute();
}
