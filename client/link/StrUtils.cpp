#include "client/link/StrUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace varnel::str {

namespace {

bool sameByte(char a, char b, Case c)
{
    if (c == Case::INSENSITIVE) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }
    return a == b;
}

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

}  // namespace

bool equals(std::string_view a, std::string_view b, Case c)
{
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
    while (begin < end && set[static_cast<unsigned char>(s[begin])]) {
        ++begin;
    }
    while (end > begin && set[static_cast<unsigned char>(s[end - 1])]) {
        --end;
    }
    return s.substr(begin, end - begin);
}

template <>
uint16_t fromString<uint16_t>(std::string_view text)
{
    std::istringstream in{std::string(text)};
    uint16_t value = 0;
    in >> value;
    return value;
}

}  // namespace varnel::str

namespace varnel::path {

bool fileExists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

}  // namespace varnel::path
