#pragma once

#include "client/link/DkCommand.h"

// Writes the kit's current configuration to its persistent storage.
class SaveConfigCmd : public DkCommand {
public:
    explicit SaveConfigCmd(DkStack& stack) : DkCommand(stack, CommandId_SaveConfig) {}
};

// Reloads the saved configuration, dropping unsaved changes.
class UndoConfigChangeCmd : public DkCommand {
public:
    explicit UndoConfigChangeCmd(DkStack& stack) : DkCommand(stack, CommandId_LoadConfig) {}
};

// Erases the saved configuration; the kit restarts.
class ResetConfigCmd : public DkCommandWithReset {
public:
    explicit ResetConfigCmd(DkStack& stack) : DkCommandWithReset(stack, CommandId_ResetConfig) {}
};

// The kit's persistent configuration. Each call is one device command whose
// answer carries no payload; failures throw RequestError.
class ConfigController {
public:
    explicit ConfigController(DkStack& stack);

    // Waits longer than other commands: writing flash takes the kit a while.
    void dkSaveConfig();
    void dkUndoConfig();
    // The kit restarts, so losing the link is no error. Tell the connection
    // handler to expect it first and reconnect afterwards.
    void dkResetConfig();

private:
    DkStack& stack_;
};
