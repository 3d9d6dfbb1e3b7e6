#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "client/ic/KyrTypes.h"

// Reads one WAV or AIFF file for FIFO playback: the samples of its first
// channel, scaled to full scale ±1.0 (16384 in a 16-bit file reads 0.5), and
// its sampling rate, which must be one the kit plays.
//
// Each sample is kept at single precision: it is narrowed to float and
// widened back, whatever the file's own resolution.
class WavProcessor {
public:
    // Loads and converts the whole file. When the file cannot be opened or
    // decoded, writes the decoder's reason as an error line on standard
    // output and throws std::runtime_error; a rate outside 8, 16, 32, ...,
    // 1024 kHz throws std::runtime_error naming the file's rate.
    explicit WavProcessor(const std::filesystem::path& file);

    const std::vector<double>& getData() const { return data; }
    // Hands the samples over, leaving none.
    std::vector<double> takeData() { return std::move(data); }
    Kyr::KyrSamplingRateKsps getSampleRateKsps() const { return sampleRateKsps; }
    // The file name without its last extension (".wav" stays ".wav").
    std::string getFileName() const;

private:
    std::vector<double> data;
    Kyr::KyrSamplingRateKsps sampleRateKsps = Kyr::KyrSamplingRateKsps::KSPS_8;
    std::filesystem::path filePath;
};
