/*
 * Runs one device command on the calling thread. The request is encoded into an MSB_FIRST buffer,
 * handed to the stack and waited for, and each failing status becomes a RequestError with its own
 * code. A completed answer must pass the decoder, leave the reader without error and be read to
 * its end. GenericCommand takes its encoder and decoder as function objects; it and
 * DkCommandWithReset can let a lost link pass as success.
 */
#include "client/link/DkCommand.h"

#include <spdlog/spdlog.h>

#include "client/link/EnumNames.h"

template <>
struct varnel::enums::EnumTable<RequestError::ErrorCode> {
    using E = EnumEntry<RequestError::ErrorCode>;
    // DISCONNECTED and UNEXPECTED_STATUS have no printed name of their own.
    static constexpr std::array entries{
        E{RequestError::ENCODING_EXCEPTION, "ENCODING_EXCEPTION"},
        E{RequestError::DECODING_EXCEPTION, "DECODING_EXCEPTION"},
        E{RequestError::TIMEOUT, "TIMEOUT"},
        E{RequestError::REQ_REJECTED, "REQ_REJECTED"},
        E{RequestError::FAILED_TO_SEND_REQUEST, "FAILED_TO_SEND_REQUEST"},
    };
};

std::string RequestError::errorCodeName(ErrorCode code)
{
    std::string_view name = varnel::enums::enumName(code);
    if (name.empty()) {
        // DISCONNECTED, code 4, prints as "UNKNOWN (4)".
        return "UNKNOWN (" + std::to_string(static_cast<int>(code)) + ")";
    }
    return std::string(name);
}

RequestError::RequestError(DkCommandId id, ErrorCode code, const std::string& details)
    : id_(id),
      code_(code),
      message_("Request error : Command:  (" + std::to_string(dkCommandByte(id)) + ")  : " + errorCodeName(code))
{
    if (!details.empty()) {
        message_ += "\nDetails: " + details;
    }
}

bool DkCommand::encodeRequest(DataBuffer&)
{
    // Sends an empty payload.
    return true;
}

bool DkCommand::decodeResponse(DataReader&)
{
    return true;
}

void DkCommand::executeImpl(std::optional<std::chrono::milliseconds> timeout)
{
    DataBuffer payload(DataBuffer::MSB_FIRST);
    if (!encodeRequest(payload)) {
        throw RequestError(id_, RequestError::ENCODING_EXCEPTION);
    }
    std::vector<uint8_t>& bytes = payload.getBuffer();
    std::shared_ptr<DkRequest> request = stack_.sendRequest(id_, bytes.data(), bytes.size(), timeout);
    // A null request means it never went out.
    if (!request) {
        throw RequestError(id_, RequestError::FAILED_TO_SEND_REQUEST);
    }

    switch (request->waitResponse()) {
    case DkRequest::COMPLETED:
        break;
    case DkRequest::TIMED_OUT:
        throw RequestError(id_, RequestError::TIMEOUT);
    case DkRequest::SEND_FAILED:
        throw RequestError(id_, RequestError::FAILED_TO_SEND_REQUEST);
    case DkRequest::REJECTED:
        throw RequestError(id_, RequestError::REQ_REJECTED, request->getDetails());
    // A cancelled request is reported as DISCONNECTED, the one code swallowDisconnection lets
    // pass.
    case DkRequest::CANCELLED:
        throw RequestError(id_, RequestError::DISCONNECTED);
    default:
        throw RequestError(id_, RequestError::UNEXPECTED_STATUS);
    }

    std::shared_ptr<const DkResponse> response = request->getResponse();
    // With no response object, the command ends without decoding anything.
    if (!response) {
        return;
    }
    const std::vector<uint8_t>& answer = response->getResponsePayload();
    DataReader reader(answer.data(), answer.size());
    if (!decodeResponse(reader)) {
        spdlog::warn("Process response error");
        throw RequestError(id_, RequestError::DECODING_EXCEPTION);
    }
    // A decoder that returned true still fails here if the reader reports no success, or below if
    // bytes are left after it.
    if (!dataReaderIsSuccess(&reader)) {
        spdlog::warn("Error found in reader");
        throw RequestError(id_, RequestError::DECODING_EXCEPTION);
    }
    if (!dataReaderIsEmpty(&reader)) {
        spdlog::warn("Response not fully processed");
        throw RequestError(id_, RequestError::DECODING_EXCEPTION);
    }
}

GenericCommand::GenericCommand(DkStack& stack, DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                               bool disconnectExpected)
    : DkCommand(stack, id), encoder_(encoder), decoder_(decoder), disconnectExpected_(disconnectExpected)
{
}

bool GenericCommand::encodeRequest(DataBuffer& buffer)
{
    // No encoder leaves the payload empty and counts as encoded.
    return encoder_ == nullptr || (*encoder_)(buffer);
}

bool GenericCommand::decodeResponse(DataReader& reader)
{
    if (decoder_ == nullptr) {
        // No decoder accepts only an empty answer.
        return dataReaderIsEmpty(&reader);
    }
    return (*decoder_)(reader);
}

namespace {

// Runs `run`, treating the loss of the link as the expected outcome.
template <typename Run>
void swallowDisconnection(Run&& run)
{
    try {
        run();
    } catch (const RequestError& e) {
        // Any other code, and any other exception type, propagates unchanged.
        if (e.getErrorCode() != RequestError::DISCONNECTED) {
            throw;
        }
        spdlog::debug("DevKit disconnect, as expected");
    }
}

}  // namespace

void GenericCommand::executeImpl(std::optional<std::chrono::milliseconds> timeout)
{
    // Without the flag, a lost link stays an error.
    if (!disconnectExpected_) {
        DkCommand::executeImpl(timeout);
        return;
    }
    swallowDisconnection([&] { DkCommand::executeImpl(timeout); });
}

void DkCommandWithReset::executeImpl(std::optional<std::chrono::milliseconds> timeout)
{
    // Swallowed always, whatever the command's id.
    swallowDisconnection([&] { DkCommand::executeImpl(timeout); });
}
