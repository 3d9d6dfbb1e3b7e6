// Kit information, control, configuration and file list against the emulated
// kit over a real TCP stack.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/FilesystemController.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/TimerService.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

using test::requestErrorOf;

// Members are built in declaration order: the emulator first, so its port exists, then the timer
// service the builder uses, then the TCP stack to loopback, and the forwarding stack that records
// requests. The listener is registered so that each link loss is counted.
class KitControlLoopbackTest : public ::testing::Test {
protected:
    KitControlLoopbackTest() : builder(timers), link(builder.buildTcpDkStack("127.0.0.1", kit.port())), stack(*link)
    {
        link->setDkStackListener(&losses);
    }

    // Each test starts connected; a failed connect stops the test before any command is sent.
    void SetUp() override { ASSERT_TRUE(stack.connect()); }

    void configureKit(const std::string& json) { kit.configure(json); }

    // The kit restarted: once the stack has seen the loss, open it again.
    void reconnectAfterRestart()
    {
        // restarts counts the losses expected so far. Waiting for ++restarts calls waits for this
        // restart's loss only, after which connect can open the link again.
        ASSERT_TRUE(losses.waitCalls(++restarts));
        ASSERT_TRUE(stack.connect());
    }

    test::KitEmulator kit;
    DefaultTimerService timers;
    DkStackBuilder builder;
    test::StackLossCounter losses;
    std::unique_ptr<DkStack> link;
    test::ForwardingDkStack stack;
    DevKitController kitControl{stack};
    ConfigController config{stack};
    FilesystemController files{stack};
    int restarts = 0;
};

TEST_F(KitControlLoopbackTest, DecodesTheDefaultKit)
{
    std::shared_ptr<const DevKitInfo> info = kitControl.getDevKitInfo();
    EXPECT_EQ(info->getProductName(), "KYR7350-KIT");
    EXPECT_EQ(info->getBSP(), "PCB 0566 B1");
    EXPECT_EQ(info->getVersion(), "1.4.0+0.c695acf");
    EXPECT_EQ(info->getApplicationMode(), ApplicationMode_Haptic);
    EXPECT_EQ(info->getModeSupported(), (std::vector{ApplicationMode_Haptic, ApplicationMode_Audio}));
    EXPECT_EQ(info->ramBufferSize, 0x20000u);
    ASSERT_EQ(info->getNbSlot(), 2u);
    const DevKitInfo::SlotInfo& present = info->getSlots()[0];
    EXPECT_EQ(present.name, "KYR7350 A");
    EXPECT_TRUE(present.isConnected);
    EXPECT_EQ(present.chipId, 0x7350);
    EXPECT_EQ(present.getIcInfo().family, Kyr::IcFamily::KYR_KYR7350);
    EXPECT_FALSE(info->getSlots()[1].isConnected);
    // Without the flag, only the connected slot's two outputs are listed; with it, four.
    EXPECT_EQ(info->getKyrOutputs(false), (std::vector<KyrOutput>{{0, 0}, {0, 1}}));
    EXPECT_EQ(info->getKyrOutputs(true).size(), 4u);
}

// The emulator encodes each layout on its own; the decoder must read them all.
TEST_F(KitControlLoopbackTest, DecodesEveryLayoutVersion)
{
    // Layouts 0 to 2 decode to a default DevKitInfo. Fields are added by layout: mode and a second
    // supported mode from 4, channel count from 6 and RAM buffer size from 7. Below each threshold
    // the defaults stay: Haptic, one mode, 0.
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE("layout " + std::to_string(version));
        configureKit(R"({"info_version": )" + std::to_string(version) +
                     R"(, "product_id": 24, "ram_buffer_size": 4096, "application_mode": 2})");
        std::shared_ptr<const DevKitInfo> info = kitControl.getDevKitInfo();
        if (version <= 2) {
            EXPECT_EQ(*info, DevKitInfo());
            EXPECT_EQ(info->ramBufferSize, 0u);
            continue;
        }
        EXPECT_EQ(info->getProductName(), "KYR3160-KIT Rev C");
        EXPECT_EQ(info->getVersion(), "1.4.0+0.c695acf");
        ASSERT_EQ(info->getNbSlot(), 2u);
        for (const DevKitInfo::SlotInfo& slot : info->getSlots()) {
            EXPECT_EQ(slot.getIcInfo().family, Kyr::IcFamily::KYR_KYR3160);
            EXPECT_EQ(slot.channelCount, version >= 6 ? 2 : 0);
        }
        EXPECT_EQ(info->getSlots()[1].name, "KYR7350 B");
        EXPECT_EQ(info->getApplicationMode(), version >= 4 ? ApplicationMode_Audio : ApplicationMode_Haptic);
        EXPECT_EQ(info->getModeSupported().size(), version >= 4 ? 2u : 1u);
        EXPECT_EQ(info->ramBufferSize, version >= 7 ? 4096u : 0u);
    }
}

