/*
 * Translates the kit's audio-mode channel configuration between AudioModeConfig records and the
 * payloads of two device commands. Reading hands the stack a decoder that fills a local vector
 * from a counted list of records: a channel byte, a mode byte checked against 1 to 3, then a
 * counted list of (byte, flag) pairs. Writing hands it an encoder that puts 16-bit counts and, in
 * place of the mode, only a mode-3 flag. Both lambdas capture locals by reference, so they are
 * meant for use within the executeCommand call that receives them.
 */
#include "client/controllers/AudioController.h"

#include <limits>

namespace {

bool fitsWireCount(size_t count)
{
    // 65535 fits a 16-bit wire count; 65536 does not.
    return count <= std::numeric_limits<uint16_t>::max();
}

bool readPairs(DataReader& reader, std::vector<std::pair<uint8_t, bool>>& pairs)
{
    size_t count = 0;
    if (!dataReaderReadArraySize(&reader, &count)) {
        return false;
    }
    // Pairs are appended to whatever `pairs` already holds; readConfig always passes the empty
    // vector of a fresh record. The first failed read stops the loop and makes the whole decoding
    // fail.
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        bool flag = false;
        if (!dataReaderReadUint8(&reader, &byte) || !dataReaderReadBool(&reader, &flag)) {
            return false;
        }
        pairs.emplace_back(byte, flag);
    }
    return true;
}

bool readConfig(DataReader& reader, AudioModeConfig& config)
{
    uint8_t mode = 0;
    if (!dataReaderReadUint8(&reader, &config.channel) || !dataReaderReadUint8(&reader, &mode)) {
        return false;
    }
    // A mode byte of 0, or of 4 and up, returns false before the cast, so config.mode only ever
    // holds one of the three named values.
    if (mode < static_cast<uint8_t>(AudioMode::Mode1) || mode > static_cast<uint8_t>(AudioMode::Mode3)) {
        return false;
    }
    config.mode = static_cast<AudioMode>(mode);
    return readPairs(reader, config.pairs);
}

}  // namespace

AudioController::AudioController(DkStack& stack) : stack(stack) {}

std::vector<AudioModeConfig> AudioController::getAudioModeChannelConfig()
{
    std::vector<AudioModeConfig> configs;
    DkDecoder decoder = [&configs](DataReader& reader) {
        size_t count = 0;
        if (!dataReaderReadArraySize(&reader, &count)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            AudioModeConfig config;
            if (!readConfig(reader, config)) {
                return false;
            }
            configs.push_back(std::move(config));
        }
        return true;
    };
    stack.executeCommand(CommandId_GetAudioModeConfig, nullptr, &decoder, std::nullopt, false);
    return configs;
}

bool AudioController::setAudioModeChannelConfig(std::vector<AudioModeConfig> configs)
{
    DkEncoder encoder = [&configs](DataBuffer& buffer) {
        // The counts are checked rather than left to the cast: without this, 70000 records would
        // go out counted as 70000 - 65536 = 4464.
        if (!fitsWireCount(configs.size())) {
            return false;
        }
        buffer.add(static_cast<uint16_t>(configs.size()));
        for (const AudioModeConfig& config : configs) {
            if (!fitsWireCount(config.pairs.size())) {
                return false;
            }
            buffer.add(config.channel);
            // Each record says whether it is in mode 3, and nothing else of its mode.
            buffer.add(config.mode == AudioMode::Mode3);
            buffer.add(static_cast<uint16_t>(config.pairs.size()));
            for (const auto& [byte, flag] : config.pairs) {
                buffer.add(byte);
                buffer.add(flag);
            }
        }
        return true;
    };
    // The kit answers one byte that carries nothing.
    DkDecoder decoder = [](DataReader& reader) { return dataReaderSkip(&reader, 1); };
    stack.executeCommand(CommandId_SetAudioModeConfig, &encoder, &decoder, std::nullopt, false);
    return true;
}
