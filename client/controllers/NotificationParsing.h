#pragma once

#include <memory>
#include <vector>

#include "client/link/DataReader.h"
#include "client/link/DkStack.h"

// Keeps `parser` registered with `stack` as the parser of `id` for its own
// life. A controller that parses notifications holds one as its last member:
// it is registered once everything it reads is built, and unregistered first
// when it is destroyed, while the rest of it still stands. Unregistering
// waits for a parse in progress, so no receive thread is left inside the
// controller afterwards.
class ParserRegistration {
public:
    ParserRegistration(DkStack& stack, DkNotificationId id, const DkNotificationPayloadParser* parser)
        : stack_(stack), id_(id), parser_(parser)
    {
        stack_.addDkNotificationPayloadParser(id_, parser_);
    }
    ~ParserRegistration() { stack_.removeDkNotificationPayloadParser(id_, parser_); }

    ParserRegistration(const ParserRegistration&) = delete;
    ParserRegistration& operator=(const ParserRegistration&) = delete;

private:
    DkStack& stack_;
    DkNotificationId id_;
    const DkNotificationPayloadParser* parser_;
};

// The payload of `notification` read into a new `Info` by `read` (a callable
// taking the reader and the object), or an empty pointer when the
// notification is not of kind `id` or `read` runs short. Bytes after what
// `read` takes are ignored.
template <typename Info, typename Read>
std::shared_ptr<DkNotificationPayloadInfo> parsePayload(const DkNotification& notification, DkNotificationId id,
                                                        Read&& read)
{
    if (notification.getNotificationId() != id) {
        return nullptr;
    }
    const std::vector<uint8_t>& payload = notification.getPayload();
    DataReader reader(payload.data(), payload.size());
    auto info = std::make_shared<Info>();
    if (!read(reader, *info)) {
        return nullptr;
    }
    return info;
}
