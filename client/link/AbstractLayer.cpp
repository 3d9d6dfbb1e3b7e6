#include "client/link/Layer.h"

#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/spdlog.h>

AbstractLayer::AbstractLayer(std::string name) : name_(std::move(name))
{
}

bool AbstractLayer::connect()
{
    if (lower_ == nullptr) {
        connected_ = false;
        return false;
    }
    connected_ = lower_->connect();
    return connected_;
}

bool AbstractLayer::disconnect()
{
    if (lower_ == nullptr) {
        connected_ = false;
        return true;
    }
    bool closed = lower_->disconnect();
    connected_ = !closed;
    return closed;
}

bool AbstractLayer::isConnected() const
{
    return connected_;
}

void AbstractLayer::disconnectIndication()
{
    // exchange() makes sure a loss reported twice travels up once.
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
    lower.setUpperLayer(upper);
    upper.setLowerLayer(lower);
}

void AbstractLayer::disconnect(AbstractLayer& lower, AbstractLayer& upper)
{
    lower.clearUpperLayer();
    upper.clearLowerLayer();
}
