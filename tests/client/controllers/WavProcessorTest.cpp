// Reading waveform files: WAV and AIFF files written by the test itself, the
// first channel scaled to ±1.0 at single precision, the rate table and its
// refusal, unreadable files, and the name taken from the file.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/controllers/FifoWaveform.h"
#include "client/controllers/WavProcessor.h"
#include "tests/support/FakeStacks.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using Rate = Kyr::KyrSamplingRateKsps;
using test::Bytes;
using test::whatOf;

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Files are written with libsndfile into a temporary directory that belongs to the fixture, so
// names only need to be unique within one test.
class WavProcessorTest : public ::testing::Test {
protected:
    // A file of `frames` interleaved samples written as they are (no scaling
    // for integers of the file's own width, floats as floats).
    template <typename Sample>
    fs::path write(const std::string& name, int format, int rate, int channels, const std::vector<Sample>& frames)
    {
        const fs::path path = dir / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        // The expectation above records the failure, but the path is still returned so the caller
        // can go on and meet a missing file.
        if (file == nullptr) {
            return path;
        }
        // The libsndfile frame writers count frames, each holding one sample per channel. Six
        // interleaved stereo samples therefore make a count of 3.
        const sf_count_t count = static_cast<sf_count_t>(frames.size()) / channels;
        // The writer is chosen at compile time from the sample type: short and int data are stored
        // at their own width unscaled, and anything else is written as float.
        if constexpr (std::is_same_v<Sample, int16_t>) {
            EXPECT_EQ(sf_writef_short(file, frames.data(), count), count);
        } else if constexpr (std::is_same_v<Sample, int32_t>) {
            EXPECT_EQ(sf_writef_int(file, frames.data(), count), count);
        } else {
            EXPECT_EQ(sf_writef_float(file, frames.data(), count), count);
        }
        sf_close(file);
        return path;
    }

    // A 16-bit mono WAV file whose header declares `frames` samples, all of
    // them a hole in the file: no disk space, and zeros when read.
    fs::path writeHollow(const std::string& name, uint32_t rate, uint32_t frames)
    {
        // Mono 16-bit means two bytes per frame. The RIFF size of 36 plus the data bytes covers
        // "WAVE" (4), the fmt chunk with its header (24) and the data chunk header (8).
        const uint32_t dataBytes = 2 * frames;
        std::string header;
        auto text = [&header](const char* word) { header.append(word, 4); };
        // RIFF fields are little-endian, so the low byte goes out first.
        auto u32 = [&header](uint32_t v) {
            for (int shift = 0; shift < 32; shift += 8) {
                header += static_cast<char>(v >> shift);
            }
        };
        auto u16 = [&header](uint16_t v) {
            header += static_cast<char>(v);
            header += static_cast<char>(v >> 8);
        };
        // RIFF, then the format chunk (PCM, mono, 2 bytes a frame, 16 bits),
        // then the data chunk's header.
        text("RIFF"); u32(36 + dataBytes); text("WAVE");
        // The fmt chunk holds, in order: size 16, format tag 1 (PCM), 1 channel, the rate, the
        // byte rate (two bytes times the rate), block align 2 and 16 bits.
        text("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(2 * rate); u16(2); u16(16);
        text("data"); u32(dataBytes);
        const fs::path path = writeText(name, header);
        // The file grows to header plus data length with zero bytes, so the sizes in the header
        // are true. For a minute at 1024 kHz that is 122,880,000 data bytes.
        fs::resize_file(path, header.size() + dataBytes);
        return path;
    }

    // The file read whole: its header, then its samples.
    static WavProcessor decoded(const fs::path& path)
    {
        WavProcessor wav(path);
        wav.decode();
        return wav;
    }

    fs::path writeText(const std::string& name, const std::string& content)
    {
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned to a reader.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }

    test::TempDir tempDir{"kitsh-wav"};
    // This depends on tempDir being declared, and so built, first.
    const fs::path dir = tempDir.path();
};

TEST_F(WavProcessorTest, Mono16BitSamplesAreScaledToFullScale)
{
    // Samples are divided by 32768: 16384 gives 0.5, 32767 gives 0.999969482421875 and -32768
    // gives exactly -1.0.
    const WavProcessor wav = decoded(write<int16_t>("mono.wav", kWav16, 8000, 1, {16384, -16384, 32767, -32768, 0}));
    EXPECT_EQ(wav.getData(), (std::vector<double>{0.5, -0.5, 0.999969482421875, -1.0, 0.0}));
    EXPECT_EQ(wav.getSampleRateKsps(), Rate::KSPS_8);
}

TEST_F(WavProcessorTest, StereoGivesTheFirstChannelOnly)
{
    // Interleaved samples 0, 2 and 4 make up the first channel, and 8192 / 32768 = 0.25.
    const WavProcessor wav = decoded(
        write<int16_t>("stereo.wav", kWav16, 8000, 2, {8192, 100, -8192, 200, 16384, 300}));
    EXPECT_EQ(wav.getData(), (std::vector<double>{0.25, -0.25, 0.5}));
}

TEST_F(WavProcessorTest, TheHeaderTellsTheSampleCountBeforeAnythingIsDecoded)
{
    WavProcessor stereo(write<int16_t>("stereo.wav", kWav16, 8000, 2, {8192, 100, -8192, 200, 16384, 300}));
    // The count is in frames (3), not samples (6). Data stays empty until decode, and a second
    // decode replaces the data rather than appending to it.
    EXPECT_EQ(stereo.getSampleNbr(), 3u);
    EXPECT_TRUE(stereo.getData().empty());
    stereo.decode();
    EXPECT_EQ(stereo.getData(), (std::vector<double>{0.25, -0.25, 0.5}));
    stereo.decode();
    EXPECT_EQ(stereo.getData().size(), 3u);

    // A minute at 1024 kHz, all of it a hole in the file: the count comes
    // from the header alone.
    constexpr uint64_t kMinute = 60 * 1024000;
    // The header declares 61,440,000 frames. Reading them would be slow, so only the header may be
    // consulted here.
    const fs::path path = writeHollow("minute.wav", 1024000, kMinute);
    const WavProcessor minute(path);
    EXPECT_EQ(minute.getSampleNbr(), kMinute);
    EXPECT_TRUE(minute.getData().empty());
    EXPECT_EQ(minute.getSampleRateKsps(), Rate::KSPS_1024);
}

TEST_F(WavProcessorTest, LongFilesAreReadWhole)
{
    // Several decoder reads' worth of stereo frames: a ramp on channel 0,
    // its negation on channel 1.
    constexpr int kFrames = 40000;
    // The ramp repeats every 1000 frames over -500 to 499. Each expected value is the channel-0
    // sample over 32768.
    std::vector<int16_t> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.push_back(static_cast<int16_t>(i % 1000 - 500));
        frames.push_back(static_cast<int16_t>(500 - i % 1000));
    }
    const WavProcessor wav = decoded(write<int16_t>("long.wav", kWav16, 16000, 2, frames));
    ASSERT_EQ(wav.getData().size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(wav.getData()[i], (i % 1000 - 500) / 32768.0) << i;
    }
}

