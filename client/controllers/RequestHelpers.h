#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "client/link/DataBuffer.h"
#include "client/link/DataReader.h"
#include "client/link/DkStack.h"

// Requests whose payload is a handful of fixed fields, written in order
// through DataBuffer::add (so each field's type is its width on the wire),
// and answers that are a counted list.

// An encoder that writes `fields` in order and always succeeds.
template <typename... Fields>
DkEncoder fieldsEncoder(Fields... fields)
{
    return [=](DataBuffer& buffer) {
        (buffer.add(fields), ...);
        return true;
    };
}

// Sends `id` with `fields` as its payload; the answer must be empty.
// Throws RequestError.
template <typename... Fields>
void sendFields(DkStack& stack, DkCommandId id, Fields... fields)
{
    DkEncoder encoder = fieldsEncoder(fields...);
    stack.executeCommand(id, &encoder, nullptr, std::nullopt, false);
}

// Sends `id` with `fields` followed by the wire form of `record`; the answer
// must be empty. The record is encoded before the request exists, so one
// that cannot be expressed throws its own exception and nothing is sent.
// Throws RequestError otherwise.
template <typename... Fields>
void sendFieldsThenRecord(DkStack& stack, DkCommandId id, const DataBuffer::Encodable& record, Fields... fields)
{
    DataBuffer encoded(DataBuffer::MSB_FIRST);
    encoded.add(record);
    DkEncoder encoder = [&](DataBuffer& buffer) {
        (buffer.add(fields), ...);
        buffer.add(encoded, false);
        return true;
    };
    stack.executeCommand(id, &encoder, nullptr, std::nullopt, false);
}

// One answer value of the type's width: a boolean byte or a big-endian integer.
inline bool readValue(DataReader& reader, bool& value)
{
    return dataReaderReadBool(&reader, &value);
}
inline bool readValue(DataReader& reader, uint16_t& value)
{
    return dataReaderReadUint16(&reader, &value);
}
inline bool readValue(DataReader& reader, int16_t& value)
{
    return dataReaderReadInt16(&reader, &value);
}
inline bool readValue(DataReader& reader, int32_t& value)
{
    return dataReaderReadInt32(&reader, &value);
}

// Sends `id` with `fields` as its payload (none: an empty payload) and reads
// an answer of exactly one `Value`. Throws RequestError.
template <typename Value, typename... Fields>
Value requestValue(DkStack& stack, DkCommandId id, Fields... fields)
{
    Value value{};
    DkEncoder encoder = fieldsEncoder(fields...);
    DkDecoder decoder = [&value](DataReader& reader) { return readValue(reader, value); };
    stack.executeCommand(id, &encoder, &decoder, std::nullopt, false);
    return value;
}

// Reads a 16-bit count, then that many items with `readItem` (a function of
// the reader and the item to fill), appending them in order; false at the
// first short read.
template <typename Item, typename ReadItem>
bool readCountedList(DataReader& reader, std::vector<Item>& items, ReadItem&& readItem)
{
    size_t count = 0;
    if (!dataReaderReadArraySize(&reader, &count)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        Item item{};
        if (!readItem(reader, item)) {
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

// Sends `id` with an empty payload and reads the answer as a counted list of
// items (see readCountedList). Throws RequestError.
template <typename Item, typename ReadItem>
std::vector<Item> requestCountedList(DkStack& stack, DkCommandId id, ReadItem readItem)
{
    std::vector<Item> items;
    DkDecoder decoder = [&items, &readItem](DataReader& reader) { return readCountedList(reader, items, readItem); };
    stack.executeCommand(id, nullptr, &decoder, std::nullopt, false);
    return items;
}
