/*
 * Builds a stack from the application layer over the data-link layer and links them at
 * construction. It registers itself as the application layer's disconnect listener and forwards
 * each reported loss to the one DkStackListener. A derived stack attaches its physical layer under
 * the data link. Connecting, disconnecting and requests all go through the application layer and
 * down the chain.
 */
#include "client/link/BaseDkStack.h"

#include <spdlog/spdlog.h>

#include "client/link/DkCommand.h"

BaseDkStack::BaseDkStack(TimerService& timerService)
    : applicationLayer_(timerService, kDefaultRequestTimeout),
      dataLinkLayer_(timerService, DataLinkLayer::kDefaultFrameTimeout)
{
    AbstractLayer::connect(dataLinkLayer_, applicationLayer_);
    applicationLayer_.setDisconnectListener(this);
}

BaseDkStack::~BaseDkStack()
{
    // The link is closed while the layers are still linked, so the close can travel down the chain
    // before the layers are unlinked.
    applicationLayer_.disconnect();
    AbstractLayer::disconnect(dataLinkLayer_, applicationLayer_);
}

void BaseDkStack::attachPhysicalLayer(AbstractLayer& physical)
{
    AbstractLayer::connect(physical, dataLinkLayer_);
}

void BaseDkStack::detachPhysicalLayer(AbstractLayer& physical)
{
    applicationLayer_.disconnect();  // stops the physical layer's receive thread
    AbstractLayer::disconnect(physical, dataLinkLayer_);
}

bool BaseDkStack::connect()
{
    return applicationLayer_.connect();
}

bool BaseDkStack::disconnect()
{
    return applicationLayer_.disconnect();
}

bool BaseDkStack::isConnected() const
{
    // This reports false only once a link loss has reached the listener, so a caller never acts on
    // a loss before its report.
    return applicationLayer_.isConnectedAsReported();
}

std::shared_ptr<DkRequest> BaseDkStack::sendRequest(DkCommandId id, uint8_t* data, size_t length,
                                                    std::optional<std::chrono::milliseconds> timeout)
{
    spdlog::debug(">> Request : {}", dkCommandName(id));
    return applicationLayer_.sendRequest(dkCommandByte(id), data, length, timeout);
}

bool BaseDkStack::setDkStackListener(DkStackListener* listener)
{
    // Only the first listener is kept; a null one leaves the slot free.
    DkStackListener* none = nullptr;
    return listener_.compare_exchange_strong(none, listener);
}

void BaseDkStack::setNotificationListener(NotificationListener* listener)
{
    applicationLayer_.setNotificationListener(listener);
}

void BaseDkStack::executeCommand(DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                                 std::optional<std::chrono::milliseconds> timeout, bool disconnectExpected)
{
    // Without a timeout, the command runs with its own default.
    GenericCommand command(*this, id, encoder, decoder, disconnectExpected);
    if (timeout) {
        command.execute(*timeout);
    } else {
        command.execute();
    }
}

void BaseDkStack::addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser)
{
    applicationLayer_.addDkNotificationPayloadParser(id, parser);
}

void BaseDkStack::removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser)
{
    applicationLayer_.removeDkNotificationPayloadParser(id, parser);
}

void BaseDkStack::stackDisconnected()
{
    // With no listener set, the loss goes unreported here.
    if (DkStackListener* listener = listener_.load()) {
        listener->stackDisconnectedInd();
    }
}