// A restart drops the link whether or not the kit answered first; either way
// the command succeeds and the kit comes back.
TEST_F(KitControlLoopbackTest, RestartingCommandsSucceedThroughTheLinkLoss)
{
    struct Row {
        const char* name;
        DkCommandId id;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"reset", CommandId_ResetDevKit, [&] { kitControl.resetDevKit(); }},
        {"mode change", CommandId_ChangeMode, [&] { kitControl.changeMode(ApplicationMode_Audio); }},
        {"config reset", CommandId_ResetConfig, [&] { config.dkResetConfig(); }},
    };
    for (const Row& row : rows) {
        // Each command runs twice: once the kit answers before restarting, once dropAfter makes it
        // drop the link right after that command arrives. Both must succeed.
        for (bool answered : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (answered ? ", answered" : ", not answered"));
            if (!answered) {
                kit.dropAfter(dkCommandByte(row.id));
            }
            EXPECT_EQ(requestErrorOf(row.call), std::nullopt);
            // Restarting commands keep the default timeout.
            EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
            reconnectAfterRestart();
            // Shows the link works again after the reconnect.
            EXPECT_NO_THROW(kitControl.getDevKitInfo());
        }
    }
    // The mode change survived the restarts of the later rows.
    EXPECT_EQ(kitControl.getDevKitInfo()->getApplicationMode(), ApplicationMode_Audio);
}

TEST_F(KitControlLoopbackTest, RestartingCommandsStillTimeOut)
{
    stack.shortenDefaultTimeout(50ms);  // stands in for the 5 s default
    const std::pair<DkCommandId, std::function<void()>> commands[] = {
        {CommandId_ResetDevKit, [&] { kitControl.resetDevKit(); }},
        {CommandId_ChangeMode, [&] { kitControl.changeMode(ApplicationMode_Audio); }},
        {CommandId_ResetConfig, [&] { config.dkResetConfig(); }},
    };
    for (const auto& [id, call] : commands) {
        SCOPED_TRACE(int(dkCommandByte(id)));
        // silent keeps the emulator from answering this command, so the call waits out the
        // shortened timeout. The link stays up, so a timeout is an error even here, and no
        // reconnect is needed.
        kit.silent(dkCommandByte(id));
        EXPECT_EQ(requestErrorOf(call), RequestError::TIMEOUT);
    }
    EXPECT_TRUE(stack.isConnected());
}

TEST_F(KitControlLoopbackTest, SaveWaitsLongerThanUndo)
{
    EXPECT_NO_THROW(config.dkSaveConfig());
    EXPECT_EQ(stack.lastSent().id, CommandId_SaveConfig);
    EXPECT_EQ(stack.lastSent().timeout, 15000ms);
    EXPECT_NO_THROW(config.dkUndoConfig());
    EXPECT_EQ(stack.lastSent().id, CommandId_LoadConfig);
    EXPECT_EQ(stack.lastSent().timeout, std::nullopt);
}

TEST_F(KitControlLoopbackTest, IcSleepNamesTheSlot)
{
    EXPECT_NO_THROW(kitControl.enableKyrIcSleep(1));
    // Fetches the request the kit received, waiting at most a scaled 5 s; its payload is the slot
    // byte.
    auto request = kit.waitRequest(dkCommandByte(CommandId_EnableIcSleep), test::scaled(5000ms));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->payload, (std::vector<uint8_t>{0x01}));
    // The kit refuses a slot it does not have.
    EXPECT_EQ(requestErrorOf([&] { kitControl.enableKyrIcSleep(7); }), RequestError::REQ_REJECTED);
}

TEST_F(KitControlLoopbackTest, FileList)
{
    // Entries come back in the kit's order, each with a type taken from its suffix.
    const std::vector<DevKitFile> all = files.listFiles();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "haptic.cfg");
    EXPECT_EQ(all[0].type, "Config");
    EXPECT_EQ(all[1].name, "click.wav");
    EXPECT_EQ(all[1].type, "Waveform");
    EXPECT_EQ(all[2].name, "notes.txt");
    EXPECT_EQ(all[2].type, "");

    const auto configs = FileNameFilter::containing(".cfg", varnel::str::Case::INSENSITIVE);
    // Hiding names that contain ".cfg", ignoring case, leaves two files, with click.wav first.
    const std::vector<DevKitFile> shown = files.listFiles(configs, false);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "click.wav");
    EXPECT_TRUE(files.fileExistOnDevKit("click.wav"));
    EXPECT_FALSE(files.fileExistOnDevKit("System Volume Information"));

    // Scripts a complete entry "a" followed by a length of ten with only four bytes, so decoding
    // must fail.
    kit.answer(dkCommandByte(CommandId_ListFiles), 0, {0x00, 0x01, 'a', 0x00, 0x0A, 'a', 'b', 'c', 'd'});
    EXPECT_EQ(requestErrorOf([&] { files.listFiles(); }), RequestError::DECODING_EXCEPTION);
}

}  // namespace
