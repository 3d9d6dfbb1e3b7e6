#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/link/DkMessages.h"

namespace test {

// A notification as the stack hands it on: its id, its raw payload and, when
// a parser decoded that, the payload information. Its event time is the
// clock's epoch and its own text is empty.
class FakeNotification : public DkNotification {
public:
    FakeNotification(DkNotificationId id, std::vector<uint8_t> payload,
                     std::shared_ptr<DkNotificationPayloadInfo> info = nullptr)
        : id_(id), payload_(std::move(payload)), info_(std::move(info))
    {
    }
    // No raw payload.
    FakeNotification(DkNotificationId id, std::shared_ptr<DkNotificationPayloadInfo> info)
        : FakeNotification(id, {}, std::move(info))
    {
    }

    const std::chrono::system_clock::time_point& getEventTime() const override { return time_; }
    DkNotificationId getNotificationId() const override { return id_; }
    const std::vector<uint8_t>& getPayload() const override { return payload_; }
    const std::shared_ptr<DkNotificationPayloadInfo>& getPayloadInfo() const override { return info_; }
    std::string toString() const override { return {}; }

private:
    DkNotificationId id_;
    std::vector<uint8_t> payload_;
    std::shared_ptr<DkNotificationPayloadInfo> info_;
    std::chrono::system_clock::time_point time_{};
};

}  // namespace test
