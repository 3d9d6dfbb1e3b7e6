#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/devkit/DevKit.h"
#include "client/link/DkStackBuilder.h"
#include "client/link/TimerService.h"

class NotificationListener;

// The one connection manager of the program: builds and holds the current kit
// object, connects, reconnects and disconnects it, and hears of link losses.
//
// Every operation runs on the command thread. The link-loss report comes on
// the kit's receive thread, or on the command thread within the request whose
// write found the link gone.
//
// Commands that make the kit drop its link (reset, mode change, firmware
// flash, configuration reset) send that command in the form whose
// cancellation by the link loss is no error, through runAndReconnect:
//
//     auto handler = AbstractCliCommand::getDkConnectionHandler();
//     if (handler->runAndReconnect([&] { controller->changeMode(mode); })) { ...talk to the kit... }
//
// or in two steps, when the kit is not to be awaited at once:
// runExpectingDisconnection(send), later attemptReconnect(timeout).
// An expectation that no link loss consumed must not stay behind, or it would
// hide a later, real loss: runAndReconnect and attemptReconnect clear it.
//
// "dk connect" succeeds only as long as the link it opened lasts until its
// result line: it holds that link to the line's result
// (holdLinkToLineResult), and the command loop writes every line's result
// through settleLineResult. A loss is reported either before that result,
// and then fails the line, or after it, as a later loss.
class DkConnectionHandler : private DevKitListener {
public:
    // The time a resetting command gives the kit to come back.
    static constexpr std::chrono::milliseconds RECONNECT_TIMEOUT{10000};

    // `discoveryRoot` is where /dev and /sys are looked up for kits;
    // `choiceInput`/`choiceOutput` carry the interactive kit choice. The
    // program keeps the defaults; tests change them.
    explicit DkConnectionHandler(NotificationListener& listener, std::string discoveryRoot = "/",
                                 std::istream& choiceInput = std::cin, std::ostream& choiceOutput = std::cout);
    // Closes the kit's link, then stops listening for its losses and
    // releases the kit object; sends nothing. A loss taken before the link
    // closed is reported here; one that the closing causes is not.
    ~DkConnectionHandler() override;

    DkConnectionHandler(const DkConnectionHandler&) = delete;
    DkConnectionHandler& operator=(const DkConnectionHandler&) = delete;

    // Serial connection. With `force`, or without a kit object, builds a new
    // kit on `comPort` (empty: the only detected kit, or an interactive choice
    // among several); otherwise reopens the held kit's own stack (the port is
    // then not used). Writes "DevKit [<product>] connected @ [<infos>]\n",
    // then fails with DkConnectionError when the link is already gone.
    // Throws the varnel::dk::AbstractDkConnectionError family and the
    // RequestError of the information request.
    void connect(std::ostream& out, const std::string& comPort, bool force);
    // The same over TCP to `address`:`port`.
    void tcpConnect(std::ostream& out, const std::string& address, uint16_t port, bool force);

    // The link that the next connect or tcpConnect opens is held to the
    // result of the command line that runs them: a loss of it reported
    // before settleLineResult() writes that result fails the line there.
    // A loss of a link opened before does not count.
    void holdLinkToLineResult();
    // Writes a command line's result through `writeResult`, with every link
    // loss report held off meanwhile. `linkLost` is the failure the line ends
    // with when the link held to it has been reported lost, null otherwise:
    // a loss reported later comes after that result. Ends the hold.
    void settleLineResult(const std::function<void(const std::exception* linkLost)>& writeResult);

    // Closes the link; with `releaseStack` also drops the kit object and its
    // stack. Throws the varnel::dk::AbstractDkDisconnectionError family.
    void disconnect(std::ostream& out, bool releaseStack);
    // Closes the link and drops the kit object; nothing without one; never throws.
    void releaseStack();

    // The current kit: empty until one is built and after the stack was
    // released; possibly not connected. Never throws.
    std::shared_ptr<ConnectableDevKit> getDevKit() const;

