#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ic/KyrTypes.h"

// Reads one WAV or AIFF file for FIFO playback: the samples of its first
// channel, scaled to full scale ±1.0 (16384 in a 16-bit file reads 0.5), and
// its sampling rate, which must be one the kit plays.
//
// Made in two steps, so that a caller can weigh the file before its samples
// take any memory: the constructor reads the header only (the sample count,
// the rate), and decode() reads the samples.
//
// Each sample is kept at single precision: it is narrowed to float and
// widened back, whatever the file's own resolution.
class WavProcessor {
public:
    // Opens the file and reads its header. When the file cannot be opened or
    // is no WAV or AIFF file, writes the decoder's reason as an error line on
    // standard output and throws std::runtime_error; a rate outside 8, 16,
    // 32, ..., 1024 kHz throws std::runtime_error naming the file's rate.
    explicit WavProcessor(const std::filesystem::path& file);

    // The number of samples of the first channel (the file's frames), as
    // the header tells it; known before anything is decoded.
    uint64_t getSampleNbr() const { return sampleNbr; }

    // Decodes the samples, once; later calls do nothing. When the data ends
    // before the header's count or cannot be decoded, writes the reason as
    // an error line on standard output and throws std::runtime_error.
    void decode();

    // The decoded samples; empty before decode().
    const std::vector<double>& getData() const { return data; }
    // Hands the decoded samples over, leaving none.
    std::vector<double> takeData() { return std::move(data); }
    Kyr::KyrSamplingRateKsps getSampleRateKsps() const { return sampleRateKsps; }
    // The file name without its last extension (".wav" stays ".wav").
    std::string getFileName() const;

private:
    // The decoder's handle on the file, open from the constructor to decode().
    struct OpenFile;
    struct OpenFileCloser {
        void operator()(OpenFile* file) const;
    };

    std::vector<double> data;
    Kyr::KyrSamplingRateKsps sampleRateKsps = Kyr::KyrSamplingRateKsps::KSPS_8;
    std::filesystem::path filePath;
    uint64_t sampleNbr = 0;
    std::unique_ptr<OpenFile, OpenFileCloser> openFile;
};