TEST_F(WavProcessorTest, EveryRateOfTheKitIsMapped)
{
    // Each kit rate in hertz maps to the enum named after its value in kilohertz.
    const std::pair<int, Rate> rates[] = {
        {8000, Rate::KSPS_8},       {16000, Rate::KSPS_16},   {32000, Rate::KSPS_32},
        {64000, Rate::KSPS_64},     {128000, Rate::KSPS_128}, {256000, Rate::KSPS_256},
        {512000, Rate::KSPS_512},   {1024000, Rate::KSPS_1024},
    };
    for (const auto& [hertz, ksps] : rates) {
        const auto path = write<int16_t>("rate" + std::to_string(hertz) + ".wav", kWav16, hertz, 1, {1});
        EXPECT_EQ(WavProcessor(path).getSampleRateKsps(), ksps) << hertz;
    }
}

TEST_F(WavProcessorTest, OtherRatesAreRefusedWithTheFileRate)
{
    // The constructor refuses the rate, so decode is never needed, and the message carries the
    // file's rate as a whole number.
    EXPECT_EQ(whatOf<std::runtime_error>([&] { WavProcessor(write<int16_t>("a.wav", kWav16, 48000, 1, {1})); }),
              "Unsupported sample rate. Current is: 48000. \nSee datasheet for supported sample rates.");
    // These values cover a common audio rate, the neighbours of the lowest kit rate and the
    // doubling above the highest. Any rate not in the table is refused, with no tolerance.
    for (int hertz : {44100, 7999, 8001, 2048000}) {
        const auto path = write<int16_t>("r" + std::to_string(hertz) + ".wav", kWav16, hertz, 1, {1});
        EXPECT_EQ(whatOf<std::runtime_error>([&] { WavProcessor{path}; }),
                  "Unsupported sample rate. Current is: " + std::to_string(hertz) +
                      ". \nSee datasheet for supported sample rates.");
    }
}

