#include "client/link/ApplicationLayer.h"

#include <condition_variable>
#include <vector>

#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/spdlog.h>

#include "client/link/DataBuffer.h"
#include "client/link/DataReader.h"
#include "client/link/c/helpers.h"

namespace {

const char* statusName(int status)
{
    static const char* const names[] = {"pending", "waiting response", "completed", "timeout",
                                        "failed to send request", "dev kit error"};
    return (status >= 0 && status <= 5) ? names[status] : "Unknown";
}

bool isOutstanding(DkRequest::Status status)
{
    return status == DkRequest::PENDING || status == DkRequest::WAITING_RESPONSE;
}

class ApplicationDkResponse : public DkResponse {
public:
    explicit ApplicationDkResponse(std::vector<uint8_t> payload) : payload_(std::move(payload)) {}
    const std::vector<uint8_t>& getResponsePayload() const override { return payload_; }

private:
    std::vector<uint8_t> payload_;
};

class ApplicationDkNotification : public DkNotification {
public:
    ApplicationDkNotification(DkNotificationId id, std::vector<uint8_t> payload)
        : id_(id), payload_(std::move(payload)), eventTime_(std::chrono::system_clock::now())
    {
    }

    const std::chrono::system_clock::time_point& getEventTime() const override { return eventTime_; }
    DkNotificationId getNotificationId() const override { return id_; }
    const std::vector<uint8_t>& getPayload() const override { return payload_; }
    const std::shared_ptr<DkNotificationPayloadInfo>& getPayloadInfo() const override { return payloadInfo_; }
    void setPayloadInfo(std::shared_ptr<DkNotificationPayloadInfo> info) { payloadInfo_ = std::move(info); }

    std::string toString() const override
    {
        std::string text = "DK notification: " + std::string(dkNotificationName(id_));
        if (payloadInfo_) {
            text += "[" + payloadInfo_->toString() + "]";
        }
        return text;
    }

private:
    DkNotificationId id_;
    std::vector<uint8_t> payload_;
    std::chrono::system_clock::time_point eventTime_;
    std::shared_ptr<DkNotificationPayloadInfo> payloadInfo_;
};

class ApplicationLayerRequest;

// Where the timeout of a request takes it out of the table.
class TimeoutSink {
public:
    virtual void requestTimedOut(uint8_t seq, ApplicationLayerRequest& request) = 0;

protected:
    ~TimeoutSink() = default;
};

class ApplicationLayerRequest : public DkRequest, public TimerHandler {
public:
    Status getStatus() const override { return status_; }
    const std::string& getDetails() const override { return details_; }
    std::shared_ptr<const DkResponse> getResponse() const override { return response_; }

    Status waitResponse() const override
    {
        spdlog::debug("Waiting response...");
        std::unique_lock<std::mutex> guard(lock_);
        wakeUp_.wait(guard, [this] { return !isOutstanding(status_); });
        return status_;
    }

    // Moves an outstanding request to a final status; a final one stays as it
    // is. Only whoever took the request out of the table calls this, and no
    // lock is held while the timer is stopped: stopping waits for a running
    // timeout action, which takes the table lock and this request's lock.
    bool finish(Status status, std::shared_ptr<const DkResponse> response = {}, std::string details = {})
    {
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!isOutstanding(status_)) {
                return false;
            }
            changeStatus(status);
            response_ = std::move(response);
            details_ = std::move(details);
            timer = timer_;
        }
        // Woken after the lock is released, the caller does not wait for it at once.
        wakeUp_.notify_all();
        if (timer) {
            timer->stopTimer();
        }
        return true;
    }

    // A link loss ends the requests it takes out of the table: cancelled,
    // or failed to send when their write failed. One whose message is still
    // being written is left to its writer, which alone knows whether the
    // message went out (whichever thread reports the loss, and whenever).
    void endByLoss()
    {
        Status status = CANCELLED;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (write_ == Write::IN_PROGRESS) {
                lostWhileWritten_ = true;
                return;
            }
            if (write_ == Write::FAILED) {
                status = SEND_FAILED;
            }
        }
        finish(status);
    }

    // Once the message's write has returned, by the thread that wrote it: a
    // loss that took the request meanwhile (reported by now) ends it here.
    void writeEnded(bool sent)
    {
        bool lost = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            write_ = sent ? Write::DONE : Write::FAILED;
            lost = lostWhileWritten_;
        }
        if (lost) {
            finish(sent ? CANCELLED : SEND_FAILED);
        }
    }

    // Before the message goes out, so that little is left to do once it is
    // out: the timer and where its expiry takes the request from.
    void prepareTimeout(std::shared_ptr<Timer> timer, TimeoutSink& sink, uint8_t seq)
    {
        timer->setTimerHandler(*this);
        std::lock_guard<std::mutex> guard(lock_);
        timer_ = std::move(timer);
        timeoutSink_ = &sink;
        seq_ = seq;
    }

    // Once the message is out. The countdown starts under the request lock,
    // so a response that ends the request stops it after it started, never
    // before; starting a timer that never ran waits for nothing.
    void startWaiting(std::chrono::milliseconds timeout)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (status_ != PENDING) {
            return;  // answered or cancelled while the message was going out
        }
        changeStatus(WAITING_RESPONSE);
        timer_->startTimer(timeout);
    }

    void onTimerEvent(Timer&) override
    {
        spdlog::warn("Request timeout");
        // Set before the timer started and never changed afterwards, so read
        // without the request lock, which the sink takes to time the request
        // out. The sink may release the last reference to this request (and
        // its timer); nothing here touches the request after.
        timeoutSink_->requestTimedOut(seq_, *this);
    }

    void timeOut()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!isOutstanding(status_)) {
                return;
            }
            changeStatus(TIMED_OUT);
        }
        wakeUp_.notify_all();
    }

