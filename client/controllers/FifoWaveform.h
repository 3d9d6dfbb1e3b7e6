#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/ic/IcInfo.h"
#include "client/ic/KyrTypes.h"

class IcUtils;
class WavProcessor;

// Something with a name. Equality compares names; `a != b` is `!(b == a)`,
// so the right-hand object's equality decides.
class NamedItem {
public:
    virtual ~NamedItem() = default;

    virtual bool operator==(const NamedItem& other) const;
    virtual bool operator!=(const NamedItem& other) const;
    virtual NamedItem* clone() const = 0;

    const std::string& getName() const { return name; }
    void setName(const std::string& newName) { name = newName; }

protected:
    NamedItem() = default;
    NamedItem(const NamedItem&) = default;
    NamedItem& operator=(const NamedItem&) = default;

    std::string name;
};

// A named item with an id of its own: every waveform made in the process,
// clones included, takes the next id of one counter shared by all threads,
// starting at 0. Equal only to a waveform with the same id and name, that is
// to itself.
class Waveform : public NamedItem {
public:
    bool operator==(const NamedItem& other) const override;

    int32_t getId() const { return id; }

protected:
    Waveform();
    // A copy takes a new id.
    Waveform(const Waveform& other);
    Waveform& operator=(const Waveform&) = delete;

private:
    static int32_t takeNextId();

    int32_t id;

    static std::mutex mutex;
    static int32_t nextId;
};

// Samples (full scale ±1.0) to be played at one rate, in the two byte forms
// the kit takes: 16-bit PCM for the FIFO, or the RAM codes of an IC family.
// Both forms have 2 bytes per sample, high byte first, no header.
//
// Not locked: one object must not be changed while another thread uses it.
class FifoWaveform : public Waveform {
public:
    FifoWaveform(const std::vector<double>& data, Kyr::KyrSamplingRateKsps rate);
    FifoWaveform(std::vector<double>&& data, Kyr::KyrSamplingRateKsps rate);

    // Reads a WAV or AIFF file (see WavProcessor, whose errors pass through)
    // and names the waveform after the file name without its extension.
    static std::shared_ptr<FifoWaveform> createFromFile(const std::filesystem::path& file);
    // The same from a file whose header is already read: decodes its samples.
    static std::shared_ptr<FifoWaveform> createFromFile(WavProcessor& file);

    // Same name, samples and rate; a new id. Owned by the caller.
    FifoWaveform* clone() const override;

    // Equal only to itself, and not even then when a sample is not a number.
    bool operator==(const NamedItem& other) const override;

    // Appends the 16-bit PCM form: each sample × 32768, rounded (halves away
    // from zero) and saturated, so 1.0 gives 7F FF. A sample that is not a
    // number gives 00 00.
    void toPcm16(std::vector<uint8_t>& out) const;
    // Appends the RAM codes of the samples for the IC `utils` describes.
    void toIcRamData(std::vector<uint8_t>& out, const IcUtils& utils) const;
    // The RAM-code form as upper-case hexadecimal, two digits per byte,
    // bytes separated by one blank when `separated`.
    std::string toHexString(const Kyr::IcInfo& icInfo, bool separated) const;
    // The texts of every waveform of the list, back to back (no blank
    // between two waveforms, even when `separated`).
    static std::string toHexString(const Kyr::IcInfo& icInfo, std::list<std::shared_ptr<FifoWaveform>>& waveforms,
                                   bool separated);

    const std::vector<double>& getData() const { return data; }
    Kyr::KyrSamplingRateKsps getSampleRateKsps() const { return sampleRateKsps; }
    size_t getWordNbr() const { return data.size(); }
    // The size of either byte form.
    size_t getByteNbr() const { return byteNbrOf(data.size()); }
    // The size of either byte form of `wordNbr` samples.
    static constexpr uint64_t byteNbrOf(uint64_t wordNbr) { return 2 * wordNbr; }
    // (smallest, largest) sample; (0, 0) without samples.
    std::pair<double, double> getMinMax() const;

    void addData(const std::vector<double>& samples);
    // Makes the waveform start (atStart) and end (atEnd) at zero by adding
    // one 0.0 where the first or last sample is not 0.0. A waveform without
    // samples stays empty. On failure (memory) nothing has changed.
    void addZeros(bool atStart, bool atEnd);

private:
    FifoWaveform(const FifoWaveform& other) = default;

    std::vector<double> data;
    Kyr::KyrSamplingRateKsps sampleRateKsps;
};
