#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shell/KitshNotificationProcessor.h"
#include "tests/support/FakeNotification.h"

namespace {

class TextPayload : public DkNotificationPayloadInfo {
public:
    explicit TextPayload(std::string text) : text(std::move(text)) {}
    std::string toString() const override { return text; }

private:
    std::string text;
};

TEST(KitshNotificationProcessorTest, OneBlockPerNotification)
{
    struct Case {
        const char* name;
        uint8_t id;
        const char* payload;  // null: no parsed payload
        std::string block;
    };
    const std::string open = "*** Notification received ***\n";
    const std::string close = "*****************************\n";
    const Case cases[] = {
        {"IC error", 2, "Slot ID: 0\nError: OVT, State: ACTIVE\n",
         open + "Notification ID: EventId_IcError\nNotification payload: Slot ID: 0\nError: OVT, State: ACTIVE\n" +
             close},
        {"not parsed", 3, nullptr, open + "Notification ID: EventId_ForceData\n" + close},
        {"unknown id", 7, nullptr, open + "Notification ID: \n" + close},
        {"payload text without line end", 1, "Slider 2",
         open + "Notification ID: EventId_SliderEvent\nNotification payload: Slider 2" + close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        KitshNotificationProcessor printer(out);
        std::shared_ptr<DkNotificationPayloadInfo> info;
        if (c.payload != nullptr) {
            info = std::make_shared<TextPayload>(c.payload);
        }
        printer.notificationReceived(
            std::make_shared<test::FakeNotification>(static_cast<DkNotificationId>(c.id), info));
        EXPECT_EQ(out.str(), c.block);
    }
}

// Records every write the stream hands down in one piece.
class ChunkRecorder : public std::streambuf {
public:
    std::vector<std::string> chunks;
    int syncs = 0;

protected:
    std::streamsize xsputn(const char* text, std::streamsize n) override
    {
        chunks.emplace_back(text, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        chunks.emplace_back(1, static_cast<char>(c));
        return c;
    }
    int sync() override
    {
        ++syncs;
        return 0;
    }
};

TEST(KitshNotificationProcessorTest, BlockIsWrittenInOnePieceAndFlushed)
{
    // Blocks come from the receive thread while the command thread writes to
    // the same stream: one write per block keeps a block's lines together.
    ChunkRecorder recorder;
    std::ostream out(&recorder);
    KitshNotificationProcessor printer(out);
    auto info = std::make_shared<TextPayload>("Slot ID: 1\nError: UVLO, State: CLEARED\n");
    printer.notificationReceived(std::make_shared<test::FakeNotification>(EventId_IcError, info));
    ASSERT_EQ(recorder.chunks.size(), 1u);
    EXPECT_NE(recorder.chunks[0].find("Error: UVLO, State: CLEARED\n*****"), std::string::npos);
    EXPECT_EQ(recorder.syncs, 1);
}

}  // namespace
