#include "cli/shell/DkConnectionHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "cli/shell/ConnectionErrors.h"
#include "cli/shell/TableFormatter.h"
#include "client/devkit/DevKitController.h"
#include "client/devkit/DevKitInfo.h"
#include "client/link/DkCommand.h"

namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

std::string productName(DevKit& kit)
{
    return kit.getDevKitController()->getDevKitInfo()->getProductName();
}

// Silences every logger while it lives and puts the level back when it ends,
// or earlier through restore().
class MutedLogging {
public:
    MutedLogging() : level(spdlog::get_level()) { spdlog::set_level(spdlog::level::off); }
    ~MutedLogging() { restore(); }

    MutedLogging(const MutedLogging&) = delete;
    MutedLogging& operator=(const MutedLogging&) = delete;

    void restore() { spdlog::set_level(level); }

private:
    spdlog::level::level_enum level;
};

}  // namespace

DkConnectionHandler::DkConnectionHandler(NotificationListener& listener, std::string discoveryRoot,
                                         std::istream& choiceInput, std::ostream& choiceOutput)
    : notificationListener(&listener),
      discoveryRoot(std::move(discoveryRoot)),
      choiceInput(choiceInput),
      choiceOutput(choiceOutput),
      stackBuilder(timerService)
{
}

DkConnectionHandler::~DkConnectionHandler()
{
    // Closed while we still listen: closing ends the receive thread, so a
    // loss it has taken is reported to us; one the closing causes is not
    // reported at all.
    const std::shared_ptr<ConnectableDevKit> kit = devKit;
    releaseStack();
    // Someone may still hold the kit object; it must not report to a handler that is gone.
    if (kit) {
        kit->removeDevKitListener(*this);
    }
}

// ---------------------------------------------------------------------------
// Connection

void DkConnectionHandler::connect(std::ostream& out, const std::string& comPort, bool force)
{
    if (force || !devKit) {
        createConnection(comPort);
    } else {
        reconnectHeld();
    }
    printConnected(out);
}

void DkConnectionHandler::tcpConnect(std::ostream& out, const std::string& address, uint16_t port, bool force)
{
    if (force || !devKit) {
        createTcpConnection(address, port);
    } else {
        reconnectHeld();
    }
    printConnected(out);
}

void DkConnectionHandler::reconnectHeld()
{
    if (devKit->isConnected()) {
        std::optional<std::string> name;
        try {
            name = productName(*devKit);
        } catch (const RequestError&) {
            if (devKit->isConnected()) {
                throw;
            }
            // The link went while we asked (the kit reset on its own): its
            // loss has been reported, and the kit is opened again below, as
            // if the loss had come a moment earlier.
        }
        if (name) {
            throw varnel::dk::DkAlreadyConnectedError(*name, devKit->getConnectionInfos());
        }
    }
    if (!openLink()) {
        throw varnel::dk::DkConnectionError(devKit->getConnectionInfos());
    }
}

void DkConnectionHandler::printConnected(std::ostream& out)
{
    // Asked before anything is written: a failing request leaves no half line for a log record to follow.
    const std::string name = productName(*devKit);
    out << "DevKit [" << name << "] connected @ [" << devKit->getConnectionInfos() << "]\n";
    // A kit that dropped the link right after its answer may have had its
    // loss reported before the line above: the command must not end as if
    // the kit were connected. A loss still to come is reported after the line.
    if (!devKit->isConnected()) {
        throw varnel::dk::DkConnectionError(devKit->getConnectionInfos());
    }
}

void DkConnectionHandler::createConnection(const std::string& comPort)
{
    releaseStack();
    const std::string port = getComPortIfNeeded(comPort);
    if (port.empty() || !installAndOpen(stackBuilder.buildSerialDkStack(port))) {
        throw varnel::dk::DkConnectionError(comPort);
    }
}

void DkConnectionHandler::createTcpConnection(const std::string& address, uint16_t port)
{
    releaseStack();
    if (!installAndOpen(stackBuilder.buildTcpDkStack(address, port))) {
        throw varnel::dk::DkConnectionError(address + ":" + std::to_string(port));
    }
}

bool DkConnectionHandler::installAndOpen(std::unique_ptr<DkStack> built)
{
    std::shared_ptr<DkStack> stack(std::move(built));
    stack->setNotificationListener(notificationListener);
    // Held before it is opened: a failed open leaves a closed kit object behind.
    devKit = std::make_shared<ConnectableDevKit>(stack);
    devKit->addDevKitListener(*this);
    return openLink();
}

