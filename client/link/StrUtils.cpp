/*
 * String helpers for the link client: byte comparisons that may ignore case, stripping by a
 * bracket-expression character set, UTF-8 checking, terminal escaping and column counting, a
 * uint16_t parse and a file check. wellFormedUtf8Length is the shared step. escapeControls walks
 * the text with it and moves one byte past anything ill-formed. displayWidth walks with it too but
 * skips a whole ill-formed prefix at once. Only for non-ASCII text does displayWidth lend one
 * process-wide C.UTF-8 locale to wcwidth, and only for the call.
 */
#include "client/link/StrUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include <locale.h>
#include <wchar.h>

namespace varnel::str {

namespace {

// Insensitive comparison folds both bytes with tolower under the current C locale; the cast to
// unsigned char keeps bytes above 0x7F from becoming negative arguments.
bool sameByte(char a, char b, Case c)
{
    if (c == Case::INSENSITIVE) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }
    return a == b;
}

// Any other escaped byte stands for itself, so "\\-" is a literal dash and "\\\\" a backslash.
char unescape(char escaped)
{
    switch (escaped) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    case '0': return '\0';
    default: return escaped;
    }
}

// Membership table of a bracket-expression body.
std::array<bool, 256> characterSet(const std::string& chars)
{
    std::array<bool, 256> set{};
    size_t i = 0;
    auto next = [&]() {
        char ch = chars[i++];
        if (ch == '\\' && i < chars.size()) {
            ch = unescape(chars[i++]);
        }
        return static_cast<unsigned char>(ch);
    };
    while (i < chars.size()) {
        unsigned char first = next();
        // A dash with a character after it makes a range; a leading or trailing dash is literal
        // ("a-" marks 'a' and '-'), and a reversed range such as "z-a" marks nothing because the
        // loop never starts.
        if (i + 1 < chars.size() && chars[i] == '-') {
            ++i;
            unsigned char last = next();
            for (unsigned ch = first; ch <= last; ++ch) {
                set[ch] = true;
            }
        } else {
            set[first] = true;
        }
    }
    return set;
}

// The code point of one well-formed multi-byte UTF-8 sequence.
wchar_t decodeUtf8(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    // The lead byte keeps 7 - length bits: 5 of 2 bytes, 4 of 3, 3 of 4.
    auto codePoint = static_cast<std::uint32_t>(lead & (0xFF >> (sequence.size() + 1)));
    // Worked example: C3 A9 keeps 0xC3 & 0x1F = 0x03 from the lead, then (0x03 << 6) | 0x29 gives
    // 0xE9.
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return static_cast<wchar_t>(codePoint);
}

// Made once and never freed: every thread may lend it to wcwidth.
locale_t utf8CharacterType()
{
    // Null when the system has no C.UTF-8 locale; displayWidth then counts every character as one
    // column.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

}  // namespace

bool equals(std::string_view a, std::string_view b, Case c)
{
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [c](char x, char y) {
               return sameByte(x, y, c);
           });
}

bool startsWith(std::string_view s, std::string_view prefix, Case c)
{
    return prefix.size() <= s.size() && equals(s.substr(0, prefix.size()), prefix, c);
}

bool endsWith(std::string_view s, std::string_view suffix, Case c)
{
    return suffix.size() <= s.size() && equals(s.substr(s.size() - suffix.size()), suffix, c);
}

bool contains(std::string_view s, std::string_view part, Case c)
{
    return part.empty() || std::search(s.begin(), s.end(), part.begin(), part.end(), [c](char x, char y) {
                               return sameByte(x, y, c);
                           }) != s.end();
}

std::string strip(const std::string& s, const std::string& chars)
{
    const auto set = characterSet(chars);
    size_t begin = 0;
    size_t end = s.size();
    // When every byte is in the set, begin reaches end and the result is empty; the second loop
    // stops at begin and never crosses it.
    while (begin < end && set[static_cast<unsigned char>(s[begin])]) {
        ++begin;
    }
    while (end > begin && set[static_cast<unsigned char>(s[end - 1])]) {
        --end;
    }
    return s.substr(begin, end - begin);
}

std::size_t wellFormedUtf8Length(std::string_view text, std::size_t& invalidLength)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The lead byte fixes the count of continuation bytes and the range allowed for the first one:
    // E0 from A0 and F0 from 90 rule out overlong forms, ED up to 9F rules out surrogates, and F4
    // up to 8F stops at U+10FFFF. C0, C1, F5 to FF and lone continuation bytes are ill-formed by
    // themselves.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead == 0xE0) {
        continuations = 2;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        continuations = 2;
    } else if (lead == 0xED) {
        continuations = 2;
        high = 0x9F;
    } else if (lead == 0xF0) {
        continuations = 3;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuations = 3;
    } else if (lead == 0xF4) {
        continuations = 3;
        high = 0x8F;
    } else {
        invalidLength = 1;
        return 0;
    }

    // invalidLength is the lead plus the continuation bytes that fit: E2 82 41 gives 2. Running
    // off the end counts as not fitting, so a truncated E2 82 also gives 2.
    for (std::size_t i = 1; i <= continuations; ++i) {
        const bool fits = i < text.size() && static_cast<unsigned char>(text[i]) >= low &&
                          static_cast<unsigned char>(text[i]) <= high;
        if (!fits) {
            invalidLength = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return continuations + 1;
}

std::string escapeControls(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    auto escape = [&shown](std::string_view prefix, char value) {
        const auto byte = static_cast<unsigned char>(value);
        shown.append(prefix);
        shown.push_back(hex[byte >> 4]);
        shown.push_back(hex[byte & 0x0F]);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t invalidLength = 0;
        const std::size_t length = wellFormedUtf8Length(text.substr(i), invalidLength);
        // A tab becomes "\\x09", and an ill-formed F0 9F becomes "\\xf0" then "\\x9f", since 9F is
        // never a valid lead.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            // The bytes of an ill-formed sequence one by one: the bytes after
            // its first are never the start of a well-formed one.
            escape("\\x", text[i]);
            ++i;
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F: the second byte is the code point.
            escape("\\u00", text[i + 1]);
            i += 2;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

std::size_t displayWidth(std::string_view text)
{
    // Pure ASCII counts one column per byte, controls included, without switching the locale.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text.size();
    }
    const locale_t utf8 = utf8CharacterType();
    // uselocale changes only this thread's locale; the previous one comes back before returning.
    const locale_t previous = utf8 != locale_t{} ? uselocale(utf8) : locale_t{};
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t invalidLength = 0;
        const std::size_t length = wellFormedUtf8Length(text.substr(i), invalidLength);
        if (length > 1 && utf8 != locale_t{}) {
            // -1 for a code point the C library does not know: a terminal
            // still gives it a cell.
            const int columns = wcwidth(decodeUtf8(text.substr(i, length)));
            width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
        } else {
            width += 1;
        }
        // An ill-formed prefix counts one column and is skipped whole: F0 9F 41 counts 1 for F0
        // 9F, then 1 for 41.
        i += length > 0 ? length : invalidLength;
    }
    if (utf8 != locale_t{}) {
        uselocale(previous);
    }
    return width;
}

template <>
uint16_t fromString<uint16_t>(std::string_view text)
{
    // The stream state is not checked; the value left by the extraction is returned as it is.
    std::istringstream in{std::string(text)};
    uint16_t value = 0;
    in >> value;
    return value;
}

}  // namespace varnel::str

namespace varnel::path {

bool fileExists(const std::string& path)
{
    // Opening the file is the test, so a file that exists but cannot be read counts as absent.
    std::ifstream in(path);
    return in.good();
}

}  // namespace varnel::path
