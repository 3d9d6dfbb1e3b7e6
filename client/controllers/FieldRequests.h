#pragma once

#include <optional>

#include "client/link/DataBuffer.h"
#include "client/link/DkStack.h"

// Requests whose payload is a handful of fixed fields, written in order
// through DataBuffer::add (so each field's type is its width on the wire).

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
