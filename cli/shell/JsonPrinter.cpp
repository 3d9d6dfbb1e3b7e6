/*
 * Builds a JSON document as text in the `document` buffer and sends it to the stream only when the
 * root closes. Each value or member first passes through start_print, which adds the comma, any
 * pending newline and the indent. The name and value are then written, and openContainer or
 * endValue sets the two flags that shape the next token. The `containers` stack records the open
 * objects and arrays, and its depth sets the indentation. When finalize pops the last entry,
 * writeOutWhenComplete writes the whole buffer at once and flushes.
 */
#include "cli/shell/JsonPrinter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "client/link/StrUtils.h"

namespace jpr {

namespace {

constexpr std::string_view kReplacementCharacter = "\\ufffd";

void writeControlEscape(std::string& out, unsigned char c)
{
    switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    static constexpr char hex[] = "0123456789abcdef";
    // Since c is below 0x20, its high nibble is 0 or 1 and its low nibble selects the last hex
    // digit.
    const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0F]};
    out.append(escape, sizeof escape);
}

}  // namespace

namespace detail {

void print_as_json(json_printer& printer, const std::string& text)
{
    printer.writeString(text);
}

}  // namespace detail

json_printer::json_printer(std::ostream& out, bool pretty, unsigned short indent)
    : out(out), pretty(pretty), indent(indent), atContainerStart(true), newlinePending(false)
{
    // No comma is written here because atContainerStart starts true, and no indent because nothing
    // is open yet.
    start_print();
    openContainer(container_type::object);
}

json_printer::~json_printer()
{
    try {
        // Each finalize closes one level, and the last one writes the document to the stream.
        while (!containers.empty()) {
            finalize();
        }
    } catch (...) {
        // A stream that throws must not take the program down during unwinding.
    }
}

json_printer& json_printer::print(const std::string& name, const container_type& type)
{
    beginMember(name);
    openContainer(type);
    return *this;
}

json_printer& json_printer::print(const container_type& type)
{
    beginElement();
    openContainer(type);
    return *this;
}

void json_printer::finalize()
{
    if (containers.empty()) {
        return;  // the document is already complete
    }
    const container_type closed = containers.back();
    containers.pop_back();
    atContainerStart = true;
    // The indent uses the depth after the pop, so the closing brace lines up with the line that
    // opened it.
    newlineIfPending();
    writeIndent();
    document += closed == container_type::object ? '}' : ']';
    endValue();
}

void json_printer::start_print()
{
    if (!atContainerStart) {
        document += ',';
        atContainerStart = true;
    }
    newlineIfPending();
    writeIndent();
}

void json_printer::beginMember(const std::string& name)
{
    // The check comes before start_print, so a rejected call leaves the buffer unchanged.
    if (containers.empty() || containers.back() == container_type::array) {
        throw std::runtime_error("Cannot set name for array element");
    }
    start_print();
    writeString(name);
    document += pretty ? " : " : ":";
}

void json_printer::beginElement()
{
    if (!containers.empty() && containers.back() == container_type::object) {
        throw std::runtime_error("Need name for object member");
    }
    start_print();
}

void json_printer::openContainer(container_type type)
{
    document += type == container_type::object ? '{' : '[';
    newlinePending = pretty;
    atContainerStart = true;
    containers.push_back(type);
}

void json_printer::endValue()
{
    newlinePending = pretty;
    atContainerStart = false;
    writeOutWhenComplete();
}

void json_printer::writeOutWhenComplete()
{
    if (!containers.empty()) {
        return;
    }
    // Cleared before the write: a stream that throws must not get the
    // document a second time from the destructor.
    const std::string text = std::move(document);
    // A moved-from string is valid but unspecified, so clear() makes sure the buffer is empty.
    document.clear();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

void json_printer::newlineIfPending()
{
    if (newlinePending) {
        document += '\n';
        newlinePending = false;
    }
}

void json_printer::writeIndent()
{
    if (pretty) {
        // The indent is the depth times `indent`: two open levels with an indent of 4 give 8
        // spaces.
        document.append(containers.size() * indent, ' ');
    }
}

void json_printer::writeString(std::string_view text)
{
    document += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            document += '\\';
            document += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            writeControlEscape(document, c);
            ++i;
        } else {
            // JSON text is UTF-8: copy well-formed sequences, replace the rest
            // so that no reader rejects the document over a stray byte.
            std::size_t invalidLength = 0;
            const std::size_t length = varnel::str::wellFormedUtf8Length(text.substr(i), invalidLength);
            // A zero length means the bytes at i do not begin a well-formed sequence;
            // invalidLength of them are replaced by a single U+FFFD escape.
            if (length > 0) {
                document.append(text.substr(i, length));
                i += length;
            } else {
                document += kReplacementCharacter;
                i += invalidLength;
            }
        }
    }
    document += '"';
}

void json_printer::writeBool(bool value)
{
    document += value ? "true" : "false";
}

template <typename Integer>
void json_printer::writeInteger(Integer value)
{
    // 24 bytes fit any 64-bit value: at most 20 digits, or 19 digits and a sign.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    document.append(digits, result.ptr);
}

// The template is defined in this file, so these two explicit instantiations are the only types it
// links for.
template void json_printer::writeInteger(long long value);
template void json_printer::writeInteger(unsigned long long value);

void json_printer::writeFloating(double value)
{
    // JSON has no token for NaN or infinity.
    if (!std::isfinite(value)) {
        document += "null";
        return;
    }
    // Formatted as the stream would format it, with its flags, precision and
    // locale.
    std::ostringstream number;
    // With the stream's precision set to 3, for example, 3.14159 is written as 3.14.
    number.flags(out.flags());
    number.precision(out.precision());
    number.imbue(out.getloc());
    number << value;
    document += number.str();
}

}  // namespace jpr
