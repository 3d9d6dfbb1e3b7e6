#pragma once

#include <memory>
#include <ostream>

#include "client/link/DkMessages.h"

// Prints every notification a connected kit sends, as it arrives, on the
// link's receive thread. Each notification's block is written in one piece, so
// two blocks never mix; a block may still land between two pieces of a
// command's output.
class KitshNotificationProcessor : public NotificationListener {
public:
    explicit KitshNotificationProcessor(std::ostream& out) : out(out) {}

    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override;

private:
    std::ostream& out;
};
