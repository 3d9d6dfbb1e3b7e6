/*
 * Opens an audio file with libsndfile at construction, checks that it is WAV or AIFF and has one
 * of eight sample rates, and keeps the open handle until decode reads it. decode takes over the
 * handle, reads channel 0 of every frame into data and closes the file, so the file stays open
 * from construction until the first decode. The handle lives in a unique_ptr with an sf_close
 * deleter, so every exit path, exceptions included, closes it.
 */
#include "client/controllers/WavProcessor.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include <sndfile.h>

namespace {

// Exact rates in Hz mapped to the kit's enum; 44100, for instance, matches nothing and is refused.
constexpr std::array<std::pair<int, Kyr::KyrSamplingRateKsps>, 8> kRates{{
    {8000, Kyr::KyrSamplingRateKsps::KSPS_8},
    {16000, Kyr::KyrSamplingRateKsps::KSPS_16},
    {32000, Kyr::KyrSamplingRateKsps::KSPS_32},
    {64000, Kyr::KyrSamplingRateKsps::KSPS_64},
    {128000, Kyr::KyrSamplingRateKsps::KSPS_128},
    {256000, Kyr::KyrSamplingRateKsps::KSPS_256},
    {512000, Kyr::KyrSamplingRateKsps::KSPS_512},
    {1024000, Kyr::KyrSamplingRateKsps::KSPS_1024},
}};

// Frames decoded per read; bounds the interleaved scratch buffer of files
// with many channels.
constexpr sf_count_t kFramesPerRead = 16384;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

[[noreturn]] void failToLoad(const std::filesystem::path& file, const char* reason)
{
    // The reason goes only to standard output; the exception names just the file.
    std::cout << "ERROR: " << reason << std::endl;
    throw std::runtime_error("Cannot load the wave file [" + file.string() + "]");
}

// Channel 0 of every frame, narrowed to float and back. Integer samples come
// scaled by the decoder to ±1.0 (divided by 2^(bits-1)); float samples come
// as stored.
std::vector<double> readFirstChannel(SNDFILE* handle, size_t channels, uint64_t sampleNbr,
                                     const std::filesystem::path& file)
{
    std::vector<double> samples(static_cast<size_t>(sampleNbr));
    // The scratch buffer holds interleaved frames, e.g. 16384 × 2 = 32768 doubles for a stereo
    // file.
    std::vector<double> frames(static_cast<size_t>(kFramesPerRead) * channels);
    for (size_t done = 0; done < samples.size();) {
        // Reads at most 16384 frames at a time: 40000 frames are read as 16384, 16384 and 7232.
        const sf_count_t wanted = static_cast<sf_count_t>(std::min<size_t>(samples.size() - done, kFramesPerRead));
        const sf_count_t got = sf_readf_double(handle, frames.data(), wanted);
        // A short read means either a decoder error or a file that holds fewer frames than its
        // header announced.
        if (got != wanted) {
            failToLoad(file, sf_error(handle) != SF_ERR_NO_ERROR ? sf_strerror(handle)
                                                                 : "the file ends before its last sample");
        }
        for (size_t frame = 0; frame < static_cast<size_t>(got); ++frame) {
            // Channel 0 of a frame sits at index frame × channels; the round trip through float
            // rounds each sample to single precision.
            samples[done + frame] = static_cast<double>(static_cast<float>(frames[frame * channels]));
        }
        done += static_cast<size_t>(got);
    }
    return samples;
}

}  // namespace

struct WavProcessor::OpenFile {
    SndfileHandle handle;
    size_t channels;
};

void WavProcessor::OpenFileCloser::operator()(OpenFile* file) const
{
    delete file;
}

WavProcessor::WavProcessor(const std::filesystem::path& file) : filePath(file)
{
    SF_INFO info{};
    // On failure, passing null to sf_strerror reports the error of the failed open.
    SndfileHandle handle(sf_open(filePath.c_str(), SFM_READ, &info));
    if (!handle) {
        failToLoad(filePath, sf_strerror(nullptr));
    }
    // Stored before the format checks, so a throw from them still closes the file when openFile is
    // destroyed.
    openFile.reset(new OpenFile{std::move(handle), static_cast<size_t>(info.channels)});
    // The decoder knows many containers; only RIFF WAV (plain or extensible)
    // and AIFF are waveform files here.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_AIFF) {
        failToLoad(filePath, "not a WAV or AIFF file");
    }
    const auto rate = std::find_if(kRates.begin(), kRates.end(),
                                   [&info](const auto& entry) { return entry.first == info.samplerate; });
    if (rate == kRates.end()) {
        // This path throws directly, with no console message, unlike failToLoad.
        throw std::runtime_error("Unsupported sample rate. Current is: " + std::to_string(info.samplerate) +
                                 ". \nSee datasheet for supported sample rates.");
    }
    sampleRateKsps = rate->second;
    // libsndfile counts frames per channel, so this is the number of samples of one channel.
    sampleNbr = static_cast<uint64_t>(info.frames);
}

void WavProcessor::decode()
{
    // Released whatever happens: a second call has nothing left to read.
    const std::unique_ptr<OpenFile, OpenFileCloser> file = std::move(openFile);
    if (file) {
        // If the read throws, data keeps its previous contents and the file is still closed.
        data = readFirstChannel(file->handle.get(), file->channels, sampleNbr, filePath);
    }
}

std::string WavProcessor::getFileName() const
{
    // Only the name without directory or extension: "/a/b/wave.wav" gives "wave".
    return filePath.stem().string();
}
