/*
 * Checks how Version splits a text into numbers, pre-release label, build, hash and dirty flag,
 * and how it prints itself back. One table drives both the lenient fromString and the strict
 * constructor, so every row is checked both ways. The other tests cover the spellings accepted as
 * unknown, versions built field by field, and the text length limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/link/StrUtils.h"
#include "client/link/Version.h"

namespace {

using varnel::version::Version;
using varnel::version::VersionParsingError;

struct VersionCase {
    std::string text;
    bool matches;
    uint16_t major, minor, patch;
    std::string preRelease;
    std::optional<uint16_t> build;
    std::string hash;
    bool dirty;
    std::string shortForm;
    std::string printed;
};

const VersionCase kCases[] = {
    {"1.4.0+0.c695acf", true, 1, 4, 0, "", 0, "c695acf", false, "1.4.0", "1.4.0+0.c695acf"},
    {"v2.1.3-rc.2+15.abc123-dirty", true, 2, 1, 3, "rc", 15, "abc123", true, "2.1.3-rc", "v2.1.3-rc.2+15.abc123-dirty"},
    {"1.2.3", true, 1, 2, 3, "", std::nullopt, "", false, "1.2.3", "1.2.3"},
    {"1.2.3beta4", true, 1, 2, 3, "beta4", std::nullopt, "", false, "1.2.3-beta4", "1.2.3beta4"},
    {"70000.0.0", true, 65535, 0, 0, "", std::nullopt, "", false, "65535.0.0", "70000.0.0"},
    {"1.2.3-dirty", false, 0, 1, 0, "", std::nullopt, "", false, "Unknown", "1.2.3-dirty"},
    {"1.2", false, 0, 1, 0, "", std::nullopt, "", false, "Unknown", "1.2"},
    {" 1.2.3", false, 0, 1, 0, "", std::nullopt, "", false, "Unknown", " 1.2.3"},
    {"unknownx", false, 0, 1, 0, "", std::nullopt, "", false, "Unknown", "unknownx"},
    {"", false, 0, 1, 0, "", std::nullopt, "", false, "Unknown", "Unknown"},
};

TEST(Version, NonStrictParsingTable)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Version v = Version::fromString(c.text, false);
        EXPECT_EQ(v.unknown, !c.matches);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.preRelease, c.preRelease);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.hash, c.hash);
        EXPECT_EQ(v.dirty, c.dirty);
        EXPECT_EQ(v.strShort(), c.shortForm);
        EXPECT_EQ(varnel::str::toString(v), c.printed);
        // raw holds the input unchanged in every row, the empty one included.
        EXPECT_EQ(v.raw, c.text);
    }
}

TEST(Version, StrictParsingThrowsForNonVersions)
{
    for (const auto& c : kCases) {
        if (c.matches) {
            // The strict constructor accepts exactly the rows that fromString parses.
            EXPECT_NO_THROW(Version(c.text, true)) << c.text;
            continue;
        }
        try {
            Version(c.text, true);
            FAIL() << c.text;
        } catch (const VersionParsingError& e) {
            // The message carries the whole rejected text between brackets, so a leading space
            // such as the one in " 1.2.3" stays visible.
            EXPECT_EQ(std::string(e.what()), "The following version string could not be parsed: [" + c.text + "]");
        }
    }
}

TEST(Version, UnknownWords)
{
    for (const char* word : {"UNKNOWN", "Unknown", "unknown", "u", "U"}) {
        Version v(word, true);
        EXPECT_TRUE(v.unknown) << word;
        // Every accepted spelling is stored as the one raw form Unknown.
        EXPECT_EQ(v.raw, "Unknown");
        EXPECT_EQ(varnel::str::toString(v), "Unknown");
    }
}

TEST(Version, ComposedFormOfUnparsedVersions)
{
    // With no raw text, toString() composes the fields: major.minor.patch, then -preRelease,
    // +build.hash and -dirty for those that are set.
    EXPECT_EQ(varnel::str::toString(Version{}), "0.1.0");
    Version v;
    v.major = 3;
    v.preRelease = "rc";
    v.build = 7;
    v.hash = "beef";
    v.dirty = true;
    EXPECT_EQ(varnel::str::toString(v), "3.1.0-rc+7.beef-dirty");
}

TEST(Version, OverLongTextsAreNoVersion)
{
    // A kit may send up to 65535 bytes; none of it may reach the regex engine.
    std::string huge = "1.2.3" + std::string(65530, '9');
    Version v = Version::fromString(huge, false);
    EXPECT_TRUE(v.unknown);
    EXPECT_EQ(v.raw, huge);
    EXPECT_THROW(Version(huge, true), VersionParsingError);

    // This text is exactly kMaxVersionTextLength characters long and still parses, while huge is 5
    // + 65530 = 65535 characters.
    std::string longest = "1.2.3-" + std::string(Version::kMaxVersionTextLength - 6, 'a');
    EXPECT_FALSE(Version::fromString(longest, false).unknown);
}

}  // namespace