private:
    void changeStatus(Status status)
    {
        spdlog::debug("Request status: {} => {}", statusName(status_), statusName(status));
        status_ = status;
    }

    enum class Write { IN_PROGRESS, DONE, FAILED };

    TimeoutSink* timeoutSink_ = nullptr;
    Write write_ = Write::IN_PROGRESS;
    bool lostWhileWritten_ = false;
    uint8_t seq_ = 0;
    std::shared_ptr<const DkResponse> response_;
    Status status_ = PENDING;
    std::string details_;
    std::shared_ptr<Timer> timer_;
    mutable std::mutex lock_;
    mutable std::condition_variable wakeUp_;
};

}  // namespace

class ApplicationLayer::Impl final : public TimeoutSink {
public:
    Impl(ApplicationLayer& owner, TimerService& timerService, std::chrono::milliseconds defaultTimeout)
        : owner(owner), timerService(timerService), defaultTimeout(defaultTimeout)
    {
    }

    // Takes the request out of the table; whoever does so finishes it. With
    // `expected`, only that very request is taken (a late timer must not end
    // a newer request that reuses the sequence number).
    std::shared_ptr<ApplicationLayerRequest> takeRequest(uint8_t seq, const DkRequest* expected = nullptr)
    {
        std::lock_guard<std::recursive_mutex> guard(tableLock);
        auto it = table.find(seq);
        if (it == table.end() || (expected != nullptr && it->second.get() != expected)) {
            return nullptr;
        }
        auto request = it->second;
        table.erase(it);
        return request;
    }

    using Table = std::map<uint8_t, std::shared_ptr<ApplicationLayerRequest>>;

    // Takes every request out of the table: from here on only the caller finishes them.
    Table takeAll()
    {
        Table outstanding;
        std::lock_guard<std::recursive_mutex> guard(tableLock);
        outstanding.swap(table);
        return outstanding;
    }

    // The timers are stopped with no table lock held: a running timeout
    // action waits for that lock.
    static void cancel(Table& outstanding)
    {
        for (auto& [seq, request] : outstanding) {
            request->endByLoss();
        }
    }

    // On the request's timer thread. A response or a link loss that took the
    // request first leaves nothing to do.
    void requestTimedOut(uint8_t seq, ApplicationLayerRequest& request) override
    {
        if (auto outstanding = takeRequest(seq, &request)) {
            outstanding->timeOut();
        }
    }

    // Returns once a loss this layer has taken has been reported; at once when none is being reported.
    void awaitLossReport() { std::lock_guard<std::mutex> reported(lossLock); }

    void handleResponse(uint8_t seq, uint8_t id, uint8_t flags, std::vector<uint8_t> payload);
    void handleNotification(uint8_t id, std::vector<uint8_t> payload);

    ApplicationLayer& owner;
    TimerService& timerService;
    const std::chrono::milliseconds defaultTimeout;

