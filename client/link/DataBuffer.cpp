/*
 * Builds outgoing bytes in a vector reached through bytes_, which is either owned here or lent by
 * the caller. Every write ends in insert, which copies bytes to the back or the front. Integers go
 * through addInteger, which lays them out in the byte order chosen at construction. Texts and
 * sized buffers go through addCounted, which puts a 16-bit count before them.
 */
#include "client/link/DataBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
constexpr size_t kMaxCounted = 0xFFFF;
}

DataBuffer::DataBuffer(ByteOrder order)
    : owned_(std::make_unique<std::vector<uint8_t>>()), bytes_(owned_.get()), order_(order)
{
}

// Nothing is owned here: the caller's vector must outlive this buffer, and every add lands in it.
DataBuffer::DataBuffer(std::vector<uint8_t>& bytes, ByteOrder order) : bytes_(&bytes), order_(order)
{
}

DataBuffer::DataBuffer(const std::string& hex, ByteOrder order) : DataBuffer(order)
{
    // An odd-length text ends with a one-character pair: "ABC" gives 0xAB then 0x0C.
    for (size_t i = 0; i < hex.size(); i += 2) {
        std::string pair = hex.substr(i, 2);
        bytes_->push_back(static_cast<uint8_t>(std::strtol(pair.c_str(), nullptr, 16)));
    }
}

std::vector<uint8_t>& DataBuffer::getBuffer()
{
    return *bytes_;
}

const std::vector<uint8_t>& DataBuffer::getBuffer() const
{
    return *bytes_;
}

void DataBuffer::insert(const uint8_t* data, size_t len, Position pos)
{
    if (data == nullptr || len == 0) {
        return;
    }
    // A FRONT insert goes before everything already written, so FRONT adds come out in reverse
    // call order. DataLinkLayer::send adds the length and then the sync byte to get sync, length,
    // payload.
    auto where = (pos == BACK) ? bytes_->end() : bytes_->begin();
    bytes_->insert(where, data, data + len);
}

void DataBuffer::addInteger(uint64_t value, size_t width, Position pos)
{
    uint8_t bytes[8];
    // Bytes are taken most significant first, then placed by order: 0x1234 at width 2 gives 12 34
    // with MSB_FIRST and 34 12 with LSB_FIRST. width must not exceed 8.
    for (size_t i = 0; i < width; ++i) {
        uint8_t byte = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
        bytes[order_ == MSB_FIRST ? i : width - 1 - i] = byte;
    }
    insert(bytes, width, pos);
}

void DataBuffer::addCounted(const uint8_t* data, size_t len, Position pos)
{
    if (len > kMaxCounted) {
        // The count travels in 16 bits; a wrapped count would misframe the payload.
        throw std::length_error("Counted item of " + std::to_string(len) + " bytes exceeds 65535 bytes");
    }
    // Count and bytes are joined in one block first, because two separate FRONT inserts would put
    // the count after the payload.
    std::vector<uint8_t> block;
    block.reserve(len + 2);
    DataBuffer counted(block, order_);
    counted.add(static_cast<uint16_t>(len));
    counted.insert(data, len, BACK);
    insert(block.data(), block.size(), pos);
}

void DataBuffer::add(uint8_t value, Position pos) { addInteger(value, 1, pos); }
void DataBuffer::add(int8_t value, Position pos) { addInteger(static_cast<uint8_t>(value), 1, pos); }
void DataBuffer::add(bool value, Position pos) { addInteger(value ? 1 : 0, 1, pos); }
void DataBuffer::add(uint16_t value, Position pos) { addInteger(value, 2, pos); }
void DataBuffer::add(int16_t value, Position pos) { addInteger(static_cast<uint16_t>(value), 2, pos); }
void DataBuffer::add(uint32_t value, Position pos) { addInteger(value, 4, pos); }
void DataBuffer::add(int32_t value, Position pos) { addInteger(static_cast<uint32_t>(value), 4, pos); }
void DataBuffer::add(uint64_t value, Position pos) { addInteger(value, 8, pos); }
void DataBuffer::add(int64_t value, Position pos) { addInteger(static_cast<uint64_t>(value), 8, pos); }

void DataBuffer::add(float value, Position pos)
{
    float hundredths = value * 100.0f;
    // Written as a negated range test so that NaN is refused as well.
    if (!(hundredths >= -32768.0f && hundredths <= 32767.0f)) {
        throw std::invalid_argument("Value can't be encoded as a float (too big or too small)");
    }
    // -1.5 gives -150, written as 0xFF6A. The accepted range is -327.68 to 327.67.
    addInteger(static_cast<uint16_t>(static_cast<int16_t>(std::lroundf(hundredths))), 2, pos);
}

void DataBuffer::add(const char* text, Position pos)
{
    // A null text is written as a zero count with no bytes, since insert skips empty data.
    const char* safe = text != nullptr ? text : "";
    addCounted(reinterpret_cast<const uint8_t*>(safe), std::strlen(safe), pos);
}

void DataBuffer::add(const std::string& text, Position pos)
{
    add(text.c_str(), pos);
}

void DataBuffer::add(const uint8_t* data, size_t len, Position pos)
{
    insert(data, len, pos);
}

void DataBuffer::add(void* data, size_t len, Position pos)
{
    insert(static_cast<const uint8_t*>(data), len, pos);
}

void DataBuffer::add(const Encodable& value, Position pos)
{
    // At the back, encode writes straight into this buffer. At the front, encode's own BACK writes
    // would land at the end, so it fills a temporary in the same byte order, whose result is then
    // inserted whole.
    if (pos == BACK) {
        value.encode(*this);
        return;
    }
    DataBuffer temporary(order_);
    value.encode(temporary);
    insert(temporary.getBuffer().data(), temporary.getBuffer().size(), pos);
}

void DataBuffer::add(const DataBuffer& other, bool withSize, Position pos)
{
    const std::vector<uint8_t>& bytes = other.getBuffer();
    if (withSize) {
        addCounted(bytes.data(), bytes.size(), pos);
    } else {
        insert(bytes.data(), bytes.size(), pos);
    }
}
