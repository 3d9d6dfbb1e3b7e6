#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel::version {

class VersionParsingError : public std::runtime_error {
public:
    explicit VersionParsingError(std::string_view text);
};

// A semantic version as the kit and firmware file names carry it. A parsed
// version keeps its text in `raw` and prints exactly as it was given.
struct Version {
    // Matches a whole version text; also embedded in the firmware file-name pattern.
    static const std::string versionRegexString;
    // Longer texts are never versions; they are not run through the regex.
    static constexpr size_t kMaxVersionTextLength = 256;

    uint16_t major = 0;
    uint16_t minor = 1;
    uint16_t patch = 0;
    std::string preRelease;
    std::optional<uint16_t> build;
    std::string hash;
    bool dirty = false;
    bool unknown = false;
    std::string raw;

    Version() = default;
    Version(std::string_view text, bool strict);

    // Non-strict parsing never throws: a text that is no version gives the
    // unknown version holding that text. Strict parsing throws VersionParsingError.
    static Version fromString(std::string_view text, bool strict);

    std::string strShort() const;

    bool operator==(const Version&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Version& version);

}  // namespace varnel::version
