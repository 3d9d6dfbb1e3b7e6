/*
 * Turns version text into Version fields with one regex, and prints versions back as text.
 * fromString sorts a text into one of three outcomes. The word for unknown gives the unknown
 * version. A regex match fills the fields and keeps the text in raw. Any other text throws when
 * strict, and otherwise gives an unknown version that keeps the text. strShort and the stream
 * operator read those fields, and the operator prefers raw whenever it is set.
 */
#include "client/link/Version.h"

#include <regex>

#include "client/link/StrUtils.h"

namespace varnel::version {

const std::string Version::versionRegexString =
    R"(v?([0-9]+)\.([0-9]+)\.([0-9]+)(?:(?!-dirty)(?:-)?([A-Za-z0-9]+)(?:\.?([0-9]+))?)?(?:\+([0-9]+)\.([0-9A-Fa-f]+)(-dirty)?)?)";

VersionParsingError::VersionParsingError(std::string_view text)
    : std::runtime_error("The following version string could not be parsed: [" + std::string(text) + "]")
{
}

Version::Version(std::string_view text, bool strict) : Version(fromString(text, strict))
{
}

namespace {

// Only the whole words "unknown" or "u", in any case, count; "unknowns" or "up" do not.
bool isUnknownWord(std::string_view text)
{
    using varnel::str::Case;
    using varnel::str::startsWith;
    return (text.size() == 7 && startsWith(text, "unknown", Case::INSENSITIVE)) ||
           (text.size() == 1 && startsWith(text, "u", Case::INSENSITIVE));
}

const std::regex& versionRegex()
{
    // Built once on first use and shared by every later call; initialisation of a function-local
    // static is thread-safe in C++11.
    static const std::regex pattern(Version::versionRegexString, std::regex::ECMAScript);
    return pattern;
}

}  // namespace

Version Version::fromString(std::string_view text, bool strict)
{
    Version version;
    if (isUnknownWord(text)) {
        version.unknown = true;
        version.raw = "Unknown";
        return version;
    }

    // The regex engine recurses per character: texts longer than any real
    // version (they come from the kit) are refused before they reach it.
    std::smatch match;
    const std::string subject(text);
    if (text.size() <= kMaxVersionTextLength && std::regex_match(subject, match, versionRegex())) {
        using varnel::str::fromString;
        version.raw = subject;
        // How the groups are used: "v1.2.3-rc.4+5.abc-dirty" gives major 1, minor 2, patch 3,
        // preRelease "rc", build 5, hash "abc" and dirty true.
        version.major = fromString<uint16_t>(match[1].str());
        version.minor = fromString<uint16_t>(match[2].str());
        version.patch = fromString<uint16_t>(match[3].str());
        version.preRelease = match[4].matched ? match[4].str() : std::string();
        if (match[6].matched && match[6].length() > 0) {
            version.build = fromString<uint16_t>(match[6].str());
        }
        version.hash = match[7].matched ? match[7].str() : std::string();
        version.dirty = match[8].matched;
        return version;
    }

    if (strict) {
        throw VersionParsingError(text);
    }
    version.unknown = true;
    version.raw = subject;
    return version;
}

// Ignores raw, build, hash and dirty, so the example above shortens to "1.2.3-rc".
std::string Version::strShort() const
{
    if (unknown) {
        return "Unknown";
    }
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!preRelease.empty()) {
        text += "-" + preRelease;
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Version& version)
{
    if (!version.raw.empty()) {
        return out << version.raw;
    }
    out << version.strShort();
    if (version.unknown) {
        return out;
    }
    // Reached only when raw is empty, as for a default-constructed Version, which prints "0.1.0".
    if (version.build) {
        out << "+" << *version.build;
    }
    if (!version.hash.empty()) {
        out << "." << version.hash;
    }
    if (version.dirty) {
        out << "-dirty";
    }
    return out;
}

}  // namespace varnel::version
