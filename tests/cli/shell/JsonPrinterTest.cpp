/*
 * Checks json_printer output two ways: byte for byte against expected layouts, and by giving each
 * rendered document to Python's strict json reader. render() builds a printer on an ostringstream,
 * runs a Build callback on it and reads the stream only after the printer's scope ends, so the
 * text the destructor adds is included. Other tests check three things: misplaced names are
 * refused without changing the output, open containers are closed during exception unwinding, and
 * the finished document reaches the stream in a single write followed by one flush.
 */
#include "cli/shell/JsonPrinter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/WriteRecorder.h"

using jpr::json_printer;
using Container = json_printer::container_type;

namespace {

using Build = std::function<void(json_printer&)>;

// The inner block matters because the printer writes nothing until its root closes, and here the
// destructor closes it. Calling out.str() inside the block would return an empty string.
std::string render(bool pretty, unsigned short indent, const Build& build)
{
    std::ostringstream out;
    {
        json_printer printer(out, pretty, indent);
        build(printer);
    }
    return out.str();
}

// Parses a document with Python's json module as a strict reader would:
// the bytes must decode as UTF-8 and the NaN/Infinity extensions are refused.
// Returns python's compact, ASCII-only dump of the value, or "ERROR ...".
std::string parseWithPython(const std::string& document)
{
    // mkstemp replaces the trailing XXXXXX in place, so path must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/kitsh_json_test_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "ERROR cannot create a temporary file";
    }
    // A short or failed write is only remembered here. This lets the file still be closed and
    // removed, and the error is returned at the end in place of Python's output.
    const bool written = write(fd, document.data(), document.size()) ==
                         static_cast<ssize_t>(document.size());
    close(fd);

    const std::string script = R"PY(
import json, sys
def refuse(name):
    raise ValueError("not JSON: " + name)
try:
    text = open(sys.argv[1], "rb").read().decode("utf-8")
    value = json.loads(text, parse_constant=refuse)
    sys.stdout.write(json.dumps(value, separators=(",", ":")))
except Exception as e:
    sys.stdout.write("ERROR " + repr(e))
)PY";
    // The script is wrapped in single quotes for the shell and contains none itself. The 2>&1
    // folds Python's own error output into the captured text, so a crash shows up in the
    // comparison.
    const std::string command = std::string(KITSH_PYTHON) + " -c '" + script + "' " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // Reads until fread returns 0, collecting the whole output whatever its length.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    } else {
        output = "ERROR cannot run python3";
    }
    std::remove(path);
    return written ? output : "ERROR cannot write the temporary file";
}

struct LayoutCase {
    const char* name;
    bool pretty;
    unsigned short indent;
    Build build;
    std::string expected;
};

