// The connection handler against the emulated kit: serial discovery and the
// interactive choice over a fake system root whose device node leads to the
// emulator's pseudo-terminal, and TCP connection, disconnection, link loss
// and reconnection over loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "cli/shell/ConnectionErrors.h"
#include "cli/shell/DkConnectionHandler.h"
#include "client/devkit/ConfigController.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/FirmwareController.h"
#include "client/link/DkCommand.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/KitEmulator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace std::chrono_literals;
using test::kitAttributes;
using test::whatOf;

const std::string PRODUCT = "KYR7350-KIT";  // what the emulated kit calls itself
const std::string UNEXPECTED_LOSS = "DevKit disconnected unexpectedly: no longer connected to a DevKit.";
const std::string RECONNECT_TIMEOUT_LINE = "DevKit Reconnection failed (timeout)";
const std::string PROMPT = "Choose a DevKit by the value of its <Index>: ";

// ---------------------------------------------------------------------------
// Serial: discovery and the interactive choice

class SerialConnectionTest : public ::testing::Test {
protected:
    std::string connect(const std::string& answers, const std::string& port = "")
    {
        std::istringstream in(answers);
        DkConnectionHandler handler(notifications, system.root(), in, choice);
        std::ostringstream out;
        handler.connect(out, port, false);
        EXPECT_TRUE(handler.getDevKit()->isConnected());
        return out.str();
    }

    std::string connectedLine(const std::string& node) const
    {
        return "DevKit [" + PRODUCT + "] connected @ [Serial port: " + node + "]\n";
    }

    test::IgnoredNotifications notifications;
    test::FakeSysfs system;
    std::ostringstream choice;
};

TEST_F(SerialConnectionTest, NoKitDetected)
{
    DkConnectionHandler handler(notifications, system.root(), std::cin, choice);
    std::ostringstream out;
    EXPECT_THROW(handler.connect(out, "", false), varnel::dk::NoDkFoundError);
    EXPECT_EQ(handler.getDevKit(), nullptr);
    EXPECT_FALSE(DkConnectionHandler::isValidComPort("", system.root()));
    EXPECT_EQ(out.str(), "");
}

TEST_F(SerialConnectionTest, OneKitConnectsWithoutAChoice)
{
    test::KitEmulator kit(test::KitEmulator::Transport::Pty);
    system.addAcmPort("ttyACM0", "1-1", kitAttributes("Varnel DevKit"), kit.ptyPath());
    EXPECT_EQ(connect(""), connectedLine(system.node("ttyACM0")));
    EXPECT_EQ(connect("", system.node("ttyACM0")), connectedLine(system.node("ttyACM0")));
    EXPECT_EQ(choice.str(), "");
}

TEST_F(SerialConnectionTest, NamedPortMustBeExactlyADetectedKit)
{
    test::KitEmulator kit(test::KitEmulator::Transport::Pty);
    system.addAcmPort("ttyACM0", "1-1", kitAttributes("Varnel DevKit"), kit.ptyPath());
    const std::string node = system.node("ttyACM0");
    EXPECT_TRUE(DkConnectionHandler::isValidComPort(node, system.root()));

    DkConnectionHandler handler(notifications, system.root(), std::cin, choice);
    std::ostringstream out;
    handler.connect(out, node, false);
    for (const std::string& port : {node + " ", system.node("TTYACM0"), std::string("/dev/ttyACM0")}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(DkConnectionHandler::isValidComPort(port, system.root()));
        EXPECT_EQ(whatOf<varnel::dk::DkConnectionError>([&] { handler.connect(out, port, true); }),
                  "CONNECTION FAILED: Can't connect to DevKit @ [" + port + "]\n");
        EXPECT_EQ(handler.getDevKit(), nullptr);  // the old kit went before the port was checked
    }
}