    // Held while a message goes down the chain.
    std::mutex sendLock;
    // Held by a link loss from the moment this layer takes it until it has
    // been reported: a request that finds the layer disconnected waits for
    // the report, so that its failure never comes before the loss that
    // caused it, and so does a look at the state (isConnectedAsReported).
    // Never taken with the table lock held; the loss's listener must not
    // make requests nor look at the state.
    std::mutex lossLock;
    uint8_t nextSequenceNumber = 0;
    std::recursive_mutex tableLock;
    Table table;

    // Registration happens on the command thread, parsing on the receive
    // thread: lookup and parse run under this lock, so a parser removed by
    // its owner is never called afterwards.
    std::mutex parserLock;
    std::map<DkNotificationId, const DkNotificationPayloadParser*> parsers;

    std::atomic<NotificationListener*> notificationListener{nullptr};
    std::atomic<DisconnectListener*> disconnectListener{nullptr};
};

const std::string& ApplicationLayer::statusText(int status)
{
    static const std::string texts[] = {"Success",
                                        "Command not supported",
                                        "Command not supported in current mode",
                                        "Request format error",
                                        "Version mismatch",
                                        "Response error",
                                        "Response encoding error",
                                        ""};
    static const std::string none;
    return (status >= 0 && status <= 7) ? texts[status] : none;
}

ApplicationLayer::ApplicationLayer(TimerService& timerService, std::chrono::milliseconds defaultTimeout)
    : AbstractLayer("APP_LAYER"), impl_(std::make_unique<Impl>(*this, timerService, defaultTimeout))
{
}

ApplicationLayer::~ApplicationLayer()
{
    // A request still outstanding here would keep a timer whose action points
    // at this layer; end it first.
    auto outstanding = impl_->takeAll();
    Impl::cancel(outstanding);
}

std::shared_ptr<DkRequest> ApplicationLayer::sendRequest(uint8_t id, const uint8_t* data, size_t len,
                                                         std::optional<std::chrono::milliseconds> timeout)
{
    auto request = std::make_shared<ApplicationLayerRequest>();
    std::vector<uint8_t> message;
    message.reserve(kHeaderSize + len);
    {
        // Messages go down one at a time, in the order of their sequence
        // numbers. The table lock is not held while one is written: responses
        // to other requests need it meanwhile.
        std::lock_guard<std::mutex> sending(impl_->sendLock);
        uint8_t seq = 0;
        bool connected = false;
        {
            std::lock_guard<std::recursive_mutex> guard(impl_->tableLock);
            seq = impl_->nextSequenceNumber++;
            if (len > kMaxPayload) {
                // Header and payload must fit the data link's 16-bit length.
                spdlog::warn("[{}] Payload of {} bytes is too long (at most {})", getName(), len, kMaxPayload);
                request->finish(DkRequest::SEND_FAILED);
                return request;
            }
            // Checked under the table lock that a link loss takes the
            // outstanding requests under: a request made after the loss fails
            // now (once the loss is reported) instead of waiting for its timeout.
            connected = isConnected();
            if (connected) {
                impl_->table[seq] = request;
            }
        }
        if (!connected) {
            spdlog::debug("[{}] Not connected: request {} not sent", getName(), seq);
            impl_->awaitLossReport();
            request->finish(DkRequest::SEND_FAILED);
            return request;
        }
        request->prepareTimeout(impl_->timerService.createTimer("App-Layer-Req-" + std::to_string(seq), true),
                                *impl_, seq);

        DataBuffer buffer(message, DataBuffer::MSB_FIRST);
        buffer.add(kMessageStart);
        buffer.add(seq);
        buffer.add(uint8_t{0x00});
        buffer.add(id);
        buffer.add(static_cast<uint16_t>(len));
        buffer.add(data, len);
        spdlog::debug("[{}] >> CMD_ID={}, SEQ_NB={}, PAYLOAD_LEN={}", getName(), id, seq, len);

        const bool sent = AbstractLayer::send(message);
        request->writeEnded(sent);
        if (!sent) {
            // A write that failed over a link lost below ends with the loss,
            // once it has been reported, however long the report takes (a
            // loss reported by now, by this very write or by the receive
            // thread, has ended it already), and fails to send all the same:
            // it has no time-out to end it first. Any other failed write ends
            // it now.
            if (isLinkUp()) {
                if (auto failed = impl_->takeRequest(seq, request.get())) {
                    failed->finish(DkRequest::SEND_FAILED);
                }
            }
            return request;
        }
    }
    request->startWaiting(timeout.value_or(impl_->defaultTimeout));
    return request;
}

