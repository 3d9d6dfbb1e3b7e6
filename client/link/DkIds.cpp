/*
 * Answers per-id questions about commands and notifications: their printed names, any request
 * timeout that differs from the default, and whether the kit drops the link after the command.
 */
#include "client/link/DkIds.h"

std::string_view dkCommandName(DkCommandId id)
{
    return varnel::enums::enumName(id);
}

std::string_view dkNotificationName(DkNotificationId id)
{
    return varnel::enums::enumName(id);
}

std::optional<std::chrono::milliseconds> dkCommandTimeout(DkCommandId id)
{
    switch (id) {
    case CommandId_SaveConfig:
        // Writing the configuration to flash takes the kit a while.
        return std::chrono::milliseconds(15000);
    case CommandId_HtolDriverInit:
        return std::chrono::milliseconds(5000);
    // nullopt leaves the timeout to the caller.
    default:
        return std::nullopt;
    }
}

bool dkCommandExpectsLinkLoss(DkCommandId id)
{
    return id == CommandId_ResetConfig || id == CommandId_ResetDevKit || id == CommandId_ChangeMode ||
           id == CommandId_SwitchToBootloaderMode;
}
