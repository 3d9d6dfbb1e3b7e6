// The time to turn a one-minute 1024 kHz WAV file into the RAM-buffer
// segment requests of a FIFO play (read, waveform, FIFO data, segment
// payloads), beside a bare libsndfile decode of the same file into doubles.
// The ratio shows what the program adds to the decode it cannot avoid.
//
// The file (mono, 16 bits, about 123 MB) is written to the temporary
// directory at start and removed at the end.

#include <sndfile.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench/RatioReporter.h"
#include "client/controllers/FifoManager.h"
#include "client/controllers/McuWaveformController.h"
#include "client/link/DkStack.h"

namespace {

namespace fs = std::filesystem;

// At kRate samples a second for kSeconds, the file holds 61,440,000 frames of 2 bytes, about 123
// MB, and each iteration of either benchmark counts that many items.
constexpr int kRate = 1024000;
constexpr int kSeconds = 60;

// main sets this path before the benchmarks run, and both benchmarks read it.
fs::path& wavePath()
{
    static fs::path path;
    return path;
}

// Writes a one-minute sweep-like signal; false when it cannot.
bool writeWave(const fs::path& path)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    // One second of samples is refilled on each pass, so the writer holds about 2 MB rather than
    // the whole minute.
    std::vector<short> block(kRate);
    bool written = true;
    for (int second = 0; second < kSeconds && written; ++second) {
        for (int i = 0; i < kRate; ++i) {
            // The product stays within int: at most 1023999 * 60 * 7 = 430,079,580. The remainder
            // lies in 0..65535, so subtracting 32768 fits a short. For example, second 0 and i 1
            // give 7 - 32768 = -32761. The step grows with each second, so the ramp wraps faster.
            block[static_cast<size_t>(i)] = static_cast<short>((i * (second + 1) * 7) % 65536 - 32768);
        }
        // A short write ends the loop through `written`, and the file is still closed below.
        written = sf_writef_short(file, block.data(), kRate) == kRate;
    }
    sf_close(file);
    return written;
}

// Encodes every request into a payload buffer, as the link would before
// framing it, and sends nothing.
class EncodeOnlyStack : public DkStack {
public:
    bool connect() override { return true; }
    bool disconnect() override { return true; }
    bool isConnected() const override { return true; }
    std::shared_ptr<DkRequest> sendRequest(DkCommandId, uint8_t*, size_t,
                                           std::optional<std::chrono::milliseconds>) override
    {
        return nullptr;
    }
    bool setDkStackListener(DkStackListener*) override { return true; }
    void setNotificationListener(NotificationListener*) override {}
    std::string getConnectionInfos() const override { return "encode only"; }
    void executeCommand(DkCommandId, DkEncoder* encoder, DkDecoder*, std::optional<std::chrono::milliseconds>,
                        bool) override
    {
        // The payload is encoded and then dropped. Only its size accumulates, across all
        // iterations, so DoNotOptimize below has a result to keep.
        DataBuffer payload;
        // A missing encoder, or one that returns false, adds nothing to the count.
        if (encoder != nullptr && (*encoder)(payload)) {
            bytes += payload.getBuffer().size();
        }
    }
    void addDkNotificationPayloadParser(DkNotificationId, const DkNotificationPayloadParser*) override {}
    void removeDkNotificationPayloadParser(DkNotificationId, const DkNotificationPayloadParser*) override {}

    size_t bytes = 0;
};

void BM_FileToSegments(benchmark::State& state)
{
    // The stack and controller are built once outside the loop. Each iteration then times only the
    // read, waveform, FIFO data and segment encoding.
    EncodeOnlyStack stack;
    McuWaveformController controller(stack);
    for (auto _ : state) {
        auto waveform = FifoWaveform::createFromFile(wavePath());
        // A fresh manager each iteration keeps waveforms from piling up across iterations.
        FifoManager manager(1024, false);
        manager.addWaveform(waveform);
        const std::vector<uint8_t> fifoData = manager.toDataBlob();
        controller.mcuWaveformBufferWrite(fifoData);
    }
    benchmark::DoNotOptimize(stack.bytes);
    // Items are samples, as in BM_RawDecode, so the two items-per-second rates compare directly.
    state.SetItemsProcessed(state.iterations() * int64_t{kRate} * kSeconds);
}

void BM_RawDecode(benchmark::State& state)
{
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(wavePath().c_str(), SFM_READ, &info);
        if (file == nullptr) {
            state.SkipWithError("cannot open the wave file");
            return;
        }
        // The buffer holds frames times channels doubles and is allocated inside the loop, so its
        // cost is timed along with the decode.
        std::vector<double> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        benchmark::DoNotOptimize(sf_readf_double(file, samples.data(), info.frames));
        sf_close(file);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kRate} * kSeconds);
}

// The names main looks up, ending "/iterations:5/real_time", come from these settings, so changing
// them means changing those lookups.
BENCHMARK(BM_FileToSegments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);


}  // namespace

int main(int argc, char** argv)
{
    // Silences logging from the code under test, so it neither prints nor costs time in the loops.
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);

    // mkdtemp rewrites the trailing XXXXXX in place, so the string then holds the new directory's
    // path.
    std::string pattern = (fs::temp_directory_path() / "kitsh-fifo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const fs::path dir = pattern;
    wavePath() = dir / "minute.wav";
    if (!writeWave(wavePath())) {
        std::fprintf(stderr, "cannot write %s\n", wavePath().c_str());
        // The directory may hold a partly written file, so it is removed as a whole.
        fs::remove_all(dir);
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(dir);

    const double segments = reporter.timeOf("BM_FileToSegments/iterations:5/real_time");
    const double raw = reporter.timeOf("BM_RawDecode/iterations:5/real_time");
    // A ratio is printed only when both times are positive; for example, 900 ms and 300 ms print
    // 3.00.
    if (segments > 0 && raw > 0) {
        std::printf("\nfile to RAM-buffer segments takes %.2f times the raw decode (segments %.0f ms, raw %.0f ms)\n",
                    segments / raw, segments, raw);
    }
    benchmark::Shutdown();
    return 0;
}
