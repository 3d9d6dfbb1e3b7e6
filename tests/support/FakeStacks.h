#pragma once

// Stacks for driving controllers in tests. All run every command through the
// program's own GenericCommand and record what was sent, the response timeout
// and whether the command expected the link to drop included.

#include <chrono>
#include <map>
#include <string>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "client/link/DkCommand.h"
#include "client/link/DkStack.h"

namespace test {

using Bytes = std::vector<uint8_t>;

struct SentRequest {
    DkCommandId id;
    Bytes payload;
    std::optional<std::chrono::milliseconds> timeout;
    // As given to executeCommand; false for a command sent on its own.
    bool disconnectExpected = false;
};

class RecordingDkStack : public DkStack {
public:
    std::shared_ptr<DkRequest> sendRequest(DkCommandId id, uint8_t* data, size_t length,
                                           std::optional<std::chrono::milliseconds> timeout) override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            sent_.push_back({id, Bytes(data, data + length), timeout, std::exchange(disconnectExpected_, false)});
        }
        return send(id, data, length, timeout);
    }

    void executeCommand(DkCommandId id, DkEncoder* encoder, DkDecoder* decoder,
                        std::optional<std::chrono::milliseconds> timeout, bool disconnectExpected) override
    {
        // Recorded with the request GenericCommand sends next (tests that
        // check the flag send from one thread).
        setDisconnectExpected(disconnectExpected);
        GenericCommand command(*this, id, encoder, decoder, disconnectExpected);
        try {
            if (timeout) {
                command.execute(*timeout);
            } else {
                command.execute();
            }
        } catch (...) {
            setDisconnectExpected(false);  // a command that failed to encode sent nothing
            throw;
        }
    }

    std::vector<SentRequest> sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    SentRequest lastSent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_.back();
    }

protected:
    virtual std::shared_ptr<DkRequest> send(DkCommandId id, uint8_t* data, size_t length,
                                            std::optional<std::chrono::milliseconds> timeout) = 0;

private:
    void setDisconnectExpected(bool expected)
    {
        std::lock_guard<std::mutex> guard(lock_);
        disconnectExpected_ = expected;
    }

    std::mutex lock_;
    std::vector<SentRequest> sent_;
    bool disconnectExpected_ = false;
};

// A request that is already over: its final status and, when completed, its answer.
class FinishedRequest : public DkRequest {
public:
    FinishedRequest(Status status, const Bytes& payload)
        : status_(status), response_(status == COMPLETED ? std::make_shared<Response>(payload) : nullptr)
    {
    }
    Status getStatus() const override { return status_; }
    const std::string& getDetails() const override { return details_; }
    std::shared_ptr<const DkResponse> getResponse() const override { return response_; }
    Status waitResponse() const override { return status_; }

private:
    class Response : public DkResponse {
    public:
        explicit Response(Bytes payload) : payload_(std::move(payload)) {}
        const std::vector<uint8_t>& getResponsePayload() const override { return payload_; }

    private:
        Bytes payload_;
    };

    Status status_;
    std::string details_;
    std::shared_ptr<const DkResponse> response_;
};

// No link: every request ends at once with what the test scripted, for its
// command id or for every id; by default it completes with an empty answer.
class ScriptedDkStack : public RecordingDkStack {
public:
    // Every later request completes with this answer payload.
    void answer(Bytes payload) { default_ = {DkRequest::COMPLETED, std::move(payload)}; }
    // Every later request ends with this final status and no answer.
    void endWith(DkRequest::Status status) { default_ = {status, {}}; }
    // The same for the requests of one command id only.
    void answer(DkCommandId id, Bytes payload) { scripts_[id] = {DkRequest::COMPLETED, std::move(payload)}; }
    void endWith(DkCommandId id, DkRequest::Status status) { scripts_[id] = {status, {}}; }

    bool connect() override { return true; }
    bool disconnect() override { return true; }
    bool isConnected() const override { return true; }
    bool setDkStackListener(DkStackListener*) override { return true; }
    void setNotificationListener(NotificationListener*) override {}
    std::string getConnectionInfos() const override { return "scripted"; }
    void addDkNotificationPayloadParser(DkNotificationId, const DkNotificationPayloadParser*) override {}
    void removeDkNotificationPayloadParser(DkNotificationId, const DkNotificationPayloadParser*) override {}

protected:
    std::shared_ptr<DkRequest> send(DkCommandId id, uint8_t*, size_t, std::optional<std::chrono::milliseconds>) override
    {
        auto script = scripts_.find(id);
        const Script& chosen = script != scripts_.end() ? script->second : default_;
        return std::make_shared<FinishedRequest>(chosen.status, chosen.payload);
    }

private:
    struct Script {
        DkRequest::Status status;
        Bytes payload;
    };

    Script default_{DkRequest::COMPLETED, {}};
    std::map<DkCommandId, Script> scripts_;
};

// Sends through a real stack. A request that asks for the default timeout can
// be given a shorter one, so that a test of a timeout does not wait 5 s; the
// recorded timeout stays the one the command asked for.
class ForwardingDkStack : public RecordingDkStack {
public:
    explicit ForwardingDkStack(DkStack& inner) : inner_(inner) {}

    void shortenDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeout_ = timeout; }

    bool connect() override { return inner_.connect(); }
    bool disconnect() override { return inner_.disconnect(); }
    bool isConnected() const override { return inner_.isConnected(); }
    bool setDkStackListener(DkStackListener* listener) override { return inner_.setDkStackListener(listener); }
    void setNotificationListener(NotificationListener* listener) override { inner_.setNotificationListener(listener); }
    std::string getConnectionInfos() const override { return inner_.getConnectionInfos(); }
    void addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        inner_.addDkNotificationPayloadParser(id, parser);
    }
    void removeDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser) override
    {
        inner_.removeDkNotificationPayloadParser(id, parser);
    }

protected:
    std::shared_ptr<DkRequest> send(DkCommandId id, uint8_t* data, size_t length,
                                    std::optional<std::chrono::milliseconds> timeout) override
    {
        return inner_.sendRequest(id, data, length, timeout ? timeout : defaultTimeout_);
    }

private:
    DkStack& inner_;
    std::optional<std::chrono::milliseconds> defaultTimeout_;
};

}  // namespace test
