#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "client/link/StrUtils.h"

namespace {

using varnel::str::Case;

TEST(StrUtils, PrefixAndSuffixCaseRules)
{
    using varnel::str::endsWith;
    using varnel::str::startsWith;
    EXPECT_TRUE(startsWith("QUIT", "quit", Case::INSENSITIVE));
    EXPECT_FALSE(startsWith("QUIT", "quit", Case::SENSITIVE));
    EXPECT_FALSE(startsWith("qu", "quit", Case::INSENSITIVE));
    EXPECT_TRUE(startsWith("anything", "", Case::SENSITIVE));

    EXPECT_TRUE(endsWith("/tmp/fw/BOARD$1.2.3.HEX", ".hex", Case::INSENSITIVE));
    EXPECT_FALSE(endsWith("/tmp/fw/BOARD$1.2.3.HEX", ".hex", Case::SENSITIVE));
    EXPECT_FALSE(endsWith("ex", ".hex", Case::INSENSITIVE));
    EXPECT_TRUE(endsWith("x", "", Case::SENSITIVE));
}

TEST(StrUtils, EqualityAndSearchCaseRules)
{
    using varnel::str::contains;
    using varnel::str::equals;
    EXPECT_TRUE(equals("Quit", "qUIT", Case::INSENSITIVE));
    EXPECT_FALSE(equals("Quit", "qUIT", Case::SENSITIVE));
    EXPECT_FALSE(equals("quit ", "quit", Case::INSENSITIVE));

    EXPECT_TRUE(contains("haptic.CFG.bak", ".cfg", Case::INSENSITIVE));
    EXPECT_FALSE(contains("haptic.CFG.bak", ".cfg", Case::SENSITIVE));
    EXPECT_FALSE(contains(".cf", ".cfg", Case::INSENSITIVE));
    EXPECT_TRUE(contains("", "", Case::SENSITIVE));
    EXPECT_TRUE(contains("abc", "", Case::INSENSITIVE));
}

TEST(StrUtils, StripBlanksAndTabsAtBothEndsOnly)
{
    using varnel::str::strip;
    EXPECT_EQ(strip(" \t a \t b\t  ", " \\t"), "a \t b");
    EXPECT_EQ(strip(" \t\t ", " \\t"), "");
    EXPECT_EQ(strip("xxabcxx", "x"), "abc");
    EXPECT_EQ(strip("12abc34", "0-9"), "abc");
    EXPECT_EQ(strip("", " "), "");
}

TEST(StrUtils, NumberFromText)
{
    using varnel::str::fromString;
    EXPECT_EQ(fromString<uint16_t>("70000"), 65535);
    EXPECT_EQ(fromString<uint16_t>(""), 0);
    EXPECT_EQ(fromString<uint16_t>("12ab"), 12);
    EXPECT_EQ(fromString<uint16_t>("  42"), 42);
    EXPECT_EQ(fromString<uint16_t>("abc"), 0);
}

TEST(StrUtils, FileExists)
{
    const std::string path = testing::TempDir() + "kitsh_file_exists_test";
    std::ofstream(path) << "x";
    EXPECT_TRUE(varnel::path::fileExists(path));
    std::remove(path.c_str());
    EXPECT_FALSE(varnel::path::fileExists(path));
}

}  // namespace