TEST_F(SerialConnectionTest, ChoiceAmongSeveralKits)
{
    test::KitEmulator kit(test::KitEmulator::Transport::Pty);
    system.addAcmPort("ttyACM0", "1-1", kitAttributes("Varnel HTOL board"));
    system.addAcmPort("ttyACM1", "1-2", kitAttributes("Varnel DevKit"), kit.ptyPath());
    const std::string invalid = "Invalid index. Needs to be an integer between 0 and 1 inclusively; got: ";

    struct Case {
        const char* answers;
        std::vector<std::string> refused;  // the answers refused, in order
    };
    const Case cases[] = {
        {"1\n", {}},
        {"\n1x\n", {}},  // an empty line asks again; trailing text is ignored
        {"7\nabc\n-1\n99999999999999999999999\n  1\n", {"7", "abc", "-1", "99999999999999999999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        choice.str("");
        EXPECT_EQ(connect(c.answers), connectedLine(system.node("ttyACM1")));
        const std::string shown = choice.str();
        const size_t emptyLines = std::string(c.answers).starts_with("\n") ? 1 : 0;
        EXPECT_EQ(test::countOccurrences(shown, PROMPT), c.refused.size() + emptyLines + 1);
        for (const std::string& answer : c.refused) {
            EXPECT_NE(shown.find(invalid + answer + "\n"), std::string::npos) << shown;
        }
        EXPECT_NE(shown.find("Varnel HTOL board"), std::string::npos);
        EXPECT_TRUE(shown.ends_with(PROMPT + "\n"));
    }
}

TEST_F(SerialConnectionTest, EndOfInputEndsTheChoiceAsAFailedConnection)
{
    system.addAcmPort("ttyACM0", "1-1", kitAttributes("Varnel HTOL board"));
    system.addAcmPort("ttyACM1", "1-2", kitAttributes("Varnel DevKit"));
    for (const char* answers : {"", "\n", "5\n"}) {
        SCOPED_TRACE(answers);
        std::istringstream in(answers);
        DkConnectionHandler handler(notifications, system.root(), in, choice);
        std::ostringstream out;
        EXPECT_EQ(whatOf<varnel::dk::DkConnectionError>([&] { handler.connect(out, "", false); }),
                  "CONNECTION FAILED: Can't connect to DevKit @ []\n");
        EXPECT_EQ(handler.getDevKit(), nullptr);
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(SerialConnectionTest, KitTable)
{
    const std::string frame(64, '=');
    const std::string header = "|" + frame + "|\n" +
                               "| Index |     Port      |                  Name                  |\n" +
                               "|=======|===============|========================================|\n";
    std::ostringstream empty;
    DkConnectionHandler::printComPorts(empty, system.root());
    EXPECT_EQ(empty.str(), header + "|" + frame + "|\n");

    system.addAcmPort("ttyACM0", "1-1", kitAttributes("Varnel HTOL board"));
    system.addAcmPort("ttyACM1", "1-2", kitAttributes("Varnel DevKit"));
    std::ostringstream two;
    DkConnectionHandler::printComPorts(two, system.root());
    const std::string table = two.str();
    EXPECT_TRUE(table.starts_with(header)) << table;
    EXPECT_TRUE(table.ends_with("|" + frame + "|\n")) << table;
    const size_t first = table.find("|   0   |");
    const size_t rule = table.find("|-------|---------------|----------------------------------------|\n");
    const size_t second = table.find("|   1   |");
    EXPECT_LT(first, rule) << table;
    EXPECT_LT(rule, second) << table;
    EXPECT_LT(table.find("Varnel HTOL board"), table.find("Varnel DevKit"));
}

// ---------------------------------------------------------------------------
// TCP: connection, disconnection, link loss and reconnection

class TcpConnectionTest : public ::testing::Test {
protected:
    void connect(bool force = false) { handler.tcpConnect(out, "127.0.0.1", kit.port(), force); }

    std::string infos() const { return "Tcp remote: 127.0.0.1:" + std::to_string(kit.port()); }
    std::string connectedLine() const { return "DevKit [" + PRODUCT + "] connected @ [" + infos() + "]\n"; }

    // Drops the link and waits for the handler to have heard of it: the kit
    // is reopened once the loss report is over.
    void dropAndReconnect()
    {
        kit.drop();
        ASSERT_TRUE(handler.attemptReconnect(test::scaled(10s)));
    }

    test::LogCapture logs{spdlog::level::info};
    test::KitEmulator kit;
    test::IgnoredNotifications notifications;
    DkConnectionHandler handler{notifications};
    std::ostringstream out;
};

TEST_F(TcpConnectionTest, ConnectReconnectAndDisconnect)
{
    connect();
    EXPECT_EQ(out.str(), connectedLine());
    const auto first = handler.getDevKit();

    EXPECT_EQ(whatOf<varnel::dk::DkAlreadyConnectedError>([&] { connect(); }),
              "CONNECTION FAILED: Already connected to DevKit [" + PRODUCT + "] @ [" + infos() + "]\n");

    out.str("");
    connect(true);  // a new kit object; the old one is closed
    EXPECT_EQ(out.str(), connectedLine());
    EXPECT_NE(handler.getDevKit(), first);
    EXPECT_FALSE(first->isConnected());

    out.str("");
    handler.disconnect(out, false);
    EXPECT_EQ(out.str(), "Disconnecting from DevKit [" + PRODUCT + "] @ [" + infos() + "]\n");
    EXPECT_EQ(whatOf<varnel::dk::DkAlreadyDisconnectedError>([&] { handler.disconnect(out, false); }),
              "DISCONNECTION FAILED: The DevKit @ [" + infos() + "] is already offline\n");

    // A held, closed kit is reopened on its own stack: the address given is not used.
    out.str("");
    handler.tcpConnect(out, "10.255.255.1", 1, false);
    EXPECT_EQ(out.str(), connectedLine());

    out.str("");
    handler.disconnect(out, true);
    EXPECT_EQ(out.str(), "Disconnecting from DevKit [" + PRODUCT + "] @ [" + infos() +
                             "]\nThe DevKit stack has been destroyed\n");
    EXPECT_EQ(handler.getDevKit(), nullptr);
    EXPECT_THROW(handler.disconnect(out, true), varnel::dk::NoDkToDisconnectError);
}

// This process's socket connected to the kit on `port`: the link a TCP stack opened.
int clientSocketTo(uint16_t port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            peer.sin_port == htons(port) && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            return fd;
        }
    }
    return -1;
}

// While it lives, the next write on the kit's link fails as on a link the kit
// has reset (the client's end is shut for writing), and that write is where
// the loss is seen first: the kit, frozen until the loss has been reported,
// cannot close its end for the receive side to see.
class WriteFailsAsTheLinkGoes : private DevKitListener {
public:
    WriteFailsAsTheLinkGoes(test::KitEmulator& kit, ConnectableDevKit& devKit) : kit(kit), devKit(devKit)
    {
        kit.freeze();
        devKit.addDevKitListener(*this);
        const int link = clientSocketTo(kit.port());
        EXPECT_GE(link, 0) << "no link to the kit";
        EXPECT_EQ(::shutdown(link, SHUT_WR), 0);
    }
    ~WriteFailsAsTheLinkGoes() override
    {
        kit.thaw();
        devKit.removeDevKitListener(*this);
    }

private:
    void dkDisconnected() override { kit.thaw(); }

    test::KitEmulator& kit;
    ConnectableDevKit& devKit;
};

// "dk connect" on the held kit asks it for its name to tell it is already
// connected. A kit that restarts on its own as that question arrives is
// opened again, as it would have been had its loss come a moment earlier,
// whether the question went out before the link did or could not be sent.
TEST_F(TcpConnectionTest, ConnectingTheHeldKitWhenItsCheckFails)
{
    const std::string cantConnect =
        "CONNECTION FAILED: Can't connect to DevKit @ [Tcp remote: 127.0.0.1:" + std::to_string(kit.port()) + "]\n";
    connect();

    struct Row {
        const char* name;
        std::function<void()> connectAsTheLinkGoes;
    };
    const Row rows[] = {
        {"drop at the check", [&] {
             kit.dropAfter(0xFF);
             connect();
         }},
        {"check fails to send", [&] {
             WriteFailsAsTheLinkGoes failing(kit, *handler.getDevKit());
             connect();
         }},
    };
    size_t losses = 0;
    int connections = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        out.str("");
        ASSERT_NO_THROW(row.connectAsTheLinkGoes());
        EXPECT_EQ(out.str(), connectedLine());
        EXPECT_EQ(logs.count(UNEXPECTED_LOSS), ++losses);
        EXPECT_EQ(kit.connections(), ++connections);
    }

    // A question refused on a link that holds is the command's failure.
    kit.answerOnce(0xFF, 2);
    EXPECT_THROW(connect(), RequestError);
    EXPECT_TRUE(handler.getDevKit()->isConnected());

    // The restarted kit does not take the new link.
    kit.refuse();
    kit.dropAfter(0xFF);
    EXPECT_EQ(whatOf<varnel::dk::DkConnectionError>([&] { connect(); }), cantConnect);
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), losses + 1);
    EXPECT_FALSE(handler.getDevKit()->isConnected());
}

