// What a shell line inherits from kitsh: its standard streams and nothing
// else, whatever kitsh holds open meanwhile. A program left running in the
// background must not keep the kit's link open after kitsh has ended, nor be
// able to write into it.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli/shell/DkConnectionHandler.h"
#include "cli/shell/KitshScript.h"
#include "cli/shell/OutputFile.h"
#include "cli/shell/ShellCmd.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHelpers.h"

namespace {

// What a case opens, held until the shell line has run; members go in
// reverse order, so the handler closes its link before the kit goes.
struct Held {
    std::unique_ptr<test::KitEmulator> kit;
    std::unique_ptr<DkConnectionHandler> handler;
    std::optional<OutputFile> written;
    std::unique_ptr<KitshScript> script;
};

class ChildDescriptorsTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    test::IgnoredNotifications notifications;
    test::FakeSysfs system;
    test::TempDir dir;
    std::ostringstream out;
    std::ostringstream choice;
};

TEST_F(ChildDescriptorsTest, AShellLineSeesOnlyTheStandardStreams)
{
    struct Case {
        const char* held;
        std::function<void(Held&)> open;
    };
    const Case cases[] = {
        {"the kit's socket",
         [this](Held& held) {
             held.kit = std::make_unique<test::KitEmulator>();
             held.handler = std::make_unique<DkConnectionHandler>(notifications);
             held.handler->tcpConnect(out, "127.0.0.1", held.kit->port(), false);
         }},
        {"the kit's serial port",
         [this](Held& held) {
             held.kit = std::make_unique<test::KitEmulator>(test::KitEmulator::Transport::Pty);
             system.addAcmPort("ttyACM0", "1-1", test::kitAttributes("Varnel DevKit"), held.kit->ptyPath());
             held.handler = std::make_unique<DkConnectionHandler>(notifications, system.root(), std::cin, choice);
             held.handler->connect(out, system.node("ttyACM0"), false);
         }},
        {"a file a command writes", [this](Held& held) { held.written.emplace(path("out.csv")); }},
        {"a script being run",
         [this](Held& held) {
             std::ofstream(path("script.txt")) << "shell true\n";
             held.script = std::make_unique<KitshScript>(path("script.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Held held;
        c.open(held);
        if (held.handler) {
            ASSERT_TRUE(held.handler->getDevKit()->isConnected());
        }
        std::string output;
        EXPECT_EQ(ShellCmd::systemWithOutput("ls /proc/$$/fd", output), 0);
        EXPECT_EQ(output, "0\n1\n2\n");
    }
}

}  // namespace
