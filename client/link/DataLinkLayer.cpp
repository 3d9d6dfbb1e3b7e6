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
        // A link whose loss a failed write reported may still have a receive
        // thread handing on what it read. Closed first, that link has given
        // its last byte before the receiver starts clean for the next one.
        if (lower() != nullptr) {
            lower()->disconnect();
        }
        receiver_->restart();
    }
    return AbstractLayer::connect();
}

void DataLinkLayer::disconnectIndication()
{
    // A frame that the lost link began is over, whatever the next connection
    // sends. Reported by the receive thread, the loss comes after the link's
    // last bytes; reported by a failed write, on the command thread, it may
    // come before them, and connect() starts the receiver clean again.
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
    frameStart_ = kNoFrame;
    reset();
}

void DataLinkLayer::DataLinkReceiver::reset()
{
    state_ = SYNC;
    buffer_.clear();
    length_ = 0;
}

void DataLinkLayer::DataLinkReceiver::beginFrame()
{
    frameStart_ = Clock::now().time_since_epoch().count();
    if (!timerArmed_.exchange(true)) {
        frameTimer_->startTimer(frameTimeout_);
    }
}

void DataLinkLayer::DataLinkReceiver::endFrame()
{
    frameStart_ = kNoFrame;
}

void DataLinkLayer::DataLinkReceiver::processBytes(DataReaderCtx& reader, Layer& upper)
{
    std::lock_guard<std::mutex> guard(lock_);
    uint8_t byte = 0;
    while (dataReaderReadUint8(&reader, &byte)) {
        if (frameStart_.load() == kExpired) {
            frameStart_ = kNoFrame;
            reset();
        }
        switch (state_) {
        case SYNC:
            if (byte != kSyncByte) {
                spdlog::warn("Skip byte {0:X}", byte);
                break;
            }
            state_ = LENGTH;
            beginFrame();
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
                endFrame();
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
            endFrame();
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

// On the timer's worker thread, without the receiver lock (byte processing
// holds it while it arms this timer).
void DataLinkLayer::DataLinkReceiver::onTimerEvent(Timer& timer)
{
    // Disarmed first: a frame that begins from here on arms the timer again,
    // or is seen below.
    timerArmed_ = false;
    Clock::rep start = frameStart_.load();
    while (start != kNoFrame && start != kExpired) {
        const auto due = Clock::time_point(Clock::duration(start)) + frameTimeout_;
        const auto now = Clock::now();
        if (now < due) {
            // A frame that began after this countdown: count down the rest of its time.
            if (!timerArmed_.exchange(true)) {
                timer.startTimer(std::chrono::ceil<std::chrono::milliseconds>(due - now));
            }
            return;
        }
        // Only the frame seen: a frame that has ended meanwhile is not marked.
        if (frameStart_.compare_exchange_weak(start, kExpired)) {
            spdlog::warn("Frame timeout");
            return;
        }
    }
}
