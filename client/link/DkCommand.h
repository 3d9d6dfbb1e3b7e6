#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "client/link/DkStack.h"

// A failed device command. The message is composed once:
// "Request error : Command:  (<id>)  : <code>[\nDetails: <details>]".
class RequestError : public std::exception {
public:
    enum ErrorCode : int {
        ENCODING_EXCEPTION = 0,
        DECODING_EXCEPTION = 1,
        TIMEOUT = 2,
        REQ_REJECTED = 3,
        DISCONNECTED = 4,
        FAILED_TO_SEND_REQUEST = 5,
        UNEXPECTED_STATUS = 6,
    };

    RequestError(DkCommandId id, ErrorCode code, const std::string& details = {});

    DkCommandId getCommandId() const { return id_; }
    ErrorCode getErrorCode() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // "UNKNOWN (<n>)" for the codes without a printed name of their own.
    static std::string errorCodeName(ErrorCode code);

private:
    DkCommandId id_;
    ErrorCode code_;
    std::string message_;
};

// One device command run synchronously on the calling thread.
class DkCommand {
public:
    DkCommand(DkStack& stack, DkCommandId id) : stack_(stack), id_(id) {}

    void execute() { executeImpl(std::nullopt); }
    void execute(std::chrono::milliseconds timeout) { executeImpl(timeout); }

protected:
    ~DkCommand() = default;

    virtual bool encodeRequest(DataBuffer& buffer);
    // The default reads nothing, so only an empty answer passes.
    virtual bool decodeResponse(DataReader& reader);
    virtual void executeImpl(std::optional<std::chrono::milliseconds> timeout);

    DkStack& stack_;
    DkCommandId id_;
};

// The command DkStack::executeCommand builds from an id and two function objects.
class GenericCommand : public DkCommand {
public:
    GenericCommand(DkStack& stack, DkCommandId id, DkEncoder* encoder, DkDecoder* decoder, bool disconnectExpected);

protected:
    bool encodeRequest(DataBuffer& buffer) override;
    bool decodeResponse(DataReader& reader) override;
    void executeImpl(std::optional<std::chrono::milliseconds> timeout) override;

private:
    DkEncoder* encoder_;
    DkDecoder* decoder_;
    bool disconnectExpected_;
};

// A command after which the kit restarts: losing the link is no error.
class DkCommandWithReset : public DkCommand {
public:
    using DkCommand::DkCommand;

protected:
    void executeImpl(std::optional<std::chrono::milliseconds> timeout) override;
};
