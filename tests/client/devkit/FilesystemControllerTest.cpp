// The kit's file list: decoding, the excluded name, name filters and types.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/devkit/FilesystemController.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TestHelpers.h"

namespace {

using test::Bytes;
using varnel::str::Case;
using Names = std::vector<std::string>;

// Encodes names as a list-files answer: each name is a two-byte big-endian length followed by its
// bytes, with no count or terminator. For example, "a.wav" becomes 0x00 0x05 'a' '.' 'w' 'a' 'v'.
Bytes entries(const Names& names)
{
    Bytes payload;
    for (const std::string& name : names) {
        // High byte first, so a length of 0x0102 is written as 0x01, then 0x02.
        payload.push_back(static_cast<uint8_t>(name.size() >> 8));
        payload.push_back(static_cast<uint8_t>(name.size()));
        payload.insert(payload.end(), name.begin(), name.end());
    }
    return payload;
}

// Reduces decoded files to their names, so a whole list can be checked in one comparison,
// including order and duplicates.
Names namesOf(const std::vector<DevKitFile>& files)
{
    Names names;
    for (const DevKitFile& file : files) {
        names.push_back(file.name);
    }
    return names;
}

// The controller is built on the stack member, so the stack must be declared first; members are
// initialised in declaration order.
class FileListTest : public ::testing::Test {
protected:
    test::ScriptedDkStack stack;
    FilesystemController controller{stack};
};

TEST_F(FileListTest, DecodesEntriesUpToTheEndAndDropsTheExcludedName)
{
    struct Row {
        const char* name;
        Bytes answer;
        std::optional<Names> listed;  // unset: DECODING_EXCEPTION
    };
    // In the failing rows, {0x00} is half a length, 0x05 after the complete entry "x" starts a
    // length that never finishes, and 0x000A claims ten bytes where only four follow. Only the
    // exact excluded name is dropped: the lower-case form and the one with a trailing space stay
    // in the list.
    const Row rows[] = {
        {"empty answer", {}, Names{}},
        {"excluded name dropped", entries({"System Volume Information", "a.wav"}), Names{"a.wav"}},
        {"exclusion is case-sensitive", entries({"system volume information", "System Volume Information "}),
         Names{"system volume information", "System Volume Information "}},
        {"order and duplicates kept", entries({"b", "a", "b", ""}), Names{"b", "a", "b", ""}},
        {"one stray byte", {0x00}, std::nullopt},
        {"stray byte after an entry", Bytes{0x00, 0x01, 'x', 0x05}, std::nullopt},
        {"name shorter than its length", Bytes{0x00, 0x0A, 'a', 'b', 'c', 'd'}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stack.answer(row.answer);
        // A row with an expected list must decode. A row without one must throw a RequestError
        // carrying DECODING_EXCEPTION.
        if (row.listed) {
            EXPECT_EQ(namesOf(controller.listFiles()), *row.listed);
            continue;
        }
        EXPECT_EQ(test::requestErrorOf([&] { controller.listFiles(); }), RequestError::DECODING_EXCEPTION);
    }
}

TEST_F(FileListTest, FiltersMatchAnywhereInTheName)
{
    // This one scripted answer serves every listFiles call below, so it is reused across requests.
    stack.answer(entries({"a.wav", "wave.cfg", "SETUP.CFG", "x.cfg.bak", "readme.txt", "cfg"}));
    struct Row {
        const char* name;
        std::shared_ptr<const FileNameFilter> filter;
        bool keepMatching;
        Names listed;
    };
    // With no Case given the match is case-sensitive, which is why the "WAV" row finds nothing.
    const auto wav = FileNameFilter::containing("wav");
    // What the file command hides without its --all flag.
    const auto configs = FileNameFilter::containing(".cfg", Case::INSENSITIVE);
    // keepMatching true keeps names that contain the text, and false keeps the rest. A null filter
    // returns everything whatever keepMatching says. "x.cfg.bak" matches because the text may
    // appear anywhere, while a bare "cfg" lacks the dot and is not hidden.
    const Row rows[] = {
        {"wav kept", wav, true, {"a.wav", "wave.cfg"}},
        {"wav dropped", wav, false, {"SETUP.CFG", "x.cfg.bak", "readme.txt", "cfg"}},
        {"case-sensitive by default", FileNameFilter::containing("WAV"), true, {}},
        {"configs hidden", configs, false, {"a.wav", "readme.txt", "cfg"}},
        {"null filter keeps all", nullptr, false, {"a.wav", "wave.cfg", "SETUP.CFG", "x.cfg.bak", "readme.txt", "cfg"}},
        {"null filter, keepMatching", nullptr, true,
         {"a.wav", "wave.cfg", "SETUP.CFG", "x.cfg.bak", "readme.txt", "cfg"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(namesOf(controller.listFiles(row.filter, row.keepMatching)), row.listed);
    }
    // Passing the filter by reference gives the same result as the shared_ptr form.
    EXPECT_EQ(namesOf(controller.listFiles(*wav, true)), (Names{"a.wav", "wave.cfg"}));
}

// The kit's names may be 65535 bytes long; filtering one must neither take
// long nor exhaust the stack.
TEST_F(FileListTest, LongNamesAreFilteredSafely)
{
    // 65531 characters plus a four-byte suffix give exactly 65535 bytes, the largest length the
    // two-byte prefix can hold.
    const std::string longName(65535 - 4, 'a');
    stack.answer(entries({longName + ".CfG", longName + "wav"}));
    const auto configs = FileNameFilter::containing(".cfg", Case::INSENSITIVE);
    // Only the ".CfG" name matches case-insensitively, so hiding matches leaves just the "wav"
    // one.
    const std::vector<DevKitFile> files = controller.listFiles(configs, false);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, longName + "wav");
}

TEST_F(FileListTest, FileExistsComparesExactly)
{
    stack.answer(entries({"a.wav", "System Volume Information"}));
    std::string present = "a.wav";
    EXPECT_TRUE(controller.fileExistOnDevKit(present));
    // A different case or a prefix of a listed name does not count. The excluded name counts as
    // absent even though the answer contains it.
    EXPECT_FALSE(controller.fileExistOnDevKit("A.WAV"));
    EXPECT_FALSE(controller.fileExistOnDevKit("a.wa"));
    EXPECT_FALSE(controller.fileExistOnDevKit("System Volume Information"));
}

TEST(DevKitFile, TypeFromSuffixIgnoringCase)
{
    struct Row {
        const char* name;
        const char* type;
    };
    // The type comes from the last suffix, with case ignored: "a.cfg.wav" is a Waveform and
    // "a.wav.cfg" a Config. A leading ".cfg" counts, but "cfg" without a dot and "a.wave" do not.
    // Names with any other suffix get an empty type.
    for (const Row& row : {Row{"SETUP.CFG", "Config"}, Row{"x.Wav", "Waveform"}, Row{".cfg", "Config"},
                           Row{"readme.txt", ""}, Row{"cfg", ""}, Row{"", ""}, Row{"a.cfg.wav", "Waveform"},
                           Row{"a.wav.cfg", "Config"}, Row{"a.wave", ""}}) {
        DevKitFile file(row.name);
        EXPECT_EQ(file.name, row.name);
        EXPECT_EQ(file.type, row.type) << row.name;
    }
}

}  // namespace