TEST(JsonPrinterTest, WritesLayoutsByteForByte)
{
    const Build nameAndList = [](json_printer& p) {
        p.print("name", std::string("v"));
        p.print("list", Container::array).print(std::string("a")).print(std::string("b"));
    };
    const Build emptyArray = [](json_printer& p) { p.print("a", Container::array); };
    // finalize() closes only the innermost open container, here the object "o". The following
    // named print therefore lands back in the root and needs a comma first: {"o":{"x":1},"n":2}.
    const Build nestedThenSibling = [](json_printer& p) {
        p.print("o", Container::object).print("x", 1);
        p.finalize();
        p.print("n", 2);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const std::vector<LayoutCase> cases = {
        {"empty compact", false, 2, [](json_printer&) {}, "{}"},
        {"empty indented", true, 2, [](json_printer&) {}, "{\n}"},
        {"member and array, indented", true, 2, nameAndList,
         "{\n  \"name\" : \"v\",\n  \"list\" : [\n    \"a\",\n    \"b\"\n  ]\n}"},
        {"member and array, compact", false, 2, nameAndList, R"({"name":"v","list":["a","b"]})"},
        {"empty array member, indented", true, 2, emptyArray, "{\n  \"a\" : [\n  ]\n}"},
        {"empty array member, compact", false, 2, emptyArray, R"({"a":[]})"},
        {"indent 0 keeps newlines", true, 0, [](json_printer& p) { p.print("a", 1); }, "{\n\"a\" : 1\n}"},
        {"comma after a closed container", false, 2, nestedThenSibling, R"({"o":{"x":1},"n":2})"},
        {"comma after a closed container, indented", true, 2, nestedThenSibling,
         "{\n  \"o\" : {\n    \"x\" : 1\n  },\n  \"n\" : 2\n}"},
        {"value formats", false, 2,
         [](json_printer& p) {
             p.print("t", true).print("f", false).print("neg", -42);
             p.print("u16", static_cast<unsigned short>(65535));
             p.print("u8", static_cast<std::uint8_t>(200));
             // The extreme 64-bit values must be written in full. A double could not hold
             // 18446744073709551615 exactly.
             p.print("i64", std::numeric_limits<std::int64_t>::min());
             p.print("u64", std::numeric_limits<std::uint64_t>::max());
             // 1e20 comes out as 1e+20 in the stream's default number format, and the char 'c' is
             // written as a one-character string, not as a number.
             p.print("half", 0.5).print("big", 1e20).print("c", 'c').print("lit", "text");
         },
         R"({"t":true,"f":false,"neg":-42,"u16":65535,"u8":200,"i64":-9223372036854775808,)"
         R"("u64":18446744073709551615,"half":0.5,"big":1e+20,"c":"c","lit":"text"})"},
        {"non-finite numbers are null", false, 2,
         [nan, inf](json_printer& p) {
             // JSON has no form for NaN or the infinities, so each one prints as null, both as a
             // member value and as an array element.
             p.print("nan", nan).print("inf", inf);
             p.print("list", Container::array).print(-inf).print(nan);
         },
         R"({"nan":null,"inf":null,"list":[null,null]})"},
        {"quotes, backslashes and control characters are escaped", false, 2,
         [](json_printer& p) { p.print("q\"k", std::string("a\"b\\c\n\t\r\b\f\x01\x1f\x7f\0z", 15)); },
         "{\"q\\\"k\":\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\\u0000z\"}"},
        {"well-formed UTF-8 is copied, stray bytes become U+FFFD", false, 2,
         [](json_printer& p) { p.print("s", std::string("caf\xC3\xA9 caf\xE9 \xF0\x9F\x98")); },
         "{\"s\":\"caf\xC3\xA9 caf\\ufffd \\ufffd\"}"},
        {"closing the root early leaves nothing for the destructor", false, 2,
         [](json_printer& p) {
             p.print("a", 1);
             p.finalize();
             // The second finalize() finds nothing open. The destructor must then add no second
             // closing brace.
             p.finalize();
         },
         R"({"a":1})"},
    };

    for (const LayoutCase& c : cases) {
        // All the cases share one test, so the trace names the case behind each failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.pretty, c.indent, c.build), c.expected);
    }
}

TEST(JsonPrinterTest, RefusesMisplacedNamesWithoutWritingAnything)
{
    // Each refused call throws before writing anything. So the text captured after the array is
    // opened must still match once the misplaced names are rejected.
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        std::ostringstream out;
        {
            json_printer p(out, pretty, 2);
            try {
                // An unnamed value cannot go straight into the root object.
                p.print(std::string("unnamed"));
                FAIL() << "expected std::runtime_error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Need name for object member");
            }
            p.print("list", Container::array);
            const std::string before = out.str();
            try {
                p.print("named", 1);
                FAIL() << "expected std::runtime_error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Cannot set name for array element");
            }
            EXPECT_THROW(p.print("named", Container::object), std::runtime_error);
            EXPECT_THROW(p.print("named", Container::array), std::runtime_error);
            EXPECT_EQ(out.str(), before);
            p.print(1);
            // The two finalize() calls close the array and then the root. After that, even a
            // correctly named member has no container to go into.
            p.finalize();
            p.finalize();
            // Nothing is open any more: a named member has nowhere to go.
            EXPECT_THROW(p.print("late", 1), std::runtime_error);
        }
        // The refusals leave no trace, so the final document is just the root holding the
        // one-element list.
        EXPECT_EQ(parseWithPython(out.str()), R"({"list":[1]})");
    }
}