// Output whose first text waits until `first` has run: a command held
// there while something else happens before its output.
class HeldOutput : public std::streambuf {
public:
    explicit HeldOutput(std::function<void()> first) : first_(std::move(first)) {}
    const std::string& text() const { return text_; }

protected:
    int_type overflow(int_type ch) override
    {
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        if (const auto first = std::exchange(first_, nullptr)) {
            first();
        }
        text_.append(text, static_cast<size_t>(count));
        return count;
    }

private:
    std::function<void()> first_;
    std::string text_;
};

// A kit that drops a new link right after it has answered the question for
// its name: the loss can be reported before the connected line is written,
// as it is here. "dk connect" then fails, instead of ending as if the kit
// were connected, and the kit is opened again at the next one.
TEST_F(TcpConnectionTest, AKitThatDropsTheLinkRightAfterItsAnswerFailsTheConnect)
{
    kit.dropAfter(0xFF, true);
    HeldOutput held([this] { EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS)); });
    std::ostream heldOut(&held);
    EXPECT_EQ(whatOf<varnel::dk::DkConnectionError>([&] { handler.tcpConnect(heldOut, "127.0.0.1", kit.port(), false); }),
              "CONNECTION FAILED: Can't connect to DevKit @ [" + infos() + "]\n");
    EXPECT_EQ(held.text(), connectedLine());
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), 1u);
    EXPECT_FALSE(handler.getDevKit()->isConnected());

    connect();
    EXPECT_EQ(out.str(), connectedLine());
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), 1u);
}

