#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/link/DkIds.h"

// The payload of a successful response.
class DkResponse {
public:
    virtual ~DkResponse() = default;
    virtual const std::vector<uint8_t>& getResponsePayload() const = 0;
};

// One sent request; its status becomes final exactly once.
class DkRequest {
public:
    enum Status : int {
        PENDING = 0,
        WAITING_RESPONSE = 1,
        COMPLETED = 2,
        TIMED_OUT = 3,
        SEND_FAILED = 4,
        REJECTED = 5,
        CANCELLED = 6,
    };

    virtual ~DkRequest() = default;
    // Read these only after waitResponse() has returned.
    virtual Status getStatus() const = 0;
    virtual const std::string& getDetails() const = 0;
    virtual std::shared_ptr<const DkResponse> getResponse() const = 0;
    // Blocks until the status is final (response, timeout, send failure or link loss).
    virtual Status waitResponse() const = 0;
};

// The decoded payload of a notification.
class DkNotificationPayloadInfo {
public:
    virtual ~DkNotificationPayloadInfo() = default;
    virtual std::string toString() const = 0;
};

class DkNotification {
public:
    virtual ~DkNotification() = default;
    virtual const std::chrono::system_clock::time_point& getEventTime() const = 0;
    virtual DkNotificationId getNotificationId() const = 0;
    virtual const std::vector<uint8_t>& getPayload() const = 0;
    virtual const std::shared_ptr<DkNotificationPayloadInfo>& getPayloadInfo() const = 0;
    virtual std::string toString() const = 0;
};

// Receives every finished notification, on the link's receive thread.
class NotificationListener {
public:
    virtual ~NotificationListener() = default;
    virtual void notificationReceived(const std::shared_ptr<DkNotification>& notification) = 0;
};

// Told that the stack lost its link: on the link's receive thread, or on the
// command thread, with the stack's send lock held, when a request's write is
// what found the link gone. It may close the stack (the stack's destruction
// then waits for the receive thread to be out of it); it must not make
// requests nor destroy the stack.
class DkStackListener {
public:
    virtual ~DkStackListener() = default;
    virtual void stackDisconnectedInd() = 0;
};

// Decodes the payload of one kind of notification; an empty pointer when it does not fit.
class DkNotificationPayloadParser {
public:
    virtual ~DkNotificationPayloadParser() = default;
    virtual std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const = 0;
};
