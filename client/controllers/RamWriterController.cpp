/*
 * Encodes IC RAM writes as one WriteRam command per call: the slot, the block count, and then each
 * block's word address, byte count and data. Every ramWrite overload funnels into the block-list
 * one. That overload checks the block count and total size against one application-layer frame
 * before the encoder is built. hexTextToBytes turns text into the bytes of a single block.
 */
#include "client/controllers/RamWriterController.h"

#include <stdexcept>

#include <fmt/format.h>

#include "client/link/ApplicationLayer.h"

namespace {

// Slot and block count, then an address and a byte count before each block.
constexpr size_t kRequestHeaderBytes = 2;
// The block header holds a 16-bit address and a 16-bit byte count; the request header holds the
// slot byte and the count byte.
constexpr size_t kBlockHeaderBytes = 4;

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a character that is not a hexadecimal digit, and the caller throws on it.
    return -1;
}

void checkFitsOneRequest(const std::vector<RamDataBlob>& blobs)
{
    // The block count is sent in one byte, so at most 255 blocks fit.
    if (blobs.size() > RamWriterController::kMaxBlocks) {
        throw std::length_error(fmt::format("RAM write of {} blocks: one write carries at most {}", blobs.size(),
                                            RamWriterController::kMaxBlocks));
    }
    size_t dataBytes = 0;
    for (const RamDataBlob& blob : blobs) {
        dataBytes += blob.data.size();
    }
    // For example, 3 blocks cost 2 + 3 × 4 = 14 header bytes, which leaves kMaxPayload − 14 bytes
    // for data.
    const size_t limit = RamWriterController::maxDataBytes(blobs.size());
    if (dataBytes > limit) {
        throw std::length_error(fmt::format("RAM write of {} bytes in {} block(s): one write carries at most {}",
                                            dataBytes, blobs.size(), limit));
    }
}

}  // namespace

std::vector<uint8_t> hexTextToBytes(std::string_view hexText)
{
    std::vector<uint8_t> bytes;
    bytes.reserve((hexText.size() + 1) / 2);
    // For "abc", i = 0 reads 'a' and 'b' and gives 10 × 16 + 11 = 0xAB. Then i = 2 reads only 'c'
    // and gives 0x0C.
    for (size_t i = 0; i < hexText.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < hexText.size() && j < i + 2; ++j) {
            const int digit = hexDigitValue(hexText[j]);
            if (digit < 0) {
                // The reported position counts from 1.
                throw std::invalid_argument(
                    fmt::format("RAM data is not hexadecimal: character {} is not a hexadecimal digit", j + 1));
            }
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

RamWriterController::RamWriterController(DkStack& stack) : stack(stack) {}

size_t RamWriterController::maxDataBytes(size_t blocks)
{
    const size_t overhead = kRequestHeaderBytes + kBlockHeaderBytes * blocks;
    // The comparison keeps the subtraction from going below zero: when the headers alone fill the
    // frame, the limit is 0.
    return overhead < ApplicationLayer::kMaxPayload ? ApplicationLayer::kMaxPayload - overhead : 0;
}

void RamWriterController::ramWrite(const std::vector<uint8_t>& data, uint16_t address, uint8_t slot)
{
    // The data is copied into a single block at `address`.
    ramWrite(std::vector<RamDataBlob>{{address, data}}, slot);
}

void RamWriterController::ramWrite(const std::string& hexText, uint16_t address, uint8_t slot)
{
    ramWrite(hexTextToBytes(hexText), address, slot);
}

void RamWriterController::ramWrite(const std::vector<RamDataBlob>& blobs, uint8_t slot)
{
    // Also keeps every block within its 16-bit byte count.
    checkFitsOneRequest(blobs);
    // `blobs` is captured by reference, so the encoder must not outlive this call.
    DkEncoder encoder = [slot, &blobs](DataBuffer& buffer) {
        buffer.add(slot);
        // checkFitsOneRequest has already bounded the list to kMaxBlocks, so the byte cast keeps
        // the true count.
        buffer.add(static_cast<uint8_t>(blobs.size()));
        for (const RamDataBlob& blob : blobs) {
            buffer.add(blob.address);
            buffer.add(static_cast<uint16_t>(blob.data.size()));
            buffer.add(blob.data.data(), blob.data.size());
        }
        return true;
    };
    stack.executeCommand(CommandId_WriteRam, &encoder, nullptr, std::nullopt, false);
}
