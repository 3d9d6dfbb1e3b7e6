#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/link/DataBuffer.h"
#include "client/link/DataReader.h"
#include "client/link/DkIds.h"
#include "client/link/DkMessages.h"

using DkEncoder = std::function<bool(DataBuffer&)>;
using DkDecoder = std::function<bool(DataReader&)>;

// One connection to one kit: open and close the link, send device commands,
// register notification parsers and the listeners of notifications and link loss.
class DkStack {
public:
    virtual ~DkStack() = default;

    virtual bool connect() = 0;
    virtual bool disconnect() = 0;
    // False only once a link loss that took the link down has been reported
    // to the stack's listener (which must not call it): whoever learns of the
    // loss by the state learns of it after the report.
    virtual bool isConnected() const = 0;
    virtual std::shared_ptr<DkRequest> sendRequest(DkCommandId id, uint8_t* data, size_t length,
                                                   std::optional<std::chrono::milliseconds> timeout) = 0;
    // Stores the first listener only; a later call returns false.
    virtual bool setDkStackListener(DkStackListener* listener) = 0;
    virtual void setNotificationListener(NotificationListener* listener) = 0;
    virtual std::string getConnectionInfos() const = 0;
    // Runs one device command: the encoder writes the request payload, the
    // decoder reads the whole response. Either may be null. Throws RequestError.
    virtual void executeCommand(DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                bool disconnectExpected = false) = 0;
    virtual void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) = 0;
    virtual void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) = 0;
};
