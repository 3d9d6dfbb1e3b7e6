#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace varnel::str {

enum class Case : int { SENSITIVE = 0, INSENSITIVE = 1 };

bool equals(std::string_view a, std::string_view b, Case c);
bool startsWith(std::string_view s, std::string_view prefix, Case c);
bool endsWith(std::string_view s, std::string_view suffix, Case c);
// True when `part` occurs anywhere in `s` (an empty part always does).
bool contains(std::string_view s, std::string_view part, Case c);

// Removes the longest leading and trailing runs of the characters in
// `chars`, which is read as the body of a bracket expression: "a-z" is a
// range and a backslash escape such as "\t" stands for a tab.
std::string strip(const std::string& s, const std::string& chars);

// The text operator<< writes for the value.
template <typename T>
std::string toString(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Stream rules: leading blanks skipped, reading stops at the first
// non-digit, no number gives 0, a number above the type's range saturates.
template <typename T>
T fromString(std::string_view text);

template <>
uint16_t fromString<uint16_t>(std::string_view text);

}  // namespace varnel::str

namespace varnel::path {

// True when the path opens for reading.
bool fileExists(const std::string& path);

}  // namespace varnel::path
