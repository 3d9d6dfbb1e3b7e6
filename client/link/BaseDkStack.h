#pragma once

#include <atomic>
#include <chrono>

#include "client/link/ApplicationLayer.h"
#include "client/link/DataLinkLayer.h"
#include "client/link/DkStack.h"
#include "client/link/TimerService.h"

// Everything of a stack but its physical layer: the application layer over
// the data-link layer, the listeners, and the device command execution.
class BaseDkStack : public DkStack, public ApplicationLayer::DisconnectListener {
public:
    explicit BaseDkStack(TimerService& timerService);
    ~BaseDkStack() override;

    bool connect() override;
    bool disconnect() override;
    bool isConnected() const override;
    std::shared_ptr<DkRequest> sendRequest(DkCommandId id, uint8_t* data, size_t length,
                                           std::optional<std::chrono::milliseconds> timeout) override;
    bool setDkStackListener(DkStackListener* listener) override;
    void setNotificationListener(NotificationListener* listener) override;
    void executeCommand(DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                        std::optional<std::chrono::milliseconds> timeout, bool disconnectExpected) override;
    void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override;
    void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override;

    void stackDisconnected() override;

protected:
    // Links the physical layer under the data link; the derived stack owns it.
    void attachPhysicalLayer(AbstractLayer& physical);
    // Closes the link and unlinks the physical layer before the derived stack destroys it.
    void detachPhysicalLayer(AbstractLayer& physical);

private:
    ApplicationLayer applicationLayer_;
    DataLinkLayer dataLinkLayer_;
    std::atomic<DkStackListener*> listener_{nullptr};
};
