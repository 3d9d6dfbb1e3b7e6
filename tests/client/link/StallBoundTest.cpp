#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "client/link/StallBound.h"

namespace {

using namespace std::chrono_literals;
using Pauses = std::vector<std::chrono::nanoseconds>;

// The pauses between a waiting write's looks at its link double from 50 us
// up to a sixteenth of the bound and stay there, whether the link shows no
// progress or some at every look: a link that passes bytes on again after a
// long stall is seen at most a sixteenth of the bound later. A pause the
// link sets itself is held within the same limits, and the pauses grow on
// from it. Only the end of the bound could shorten a pause here, and these
// looks take microseconds of its 5 seconds.
TEST(StallBound, PausesBetweenLooksDoubleUpToASixteenthOfTheBound)
{
    const std::chrono::milliseconds bound = 5s;
    const std::chrono::nanoseconds longest = bound / 16;  // 312 ms
    Pauses expected;
    for (std::chrono::nanoseconds pause = 50us; expected.size() < 16; pause = std::min(pause * 2, longest)) {
        expected.push_back(pause);
    }
    for (const bool progressing : {false, true}) {
        SCOPED_TRACE(progressing ? "progress at every look" : "no progress");
        StallBound stall(bound);
        Pauses pauses;
        while (pauses.size() < expected.size()) {
            if (progressing) {
                stall.progressed();
            }
            pauses.push_back(stall.nextPause());
        }
        EXPECT_EQ(pauses, expected);

        EXPECT_EQ(stall.pauseUntilReady(1min), longest);
        EXPECT_EQ(stall.pauseUntilReady(1us), 50us);
        EXPECT_EQ(stall.nextPause(), 100us);
    }
}

}  // namespace
