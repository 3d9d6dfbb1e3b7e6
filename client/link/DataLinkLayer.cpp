#include "client/link/DataLinkLayer.h"

#include <spdlog/spdlog.h>

#include "client/link/DataBuffer.h"
#include "client/link/DataReader.h"

DataLinkLayer::DataLinkLayer(TimerService& timerService, std::chrono::milliseconds frameTimeout)
    : AbstractLayer("DATA_LINK"), receiver_(std::make_unique<DataLinkReceiver>(timerService, frameTimeout))
{
}

DataLinkLayer::~DataLinkLayer() = default;

bool DataLinkLayer::connect()
{
    // Connected already: the lower layers keep their link, and a frame may be on its way.
    if (!isConnected()) {
        receiver_->restart();
    }
    return AbstractLayer::connect();
}

void DataLinkLayer::disconnectIndication()
{
    // On the receive thread, after the last bytes of the lost link: a frame
    // they began is over, whatever the next connection sends.
    receiver_->restart();
    AbstractLayer::disconnectIndication();
}

bool DataLinkLayer::send(std::vector<uint8_t>& data)
{
    if (lower() == nullptr) {
        return false;
    }
    if (data.size() > 0xFFFF) {
        // The length travels in 16 bits; a wrapped length would misframe the stream.
        spdlog::warn("[{}] Message of {} bytes is too long for one frame", getName(), data.size());
        return false;
    }
    const uint16_t crc = fastCRC16(0xFFFF, data.data(), data.size());
    DataBuffer frame(data, DataBuffer::MSB_FIRST);
    frame.add(static_cast<uint16_t>(data.size()), DataBuffer::FRONT);
    frame.add(kSyncByte, DataBuffer::FRONT);
    frame.add(crc, DataBuffer::BACK);
    return AbstractLayer::send(data);
}

bool DataLinkLayer::receive(std::vector<uint8_t>& data)
{
    if (upper() == nullptr) {
        return false;
    }
    DataReader reader(data.data(), data.size());
    receiver_->processBytes(reader, *upper());
    return true;
}

DataLinkLayer::DataLinkReceiver::DataLinkReceiver(TimerService& timerService, std::chrono::milliseconds frameTimeout)
    : frameTimer_(timerService.createTimer("DataLink-Timer", true)), frameTimeout_(frameTimeout)
{
    frameTimer_->setTimerHandler(*this);
}

DataLinkLayer::DataLinkReceiver::~DataLinkReceiver()
{
    frameTimer_->resetTimerHandler();
    frameTimer_->stopTimer();
    frameTimer_.reset();
}

void DataLinkLayer::DataLinkReceiver::restart()
{
    std::lock_guard<std::mutex> guard(lock_);
    stopFrameTimer();
    reset();
}

void DataLinkLayer::DataLinkReceiver::reset()
{
    state_ = SYNC;
    buffer_.clear();
    length_ = 0;
}

// Both return only after a timeout that was already due has been handled,
// so an expiry seen before them belongs to the frame that is now over.
void DataLinkLayer::DataLinkReceiver::startFrameTimer()
{
    frameTimer_->startTimer(frameTimeout_);
    expired_ = false;
}

void DataLinkLayer::DataLinkReceiver::stopFrameTimer()
{
    frameTimer_->stopTimer();
    expired_ = false;
}

void DataLinkLayer::DataLinkReceiver::processBytes(DataReaderCtx& reader, Layer& upper)
{
    std::lock_guard<std::mutex> guard(lock_);
    uint8_t byte = 0;
    while (dataReaderReadUint8(&reader, &byte)) {
        if (expired_.exchange(false)) {
            reset();
        }
        switch (state_) {
        case SYNC:
            if (byte != kSyncByte) {
                spdlog::warn("Skip byte {0:X}", byte);
                break;
            }
            state_ = LENGTH;
            startFrameTimer();
            buffer_.clear();
            break;

        case LENGTH:
            buffer_.push_back(byte);
            if (buffer_.size() < 2) {
                break;
            }
            length_ = static_cast<uint16_t>((buffer_[0] << 8) | buffer_[1]);
            if (length_ == 0) {
                spdlog::warn("Frame rejected, invalid length {}", length_);
                stopFrameTimer();
                reset();
                break;
            }
            state_ = DATA;
            buffer_.clear();
            buffer_.reserve(length_ + 2u);
            break;

        case DATA:
            buffer_.push_back(byte);
            if (buffer_.size() < length_ + 2u) {
                break;
            }
            stopFrameTimer();
            {
                const uint16_t expected = fastCRC16(0xFFFF, buffer_.data(), length_);
                const uint16_t received = static_cast<uint16_t>((buffer_[length_] << 8) | buffer_[length_ + 1]);
                if (expected == received) {
                    std::vector<uint8_t> payload(buffer_.begin(), buffer_.begin() + length_);
                    upper.receive(payload);
                } else {
                    spdlog::warn("Frame rejected, invalid CRC");
                }
            }
            reset();
            break;
        }
    }
}

void DataLinkLayer::DataLinkReceiver::onTimerEvent(Timer&)
{
    expired_ = true;  // before the warning: whoever sees the warning sees the frame abandoned
    spdlog::warn("Frame timeout");
}
