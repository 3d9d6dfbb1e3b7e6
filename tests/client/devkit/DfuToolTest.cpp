#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/devkit/DfuTool.h"
#include "client/devkit/FirmwareController.h"
#include "client/devkit/ModulePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHelpers.h"

namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

// The listing line a found kit gives; the count in it must be exactly 1.
const std::string kOneDevice = "Total number of available STM32 device in DFU mode: 1\r\n";
const std::string kNoDevice = "Total number of available STM32 device in DFU mode: 0\r\n";

// The stand-in for the flashing tool, shared with the end-to-end tests.
const std::string kStandInToolSource = std::string(KITSH_SOURCE_DIR) + "/tests/support/flash_tool_stand_in.sh";

// Records what the driver reports; stateChanged fails the test unless each change moves exactly
// one state forward, so a skipped phase shows up.
class RecordingListener : public DfuToolProgressListener {
public:
    std::vector<int> progress;
    std::vector<State> states;
    std::optional<std::string> failure;

    void updateProgress(uint8_t percentage) override { progress.push_back(percentage); }
    void setFailureWithMessage(const std::string& message) override { failure = message; }
    void stateChanged(State before, State after) override
    {
        EXPECT_EQ(after, before + 1);
        states.push_back(after);
    }
};

// Binary and truncating, so carriage returns stay as written and each scenario replaces the
// previous one.
void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

class DfuToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.moduleDirectory = (root / "bin").string();
        // One attempt with no delay, so a failed listing ends the run at once; tests that need
        // retries raise the count.
        settings.maxAttempts = 1;
        settings.retryDelay = std::chrono::milliseconds(0);
        toolPath = DfuTool::dfuToolPathBelow(*settings.moduleDirectory);
        fs::create_directories(fs::path(toolPath).parent_path());
        // Not executable yet: the driver makes it so before listing.
        fs::copy_file(kStandInToolSource, toolPath, fs::copy_options::overwrite_existing);
        fs::permissions(toolPath, fs::perms::owner_read | fs::perms::owner_write);
        // A blank, quotes and a '$' would break any command line given to a shell.
        image = (root / "fw image 'x' $HOME.hex").string();
        writeFile(image, ":00000001FF\n");
    }

    void scenario(const std::string& step, const std::string& output, int status = 0)
    {
        writeFile(toolDir() / (step + ".out"), output);
        writeFile(toolDir() / (step + ".rc"), std::to_string(status));
    }
    // A ready kit: one device listed, a supported microcontroller, a flash that works.
    void readyKit()
    {
        scenario("list", kOneDevice);
        scenario("identity", "Device name : STM32H7A/B\r\n");
        scenario("flash", "");
    }

    fs::path toolDir() const { return fs::path(toolPath).parent_path(); }

    // Each line of calls.log is one call, and its fields, split on the 0x1F separator, are the
    // arguments; a missing log reads as no calls.
    std::vector<Arguments> calls() const
    {
        std::vector<Arguments> result;
        std::ifstream in(toolDir() / "calls.log", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            Arguments arguments;
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, '\x1F')) {
                arguments.push_back(field);
            }
            result.push_back(arguments);
        }
        return result;
    }

    // The image path stays one argument however many blanks, quotes or '$' it holds; only the
    // reboot address changes between microcontrollers.
    Arguments flashArguments(const std::string& rebootAddress) const
    {
        return {"--connect", "port=usb1", "-d",         image, "-w32", rebootAddress, DfuTool::magicNumberValue,
                "--start",   "0x8000000"};
    }

    int run(RecordingListener& listener)
    {
        // A fresh driver per run; its collected output is kept for the checks.
        DfuTool tool(image, listener, settings);
        int status = tool.run();
        output = tool.getOutput();
        return status;
    }

    test::TempDir tempDir{"kitsh-dfu"};
    const fs::path root = tempDir.path();
    DfuToolSettings settings;
    std::string toolPath;
    std::string image;
    std::string output;
    // The listing and identity options each arrive as a single argument, as the driver passes
    // them.
    const Arguments listCall{"-l usb"};
    const Arguments identityCall{"-c port=usb1"};
};