bool DkConnectionHandler::openLink()
{
    {
        // A loss reported so far was of a link that this one replaces: that
        // loss has been reported in full before the kit could be opened again.
        std::lock_guard<std::mutex> guard(resultMutex);
        heldLinkLost = false;
    }
    return devKit->connect();
}

void DkConnectionHandler::holdLinkToLineResult()
{
    std::lock_guard<std::mutex> guard(resultMutex);
    linkHeld = true;
    heldLinkLost = false;
}

void DkConnectionHandler::settleLineResult(const std::function<void(const std::exception* linkLost)>& writeResult)
{
    std::lock_guard<std::mutex> writing(resultMutex);
    const bool lost = linkHeld && heldLinkLost;
    linkHeld = false;
    heldLinkLost = false;
    if (lost && devKit) {
        const varnel::dk::DkConnectionError failure(devKit->getConnectionInfos());
        writeResult(&failure);
    } else {
        writeResult(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Port choice

std::string DkConnectionHandler::getComPortIfNeeded(const std::string& comPort) const
{
    if (!comPort.empty()) {
        return isValidComPort(comPort, discoveryRoot) ? comPort : std::string();
    }
    const std::vector<SerialInfo> kits = DevKit::listDevKits(discoveryRoot);
    if (kits.empty()) {
        throw varnel::dk::NoDkFoundError();
    }
    if (kits.size() == 1) {
        return kits.front().port;
    }
    return getUserInputComPort(kits);
}

std::string DkConnectionHandler::getUserInputComPort(const std::vector<SerialInfo>& kits) const
{
    while (true) {
        std::string answer;
        while (answer.empty()) {
            printComPorts(choiceOutput, discoveryRoot);
            choiceOutput << "Choose a DevKit by the value of its <Index>: " << std::flush;
            if (!std::getline(choiceInput, answer)) {
                // Nobody left to answer: no port, which the caller reports as a failed connection.
                choiceOutput << std::endl;
                return {};
            }
        }
        // Read like std::stoul: leading blanks skipped, trailing text ignored,
        // "-1" wraps around. What is not a number at all is refused like an
        // index out of range, rather than ending the program.
        std::size_t index = kits.size();
        try {
            index = std::stoul(answer);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        if (index < kits.size()) {
            choiceOutput << std::endl;
            return kits[index].port;
        }
        choiceOutput << "Invalid index. Needs to be an integer between 0 and " << kits.size() - 1
                     << " inclusively; got: " << answer << std::endl;
    }
}

bool DkConnectionHandler::isValidComPort(const std::string& comPort, const std::string& discoveryRoot)
{
    const std::vector<SerialInfo> kits = DevKit::listDevKits(discoveryRoot);
    return std::any_of(kits.begin(), kits.end(), [&comPort](const SerialInfo& kit) { return kit.port == comPort; });
}

void DkConnectionHandler::printComPorts(std::ostream& out, const std::string& discoveryRoot)
{
    using tableformatter::HorizontalAlignment;
    using tableformatter::VerticalAlignment;
    tableformatter::TableFormatter table({
        {7, ' ', HorizontalAlignment::Center, VerticalAlignment::Top},
        {15, ' ', HorizontalAlignment::Left, VerticalAlignment::Top},
        {40, ' ', HorizontalAlignment::Left, VerticalAlignment::Top},
    });
    const std::vector<SerialInfo> kits = DevKit::listDevKits(discoveryRoot);
    for (std::size_t i = 0; i < kits.size(); ++i) {
        if (i > 0) {
            table.addHorizontalLine('-');
        }
        table << i << kits[i].port << kits[i].product;
    }
    table.appendHeader(out, {"Index", "Port", "Name"});
}

// ---------------------------------------------------------------------------
// Disconnection

void DkConnectionHandler::disconnect(std::ostream& out, bool release)
{
    if (!devKit) {
        throw varnel::dk::NoDkToDisconnectError();
    }
    if (devKit->isConnected()) {
        std::string name = "?";
        try {
            name = productName(*devKit);
        } catch (...) {
            // The kit is going away anyway; an unnamed kit is still disconnected.
        }
        out << "Disconnecting from DevKit [" << name << "] @ [" << devKit->getConnectionInfos() << "]\n";
        if (!devKit->disconnect()) {
            throw varnel::dk::DkDisconnectionError(devKit->getConnectionInfos());
        }
    } else if (!release) {
        throw varnel::dk::DkAlreadyDisconnectedError(devKit->getConnectionInfos());
    }
    if (release) {
        releaseStack();
        out << "The DevKit stack has been destroyed\n";
    }
}

void DkConnectionHandler::releaseStack()
{
    if (!devKit) {
        return;
    }
    try {
        devKit->disconnect();
    } catch (...) {
        // The kit object goes whatever the link says.
    }
    devKit.reset();
}

std::shared_ptr<ConnectableDevKit> DkConnectionHandler::getDevKit() const
{
    return devKit;
}

// ---------------------------------------------------------------------------
// Link loss and reconnection

void DkConnectionHandler::expectDisconnection()
{
    setDisconnectedCallback([] {});
}

void DkConnectionHandler::clearExpectedDisconnection()
{
    setDisconnectedCallback(nullptr);
}

void DkConnectionHandler::setDisconnectedCallback(std::function<void()> callback)
{
    std::function<void()> previous;
    {
        std::lock_guard<std::mutex> guard(callbackMutex);
        previous = std::exchange(disconnectedCallback, std::move(callback));
    }
    // `previous` ends here, outside the lock.
}

void DkConnectionHandler::dkDisconnected()
{
    // Reported whole before or after a line's result, never while it is written.
    std::lock_guard<std::mutex> reporting(resultMutex);
    if (linkHeld) {
        heldLinkLost = true;
    }
    // Where the loss is reported (the receive thread, or the command thread
    // whose write failed), kit listener lock held: take the callback and let
    // go of our lock before running it.
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> guard(callbackMutex);
        if (dropLinkRunning) {
            // Whether the command that drops the link caused this loss is
            // known only once it ends: it did if its request went out.
            lostWhileDropping = true;
            return;
        }
        callback = std::exchange(disconnectedCallback, nullptr);
    }
    if (callback) {
        callback();
    } else {
        reportUnexpectedLoss();
    }
}

void DkConnectionHandler::reportUnexpectedLoss()
{
    spdlog::error("DevKit disconnected unexpectedly: no longer connected to a DevKit.");
}

bool DkConnectionHandler::attemptReconnect(std::chrono::milliseconds timeout)
{
    if (!devKit) {
        spdlog::error("Can't reconnect without a built stack: no longer connected to a DevKit.");
        clearExpectedDisconnection();
        return false;
    }
    const std::shared_ptr<ConnectableDevKit> kit = devKit;
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    if (kit->isConnected()) {
        spdlog::debug("Waiting for devKit to disconnect...");
        while (kit->isConnected() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    {
        MutedLogging muted;
        while (!kit->isConnected() && !kit->connect()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                muted.restore();
                spdlog::warn("DevKit Reconnection failed (timeout)");
                break;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }

    const bool connected = kit->isConnected();
    if (!connected) {
        // Closing joins the receive thread, so a loss report still on its way
        // is over before the expectation is cleared below.
        kit->disconnect();
    }
    clearExpectedDisconnection();
    return connected;
}

void DkConnectionHandler::runExpectingDisconnection(const std::function<void()>& dropLink)
{
    {
        std::lock_guard<std::mutex> guard(callbackMutex);
        disconnectedCallback = nullptr;
        dropLinkRunning = true;
        lostWhileDropping = false;
    }
    try {
        dropLink();
    } catch (...) {
        // The command failed: its request never reached the kit, or the kit
        // refused it. A loss meanwhile had another cause and is reported as
        // any other, before the command's failure.
        if (endDropLink(false)) {
            reportUnexpectedLoss();
        }
        throw;
    }
    endDropLink(true);
}

bool DkConnectionHandler::endDropLink(bool requestWentOut)
{
    std::lock_guard<std::mutex> guard(callbackMutex);
    dropLinkRunning = false;
    const bool lost = std::exchange(lostWhileDropping, false);
    if (requestWentOut && !lost) {
        // The loss it causes is still to come: expected, as soon as the
        // command has ended, with no gap for it to slip through.
        disconnectedCallback = [] {};
    }
    return lost;
}

bool DkConnectionHandler::runAndReconnect(const std::function<void()>& dropLink, std::chrono::milliseconds timeout)
{
    runExpectingDisconnection(dropLink);
    return attemptReconnect(timeout);
}