bool ApplicationLayer::receive(std::vector<uint8_t>& message)
{
    DataReader reader(message.data(), message.size());
    uint8_t start = 0;
    uint8_t seq = 0;
    uint8_t flags = 0;
    uint8_t id = 0;
    uint16_t payloadLength = 0;
    bool valid = dataReaderReadUint8(&reader, &start) && dataReaderReadUint8(&reader, &seq) &&
                 dataReaderReadUint8(&reader, &flags) && dataReaderReadUint8(&reader, &id) &&
                 dataReaderReadUint16(&reader, &payloadLength);
    if (!valid || start != kMessageStart || payloadLength != dataReaderGetSizeRemaining(&reader)) {
        spdlog::warn("Ignore invalid message: {:X}", spdlog::to_hex(message));
        return false;
    }
    std::vector<uint8_t> payload(message.begin() + kHeaderSize, message.end());

    if ((flags & 0xF1) == 0x01) {
        impl_->handleResponse(seq, id, flags, std::move(payload));
        return true;
    }
    impl_->handleNotification(id, std::move(payload));
    return false;
}

void ApplicationLayer::Impl::handleResponse(uint8_t seq, uint8_t id, uint8_t flags, std::vector<uint8_t> payload)
{
    const int status = flags >> 1;
    spdlog::debug("[{}] << CMD_ID={}, SEQ_NB={}, PAYLOAD_LEN={}, Status={}", owner.getName(), id, seq,
                  payload.size(), status);
    auto request = takeRequest(seq);
    if (!request) {
        spdlog::warn("No request found for response received : {}", seq);
        return;
    }
    if (status != SUCCESS) {
        const std::string& text = statusText(status);
        spdlog::warn("Request error: {} (id={})", text, status);
        request->finish(DkRequest::REJECTED, nullptr, text);
        return;
    }
    request->finish(DkRequest::COMPLETED, std::make_shared<ApplicationDkResponse>(std::move(payload)));
}

void ApplicationLayer::Impl::handleNotification(uint8_t id, std::vector<uint8_t> payload)
{
    NotificationListener* listener = notificationListener.load();
    if (listener == nullptr) {
        spdlog::debug("Ignore notification: NotificationListener not set");
        return;
    }
    const auto notificationId = static_cast<DkNotificationId>(id);
    auto notification = std::make_shared<ApplicationDkNotification>(notificationId, std::move(payload));
    {
        std::lock_guard<std::mutex> guard(parserLock);
        auto it = parsers.find(notificationId);
        if (it != parsers.end()) {
            try {
                notification->setPayloadInfo(it->second->parse(*notification));
            } catch (const std::exception& e) {
                spdlog::warn("Error while parsing notification payload: {}", e.what());
            }
        }
    }
    listener->notificationReceived(notification);
}

void ApplicationLayer::disconnectIndication()
{
    std::unique_lock<std::mutex> reporting(impl_->lossLock);
    if (!markDisconnected()) {
        return;
    }
    spdlog::debug("Cancelling all requests in WAITING_RESPONSE or PENDING state");
    auto outstanding = impl_->takeAll();
    // The listener hears of the loss before the callers it ends are released:
    // a command that the loss ends must not let the program go on to its next
    // line, or end, before the loss has been reported.
    if (DisconnectListener* listener = impl_->disconnectListener.load()) {
        listener->stackDisconnected();
    }
    reporting.unlock();
    Impl::cancel(outstanding);
}

bool ApplicationLayer::isConnectedAsReported() const
{
    if (isConnected()) {
        return true;
    }
    impl_->awaitLossReport();
    return isConnected();
}

void ApplicationLayer::addDkNotificationPayloadParser(DkNotificationId id, const DkNotificationPayloadParser* parser)
{
    if (parser == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(impl_->parserLock);
    impl_->parsers[id] = parser;
}

void ApplicationLayer::removeDkNotificationPayloadParser(DkNotificationId id,
                                                         const DkNotificationPayloadParser* parser)
{
    std::lock_guard<std::mutex> guard(impl_->parserLock);
    auto it = impl_->parsers.find(id);
    if (it != impl_->parsers.end() && it->second == parser) {
        impl_->parsers.erase(it);
    }
}

void ApplicationLayer::setNotificationListener(NotificationListener* listener)
{
    impl_->notificationListener = listener;
}

void ApplicationLayer::setDisconnectListener(DisconnectListener* listener)
{
    impl_->disconnectListener = listener;
}