TEST_F(TcpConnectionTest, ReleasingAClosedKit)
{
    connect();
    handler.disconnect(out, false);
    out.str("");
    handler.disconnect(out, true);
    EXPECT_EQ(out.str(), "The DevKit stack has been destroyed\n");
    EXPECT_EQ(handler.getDevKit(), nullptr);
}

TEST_F(TcpConnectionTest, UnreachableKitLeavesAClosedKitObject)
{
    kit.refuse();
    EXPECT_EQ(whatOf<varnel::dk::DkConnectionError>([&] { connect(); }),
              "CONNECTION FAILED: Can't connect to DevKit @ [127.0.0.1:" + std::to_string(kit.port()) + "]\n");
    ASSERT_NE(handler.getDevKit(), nullptr);
    EXPECT_FALSE(handler.getDevKit()->isConnected());
    EXPECT_THROW(connect(), varnel::dk::DkConnectionError);  // the reopening fails the same way
    EXPECT_EQ(out.str(), "");
}

TEST_F(TcpConnectionTest, FailingInformationRequests)
{
    kit.answer(0xFF, 2);
    EXPECT_THROW(connect(), RequestError);
    EXPECT_EQ(out.str(), "");  // no half line for the error to follow
    ASSERT_TRUE(handler.getDevKit()->isConnected());

    out.str("");
    handler.disconnect(out, false);  // an unnamed kit still disconnects
    EXPECT_EQ(out.str(), "Disconnecting from DevKit [?] @ [" + infos() + "]\n");
    EXPECT_FALSE(handler.getDevKit()->isConnected());
}

TEST_F(TcpConnectionTest, OnlyUnexpectedLinkLossesAreReported)
{
    connect();
    handler.expectDisconnection();
    dropAndReconnect();
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), 0u);

    // The expectation was used up: the next loss is reported.
    kit.drop();
    EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS));
    ASSERT_TRUE(handler.attemptReconnect(test::scaled(10s)));

    // Withdrawn before any loss: reported again.
    logs.clear();
    handler.expectDisconnection();
    handler.clearExpectedDisconnection();
    kit.drop();
    EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS));
}

TEST_F(TcpConnectionTest, FailedResetCommandLeavesNoExpectationBehind)
{
    connect();
    EXPECT_THROW(handler.runAndReconnect([] { throw std::runtime_error("no answer"); }), std::runtime_error);
    kit.drop();
    EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS));
}