TEST_F(WavProcessorTest, AiffIsReadLikeWav)
{
    // AIFF stores samples big-endian, but the decoded values match the WAV case.
    const WavProcessor aiff = decoded(
        write<int16_t>("tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16000, 1, {16384, -8192}));
    EXPECT_EQ(aiff.getData(), (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(aiff.getSampleRateKsps(), Rate::KSPS_16);
}

TEST_F(WavProcessorTest, SamplesKeepSinglePrecisionOnly)
{
    // 2^24 + 1 needs 25 significant bits: the float nearest to
    // 16777217 / 2^31 is 2^-7. The largest 32-bit value rounds up to 1.
    const WavProcessor wav = decoded(
        write<int32_t>("int32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000, 1, {16777217, 2147483647}));
    EXPECT_EQ(wav.getData(), (std::vector<double>{0.0078125, 1.0}));
}

TEST_F(WavProcessorTest, FloatSamplesComeAsStoredAndNaNPlaysAsZero)
{
    // Float samples are not rescaled, so 1.5 stays above full scale and NaN passes through decode
    // unchanged.
    const auto path = write<float>("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1,
                                   {0.25F, std::numeric_limits<float>::quiet_NaN(), -0.75F, 1.5F});
    const WavProcessor wav = decoded(path);
    ASSERT_EQ(wav.getData().size(), 4u);
    EXPECT_EQ(wav.getData()[0], 0.25);
    EXPECT_TRUE(std::isnan(wav.getData()[1]));
    EXPECT_EQ(wav.getData()[2], -0.75);
    EXPECT_EQ(wav.getData()[3], 1.5);

    Bytes pcm;
    FifoWaveform::createFromFile(path)->toPcm16(pcm);
    // The PCM conversion writes big-endian 16-bit values: 0.25 gives 0x2000, NaN gives 0, -0.75
    // gives 0xA000 (-24576), and 1.5 saturates at 0x7FFF.
    EXPECT_EQ(pcm, (Bytes{0x20, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x7F, 0xFF}));
}

TEST_F(WavProcessorTest, AFileWithoutSamplesGivesNoData)
{
    // A file with no frames still gives its rate from the header.
    const WavProcessor wav = decoded(write<int16_t>("empty.wav", kWav16, 32000, 1, {}));
    EXPECT_TRUE(wav.getData().empty());
    EXPECT_EQ(wav.getSampleRateKsps(), Rate::KSPS_32);
}

TEST_F(WavProcessorTest, UnreadableFilesFailWithAnErrorLineOnStandardOutput)
{
    // The cases are a missing file, plain text, a bare "RIFF", an AU file that libsndfile can read
    // but that is neither WAV nor AIFF, a directory and an empty path.
    const fs::path cases[] = {
        dir / "absent.wav",
        writeText("text.wav", "this is no sound file at all, just some words"),
        writeText("header.wav", "RIFF"),
        write<int16_t>("sun.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, {1, 2}),  // neither WAV nor AIFF
        dir,
        fs::path(),
    };
    for (const fs::path& path : cases) {
        ::testing::internal::CaptureStdout();
        const std::string what = whatOf<std::runtime_error>([&] { WavProcessor{path}; });
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(what, "Cannot load the wave file [" + path.string() + "]");
        // rfind with a start position of 0 only matches at the front, so this checks that the
        // output begins with "ERROR: ".
        EXPECT_EQ(printed.rfind("ERROR: ", 0), 0u) << path << ": " << printed;
        EXPECT_EQ(printed.back(), '\n') << path;
    }
}

TEST_F(WavProcessorTest, NameIsTheFileNameWithoutItsLastExtension)
{
    const auto wav = write<int16_t>("wave.wav", kWav16, 8000, 1, {1});
    const auto aiff = write<int16_t>("take.two.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, {1});
    // For a name made only of a leading dot and letters, the stem is the whole name, so nothing is
    // stripped.
    const auto dotOnly = write<int16_t>(".wav", kWav16, 8000, 1, {1});
    EXPECT_EQ(WavProcessor(wav).getFileName(), "wave");
    EXPECT_EQ(WavProcessor(aiff).getFileName(), "take.two");
    EXPECT_EQ(WavProcessor(dotOnly).getFileName(), ".wav");
}

TEST_F(WavProcessorTest, WaveformFromAFileIsNamedAfterIt)
{
    // The waveform takes the file's stem as its name, decodes the same data as WavProcessor, and
    // maps 64000 Hz to KSPS_64.
    const auto waveform =
        FifoWaveform::createFromFile(write<int16_t>("sweep.wav", kWav16, 64000, 1, {16384, 8192}));
    EXPECT_EQ(waveform->getName(), "sweep");
    EXPECT_EQ(waveform->getData(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(waveform->getSampleRateKsps(), Rate::KSPS_64);
}

}  // namespace
