#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "client/link/DkIds.h"
#include "client/link/DkMessages.h"
#include "client/link/Layer.h"
#include "client/link/TimerService.h"

// Top of the layer chain: sequence-numbered requests with a 6-byte header
// (0x10, SEQ, FLAGS, ID, 16-bit payload length), the table of outstanding
// requests with their timeouts, and notifications through the registered
// payload parsers to the notification listener.
class ApplicationLayer : public AbstractLayer {
public:
    static constexpr uint8_t kMessageStart = 0x10;
    static constexpr size_t kHeaderSize = 6;
    static constexpr size_t kMaxPayload = 0xFFFF - kHeaderSize;

    enum ResponseStatus : int {
        SUCCESS = 0,
        COMMAND_NOT_SUPPORTED = 1,
        COMMAND_NOT_SUPPORTED_IN_MODE = 2,
        REQUEST_FORMAT_ERROR = 3,
        VERSION_MISMATCH = 4,
        RESPONSE_ERROR = 5,
        RESPONSE_ENCODING_ERROR = 6,
        STATUS_7 = 7,
    };

    class DisconnectListener {
    public:
        virtual void stackDisconnected() = 0;

    protected:
        ~DisconnectListener() = default;
    };

    ApplicationLayer(TimerService& timerService, std::chrono::milliseconds defaultTimeout);
    ~ApplicationLayer() override;

    // Never returns an empty pointer; a request that cannot go out ends SEND_FAILED at once.
    std::shared_ptr<DkRequest> sendRequest(uint8_t id, const uint8_t* data, size_t len,
                                           std::optional<std::chrono::milliseconds> timeout);

    bool receive(std::vector<uint8_t>& message) override;
    void disconnectIndication() override;
    // isConnected() as whoever learns of a link loss by the state must see
    // it: false only once the loss that took the layer down has been
    // reported, so that nothing a caller does about a lost link comes before
    // the report. Waits for nothing while connected, or when no loss is
    // being reported. The loss's listener must not call it.
    bool isConnectedAsReported() const;

    void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser);
    void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser);
    void setNotificationListener(NotificationListener* listener);
    void setDisconnectListener(DisconnectListener* listener);

    static const std::string& statusText(int status);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
