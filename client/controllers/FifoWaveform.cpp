/*
 * Turns sample vectors into byte forms and gives each waveform a process-wide id. appendWords
 * grows the output once and writes each converted sample high byte first. toPcm16 uses the local
 * saturating PCM converter, toIcRamData uses the IC family's RAM-code converter, and toHexString
 * prints the RAM-code bytes. Ids come from a static counter under a static mutex, so equality,
 * which compares ids, holds only between an object and itself.
 */
#include "client/controllers/FifoWaveform.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/controllers/IcUtils.h"
#include "client/controllers/WavProcessor.h"

namespace {

// Appends one word per sample, high byte first.
template <typename ToWord>
void appendWords(std::vector<uint8_t>& out, const std::vector<double>& samples, ToWord toWord)
{
    // Starts after what out already holds, so calls append: two samples added to a 3-byte vector
    // give 7 bytes.
    const size_t start = out.size();
    out.resize(start + 2 * samples.size());
    uint8_t* at = out.data() + start;
    for (double sample : samples) {
        const uint16_t word = toWord(sample);
        *at++ = static_cast<uint8_t>(word >> 8);
        *at++ = static_cast<uint8_t>(word);
    }
}

uint16_t toPcm16Word(double sample)
{
    if (std::isnan(sample)) {
        return 0;
    }
    // Example: 0.5 gives 16384, 0x4000; -0.25 gives -8192, stored as 0xE000; -1.0 gives -32768,
    // 0x8000.
    const double x = std::round(32768.0 * sample);
    if (x > 32767.0) {
        return 0x7FFF;
    }
    if (x < -32768.0) {
        return 0x8000;
    }
    // Past both checks x lies in [-32768, 32767], so the int16 cast is exact and the uint16 cast
    // yields its two's-complement word.
    return static_cast<uint16_t>(static_cast<int16_t>(x));
}

}  // namespace

// --- NamedItem ---------------------------------------------------------------

bool NamedItem::operator==(const NamedItem& other) const
{
    // Compares names only, so two different items with the same name are equal here.
    return name == other.name;
}

bool NamedItem::operator!=(const NamedItem& other) const
{
    // The right-hand object's equality decides, as for every subclass.
    return !other.operator==(*this);
}

// --- Waveform ----------------------------------------------------------------

std::mutex Waveform::mutex;
// takeNextId hands out the value before the increment, so the first waveform gets 0 and the next
// gets 1.
int32_t Waveform::nextId = 0;

Waveform::Waveform() : id(takeNextId()) {}

// Copies the name but not the id, so a copy never compares equal to its source.
Waveform::Waveform(const Waveform& other) : NamedItem(other), id(takeNextId()) {}

int32_t Waveform::takeNextId()
{
    std::lock_guard<std::mutex> guard(mutex);
    return nextId++;
}

bool Waveform::operator==(const NamedItem& other) const
{
    // Any NamedItem that is not a Waveform compares unequal here, whatever its name.
    const auto* waveform = dynamic_cast<const Waveform*>(&other);
    return waveform != nullptr && waveform->id == id && waveform->name == name;
}

// --- FifoWaveform ------------------------------------------------------------

FifoWaveform::FifoWaveform(const std::vector<double>& data, Kyr::KyrSamplingRateKsps rate)
    : data(data), sampleRateKsps(rate)
{
}

FifoWaveform::FifoWaveform(std::vector<double>&& data, Kyr::KyrSamplingRateKsps rate)
    : data(std::move(data)), sampleRateKsps(rate)
{
}

std::shared_ptr<FifoWaveform> FifoWaveform::createFromFile(const std::filesystem::path& file)
{
    WavProcessor processor(file);
    return createFromFile(processor);
}

std::shared_ptr<FifoWaveform> FifoWaveform::createFromFile(WavProcessor& file)
{
    // The samples are decoded before takeData hands them over.
    file.decode();
    // Moved, not copied: a long file holds hundreds of megabytes of samples.
    auto waveform = std::make_shared<FifoWaveform>(file.takeData(), file.getSampleRateKsps());
    waveform->setName(file.getFileName());
    return waveform;
}

FifoWaveform* FifoWaveform::clone() const
{
    return new FifoWaveform(*this);
}

bool FifoWaveform::operator==(const NamedItem& other) const
{
    const auto* waveform = dynamic_cast<const FifoWaveform*>(&other);
    // Element-wise ==, so a NaN sample is unequal and 0.0 equals -0.0.
    return waveform != nullptr && waveform->getId() == getId() && waveform->name == name &&
           waveform->data == data && waveform->sampleRateKsps == sampleRateKsps;
}

void FifoWaveform::toPcm16(std::vector<uint8_t>& out) const
{
    appendWords(out, data, toPcm16Word);
}

void FifoWaveform::toIcRamData(std::vector<uint8_t>& out, const IcUtils& utils) const
{
    // The lambda holds utils by reference; that is enough because appendWords uses it only during
    // this call.
    appendWords(out, data, [&utils](double sample) { return utils.convertToRamData(sample); });
}

std::string FifoWaveform::toHexString(const Kyr::IcInfo& icInfo, bool separated) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<uint8_t> bytes;
    toIcRamData(bytes, IcUtils(icInfo));
    std::string text;
    // Each byte takes two digits plus at most one blank, so three characters per byte is enough.
    text.reserve(bytes.size() * 3);
    for (uint8_t byte : bytes) {
        // The blank goes before every byte but the first, so bytes 40 00 give "40 00", or "4000"
        // when not separated.
        if (separated && !text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string FifoWaveform::toHexString(const Kyr::IcInfo& icInfo, std::list<std::shared_ptr<FifoWaveform>>& waveforms,
                                      bool separated)
{
    std::string text;
    for (const auto& waveform : waveforms) {
        text += waveform->toHexString(icInfo, separated);
    }
    return text;
}

std::pair<double, double> FifoWaveform::getMinMax() const
{
    // minmax_element returns end() for an empty range, and end() must not be dereferenced.
    if (data.empty()) {
        return {0.0, 0.0};
    }
    // Of equal samples, the first smallest and the last largest are found; only their values are
    // returned.
    const auto [smallest, largest] = std::minmax_element(data.begin(), data.end());
    return {*smallest, *largest};
}

void FifoWaveform::addData(const std::vector<double>& samples)
{
    data.insert(data.end(), samples.begin(), samples.end());
}

void FifoWaveform::addZeros(bool atStart, bool atEnd)
{
    if (data.empty()) {
        return;
    }
    // The test is !(x == 0.0), so -0.0 counts as zero and a NaN end gets a 0.0 added. Example:
    // [0.5, 0.0] with both flags set becomes [0.0, 0.5, 0.0].
    const bool zeroInFront = atStart && !(data.front() == 0.0);
    const bool zeroAtBack = atEnd && !(data.back() == 0.0);
    // Room first, so neither insertion can fail half-way.
    data.reserve(data.size() + (zeroInFront ? 1 : 0) + (zeroAtBack ? 1 : 0));
    if (zeroInFront) {
        data.insert(data.begin(), 0.0);
    }
    if (zeroAtBack) {
        data.push_back(0.0);
    }
}
