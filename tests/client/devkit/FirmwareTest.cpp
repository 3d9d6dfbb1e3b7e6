/*
 * Tests how firmware details are turned into text and values: board numbers and names, firmware
 * file names, and the firmware-information request. Board texts come from two lookup tables, and
 * the tests check that each table is the inverse of the other. File names are split into board,
 * board name and version, then compared with a backtracking regular expression over thousands of
 * generated names; megabyte-long inputs must still finish. The controller tests use a scripted
 * stack that records each request, so they check the request sent, the decoding of the answer and
 * its failures, and that the bootloader switch counts a dropped link as success.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "client/devkit/FirmwareController.h"
#include "client/link/DkCommand.h"
#include "client/link/StrUtils.h"
#include "tests/support/FakeStacks.h"

namespace {

using varnel::str::toString;
using varnel::version::Version;

// Lays out the answer in the order the decoder reads it: a presence byte, a 16-bit board number,
// then each text as DataBuffer encodes strings.
std::vector<uint8_t> firmwareInfoPayload(uint8_t present, uint16_t board, const std::vector<std::string>& texts)
{
    DataBuffer buffer;
    buffer.add(present);
    buffer.add(board);
    for (const std::string& text : texts) {
        buffer.add(text);
    }
    return buffer.getBuffer();
}

// The texts in decoding order are stack version, core version, version, build host and build time.
// The second one carries build 5 and hash "abc123" after the '+'. "dev" does not parse as a
// version.
const std::vector<std::string> kFirmwareTexts{"1.2.3", "2.0.0+5.abc123", "dev", "build-host", "2024-03-01 10:20:30"};

// ---------------------------------------------------------------------------

TEST(BoardType, BoardTextsOfNumbersAndRawNames)
{
    struct Case {
        uint16_t number;
        std::string expected;
    };
    // A number listed in the table prints as its enumerator name. Any other number, including 0
    // and 65535, prints as "UNKNOWN BOARD (n)" with the number itself.
    const Case fromKit[] = {
        {35, "BOARD_PCB_581_DEVKIT"},
        {5, "BOARD_PCB_512"},
        {38, "BOARD_PCB_593_DEVKIT_SLIDER"},
        {39, "UNKNOWN BOARD (39)"},
        {7, "UNKNOWN BOARD (7)"},
        {0, "UNKNOWN BOARD (0)"},
        {65535, "UNKNOWN BOARD (65535)"},
    };
    for (const Case& c : fromKit) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(FirmwareInfo(Version(), Version(), Version(), "", "", c.number).boardType, c.expected);
    }

    // When getBoardType gets an enum value outside the table, it shows the raw name in
    // parentheses, or "?" when that name is empty. A known value ignores the raw name. So 7 cast
    // to the enum gives "?", unlike the constructor above, which prints the number.
    EXPECT_EQ(FirmwareInfo::getBoardType(BoardSupportType_Length, ""), "UNKNOWN BOARD (?)");
    EXPECT_EQ(FirmwareInfo::getBoardType(BoardSupportType_Length, "MYBOARD"), "UNKNOWN BOARD (MYBOARD)");
    EXPECT_EQ(FirmwareInfo::getBoardType(BOARD_PCB_512, "anything"), "BOARD_PCB_512");
    EXPECT_EQ(FirmwareInfo::getBoardType(static_cast<BoardSupportType>(7), ""), "UNKNOWN BOARD (?)");
}

TEST(BoardType, TablesAreInversesOfEachOther)
{
    // Both tables hold 19 boards, each number maps back to itself through its name, and name
    // lookup is case-sensitive.
    ASSERT_EQ(FirmwareInfo::boardEnumMapping.size(), 19u);
    ASSERT_EQ(FirmwareInfo::boardEnumMappingString.size(), 19u);
    for (const auto& [number, name] : FirmwareInfo::boardEnumMapping) {
        EXPECT_EQ(FirmwareInfo::boardEnumMappingString.at(name), number) << name;
    }
    EXPECT_EQ(FirmwareInfo::boardEnumMappingString.count("board_pcb_512"), 0u);
}

TEST(FirmwareFileName, NamesAndWhatTheySay)
{
    struct Case {
        std::string fileName;
        bool valid;
        BoardSupportType board;
        std::string boardName;
        std::string version;  // as printed; "Unknown" for the unknown version
    };
    // The board name is the text before the first '$' that is followed by a valid version and a
    // lower-case ".hex"; further text may follow, as in ".hex.old". The board type is set only
    // when that name exactly equals a table name, so "fw/..." or "BoardSupportType_Length" stays
    // BoardSupportType_Length. A two-part version or "-dirty" without a build part is invalid. A
    // newline before the board name moves the match past it, while a newline inside the version
    // makes the name invalid.
    const Case cases[] = {
        {"BOARD_PCB_581_DEVKIT$1.2.3.hex", true, BOARD_PCB_581_DEVKIT, "BOARD_PCB_581_DEVKIT", "1.2.3"},
        {"fw/BOARD_PCB_581_DEVKIT$1.2.3.hex", true, BoardSupportType_Length, "fw/BOARD_PCB_581_DEVKIT", "1.2.3"},
        {"A$B$1.2.3.hex", true, BoardSupportType_Length, "A$B", "1.2.3"},
        {"X$1.2.3.hex.old", true, BoardSupportType_Length, "X", "1.2.3"},
        {"X$1.2.3.HEX", false, BoardSupportType_Length, "", "Unknown"},
        {"firmware.hex", false, BoardSupportType_Length, "", "Unknown"},
        {"BoardSupportType_Length$1.0.0.hex", true, BoardSupportType_Length, "BoardSupportType_Length", "1.0.0"},
        {"BOARD_PCB_512$v2.1.3-rc.2+15.abc123-dirty.hex", true, BOARD_PCB_512, "BOARD_PCB_512",
         "v2.1.3-rc.2+15.abc123-dirty"},
        {"$1.2.3.hex", true, BoardSupportType_Length, "", "1.2.3"},
        {"X$1.2.hex", false, BoardSupportType_Length, "", "Unknown"},
        {"X$1.2.3-dirty.hex", false, BoardSupportType_Length, "", "Unknown"},
        {"X$1.2.hex$1.0.0.hex", true, BoardSupportType_Length, "X$1.2.hex", "1.0.0"},
        {"old\nBOARD_PCB_512$1.0.0.hex", true, BOARD_PCB_512, "BOARD_PCB_512", "1.0.0"},
        {"BOARD_PCB_512$1.0\n.0.hex", false, BoardSupportType_Length, "", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const FirmwareFileInfo info = FirmwareController::parseFirmwareVersionFromFilename(c.fileName);
        EXPECT_EQ(info.valid, c.valid);
        EXPECT_EQ(info.boardType, c.board);
        EXPECT_EQ(info.boardName, c.boardName);
        EXPECT_EQ(toString(info.version), c.version);
        // In every case here, validity and the version's unknown flag agree, and an invalid name
        // prints its version as "Unknown".
        EXPECT_EQ(info.version.unknown, !c.valid);
    }
}

TEST(FirmwareFileName, VeryLongNamesDoNotExhaustTheStack)
{
    // The board name keeps the 1 MiB directory plus "/X", hence its size plus 2.
    const std::string longDirectory(1 << 20, 'd');
    FirmwareFileInfo info = FirmwareController::parseFirmwareVersionFromFilename(longDirectory + "/X$1.2.3.hex");
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.boardName.size(), longDirectory.size() + 2);

    // With a million '$' characters, only the last is followed by the version, so the board name
    // holds all the others.
    info = FirmwareController::parseFirmwareVersionFromFilename(std::string(1 << 20, '$') + "1.2.3.hex");
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.boardName, std::string((1 << 20) - 1, '$'));

    // A megabyte of digits is one component with no dots, which can never be a valid version.
    info = FirmwareController::parseFirmwareVersionFromFilename("X$" + std::string(1 << 20, '1') + ".hex");
    EXPECT_FALSE(info.valid);
}

// The file-name search gives what the backtracking regex gives, on every
// short name built from the characters that matter to it.
TEST(FirmwareFileName, AgreesWithTheRegularExpressionSearch)
{
    // regex_search lets the match start anywhere and leaves trailing text unmatched. The lazy
    // first group makes the board name end at the first '$' that leads to a match.
    const std::regex pattern("(.*?)\\$(" + Version::versionRegexString + ")\\.hex", std::regex::ECMAScript);
    // Names are strung together from the pieces the pattern cares about.
    const std::vector<std::string> pieces{"$", "1", "2", "34", ".", "hex", ".hex", ".HEX", "+", "-",   "v",
                                          "A", "f", "\n", "\r", "/", "-dirty", "$1.2.3", "$1.2", "b4"};
    // The fixed seed makes the generated names the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(1234);
    std::vector<std::string> names{"$1.2.3.hex", "a$1.22.333b4.5+6.7f-dirty.hex", "$1.2.34.5.hex", "$1.2.3-d.hex"};
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        // 2 + random() % 8 gives names of 2 to 9 pieces, appended after the hand-picked names
        // above.
        const size_t count = 2 + random() % 8;
        for (size_t j = 0; j < count; ++j) {
            name += pieces[random() % pieces.size()];
        }
        names.push_back(name);
    }
    int matches = 0;
    for (const std::string& name : names) {
        std::smatch match;
        const bool expected = std::regex_search(name, match, pattern);
        const FirmwareFileInfo info = FirmwareController::parseFirmwareVersionFromFilename(name);
        ASSERT_EQ(info.valid, expected) << name;
        if (expected) {
            ++matches;
            // Capture 1 is the board name and capture 2 the raw version text.
            ASSERT_EQ(info.boardName, match[1].str()) << name;
            ASSERT_EQ(info.version.raw, match[2].str()) << name;
        }
    }
    // Requires enough valid names, so that agreement is not shown mostly on names both sides
    // reject.
    EXPECT_GT(matches, 200);
}

TEST(FirmwareController, ReadsTheFirmwareInformation)
{
    test::ScriptedDkStack stack;
    // Presence byte 1 and board 35, which the table above names BOARD_PCB_581_DEVKIT.
    stack.answer(firmwareInfoPayload(1, 35, kFirmwareTexts));
    FirmwareController controller(stack);

    const std::shared_ptr<FirmwareInfo> info = controller.getFirmwareInfo();

    ASSERT_NE(info, nullptr);
    EXPECT_EQ(toString(info->stackVersion), "1.2.3");
    EXPECT_EQ(info->coreVersion.build, 5);
    EXPECT_EQ(info->coreVersion.hash, "abc123");
    // "dev" leaves the version unknown, yet toString still gives its text.
    EXPECT_TRUE(info->version.unknown);
    EXPECT_EQ(toString(info->version), "dev");
    EXPECT_EQ(info->buildMachineHostname, "build-host");
    EXPECT_EQ(info->buildTime, "2024-03-01 10:20:30");
    EXPECT_EQ(info->boardType, "BOARD_PCB_581_DEVKIT");

    // The request has no payload, does not expect the link to drop, and uses the stack's default
    // timeout.
    ASSERT_EQ(stack.sent().size(), 1u);
    const test::SentRequest sent = stack.lastSent();
    EXPECT_EQ(sent.id, CommandId_GetFirmwareInformation);
    EXPECT_TRUE(sent.payload.empty());
    EXPECT_FALSE(sent.disconnectExpected);
    EXPECT_EQ(sent.timeout, std::nullopt);

    // Nothing is cached: a second call asks again.
    controller.getFirmwareInfo();
    EXPECT_EQ(stack.sent().size(), 2u);
}

TEST(FirmwareController, MalformedFirmwareInformationFailsDecoding)
{
    std::vector<uint8_t> withExtraByte = firmwareInfoPayload(1, 35, kFirmwareTexts);
    withExtraByte.push_back(0);
    std::vector<uint8_t> truncated = firmwareInfoPayload(1, 35, kFirmwareTexts);
    truncated.pop_back();
    // The cases are: presence byte 0, an empty answer, one trailing byte, the last byte cut off,
    // and four texts instead of five. Each must fail with the command id attached.
    const std::vector<uint8_t> cases[] = {
        firmwareInfoPayload(0, 35, kFirmwareTexts),
        {},
        withExtraByte,
        truncated,
        firmwareInfoPayload(1, 35, {"1.2.3", "1.2.3", "1.2.3", "host"}),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A fresh stack for each case keeps recorded requests and scripted answers from carrying
        // over.
        test::ScriptedDkStack stack;
        stack.answer(cases[i]);
        FirmwareController controller(stack);
        try {
            controller.getFirmwareInfo();
            // This is reached only when no exception was thrown. ADD_FAILURE records it and lets
            // the remaining cases run.
            ADD_FAILURE() << "decoding succeeded";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.getErrorCode(), RequestError::DECODING_EXCEPTION);
            EXPECT_EQ(e.getCommandId(), CommandId_GetFirmwareInformation);
        }
    }
}

TEST(FirmwareController, BootloaderSwitchExpectsTheLinkToDrop)
{
    test::ScriptedDkStack stack;
    // A cancelled request is how the scripted stack models the link dropping. The switch sends
    // disconnectExpected, so this outcome must not throw.
    stack.endWith(DkRequest::CANCELLED);
    FirmwareController controller(stack);

    EXPECT_NO_THROW(controller.switchToBootloaderMode());

    ASSERT_EQ(stack.sent().size(), 1u);
    const test::SentRequest sent = stack.lastSent();
    EXPECT_EQ(sent.id, CommandId_SwitchToBootloaderMode);
    EXPECT_TRUE(sent.payload.empty());
    EXPECT_TRUE(sent.disconnectExpected);
    EXPECT_EQ(sent.timeout, std::nullopt);

    // Any answer payload is unexpected.
    stack.answer({1});
    // Even a one-byte answer payload makes the call throw.
    EXPECT_THROW(controller.switchToBootloaderMode(), RequestError);
}

}  // namespace