// A command that expects the kit to drop, but whose own request could not be
// written: the drop that came was not its doing, so it is reported, once,
// before the command fails.
TEST_F(TcpConnectionTest, ALossThatADropExpectingCommandDidNotCauseIsReported)
{
    struct Row {
        const char* name;
        std::function<void(DevKit&)> dropLink;
    };
    const Row rows[] = {
        {"dk reset", [](DevKit& kit) { kit.getDevKitController()->resetDevKit(); }},
        {"mode change", [](DevKit& kit) { kit.getDevKitController()->changeMode(ApplicationMode_Audio); }},
        {"config reset", [](DevKit& kit) { kit.getConfigController()->dkResetConfig(); }},
        {"bootloader switch", [](DevKit& kit) { kit.getFirmwareController()->switchToBootloaderMode(); }},
    };
    connect();
    size_t losses = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto devKit = handler.getDevKit();
        std::optional<RequestError::ErrorCode> failure;
        size_t reportedAtTheFailure = 0;
        {
            WriteFailsAsTheLinkGoes failing(kit, *devKit);
            try {
                handler.runAndReconnect([&] { row.dropLink(*devKit); });
            } catch (const RequestError& e) {
                failure = e.getErrorCode();
                reportedAtTheFailure = logs.count(UNEXPECTED_LOSS);
            }
        }
        EXPECT_EQ(failure, RequestError::FAILED_TO_SEND_REQUEST);
        EXPECT_EQ(reportedAtTheFailure, ++losses);
        ASSERT_TRUE(handler.attemptReconnect(test::scaled(10s)));
        EXPECT_EQ(logs.count(UNEXPECTED_LOSS), losses);
    }
    // Sent, the same command takes the drop it causes for the expected one.
    EXPECT_TRUE(handler.runAndReconnect([&] { handler.getDevKit()->getDevKitController()->resetDevKit(); }));
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), losses);
}

TEST_F(TcpConnectionTest, ResetProtocol)
{
    connect();
    EXPECT_TRUE(handler.runAndReconnect([&] { kit.drop(); }));
    EXPECT_TRUE(handler.getDevKit()->isConnected());
    EXPECT_EQ(logs.count(UNEXPECTED_LOSS), 0u);
    EXPECT_TRUE(kit.waitConnections(2, test::scaled(10s)));
}

TEST_F(TcpConnectionTest, ReconnectWithoutAKit)
{
    EXPECT_FALSE(handler.attemptReconnect(0ms));
    EXPECT_TRUE(logs.contains("Can't reconnect without a built stack: no longer connected to a DevKit."));
}

TEST_F(TcpConnectionTest, KitThatNeverDropsItsLink)
{
    connect();
    // A reset that never happened: the wait ends at the deadline, the kit is
    // still there, and the expectation does not outlive the attempt.
    handler.expectDisconnection();
    EXPECT_TRUE(handler.attemptReconnect(50ms));
    EXPECT_EQ(kit.connections(), 1);
    kit.drop();
    EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS));
}