    // The next link loss is expected: it is taken silently instead of being
    // logged as an error. Replaces any pending expectation.
    void expectDisconnection();
    // Forgets a pending expectation (the command that should have dropped the
    // link failed). Nothing when none is pending.
    void clearExpectedDisconnection();
    // Runs `callback` once on the next link loss, in place of the error log;
    // replaces any pending one. It runs where the loss is reported: on the
    // receive thread, or on the command thread within a failed write; it
    // must not hold a link to a line's result nor settle one.
    void setDisconnectedCallback(std::function<void()> callback);

    // Waits for the link to drop (at most `timeout`), then reopens the same
    // stack until it opens or the timeout has passed, with logging muted.
    // True when the kit is connected at the end. Clears any expectation left
    // pending. Throws nothing of its own.
    bool attemptReconnect(std::chrono::milliseconds timeout);
    // Runs `dropLink` (which sends the command that makes the kit drop its
    // link) and expects the disconnection it causes. A loss counts as that
    // disconnection only if `dropLink` succeeds, its request having gone
    // out; once it has, the next loss is expected. When `dropLink` throws, a
    // loss meanwhile is reported as unexpected, before the exception passes
    // on, and no expectation is left.
    void runExpectingDisconnection(const std::function<void()>& dropLink);
    // The reset protocol in one call: runExpectingDisconnection(dropLink),
    // then attemptReconnect(timeout); no reconnection attempt when `dropLink`
    // throws.
    bool runAndReconnect(const std::function<void()>& dropLink,
                         std::chrono::milliseconds timeout = RECONNECT_TIMEOUT);

    // Whether a detected kit has exactly this port name.
    static bool isValidComPort(const std::string& comPort, const std::string& discoveryRoot = "/");
    // The table of detected kits (Index, Port, Name).
    static void printComPorts(std::ostream& out, const std::string& discoveryRoot = "/");

private:
    void dkDisconnected() override;
    void reportUnexpectedLoss();
    // Ends the run of a command that drops the link; true when a loss came
    // meanwhile. With `requestWentOut` and no loss yet, the next one is expected.
    bool endDropLink(bool requestWentOut);

    void createConnection(const std::string& comPort);
    void createTcpConnection(const std::string& address, uint16_t port);
    // Makes `stack` the current kit's stack and opens it; false when it cannot.
    bool installAndOpen(std::unique_ptr<DkStack> stack);
    // Opens the current kit's link; false when it cannot.
    bool openLink();
    // Writes the connected line of the current kit.
    void printConnected(std::ostream& out);
    // Reopens a held, closed kit, or refuses when it is connected.
    void reconnectHeld();

    std::string getComPortIfNeeded(const std::string& comPort) const;
    // Asks which of `kits` (at least one) to use; empty when the input ended.
    std::string getUserInputComPort(const std::vector<SerialInfo>& kits) const;

    NotificationListener* notificationListener;
    std::string discoveryRoot;
    std::istream& choiceInput;
    std::ostream& choiceOutput;
    // Declared before the kit: every stack's timers come from this service.
    DefaultTimerService timerService;
    DkStackBuilder stackBuilder;
    // Only touched on the command thread.
    std::shared_ptr<ConnectableDevKit> devKit;

    // Written on the command thread, taken where a loss is reported. Never held
    // while a kit is opened, closed or destroyed.
    std::mutex callbackMutex;
    std::function<void()> disconnectedCallback;
    // While a command that drops the link runs, a loss is only noted: what
    // it was is known once the command ends.
    bool dropLinkRunning = false;
    bool lostWhileDropping = false;

    // Held while a link loss is reported and while a command line's result
    // is written, so that each loss comes either before a line's result or
    // after it. Never held while a kit is opened, closed or destroyed: the
    // receive thread that takes it is joined then.
    std::mutex resultMutex;
    // A command line holds the link it opens to its result.
    bool linkHeld = false;
    // The held link has been reported lost.
    bool heldLinkLost = false;
};
