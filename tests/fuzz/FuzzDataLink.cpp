// Feeds arbitrary bytes, as a kit could send them, through the data-link
// receiver into the application layer with notification parsers registered.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <spdlog/spdlog.h>

#include "client/link/ApplicationLayer.h"
#include "client/link/DataLinkLayer.h"
#include "client/link/DataReader.h"

namespace {

// A parser that reads like the real ones do: counted arrays and texts.
class ReadingParser : public DkNotificationPayloadParser {
public:
    std::shared_ptr<DkNotificationPayloadInfo> parse(DkNotification& notification) const override
    {
        const auto& payload = notification.getPayload();
        DataReader reader(payload.data(), payload.size());
        size_t count = 0;
        dataReaderReadArraySize(&reader, &count);
        for (size_t i = 0; i < count && dataReaderIsSuccess(&reader); ++i) {
            uint16_t value = 0;
            dataReaderReadUint16(&reader, &value);
        }
        std::string text;
        reader.read(text);
        if (!dataReaderIsSuccess(&reader)) {
            throw std::runtime_error("short payload");
        }
        return nullptr;
    }
};

class DiscardingListener : public NotificationListener {
public:
    void notificationReceived(const std::shared_ptr<DkNotification>& notification) override
    {
        (void)notification->toString();
    }
};

struct Chain {
    DefaultTimerService timers;
    ApplicationLayer app{timers, kDefaultRequestTimeout};
    DataLinkLayer link{timers, DataLinkLayer::kDefaultFrameTimeout};
    ReadingParser parser;
    DiscardingListener listener;

    Chain()
    {
        spdlog::set_level(spdlog::level::off);
        AbstractLayer::connect(link, app);
        app.setNotificationListener(&listener);
        for (uint8_t id = 0; id <= 5; ++id) {
            app.addDkNotificationPayloadParser(static_cast<DkNotificationId>(id), &parser);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Chain chain;
    // Split the input into chunks at an input-chosen point, as a serial read would.
    size_t split = size > 0 ? data[0] % (size + 1) : 0;
    std::vector<uint8_t> first(data, data + split);
    std::vector<uint8_t> second(data + split, data + size);
    chain.link.receive(first);
    chain.link.receive(second);
    return 0;
}
