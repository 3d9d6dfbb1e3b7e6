// The kit-level commands without an answer payload (and the file list): what
// each sends, how long it waits, and which failures it reports.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/FilesystemController.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Puts the three controllers on one stack so that each case's call can reach any of them.
struct Controllers {
    explicit Controllers(DkStack& stack) : kit(stack), config(stack), files(stack) {}
    DevKitController kit;
    ConfigController config;
    FilesystemController files;
};

// Describes one command: the call to make, the command id and payload bytes expected on the wire,
// and the timeout, where nullopt means the stack default.
struct CommandCase {
    const char* name;
    std::function<void(Controllers&)> call;
    DkCommandId id;
    Bytes payload;
    std::optional<std::chrono::milliseconds> timeout;
    bool linkLossIsError;  // false for the commands after which the kit restarts
};

// ChangeMode sends the mode as two big-endian bytes: Audio as 0x0002, and the unnamed 0x0100
// as-is, as 0x01 0x00. Only SaveConfig sets its own timeout, of 15000 ms. Reset, mode change and
// config reset are the rows where link loss is not an error.
const CommandCase kCommands[] = {
    {"ResetDevKit", [](Controllers& c) { c.kit.resetDevKit(); }, CommandId_ResetDevKit, {}, std::nullopt, false},
    {"ChangeModeAudio", [](Controllers& c) { c.kit.changeMode(ApplicationMode_Audio); }, CommandId_ChangeMode,
     {0x00, 0x02}, std::nullopt, false},
    {"ChangeModeUnnamed", [](Controllers& c) { c.kit.changeMode(static_cast<ApplicationMode>(0x0100)); },
     CommandId_ChangeMode, {0x01, 0x00}, std::nullopt, false},
    {"EnableIcSleep", [](Controllers& c) { c.kit.enableKyrIcSleep(3); }, CommandId_EnableIcSleep, {0x03},
     std::nullopt, true},
    {"SaveConfig", [](Controllers& c) { c.config.dkSaveConfig(); }, CommandId_SaveConfig, {}, 15000ms, true},
    {"UndoConfig", [](Controllers& c) { c.config.dkUndoConfig(); }, CommandId_LoadConfig, {}, std::nullopt, true},
    {"ResetConfig", [](Controllers& c) { c.config.dkResetConfig(); }, CommandId_ResetConfig, {}, std::nullopt,
     false},
    {"ListFiles", [](Controllers& c) { c.files.listFiles(); }, CommandId_ListFiles, {}, std::nullopt, true},
};

using test::requestErrorOf;

class KitCommandsTest : public ::testing::TestWithParam<CommandCase> {
protected:
    // Runs the case's call and returns the error code it threw, or nullopt on success.
    std::optional<RequestError::ErrorCode> run() { return requestErrorOf([this] { GetParam().call(controllers); }); }

    test::ScriptedDkStack stack;
    Controllers controllers{stack};
};

TEST_P(KitCommandsTest, SendsItsRequest)
{
    const CommandCase& c = GetParam();
    // An empty answer is a plain success for every command.
    stack.answer({});
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(stack.sent().size(), 1u);
    EXPECT_EQ(stack.lastSent().id, c.id);
    EXPECT_EQ(stack.lastSent().payload, c.payload);
    EXPECT_EQ(stack.lastSent().timeout, c.timeout);
}

TEST_P(KitCommandsTest, LinkLossIsAnErrorUnlessTheKitRestarts)
{
    // CANCELLED models the link dropping during the request.
    stack.endWith(DkRequest::CANCELLED);
    std::optional<RequestError::ErrorCode> expected;
    if (GetParam().linkLossIsError) {
        expected = RequestError::DISCONNECTED;
    }
    EXPECT_EQ(run(), expected);
}

TEST_P(KitCommandsTest, TimeoutAndRejectionAreAlwaysErrors)
{
    // The stack is scripted twice; the second call must report rejection, not a leftover timeout.
    stack.endWith(DkRequest::TIMED_OUT);
    EXPECT_EQ(run(), RequestError::TIMEOUT);
    stack.endWith(DkRequest::REJECTED);
    EXPECT_EQ(run(), RequestError::REQ_REJECTED);
}

// None of them expects an answer payload; for the file list one byte is a
// truncated entry.
TEST_P(KitCommandsTest, AnswerPayloadIsADecodingError)
{
    stack.answer({0x00});
    EXPECT_EQ(run(), RequestError::DECODING_EXCEPTION);
}

// Test names come from each case's name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Commands, KitCommandsTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
