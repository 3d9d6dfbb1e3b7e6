#pragma once

#include <cstddef>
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

// Length of the well-formed UTF-8 sequence that starts `text` (Unicode's
// table of well-formed byte sequences: no overlong forms, no surrogates,
// nothing above U+10FFFF). Otherwise 0, with `invalidLength` set to the length
// of the maximal ill-formed prefix, which common decoders treat as one unit.
// `text` must not be empty.
std::size_t wellFormedUtf8Length(std::string_view text, std::size_t& invalidLength);

// The text as it may be written to a terminal: every control character is
// shown as an escape, so that text the kit sends can neither move the cursor,
// clear the screen nor set the window title, and nothing in the result is
// swallowed by the terminal (a table measures what is printed).
// - C0 controls and DEL: "\x" and two hex digits; tab, line feed and
//   carriage return too, since kit text is never meant to lay out lines.
// - C1 controls (U+0080 to U+009F): "\u00" and two hex digits.
// - Each byte that is not part of well-formed UTF-8: "\x" and its two hex
//   digits. A terminal may take a lone 0x9B for a C1 control, and the byte
//   shows what the kit sent where a replacement character would hide it.
// Everything else, multi-byte UTF-8 and backslashes included, is kept.
std::string escapeControls(std::string_view text);

// Columns a terminal gives the text: two for East Asian wide and fullwidth
// characters and most emoji, none for combining marks and joiners, one for
// any other character, and one for each maximal ill-formed byte sequence.
// The widths are the C library's (wcwidth) under its C.UTF-8 character type,
// taken for this thread during the call only, so that how numbers print stays
// as it is. Where that locale is missing, every character counts one column.
std::size_t displayWidth(std::string_view text);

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
