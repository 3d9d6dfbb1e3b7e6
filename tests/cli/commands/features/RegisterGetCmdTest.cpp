// register read against the emulated kit, its output going through the
// whole-line buffer that the program puts under standard output.

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "cli/commands/features/RegisterGetCmd.h"
#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/WholeLineOutput.h"
#include "client/link/DkIds.h"
#include "tests/support/HandedOn.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;

const std::string PROMPT = "\nPress enter to stop reading...";

// Input that gives one empty line (Enter) once `ready` has returned, then ends.
class EnterWhen : public std::streambuf {
public:
    explicit EnterWhen(std::function<void()> ready) : ready(std::move(ready)) {}

protected:
    int_type underflow() override
    {
        if (given) {
            return traits_type::eof();
        }
        ready();
        given = true;
        setg(line, line, line + 1);
        return traits_type::to_int_type(line[0]);
    }

private:
    std::function<void()> ready;
    bool given = false;
    char line[1] = {'\n'};
};

// The kit's connection, shared with the commands for the test's duration.
class ConnectedKit {
public:
    ConnectedKit()
    {
        std::ostringstream connected;
        handler->tcpConnect(connected, "127.0.0.1", kit.port(), false);
        AbstractCliCommand::setDkConnectionHandler(handler);
    }
    ~ConnectedKit() { AbstractCliCommand::setDkConnectionHandler(nullptr); }

    test::KitEmulator kit;

private:
    test::IgnoredNotifications notifications;
    std::shared_ptr<DkConnectionHandler> handler = std::make_shared<DkConnectionHandler>(notifications);
};

// The prompt ends no line, and standard output hands text on in whole lines:
// it must be pushed out with each reading, or a terminal shows it only with
// the next one, which clears the screen first, so it is never seen.
TEST(RegisterReadTest, ContinuousReadingShowsItsPromptAfterEachReading)
{
    ConnectedKit connection;
    Handed handed;
    WholeLineBuffer buffer(handed.target());
    std::ostream out(&buffer);
    // Enter once the third reading is asked for: two have been printed.
    EnterWhen enter([&] { ASSERT_TRUE(connection.kit.waitRequest(CommandId_ReadRegister, test::scaled(10s), 3)); });
    std::istream enterInput(&enter);
    CLI::App app;
    RegisterGetCmd read(app, out, enterInput);

    app.parse("read 0 -c -r 5", false);

    std::string text;
    size_t shownAtOnce = 0;  // prompts handed on as soon as written, nothing after them
    for (const std::string& piece : handed.writes) {
        text += piece;
        shownAtOnce += piece.ends_with(PROMPT);
    }
    const size_t prompts = test::countOccurrences(text, PROMPT);
    EXPECT_GE(prompts, 2u) << text;
    EXPECT_EQ(shownAtOnce, prompts);
}

}  // namespace
