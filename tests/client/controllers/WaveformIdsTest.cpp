// Waveform ids, in a program of their own: the first waveform a process makes
// has id 0, and ids stay unique when waveforms are made on many threads.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "client/controllers/FifoWaveform.h"

namespace {

using Rate = Kyr::KyrSamplingRateKsps;

// Runs first (declaration order) and is the first to make a waveform.
TEST(WaveformIds, CountFromZeroInCreationOrderClonesIncluded)
{
    FifoWaveform first({0.1}, Rate::KSPS_8);
    FifoWaveform second({0.1}, Rate::KSPS_8);
    std::unique_ptr<FifoWaveform> copy(first.clone());
    EXPECT_EQ(first.getId(), 0);
    EXPECT_EQ(second.getId(), 1);
    EXPECT_EQ(copy->getId(), 2);
}

TEST(WaveformIds, UniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ids[t].push_back(FifoWaveform({}, Rate::KSPS_8).getId());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<int32_t> distinct;
    for (const auto& some : ids) {
        distinct.insert(some.begin(), some.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
