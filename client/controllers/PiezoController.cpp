/*
 * Keeps the kit's piezo range table in a map keyed by slot and channel, and moves the table whole
 * to and from the kit. PiezoGetRangeCommand decodes the answer entry by entry into its own
 * DkPiezoConfig, and PiezoSetRangeCommand encodes the copy given to setConfig. PiezoController
 * builds a fresh command and calls execute for each request, so no table is kept between calls.
 */
#include "client/controllers/PiezoController.h"

namespace {

// Bytes of one entry on the wire: slot, channel, opaque byte, minimum, maximum.
bool readEntry(DataReader& reader, uint8_t& slot, uint8_t& channel, PiezoParams& params)
{
    // The && chain stops at the first field that runs short, and the caller then fails the whole
    // decode.
    return dataReaderReadUint8(&reader, &slot) && dataReaderReadUint8(&reader, &channel) &&
           dataReaderReadUint8(&reader, &params.opaque) && dataReaderReadInt32(&reader, &params.minMv) &&
           dataReaderReadInt32(&reader, &params.maxMv);
}

}  // namespace

bool DkPiezoConfig::setPiezoConfig(uint8_t slot, uint8_t channel, const PiezoParams& params)
{
    configs.insert_or_assign(keyOf(slot, channel), params);
    return true;
}

PiezoParams DkPiezoConfig::getPiezoConfig(uint8_t slot, uint8_t channel)
{
    // operator[] inserts a default entry, all zero, for a missing key, and that entry stays in the
    // map.
    return configs[keyOf(slot, channel)];
}

bool PiezoGetRangeCommand::decodeResponse(DataReader& reader)
{
    size_t count = 0;
    if (!dataReaderReadArraySize(&reader, &count)) {
        return false;
    }
    // If the count exceeds the entries present, decoding fails on the first short entry. The
    // entries read before that point are already in config.
    for (size_t i = 0; i < count; ++i) {
        uint8_t slot = 0;
        uint8_t channel = 0;
        PiezoParams params;
        if (!readEntry(reader, slot, channel, params)) {
            return false;
        }
        // A later entry for the same slot and channel replaces the earlier one.
        config.setPiezoConfig(slot, channel, params);
    }
    return true;
}

bool PiezoSetRangeCommand::encodeRequest(DataBuffer& buffer)
{
    const DkPiezoConfig::Table& table = config.getAllPiezoConfigs();
    // At most 65536 keys; a table that large is beyond what one frame
    // carries, and the link refuses to send it, so the count never wraps.
    buffer.add(static_cast<uint16_t>(table.size()));
    // The map runs in key order, by slot then channel. For example, slot 2, channel 3 has key
    // 0x0203 and is sent before slot 3, channel 0 (0x0300).
    for (const auto& [key, params] : table) {
        buffer.add(DkPiezoConfig::getSlotID(key));
        buffer.add(DkPiezoConfig::getChannelID(key));
        buffer.add(params.opaque);
        buffer.add(params.minMv);
        buffer.add(params.maxMv);
    }
    return true;
}

bool PiezoSetRangeCommand::decodeResponse(DataReader& reader)
{
    // The byte is skipped unread, and an empty answer fails the decode.
    return dataReaderSkip(&reader, 1);
}

PiezoController::PiezoController(DkStack& stack) : stack(stack)
{
}

DkPiezoConfig PiezoController::piezoGetRange()
{
    PiezoGetRangeCommand command(stack);
    command.execute();
    return command.getConfig();
}

void PiezoController::piezoSetRange(const DkPiezoConfig& config)
{
    PiezoSetRangeCommand command(stack);
    command.setConfig(config);
    command.execute();
}
