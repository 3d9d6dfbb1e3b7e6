/*
 * Formats each kit notification as a framed block of lines in a string and hands the whole block
 * to writeWholeBlock in a single call.
 */
#include "cli/shell/KitshNotificationProcessor.h"

#include <sstream>
#include <string>

#include "cli/shell/WholeLineOutput.h"

void KitshNotificationProcessor::notificationReceived(const std::shared_ptr<DkNotification>& notification)
{
    std::ostringstream block;
    block << "*** Notification received ***\n";
    block << "Notification ID: " << dkNotificationName(notification->getNotificationId()) << '\n';
    // The payload line appears only when payload info exists.
    if (const auto& info = notification->getPayloadInfo()) {
        // The payload text brings its own line ends, or none.
        block << "Notification payload: " << info->toString();
    }
    block << "*****************************\n";
    writeWholeBlock(out, block.str());
}