TEST(JsonPrinterTest, DestructorCompletesTheDocumentDuringUnwinding)
{
    std::ostringstream out;
    try {
        // The throw leaves three containers open. The destructor runs during unwinding and must
        // close them innermost first, which yields a complete document.
        json_printer p(out, false, 2);
        p.print("a", Container::array).print(Container::object).print("b", Container::array);
        throw std::runtime_error("command failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(out.str(), R"({"a":[{"b":[]}]})");
}

TEST(JsonPrinterTest, HandsTheWholeDocumentToTheStreamInOneWrite)
{
    const Build build = [](json_printer& p) {
        p.print("a", 1).print("pi", 3.14159);
        p.print("list", Container::array).print(Container::object).print("s", std::string("x\ty"));
    };
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        std::ostringstream reference;
        // With precision 3, 3.14159 prints as 3.14. This shows that the printer formats numbers
        // with the target stream's own settings.
        reference.precision(3);
        {
            json_printer p(reference, pretty, 2);
            build(p);
        }

        WriteRecorder buffer;
        std::ostream out(&buffer);
        // The stream's own number format still applies.
        out.precision(3);
        {
            json_printer p(out, pretty, 2);
            build(p);
            p.finalize();
            p.finalize();
            // Closing the list and its object still leaves the root open, so nothing may have been
            // written or flushed yet.
            EXPECT_TRUE(buffer.writes.empty()) << "written before the document was complete";
            EXPECT_EQ(buffer.flushes, 0);
        }
        // Once the destructor has run, exactly one write equal to the reference document has been
        // made, followed by one flush.
        EXPECT_EQ(buffer.writes, std::vector<std::string>{reference.str()});
        EXPECT_NE(reference.str().find("3.14"), std::string::npos);
        EXPECT_EQ(buffer.flushes, 1);

        // Closing the root explicitly writes the document at once.
        buffer.writes.clear();
        json_printer p(out, pretty, 2);
        p.print("b", true);
        // Finalizing the root itself writes the document at once, before this printer's destructor
        // runs.
        p.finalize();
        EXPECT_EQ(buffer.writes, std::vector<std::string>{pretty ? "{\n  \"b\" : true\n}" : R"({"b":true})"});
    }
}

struct ParseCase {
    const char* name;
    Build build;
    std::string expected;  // python's compact ASCII dump of the parsed value
};

TEST(JsonPrinterTest, EveryDocumentParsesWithAStrictJsonReader)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const std::vector<ParseCase> cases = {
        {"empty root", [](json_printer&) {}, "{}"},
        {"strings as the kit sends them",
         [](json_printer& p) {
             p.print("quote", std::string("say \"hi\""));
             p.print("backslash", std::string("C:\\dir\\"));
             p.print("controls", std::string("a\nb\tc\r\x01\x1f\x7f\0end\n", 14));
             p.print("utf8", std::string("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
             p.print("latin1", std::string("caf\xE9"));
             p.print("broken", std::string("\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xC0\xAF|\xFF|"
                                           "\xF0\x9F\x98" "A|\xF0\x9F\x98"));
             // Member names go through the same escaping and replacement as values.
             p.print("na\"me\\\x02\xFF", std::string("v"));
         },
         R"({"quote":"say \"hi\"","backslash":"C:\\dir\\","controls":"a\nb\tc\r\u0001\u001f\u007f\u0000end\n",)"
         R"("utf8":"caf\u00e9 \u20ac \ud83d\ude00","latin1":"caf\ufffd",)"
         R"("broken":"\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd\ufffd\ufffd|\ufffd\ufffd|\ufffd|\ufffdA|\ufffd",)"
         R"("na\"me\\\u0002\ufffd":"v"})"},
        {"nested and empty containers",
         [](json_printer& p) {
             p.print("obj", Container::object);
             p.print("arr", Container::array).print(1).print(-2);
             // finalize() returns the printer and closes only the innermost container, so this
             // object closes and printing continues inside "arr".
             p.print(Container::object).print("k", true).finalize();
             p.print(Container::array).print(false).print(Container::array).finalize();
             // Closes the array that holds false; the empty array inside it was closed on the line
             // above.
             p.finalize();
             p.print(Container::object).finalize();
             p.print(std::string("s\n"));
             // Closes "arr", so the next member goes back into "obj".
             p.finalize();
             p.print("emptyObj", Container::object).finalize();
             // Closes "obj", so "after" becomes a member of the root.
             p.finalize();
             p.print("after", static_cast<unsigned short>(3));
         },
         R"({"obj":{"arr":[1,-2,{"k":true},[false,[]],{},"s\n"],"emptyObj":{}},"after":3})"},
        {"numbers, non-finite ones as null",
         [nan, inf](json_printer& p) {
             p.print("half", 0.5).print("big", 1e20).print("small", 1e-7);
             p.print("nan", nan).print("inf", inf).print("ninf", -inf);
             p.print("list", Container::array).print(nan).print(2.5).print(-inf);
             // Closes "list", so the integers after it are root members.
             p.finalize();
             p.print("i64", std::numeric_limits<std::int64_t>::min());
             p.print("u64", std::numeric_limits<std::uint64_t>::max());
         },
         R"({"half":0.5,"big":1e+20,"small":1e-07,"nan":null,"inf":null,"ninf":null,)"
         R"("list":[null,2.5,null],"i64":-9223372036854775808,"u64":18446744073709551615})"},
    };

    for (const ParseCase& c : cases) {
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pretty ? ", indented" : ", compact"));
            const std::string document = render(pretty, 2, c.build);
            // back() needs a non-empty string, and in both layouts the document must end without a
            // newline.
            ASSERT_FALSE(document.empty());
            EXPECT_NE(document.back(), '\n');
            EXPECT_EQ(parseWithPython(document), c.expected) << document;
        }
    }
}

}  // namespace
