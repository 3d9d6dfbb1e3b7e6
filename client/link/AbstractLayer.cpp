/*
 * Base of the layer chain. Each layer points at the layer below and the layer above. Connect and
 * disconnect requests go down, sent data goes down, and received data and link losses go up. An
 * atomic state moves DISCONNECTED, then CONNECTING, then CONNECTED. A loss while CONNECTING
 * becomes LOST_WHILE_CONNECTING, so endConnect fails even when the layer below opened.
 */
#include "client/link/Layer.h"

#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/spdlog.h>

AbstractLayer::AbstractLayer(std::string name) : name_(std::move(name))
{
}

bool AbstractLayer::connect()
{
    if (lower_ == nullptr) {
        setConnected(false);
        return false;
    }
    beginConnect();
    // The layer below opens first, and its result decides this layer's state.
    return endConnect(lower_->connect());
}

bool AbstractLayer::disconnect()
{
    if (lower_ == nullptr) {
        setConnected(false);
        return true;
    }
    bool closed = lower_->disconnect();
    setConnected(!closed);
    return closed;
}

bool AbstractLayer::isConnected() const
{
    return state_ == CONNECTED;
}

bool AbstractLayer::isLinkUp() const
{
    return isConnected() && (lower_ == nullptr || lower_->isLinkUp());
}

void AbstractLayer::beginConnect()
{
    State closed = DISCONNECTED;
    state_.compare_exchange_strong(closed, CONNECTING);
}

bool AbstractLayer::endConnect(bool opened)
{
    State state = CONNECTING;
    // After a failed exchange, `state` holds the current value. A layer that was already
    // CONNECTED, whose beginConnect changed nothing, still reports success.
    if (opened && (state_.compare_exchange_strong(state, CONNECTED) || state == CONNECTED)) {
        return true;
    }
    if (state == LOST_WHILE_CONNECTING) {
        spdlog::debug("[{}] Link lost while it was being opened", name_);
    }
    // Every failure, including an open undone by a loss, ends DISCONNECTED.
    state_ = DISCONNECTED;
    return false;
}

bool AbstractLayer::markDisconnected()
{
    State state = state_.load();
    while (state == CONNECTED || state == CONNECTING) {
        // Only a CONNECTED layer reports true. A loss during connecting is left for endConnect to
        // settle, so it is not passed upward.
        const State next = state == CONNECTED ? DISCONNECTED : LOST_WHILE_CONNECTING;
        if (state_.compare_exchange_weak(state, next)) {
            return next == DISCONNECTED;
        }
    }
    return false;
}

bool AbstractLayer::sendResult(Written written)
{
    if (written == Written::LINK_GONE) {
        spdlog::debug("[{}] Link lost: a write failed", name_);
        disconnectIndication();
    }
    // Only ALL counts as sent. Other partial results fail without any loss indication.
    return written == Written::ALL;
}

void AbstractLayer::disconnectIndication()
{
    // Only a connected layer passes it on, so a loss reported twice travels up once.
    if (!markDisconnected()) {
        return;
    }
    if (upper_ != nullptr) {
        upper_->disconnectIndication();
    }
}

bool AbstractLayer::send(std::vector<uint8_t>& data)
{
    spdlog::trace("[{}] >> {:X}", name_, spdlog::to_hex(data));
    return lower_ != nullptr && lower_->send(data);
}

bool AbstractLayer::receive(std::vector<uint8_t>& data)
{
    spdlog::trace("[{}] << {:X}", name_, spdlog::to_hex(data));
    return upper_ != nullptr && upper_->receive(data);
}

void AbstractLayer::setLowerLayer(Layer& lower)
{
    lower_ = &lower;
}

void AbstractLayer::setUpperLayer(Layer& upper)
{
    upper_ = &upper;
}

void AbstractLayer::clearLowerLayer()
{
    lower_ = nullptr;
}

void AbstractLayer::clearUpperLayer()
{
    upper_ = nullptr;
}

void AbstractLayer::connect(AbstractLayer& lower, AbstractLayer& upper)
{
    // Both directions are set here, and the static disconnect clears both.
    lower.setUpperLayer(upper);
    upper.setLowerLayer(lower);
}

void AbstractLayer::disconnect(AbstractLayer& lower, AbstractLayer& upper)
{
    lower.clearUpperLayer();
    upper.clearLowerLayer();
}