TEST_F(DfuToolTest, FlashReportsPhasesAndPercentages)
{
    readyKit();
    // Filler bytes placed before the download percentages.
    const std::string db = "\xDB\xDB\xDB";
    const std::string b1 = "\xB1\xB1";
    // The 5% before erasing and the 50% while erasing give no progress. 10% and 45%, split only by
    // a carriage return, count separately. 250% counts as 50, since findPercentage takes at most
    // two digits before the sign. 100% ends in FINISHED. The 77% after it and the unterminated 99%
    // are not reported.
    scenario("flash",
             "      STM32CubeProgrammer\r\n\r\n"
             "Opening and parsing file: fw.hex\r\n"
             "  5% read before erasing\r\n"
             "Erasing memory corresponding to segment 0:\r\n"
             "Erasing internal memory sectors [0 7]\r\n"
             " 50% erased\r\n"
             "Download in Progress:\r\n" +
                 db + b1 + " 10%\r" + db + db + b1 + " 45%\r" + db + " 250%\r\n" + db + db + db + " 100%\r\n" +
                 "File download complete\r\n"
                 " 77%\r\n"
                 "Start operation achieved successfully\n"
                 "unterminated 99%");
    RecordingListener listener;

    EXPECT_EQ(run(listener), 0);

    using S = DfuToolProgressListener;
    EXPECT_EQ(listener.states, (std::vector<S::State>{S::ERASING, S::PROGRAMMING, S::FINISHED}));
    EXPECT_EQ(listener.progress, (std::vector<int>{10, 45, 50, 100}));
    EXPECT_EQ(calls(), (std::vector<Arguments>{listCall, identityCall, flashArguments("0x2001FFFC")}));
    EXPECT_TRUE((fs::status(toolPath).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(output, "");
}

TEST_F(DfuToolTest, FlashWithoutOneHundredPercentStaysProgramming)
{
    readyKit();
    // There is no 100% line, so the last state stays PROGRAMMING, yet flashFirmware still returns
    // true on exit status 0; the unterminated 90% is never reported.
    scenario("flash", "Erasing memory\nDownload in Progress\n\xDB 30%\xB1\xDB 60%\xB1\r\nunterminated 90%");
    RecordingListener listener;

    EXPECT_TRUE(FirmwareController::flashFirmware(image, listener, settings));

    EXPECT_EQ(listener.getState(), DfuToolProgressListener::PROGRAMMING);
    EXPECT_EQ(listener.progress, (std::vector<int>{30, 60}));
    EXPECT_FALSE(listener.failure);
}

TEST_F(DfuToolTest, FailingFlashReturnsTheToolStatus)
{
    readyKit();
    // With exit status 3 during erasing, run returns that status unchanged and the state never
    // leaves ERASING.
    scenario("flash", "Erasing memory\r\nError: failed to erase\r\n", 3);
    RecordingListener listener;
    EXPECT_EQ(run(listener), 3);
    EXPECT_EQ(listener.getState(), DfuToolProgressListener::ERASING);

    RecordingListener failing;
    // Through flashFirmware the same failure returns false with an empty failure message.
    EXPECT_FALSE(FirmwareController::flashFirmware(image, failing, settings));
    EXPECT_EQ(failing.failure, "");
}

TEST_F(DfuToolTest, RebootAddressFollowsTheMicrocontroller)
{
    struct Case {
        std::string identity;
        std::string rebootAddress;
    };
    // Device names mapped to reboot addresses. Terminal escapes, tabs and blanks around key and
    // value are removed, and when there are two Device name lines the last one decides.
    const Case cases[] = {
        {"Device name : STM32U575/STM32U585\r\n", "0x200BFFFC"},
        {"Device name : STM32F413/F423\n", "0x2004FFFC"},
        {"\x1B[39;49m  Device name \t:\x1B[0m \x1B[32m STM32H7A/B\t\x1B[0m\r\nDevice ID   : 0x480\r\n",
         "0x2001FFFC"},
        {"Device name : STM32H743\r\nDevice name : STM32F413/F423", "0x2004FFFC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rebootAddress);
        // Each round starts without a call log, so only its own calls are compared.
        fs::remove(toolDir() / "calls.log");
        readyKit();
        scenario("identity", c.identity);
        RecordingListener listener;
        EXPECT_EQ(run(listener), 0);
        EXPECT_EQ(calls(), (std::vector<Arguments>{listCall, identityCall, flashArguments(c.rebootAddress)}));
    }
}

TEST_F(DfuToolTest, MissingOrUnsupportedIdentityFlashesNothing)
{
    struct Case {
        std::string identity;
        int status;
        std::string error;
    };
    // An unknown name, a failing identity call, or output without a Device name line each makes
    // flashFirmware throw, and no flash call follows.
    const Case cases[] = {
        {"Device name : STM32H743\r\n", 0, "Unsupported MCU: STM32H743"},
        {"Device name : STM32H7A/B\r\n", 1, "Failed to get MCU information"},
        {"Device ID : 0x480\r\nNo colon here\r\n", 0, "Failed to get MCU information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        fs::remove(toolDir() / "calls.log");
        readyKit();
        scenario("identity", c.identity, c.status);
        RecordingListener listener;
        auto flash = [&] { FirmwareController::flashFirmware(image, listener, settings); };
        EXPECT_EQ(test::whatOf<std::runtime_error>(flash), c.error);
        EXPECT_EQ(calls(), (std::vector<Arguments>{listCall, identityCall}));
    }
}

TEST_F(DfuToolTest, OnlyExactlyOneListedDeviceCounts)
{
    struct Case {
        std::string listing;
        int status;
        bool found;
    };
    // The count line is found among other lines and also without a line end. Only exactly 1
    // counts, so 2, 12 and 0 fail. Exit status 1 fails even with a count of 1, and so does empty
    // output.
    const Case cases[] = {
        {"header\r\n" + kOneDevice + "trailer\r\n", 0, true},
        {"Total number of available STM32 device in DFU mode: 1", 0, true},
        {kNoDevice, 0, false},
        {"Total number of available STM32 device in DFU mode: 2\r\n", 0, false},
        {"Total number of available STM32 device in DFU mode: 12\r\n", 0, false},
        {kOneDevice, 1, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        readyKit();
        scenario("list", c.listing, c.status);
        RecordingListener listener;
        EXPECT_EQ(run(listener), c.found ? 0 : -1);
        if (!c.found) {
            // On failure run returns -1, and its output is the listing followed directly by the
            // message.
            EXPECT_EQ(output, c.listing + "No DevKit found in bootloader mode");
        }
    }
}

TEST_F(DfuToolTest, GivesUpAfterTheBoundedRetries)
{
    readyKit();
    scenario("list", kNoDevice);
    // Three attempts that each list no device: three listing calls, no phase reached, and a
    // failure message made of the listing followed by the message.
    settings.maxAttempts = 3;
    RecordingListener listener;

    EXPECT_FALSE(FirmwareController::flashFirmware(image, listener, settings));

    EXPECT_EQ(listener.failure, kNoDevice + "No DevKit found in bootloader mode");
    EXPECT_EQ(calls(), (std::vector<Arguments>{listCall, listCall, listCall}));
    EXPECT_TRUE(listener.states.empty());
}

TEST_F(DfuToolTest, KitAppearingOnALaterCheckIsFlashed)
{
    readyKit();
    // The first two attempts get their own listings, none and empty, while the third falls back to
    // the default one-device listing, after which identity and flash follow.
    writeFile(toolDir() / "list.1.out", kNoDevice);
    writeFile(toolDir() / "list.2.out", "");
    settings.maxAttempts = 3;
    RecordingListener listener;

    EXPECT_EQ(run(listener), 0);
    EXPECT_EQ(calls(), (std::vector<Arguments>{listCall, listCall, listCall, identityCall,
                                               flashArguments("0x2001FFFC")}));
}

TEST_F(DfuToolTest, MissingImageOrToolFailsEveryCheckWithoutRunningTheTool)
{
    readyKit();
    // Two attempts are allowed, yet a missing image or tool fails before any tool call.
    settings.maxAttempts = 2;
    const std::string missingImage = (root / "missing.hex").string();
    RecordingListener listener;
    DfuTool noImage(missingImage, listener, settings);
    EXPECT_EQ(noImage.run(), -1);
    // Called directly, run returns -1 with the reason as its output; through flashFirmware the
    // reason becomes the failure message.
    EXPECT_EQ(noImage.getOutput(), "Image file [" + missingImage + "] does not exist");

    settings.moduleDirectory = (root / "elsewhere").string();
    const std::string missingTool = DfuTool::dfuToolPathBelow(*settings.moduleDirectory);
    EXPECT_FALSE(FirmwareController::flashFirmware(image, listener, settings));
    EXPECT_EQ(listener.failure, "DFU Tool executable [" + missingTool + "] does not exist");

    EXPECT_TRUE(calls().empty());
}

// Checked before the kit is sent to its bootloader, so nothing may depend on
// the kit: the tool is never run, only made executable.
TEST_F(DfuToolTest, ImageAndToolAreCheckedBeforeTheKitIsNeeded)
{
    const std::string missingImage = (root / "missing.hex").string();
    const std::string elsewhere = (root / "elsewhere").string();
    const std::string toolElsewhere = DfuTool::dfuToolPathBelow(elsewhere);
    const std::string directoryBin = (root / "dir").string();
    const std::string directoryTool = DfuTool::dfuToolPathBelow(directoryBin);
    // A directory where the tool should be: it exists but cannot be run.
    fs::create_directories(directoryTool);
    struct Case {
        std::string image;
        std::string moduleDirectory;
        std::optional<std::string> reason;
    };
    // With both missing, the image is reported, so it is checked first.
    const Case cases[] = {
        {image, *settings.moduleDirectory, std::nullopt},
        {missingImage, *settings.moduleDirectory, "Image file [" + missingImage + "] does not exist"},
        {image, elsewhere, "DFU Tool executable [" + toolElsewhere + "] does not exist"},
        {missingImage, elsewhere, "Image file [" + missingImage + "] does not exist"},
        {image, directoryBin, "DFU Tool executable [" + directoryTool + "] cannot be run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moduleDirectory + " " + c.image);
        // Default settings apart from the module directory.
        DfuToolSettings where;
        where.moduleDirectory = c.moduleDirectory;
        EXPECT_EQ(FirmwareController::checkFlashPrerequisites(c.image, where), c.reason);
    }
    // The stand-in arrived without its execute bit and has it now.
    EXPECT_TRUE((fs::status(toolPath).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE(calls().empty());
}

TEST(DfuToolLocation, ToolLiesBelowTheProgramDirectory)
{
    // The module path resolves to the test program's directory, and the tool path is fixed below
    // it.
    EXPECT_EQ(fs::canonical(varnel::path::getModulePath()), fs::canonical(KITSH_TEST_PROGRAM_DIR));
    EXPECT_EQ(DfuTool::getDfuToolPathFromCurrentExecutablePath(),
              varnel::path::getModulePath() + "/tools/linux/STM32CubeProgrammer/bin/STM32_Programmer_CLI");
}

TEST(DfuToolParsing, IdentityLines)
{
    // Splits at the last colon, so a:b:c gives the key a:b. Carriage returns also end lines.
    // Blanks, tabs and escape sequences of digits and semicolons ending in m are removed, while
    // the sequence with x inside is kept in its key. Lines without a colon are skipped, and a
    // repeated key keeps its last value.
    const auto info = DfuTool::parseMcuInfo("  Device name \t: \x1B[1;32mSTM32H7A/B\x1B[0m \r\n"
                                            "a:b:c\n"
                                            "no colon\n"
                                            "junk\rkey: value\rmore\n"
                                            "\x1B[xm: kept escape\n"
                                            "dup : 1\n"
                                            "dup : 2");
    const std::map<std::string, std::string> expected{
        {"Device name", "STM32H7A/B"}, {"a:b", "c"}, {"key", "value"}, {"\x1B[xm", "kept escape"}, {"dup", "2"}};
    EXPECT_EQ(info, expected);
    // A megabyte-long line without a colon yields nothing.
    EXPECT_TRUE(DfuTool::parseMcuInfo(std::string(1 << 20, 'x')).empty());
}

TEST(DfuToolParsing, Percentages)
{
    // The scan takes the leftmost place where one or two digits (not led by 0) or 100 stand right
    // before '%'. So 250% gives 50; 07% gives 7, since 07 fails and the scan moves on; 1000% gives
    // 0; and x100 % gives nothing, as the blank breaks the match.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {" 45%", 45}, {"100%", 100}, {"250%", 50}, {"5%", 5},         {"07%", 7},
        {"1000%", 0}, {"%", {}},     {"no", {}},   {"12 34% 56%", 34}, {"x100 %", {}},
    };
    for (const auto& [line, percentage] : cases) {
        SCOPED_TRACE(line);
        const auto found = DfuTool::findPercentage(line);
        EXPECT_EQ(found ? std::optional<int>(*found) : std::nullopt, percentage);
    }
    // A megabyte of digits with no '%' gives no percentage.
    EXPECT_FALSE(DfuTool::findPercentage(std::string(1 << 20, '9')));
}

// The hand-written scans give what the backtracking regex searches give, on
// short random texts of the characters that matter to them.
TEST(DfuToolParsing, AgreesWithTheRegularExpressionSearches)
{
    // The lazy prefix makes the search report the leftmost place where a percentage matches, the
    // result the hand-written scan must reproduce.
    const std::regex percentPattern(".*?((?:[1-9]?[0-9])|(?:100))%");
    // The greedy groups split at the last colon, as parseMcuInfo does.
    const std::regex keyValuePattern("(.*):(.*)");
    const std::string alphabet = "0159%: \r\tax";
    // Fixed seed, so every run checks the same lines.
    std::mt19937 random(99);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Lengths run from 0 to 11, the empty line included.
        const size_t length = random() % 12;
        for (size_t j = 0; j < length; ++j) {
            line += alphabet[random() % alphabet.size()];
        }
        SCOPED_TRACE(line);

        std::smatch match;
        std::string withoutCr = line;
        std::erase(withoutCr, '\r');  // flash lines never hold one
        const auto percentage = DfuTool::findPercentage(withoutCr);
        if (std::regex_search(withoutCr, match, percentPattern)) {
            ASSERT_TRUE(percentage);
            ASSERT_EQ(*percentage, std::stoi(match[1].str()));
        } else {
            ASSERT_FALSE(percentage);
        }

        const auto info = DfuTool::parseMcuInfo(line);
        if (std::regex_search(line, match, keyValuePattern)) {
            ASSERT_EQ(info.size(), 1u);
            // Trims blanks and tabs from both ends, the trimming the parser applies to key and
            // value.
            const auto strip = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t") + 1);
                return s;
            };
            ASSERT_EQ(info.begin()->first, strip(match[1].str()));
            ASSERT_EQ(info.begin()->second, strip(match[2].str()));
        } else {
            ASSERT_TRUE(info.empty());
        }
    }
}

}  // namespace
