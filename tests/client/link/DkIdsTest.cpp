/*
 * Checks the kit id helpers. Names are empty for ids without one or out of range. An id's byte
 * comes back unsigned. Each command has its own timeout and may expect the link to drop.
 */
#include <gtest/gtest.h>

#include "client/link/DkIds.h"

namespace {

TEST(DkIds, PrintableNames)
{
    EXPECT_EQ(dkCommandName(CommandId_ReadRegister), "CommandId_ReadRegister");
    EXPECT_EQ(dkCommandName(CommandId_HtolSetState), "CommandId_HtolSetState");
    EXPECT_EQ(dkCommandName(CommandId_ButtonEnable), "");
    EXPECT_EQ(dkCommandName(CommandId_GetDevKitInfo), "");
    EXPECT_EQ(dkCommandName(dkCommandIdFromByte(0x10)), "");
    // The command enum has 42 entries, named or not.
    EXPECT_EQ(varnel::enums::enumEntries<DkCommandId>().size(), 42u);

    EXPECT_EQ(dkNotificationName(EventId_IcError), "EventId_IcError");
    EXPECT_EQ(dkNotificationName(static_cast<DkNotificationId>(6)), "");
    EXPECT_EQ(dkNotificationName(static_cast<DkNotificationId>(200)), "");
}

TEST(DkIds, HighIdsPrintAsUnsignedBytes)
{
    EXPECT_EQ(dkCommandByte(CommandId_GetDevKitInfo), 255);
    // The byte prints as 253, not as a negative char.
    EXPECT_EQ(std::to_string(dkCommandByte(CommandId_ChangeMode)), "253");
    EXPECT_EQ(dkCommandByte(CommandId_ListFiles), 0x96);
}

TEST(DkIds, TimeoutsAndLinkLoss)
{
    EXPECT_EQ(dkCommandTimeout(CommandId_SaveConfig), std::chrono::milliseconds(15000));
    // A command without its own timeout gives nullopt.
    EXPECT_EQ(dkCommandTimeout(CommandId_ReadRegister), std::nullopt);
    EXPECT_TRUE(dkCommandExpectsLinkLoss(CommandId_ResetDevKit));
    EXPECT_TRUE(dkCommandExpectsLinkLoss(CommandId_SwitchToBootloaderMode));
    EXPECT_FALSE(dkCommandExpectsLinkLoss(CommandId_SaveConfig));
}

}  // namespace
