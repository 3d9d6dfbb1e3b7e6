/*
 * Checks that KitshNotificationProcessor writes each received notification as one text block. The
 * block has an opening line, the ID's name, the payload text when a parsed payload exists, and a
 * closing row. TextPayload stands in for a parsed payload by returning fixed text from toString().
 * The other tests check that the block reaches the stream in one write and one flush. They also
 * check that through WholeLineBuffer it is handed on ahead of a command line already begun, not
 * spliced into it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shell/KitshNotificationProcessor.h"
#include "cli/shell/WholeLineOutput.h"
#include "tests/support/FakeNotification.h"
#include "tests/support/WriteRecorder.h"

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
    // The payload text is printed as given, so one without a final newline runs straight into the
    // closing row. An ID with no known name leaves the field empty.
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
        // A null info drops the payload line entirely and leaves only the ID line between the
        // rows.
        std::shared_ptr<DkNotificationPayloadInfo> info;
        if (c.payload != nullptr) {
            info = std::make_shared<TextPayload>(c.payload);
        }
        printer.notificationReceived(
            std::make_shared<test::FakeNotification>(static_cast<DkNotificationId>(c.id), info));
        EXPECT_EQ(out.str(), c.block);
    }
}

TEST(KitshNotificationProcessorTest, BlockIsWrittenInOnePieceAndFlushed)
{
    // Blocks come from the receive thread while the command thread writes to
    // the same stream: one write per block keeps a block's lines together.
    WriteRecorder recorder;
    std::ostream out(&recorder);
    KitshNotificationProcessor printer(out);
    auto info = std::make_shared<TextPayload>("Slot ID: 1\nError: UVLO, State: CLEARED\n");
    printer.notificationReceived(std::make_shared<test::FakeNotification>(EventId_IcError, info));
    ASSERT_EQ(recorder.writes.size(), 1u);
    // The payload's last line must sit directly before the closing row within that single write.
    EXPECT_NE(recorder.writes[0].find("Error: UVLO, State: CLEARED\n*****"), std::string::npos);
    EXPECT_EQ(recorder.flushes, 1);
}

TEST(KitshNotificationProcessorTest, BlockGoesAheadOfACommandLineBegun)
{
    // Standard output hands command output on in whole lines; the block goes
    // out on its own, not after the line that the command has begun.
    std::vector<std::string> handed;
    // Both callbacks report success; the first records each piece the buffer hands on.
    WholeLineBuffer buffer({[&handed](std::string_view text) {
                                handed.emplace_back(text);
                                return true;
                            },
                            [] { return true; }});
    std::ostream out(&buffer);
    KitshNotificationProcessor printer(out);

    // The unterminated "Temperature: " is held back until endl completes the line. The block
    // written in between is therefore handed on first, as its own piece.
    out << "Temperature: ";
    printer.notificationReceived(std::make_shared<test::FakeNotification>(EventId_ForceData, nullptr));
    out << "25.375 deg C" << std::endl;
    EXPECT_EQ(handed, (std::vector<std::string>{"*** Notification received ***\nNotification ID: EventId_ForceData\n"
                                                "*****************************\n",
                                                "Temperature: 25.375 deg C\n"}));
}

}  // namespace
