#pragma once

// The tests' one time scale. A deadline a test waits for is a ceiling for a
// hang ("this never came", "this hangs"), never the time a thing is expected
// to take: it is written as on a quiet machine and stretched by the scale
// that ctest hands every test in KITSH_TEST_TIME_SCALE (larger in the
// sanitizer trees, raised on a slow machine). Tests that start or connect
// something over and over take that many times fewer rounds, so that a
// slower tree stays within its ceiling.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace test {

// KITSH_TEST_TIME_SCALE, a whole number from 1; 1 when it is not set.
inline int timeScale()
{
    static const int scale = [] {
        const char* text = std::getenv("KITSH_TEST_TIME_SCALE");
        const long value = text ? std::strtol(text, nullptr, 10) : 1;
        return value >= 1 ? static_cast<int>(value) : 1;
    }();
    return scale;
}

// A hang ceiling of `quiet` on a quiet machine.
template <typename Rep, typename Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> quiet)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(quiet) * timeScale();
}

// `count` rounds on a quiet machine; at least one.
inline int rounds(int count)
{
    return count / timeScale() > 0 ? count / timeScale() : 1;
}

// Whether `done` comes to hold within the hang ceiling `quiet` (scaled);
// it is looked at every millisecond.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds quiet)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(quiet);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test
