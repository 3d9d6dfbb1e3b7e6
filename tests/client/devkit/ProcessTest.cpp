#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/devkit/Process.h"

namespace {

using varnel::process::Process;

struct Collected {
    std::string text;
    std::vector<size_t> pieceSizes;

    Process::OutputReader reader()
    {
        return [this](const char* bytes, size_t size) {
            text.append(bytes, size);
            pieceSizes.push_back(size);
        };
    }
};

TEST(Process, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    Collected out;
    Process printer({"printf", "[%s]\\n", "a b", "\"q\" 'r'", "x;y", "$HOME", "*", "`id`", ""}, out.reader());

    EXPECT_EQ(printer.getExitStatus(), 0);
    EXPECT_EQ(out.text, "[a b]\n[\"q\" 'r']\n[x;y]\n[$HOME]\n[*]\n[`id`]\n[]\n");
}

TEST(Process, OutputArrivesInPiecesOfAtMostTheReadBufferSize)
{
    Collected out;
    Process counter({"seq", "1", "5000"}, out.reader(), 7);
    ASSERT_EQ(counter.getExitStatus(), 0);

    std::string expected;
    for (int i = 1; i <= 5000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(out.text, expected);
    ASSERT_FALSE(out.pieceSizes.empty());
    for (size_t size : out.pieceSizes) {
        EXPECT_LE(size, 7u);
    }
}

TEST(Process, ExitStatuses)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 42"}, 42},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/nonexistent/kitsh-test-program"}, Process::kNotStartedStatus},
        {{"kitsh-test-program-that-is-nowhere"}, Process::kNotStartedStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Collected out;
        Process process(c.arguments, out.reader());
        EXPECT_EQ(process.started(), c.status != Process::kNotStartedStatus);
        EXPECT_EQ(process.getExitStatus(), c.status);
        EXPECT_EQ(process.getExitStatus(), c.status);
        EXPECT_TRUE(out.text.empty());
    }
}

TEST(Process, ReaderFailureIsRethrownAfterTheChildEndsAndOutputIsDrained)
{
    int calls = 0;
    // Far more than a pipe holds: the child would block if nobody drained it.
    Process writer({"head", "-c", "4000000", "/dev/zero"}, [&calls](const char*, size_t) {
        ++calls;
        throw std::runtime_error("reader failed");
    });

    EXPECT_THROW(writer.getExitStatus(), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(writer.getExitStatus(), 0);
}

TEST(Process, ChildGetsOnlyTheStandardStreams)
{
    // Opened without close-on-exec, as the serial library opens the kit's port.
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    Collected out;
    Process lister({"sh", "-c", "ls /proc/$$/fd"}, out.reader());

    EXPECT_EQ(lister.getExitStatus(), 0);
    EXPECT_EQ(out.text, "0\n1\n2\n");
    ::close(held);
}

TEST(Process, RefusesAnEmptyArgumentVector)
{
    EXPECT_THROW(Process({}), std::invalid_argument);
    EXPECT_THROW(Process({"true"}, [](const char*, size_t) {}, 0), std::invalid_argument);
}

}  // namespace
