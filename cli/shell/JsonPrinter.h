#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace jpr {

class json_printer;

namespace detail {
// Writes `text` as a quoted JSON string (see json_printer for the escaping).
void print_as_json(json_printer& printer, const std::string& text);
}  // namespace detail

// JSON writer for one document. The tokens are gathered as they are asked for
// and the document goes to the stream whole, in one write followed by a flush,
// once its root is closed: text that other threads write to the same stream
// (notifications printed as they arrive) then lands before or after the
// document, never inside it. The root object is opened by the constructor and
// the destructor closes whatever is still open. The document never ends with
// a newline.
//
// Strings are always written as valid JSON: quotes and backslashes are
// escaped, control characters become escape sequences, well-formed UTF-8 is
// copied as it is, and each byte run that is not well-formed UTF-8 becomes
// one U+FFFD replacement character. Non-finite numbers are written as null.
class json_printer {
public:
    enum class container_type : int { object = 0, array = 1 };

    json_printer(std::ostream& out, bool pretty, unsigned short indent);
    ~json_printer();

    json_printer(const json_printer&) = delete;
    json_printer& operator=(const json_printer&) = delete;

    // Named member of the innermost object. Throws std::runtime_error
    // "Cannot set name for array element" inside an array or when nothing is
    // open; nothing is written then.
    template <typename T>
    json_printer& print(const std::string& name, const T& value)
    {
        beginMember(name);
        writeValue(value);
        endValue();
        return *this;
    }

    // Opens a named object or array inside the innermost object.
    json_printer& print(const std::string& name, const container_type& type);

    // Element of the innermost array. Throws std::runtime_error
    // "Need name for object member" directly inside an object.
    template <typename T>
    json_printer& print(const T& value)
    {
        beginElement();
        writeValue(value);
        endValue();
        return *this;
    }

    // Opens an object or array as an element of the innermost array.
    json_printer& print(const container_type& type);

    // Closes the innermost open container; does nothing once the root is closed.
    void finalize();

private:
    friend void detail::print_as_json(json_printer& printer, const std::string& text);

    void start_print();
    void beginMember(const std::string& name);
    void beginElement();
    void openContainer(container_type type);
    void endValue();
    void newlineIfPending();
    void writeIndent();
    // Hands the gathered text to the stream once nothing is open any more.
    void writeOutWhenComplete();

    void writeString(std::string_view text);
    void writeBool(bool value);
    // For long long and unsigned long long, which every integer widens to.
    template <typename Integer>
    void writeInteger(Integer value);
    void writeFloating(double value);

    template <typename T>
    void writeValue(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            writeBool(value);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            writeString(value);
        } else if constexpr (std::is_same_v<T, char>) {
            writeString(std::string_view(&value, 1));
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            writeInteger<long long>(value);
        } else if constexpr (std::is_integral_v<T>) {
            writeInteger<unsigned long long>(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            writeFloating(static_cast<double>(value));
        } else {
            static_assert(!sizeof(T), "json_printer cannot write this value type");
        }
    }

    std::ostream& out;
    bool pretty;
    unsigned short indent;
    bool atContainerStart;
    bool newlinePending;
    std::deque<container_type> containers;
    std::string document;  // written but not yet handed to `out`
};

}  // namespace jpr
