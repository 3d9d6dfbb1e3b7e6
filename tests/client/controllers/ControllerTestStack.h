#pragma once

// A stack without a link for the feature controllers: every request ends at
// once with what the test scripted for its command id, and is recorded.

#include <map>
#include <string>

#include "tests/client/devkit/DevkitTestStacks.h"

namespace test {

class ScriptedByIdStack : public RecordingDkStack {
public:
    // Every later request `id` completes with this answer payload.
    void answer(DkCommandId id, Bytes payload) { scripts_[id] = {DkRequest::COMPLETED, std::move(payload)}; }
    // Every later request `id` ends with this final status and no answer.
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
        // An id nothing was scripted for is refused, as a kit refuses a
        // command it does not know.
        auto script = scripts_.find(id);
        if (script == scripts_.end()) {
            return std::make_shared<FinishedRequest>(DkRequest::REJECTED, Bytes{});
        }
        return std::make_shared<FinishedRequest>(script->second.status, script->second.payload);
    }

private:
    struct Script {
        DkRequest::Status status;
        Bytes payload;
    };

    class Response : public DkResponse {
    public:
        explicit Response(Bytes payload) : payload_(std::move(payload)) {}
        const std::vector<uint8_t>& getResponsePayload() const override { return payload_; }

    private:
        Bytes payload_;
    };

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
        Status status_;
        std::string details_;
        std::shared_ptr<const DkResponse> response_;
    };

    std::map<DkCommandId, Script> scripts_;
};

}  // namespace test
