#pragma once

#include <memory>
#include <ostream>

#include "client/link/DkMessages.h"

// Prints every notification a connected kit sends, as it arrives, on the
// link's receive thread. Each notification's block is written in one piece, so
// two blocks never mix. On a stream that hands its text on in whole lines
// (standard output, see WholeLineOutput.h) the block goes out next to that
// text, not through it: it lands between two lines of command output, never
// inside one.
class KitshNotificationProcessor : public NotificationListener {
public:
    explicit KitshNotificationProcessor(std::ostream& out) : out(out) {}

    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override;

private:
    std::ostream& out;
};