TEST_F(TcpConnectionTest, KitThatDoesNotComeBack)
{
    connect();
    const auto level = spdlog::get_level();
    kit.refuse();
    handler.expectDisconnection();
    kit.drop();
    logs.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(handler.attemptReconnect(50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::scaled(5s));
    EXPECT_EQ(spdlog::get_level(), level);
    // The failed attempts are muted (each would log an error): the verdict
    // is the only complaint.
    std::vector<std::string> complaints;
    for (const test::LogLine& line : logs.lines()) {
        if (line.level >= spdlog::level::warn) {
            complaints.push_back(line.text);
        }
    }
    EXPECT_EQ(complaints, std::vector<std::string>{RECONNECT_TIMEOUT_LINE});

    // The kit comes back later: reconnecting works, and a new loss is reported.
    kit.accept();
    EXPECT_TRUE(handler.attemptReconnect(test::scaled(10s)));
    kit.drop();
    EXPECT_TRUE(logs.waitFor(UNEXPECTED_LOSS));
}

TEST_F(TcpConnectionTest, ExpectationsSetWhileLinksDrop)
{
    // The command thread installs and withdraws expectations while the
    // receive thread reports losses; either outcome of each race is fine,
    // nothing may be torn.
    connect();
    std::atomic<bool> done{false};
    std::thread commands([&] {
        while (!done) {
            handler.expectDisconnection();
            handler.clearExpectedDisconnection();
        }
    });
    for (int i = 0; i < 5; ++i) {
        dropAndReconnect();
    }
    done = true;
    commands.join();
}

// ---------------------------------------------------------------------------
// A link loss on its way to the handler

// Holds the report of a link loss on its way up: the receive thread stops at
// the line the application layer logs once it has taken the loss, before the
// kit's listeners hear of it, until released. Logs at debug level and above
// are captured for the test meanwhile.
class HeldLossReport {
public:
    ~HeldLossReport() { release(); }

    // Whether a loss was taken (and its report is now held).
    bool waitTaken() { return entered_.waitCalls(1); }
    void release() { release_.bump(); }

    void clear() { capture_->clear(); }
    size_t count(const std::string& text) { return capture_->count(text); }
    // What was logged at info level and above, in order.
    std::vector<std::string> said()
    {
        std::vector<std::string> texts;
        for (const test::LogLine& line : capture_->lines()) {
            if (line.level >= spdlog::level::info) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

private:
    static constexpr std::string_view LOSS_TAKEN = "Cancelling all requests in WAITING_RESPONSE or PENDING state";

    test::CallCount entered_;
    test::CallCount release_;
    std::shared_ptr<test::MessageHook> gate_ = std::make_shared<test::MessageHook>([this](std::string_view text) {
        if (text == LOSS_TAKEN) {
            entered_.bump();
            release_.waitCalls(1);
        }
    });
    std::shared_ptr<test::CaptureSink> capture_ = std::make_shared<test::CaptureSink>();
    test::DefaultLoggerOf installed_{{gate_, capture_}, spdlog::level::debug};
};

class LossOnItsWayTest : public ::testing::Test {
protected:
    void connect(DkConnectionHandler& handler) { handler.tcpConnect(out, "127.0.0.1", kit.port(), false); }

    // The kit drops a link that `handler` opened; returns with the loss taken
    // and its report held, the logs cleared.
    void loseTheLink(DkConnectionHandler& handler, HeldLossReport& held)
    {
        connect(handler);
        held.clear();
        kit.drop();
        ASSERT_TRUE(held.waitTaken());
    }

    test::KitEmulator kit;
    test::IgnoredNotifications notifications;
    std::ostringstream out;
};

TEST_F(LossOnItsWayTest, WhatFindsTheKitDisconnectedComesAfterTheReport)
{
    struct Case {
        const char* name;
        std::function<void(DkConnectionHandler&)> action;
    };
    const Case cases[] = {
        // What "dk status" and the "requires a connected DevKit" check ask.
        {"state", [](DkConnectionHandler& handler) { EXPECT_FALSE(handler.getDevKit()->isConnected()); }},
        // Reopens the held kit: the old loss is reported before the new link opens.
        {"dk connect", [this](DkConnectionHandler& handler) { connect(handler); }},
        {"dk disconnect", [this](DkConnectionHandler& handler) { handler.disconnect(out, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldLossReport held;
        DkConnectionHandler handler(notifications);
        loseTheLink(handler, held);
        std::thread command([&] {
            try {
                c.action(handler);
            } catch (const std::exception&) {
                // "dk disconnect" finds the kit offline; only the moment it does so matters here.
            }
            spdlog::info("command returned");
        });
        // Lets the command reach the loss before the report ends (the order is
        // checked whether or not it does).
        std::this_thread::sleep_for(20ms);
        held.release();
        command.join();
        const std::vector<std::string> said = held.said();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), UNEXPECTED_LOSS) << ::testing::PrintToString(said);
        EXPECT_EQ(held.count(UNEXPECTED_LOSS), 1u);
    }
}

TEST_F(LossOnItsWayTest, TheHandlerGoesOnlyOnceALossTakenIsReported)
{
    HeldLossReport held;
    // A link that the handler's own going closes: no loss to report.
    auto handler = std::make_unique<DkConnectionHandler>(notifications);
    connect(*handler);
    handler.reset();
    EXPECT_EQ(held.count(UNEXPECTED_LOSS), 0u);

    // A loss taken before: reported, not dropped because nobody listens any more.
    handler = std::make_unique<DkConnectionHandler>(notifications);
    loseTheLink(*handler, held);
    std::thread ending([&] { handler.reset(); });
    // Lets the handler go as far as it can before the report goes on.
    std::this_thread::sleep_for(20ms);
    held.release();
    ending.join();
    EXPECT_EQ(held.count(UNEXPECTED_LOSS), 1u);
}

}  // namespace
