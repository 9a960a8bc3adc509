#pragma once
// The message queue of the messaging SDK: the server keeps queued messages
// for the client in the user's private queue (by topic) and in shared group
// queues (by group and topic). One source follows each queue: it finds where
// to start, pulls pages of up to 200 messages after its sequence id, takes a
// pushed message that continues its sequence directly, hands every message to
// the parsers on the main queue, and records its sequence id locally and on
// the server.
//
// Threads: start, stop, pulses and reconnection run on the SDK's work queue;
// pushes and page answers arrive on the main queue. Each source guards its
// fields with its own (re-entrant) lock.
//
// Safety rules kept on top of the plain protocol:
// - a page that answers once another user has signed in (or none is) is
//   dropped, so a close and an open as another user never hands the last
//   user's messages to the new one's parsers nor records ids under the new
//   user's keys;
// - a sequence id is recorded only once the messages up to it are stored: a
//   page the store could not write ends the chain and is pulled again at the
//   next pull;
// - a message whose sequence id the source has already dispatched is not
//   dispatched again (a failed start-id fetch pulls from 0, or the server
//   answers a lower id, without replaying what was taken before).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/proto/PRLPB.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/foundation/UserDefaults.h"

// ---- pull result ----

class PRLRPCPullResponse {
public:
    PRLRPCPullResponse(std::vector<PRLPBMsg> messages, bool hasMore, std::uint64_t maxSeqId)
        : messages_(std::move(messages)), hasMore_(hasMore), maxSeqId_(maxSeqId) {}
    static std::shared_ptr<PRLRPCPullResponse> reponseWithMessages(std::vector<PRLPBMsg> m, bool more,
                                                                   std::uint64_t max) {
        return std::make_shared<PRLRPCPullResponse>(std::move(m), more, max);
    }
    const std::vector<PRLPBMsg>& messages() const { return messages_; }
    bool hasMore() const { return hasMore_; }
    std::uint64_t maxSeqId() const { return maxSeqId_; }

private:
    std::vector<PRLPBMsg> messages_;
    bool hasMore_;
    std::uint64_t maxSeqId_;
};

class PRLMsgQueueSource;

class PRLMsgParser {
public:
    virtual ~PRLMsgParser() = default;
    virtual void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) = 0;
};

// What became of one dispatch of messages. A parser that keeps what it is
// handed (the chat store) holds the delivery until it has written it and
// marks it failed when it could not; when the last holder lets go, the source
// learns whether it may record the messages as taken. A delivery whose
// messages never reached the parsers counts as not stored.
class PRLMsgDelivery {
public:
    explicit PRLMsgDelivery(std::function<void(bool stored)> done) : done_(std::move(done)) {}
    ~PRLMsgDelivery() {
        if (done_) done_(handed_ && !failed_);
    }
    PRLMsgDelivery(const PRLMsgDelivery&) = delete;
    PRLMsgDelivery& operator=(const PRLMsgDelivery&) = delete;
    void fail() { failed_ = true; }
    // The delivery whose messages the parsers are being handed on this
    // thread, if any: a parser that stores later takes it along.
    static std::shared_ptr<PRLMsgDelivery> current();
    // Marks the delivery handed to the parsers and current while it lives.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<PRLMsgDelivery> d);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<PRLMsgDelivery> previous_;
    };

private:
    std::function<void(bool)> done_;
    std::atomic<bool> handed_{false}, failed_{false};
};

class PRLMsgQueueMessageDispatcher {
public:
    virtual ~PRLMsgQueueMessageDispatcher() = default;
    virtual void dispatch(const std::vector<PRLPBMsg>& msgs, const std::shared_ptr<PRLMsgQueueSource>& source,
                          std::shared_ptr<PRLMsgDelivery> delivery = nullptr) = 0;
};

// ---- sequence-id storage ----

class PRLSeqIdStorage : public PRLService {
public:
    static PRLSeqIdStorage& instance();
    static std::shared_ptr<PRLSeqIdStorage> instancePtr();
    std::optional<std::uint64_t> loadSeqIdWithKey(const std::string& sourceKey) const;
    void storeSeqId(std::uint64_t seqId, const std::string& sourceKey);
    static std::string fullUserDefaultKeyWithSourceKey(const std::string& sourceKey);
    std::string serviceName() const override { return "PRLSeqIdStorage"; }
    // Takes the standard defaults of the moment: the ids are kept there from
    // then on. Before it nothing is loaded or stored.
    void prepareService() override;
    std::shared_ptr<platform::UserDefaults> standardUserDefaults() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::UserDefaults> standardUserDefaults_;
};

// ---- requests ----

using PRLPullCompletion = std::function<void(std::shared_ptr<PRLRPCPullResponse>, const PRLError&)>;
using PRLSeqIdCompletion = std::function<void(std::uint64_t, const PRLError&)>;

class PRLPullPrivateMessagesRPC : public PRLPBRPCOf<PRLPBPullMsgRequest, PRLPBPullMsgResponse> {
public:
    PRLPullPrivateMessagesRPC(std::uint64_t startSeqId, std::string topic, std::uint64_t size, bool statisDeliveryDelay,
                              PRLPullCompletion c);
    static std::shared_ptr<PRLPullPrivateMessagesRPC> rpcWithStartSeqId(std::uint64_t startSeqId, std::string topic,
                                                                        std::uint64_t size, bool statisDeliveryDelay,
                                                                        PRLPullCompletion c) {
        return std::make_shared<PRLPullPrivateMessagesRPC>(startSeqId, std::move(topic), size, statisDeliveryDelay,
                                                           std::move(c));
    }
    std::string shortFunctionName() const override { return "PullMsg"; }
    std::string typeName() const override { return "PRLPullPrivateMessagesRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBPullMsgResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(nullptr, e); }
    const PRLPullCompletion& completionHandler() const { return completion_; }
    void setCompletionHandler(PRLPullCompletion c) {
        completion_ = c ? std::move(c) : [](std::shared_ptr<PRLRPCPullResponse>, const PRLError&) {};
    }
    std::uint64_t startSeqId;
    std::string topic;
    std::uint64_t size;
    bool statisDeliveryDelay;

private:
    PRLPullCompletion completion_;
};

class PRLPullSharedMessagesRPC : public PRLPBRPCOf<PRLPBPullGroupSysMsgRequest, PRLPBPullGroupSysMsgResponse> {
public:
    PRLPullSharedMessagesRPC(std::uint64_t groupId, std::string topic, std::uint64_t startSeqId, std::uint64_t size,
                             bool statisDeliveryDelay, PRLPullCompletion c);
    static std::shared_ptr<PRLPullSharedMessagesRPC> rpcWithGroupId(std::uint64_t groupId, std::string topic,
                                                                    std::uint64_t startSeqId, std::uint64_t size,
                                                                    bool statisDeliveryDelay, PRLPullCompletion c) {
        return std::make_shared<PRLPullSharedMessagesRPC>(groupId, std::move(topic), startSeqId, size,
                                                          statisDeliveryDelay, std::move(c));
    }
    std::string shortFunctionName() const override { return "PullGroupSysMsg"; }
    std::string typeName() const override { return "PRLPullSharedMessagesRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBPullGroupSysMsgResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(nullptr, e); }
    const PRLPullCompletion& completionHandler() const { return completion_; }
    void setCompletionHandler(PRLPullCompletion c) {
        completion_ = c ? std::move(c) : [](std::shared_ptr<PRLRPCPullResponse>, const PRLError&) {};
    }
    std::uint64_t groupId;
    std::string topic;
    std::uint64_t startSeqId, size;
    bool statisDeliveryDelay;

private:
    PRLPullCompletion completion_;
};

// The four sequence-id fetches and the two reports share one shape; the
// classes below name each of them.
enum class PRLSeqIdCall { PrivateMax, SharedMax, PrivateAcquired, SharedAcquired };

class PRLFetchSeqIdRPC : public PRLPBRPC {
public:
    PRLFetchSeqIdRPC(PRLSeqIdCall kind, std::uint64_t groupId, std::string topic, PRLSeqIdCompletion c);
    std::string shortFunctionName() const override;
    std::string typeName() const override;
    std::unique_ptr<google::protobuf::Message> request() override;
    std::unique_ptr<google::protobuf::Message> newResponse() const override;
    void handleResponse(const google::protobuf::Message& r) override;
    void handleError(const platform::Error& e) override { completion_(0, e); }
    const std::string& topic() const { return topic_; }
    void setTopic(std::string topic) { topic_ = std::move(topic); }
    const PRLSeqIdCompletion& completionHandler() const { return completion_; }
    void setCompletionHandler(PRLSeqIdCompletion c) {
        completion_ = c ? std::move(c) : [](std::uint64_t, const PRLError&) {};
    }

protected:
    // Read by the shared queues' requests only.
    std::uint64_t groupId_;

private:
    PRLSeqIdCall kind_;
    std::string topic_;
    PRLSeqIdCompletion completion_;
};

class PRLReportSeqIdRPC : public PRLPBRPC {
public:
    // Shared when a group id is given.
    PRLReportSeqIdRPC(std::uint64_t seqId, std::optional<std::uint64_t> groupId, std::string topic,
                      PRLCompletionHandler c);
    std::string shortFunctionName() const override;
    std::string typeName() const override;
    std::unique_ptr<google::protobuf::Message> request() override;
    std::unique_ptr<google::protobuf::Message> newResponse() const override;
    void handleResponse(const google::protobuf::Message&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }
    std::uint64_t seqId() const { return seqId_; }
    void setSeqId(std::uint64_t seqId) { seqId_ = seqId; }
    const std::string& topic() const { return topic_; }
    void setTopic(std::string topic) { topic_ = std::move(topic); }
    const PRLCompletionHandler& completionHandler() const { return completion_; }
    void setCompletionHandler(PRLCompletionHandler c) { completion_ = PRLOrDefault(std::move(c)); }

protected:
    // Set (and only then read) for a shared queue.
    std::optional<std::uint64_t> groupId_;

private:
    std::uint64_t seqId_;
    std::string topic_;
    PRLCompletionHandler completion_;
};

// Each fetch and report by its own name, made with the arguments of its queue:
// a topic for the private queue, a group id and a topic for a shared one.
class PRLFetchPrivateMaxSeqIdRPC : public PRLFetchSeqIdRPC {
public:
    PRLFetchPrivateMaxSeqIdRPC(std::string topic, PRLSeqIdCompletion c)
        : PRLFetchSeqIdRPC(PRLSeqIdCall::PrivateMax, 0, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLFetchPrivateMaxSeqIdRPC> rpcWithTopic(std::string topic, PRLSeqIdCompletion c) {
        return std::make_shared<PRLFetchPrivateMaxSeqIdRPC>(std::move(topic), std::move(c));
    }
};

class PRLFetchSharedMaxSeqIdRPC : public PRLFetchSeqIdRPC {
public:
    PRLFetchSharedMaxSeqIdRPC(std::uint64_t groupId, std::string topic, PRLSeqIdCompletion c)
        : PRLFetchSeqIdRPC(PRLSeqIdCall::SharedMax, groupId, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLFetchSharedMaxSeqIdRPC> rpcWithGroupId(std::uint64_t groupId, std::string topic,
                                                                     PRLSeqIdCompletion c) {
        return std::make_shared<PRLFetchSharedMaxSeqIdRPC>(groupId, std::move(topic), std::move(c));
    }
    std::uint64_t groupId() const { return groupId_; }
    void setGroupId(std::uint64_t groupId) { groupId_ = groupId; }
};

class PRLFetchPrivateSeqIdRPC : public PRLFetchSeqIdRPC {
public:
    PRLFetchPrivateSeqIdRPC(std::string topic, PRLSeqIdCompletion c)
        : PRLFetchSeqIdRPC(PRLSeqIdCall::PrivateAcquired, 0, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLFetchPrivateSeqIdRPC> rpcWithTopic(std::string topic, PRLSeqIdCompletion c) {
        return std::make_shared<PRLFetchPrivateSeqIdRPC>(std::move(topic), std::move(c));
    }
};

class PRLFetchSharedSeqIdRPC : public PRLFetchSeqIdRPC {
public:
    PRLFetchSharedSeqIdRPC(std::uint64_t groupId, std::string topic, PRLSeqIdCompletion c)
        : PRLFetchSeqIdRPC(PRLSeqIdCall::SharedAcquired, groupId, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLFetchSharedSeqIdRPC> rpcWithGroupId(std::uint64_t groupId, std::string topic,
                                                                  PRLSeqIdCompletion c) {
        return std::make_shared<PRLFetchSharedSeqIdRPC>(groupId, std::move(topic), std::move(c));
    }
    std::uint64_t groupId() const { return groupId_; }
    void setGroupId(std::uint64_t groupId) { groupId_ = groupId; }
};

class PRLReportPrivateSeqIdRPC : public PRLReportSeqIdRPC {
public:
    PRLReportPrivateSeqIdRPC(std::uint64_t seqId, std::string topic, PRLCompletionHandler c)
        : PRLReportSeqIdRPC(seqId, std::nullopt, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLReportPrivateSeqIdRPC> rpcWithSeqId(std::uint64_t seqId, std::string topic,
                                                                  PRLCompletionHandler c) {
        return std::make_shared<PRLReportPrivateSeqIdRPC>(seqId, std::move(topic), std::move(c));
    }
};

class PRLReportSharedSeqIdRPC : public PRLReportSeqIdRPC {
public:
    PRLReportSharedSeqIdRPC(std::uint64_t seqId, std::uint64_t groupId, std::string topic, PRLCompletionHandler c)
        : PRLReportSeqIdRPC(seqId, groupId, std::move(topic), std::move(c)) {}
    static std::shared_ptr<PRLReportSharedSeqIdRPC> rpcWithSeqId(std::uint64_t seqId, std::uint64_t groupId,
                                                                 std::string topic, PRLCompletionHandler c) {
        return std::make_shared<PRLReportSharedSeqIdRPC>(seqId, groupId, std::move(topic), std::move(c));
    }
    std::uint64_t groupId() const { return *groupId_; }
    void setGroupId(std::uint64_t groupId) { groupId_ = groupId; }
};

// ---- modes ----

using PRLSourceChangeHandler =
    std::function<void(std::uint64_t prevSeqId, const std::optional<PRLPBMsg>& msg, std::uint64_t seqId)>;

class PRLMsgQueueSourceMode : public PRLNotificationHandler,
                              public std::enable_shared_from_this<PRLMsgQueueSourceMode> {
public:
    static std::shared_ptr<PRLMsgQueueSourceMode> privateModeWithTopic(const std::string& topic,
                                                                       std::optional<std::uint64_t> fetchStrategy = {},
                                                                       double pullingPeriod = 900);
    static std::shared_ptr<PRLMsgQueueSourceMode> sharedModeWithGroupId(std::uint64_t groupId, const std::string& topic,
                                                                        std::optional<std::uint64_t> fetchStrategy = {},
                                                                        double pullingPeriod = 900);

    bool isShared() const { return shared_; }
    const std::string& topic() const { return topic_; }
    std::uint64_t groupId() const { return groupId_; }
    std::optional<std::uint64_t> fetchStrategyNum() const { return fetchStrategyNum_; }
    double pullingPeriod() const { return pullingPeriod_; }
    std::uint64_t fetchStrategy() const;
    std::string sourceName() const;
    std::string sourceKey() const;
    std::string subscribeGroupId() const;
    std::string description() const;
    bool isEqual(const PRLMsgQueueSourceMode& o) const {
        return shared_ == o.shared_ && topic_ == o.topic_ && (!shared_ || groupId_ == o.groupId_);
    }
    // By the fields equality looks at: the topic, and for a shared mode its
    // group too.
    std::size_t hash() const {
        const std::size_t h = std::hash<std::string>()(topic_);
        return shared_ ? h ^ static_cast<std::size_t>(groupId_) : h;
    }

    void loadSeqIdWithCompletionHandler(PRLSeqIdCompletion completion);
    // The newest sequence id the server holds for the queue.
    void loadMaxSeqIdWithCompletionHandler(PRLSeqIdCompletion completion);
    void storeSeqId(std::uint64_t seqId);
    static constexpr std::uint64_t kPageLimit = 200;
    std::shared_ptr<PRLRPC> generatePullingRPC(std::uint64_t startSeqId, bool isFirstDrain, PRLPullCompletion c,
                                               std::uint64_t limit = kPageLimit);
    void startWithSourceChangeHandler(PRLSourceChangeHandler handler);
    void stop();
    void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                const PRLBytes& data) override;

private:
    friend class PRLMsgQueueSourcePrivateMode;
    friend class PRLMsgQueueSourceSharedMode;
    void fetch(bool newest, int tries, PRLSeqIdCompletion completion);
    bool shared_ = false;
    std::optional<std::uint64_t> fetchStrategyNum_;
    double pullingPeriod_ = 900;
    std::uint64_t groupId_ = 0;
    std::string topic_;
    std::mutex mu_;
    PRLSourceChangeHandler handler_;
};

// The signed-in user's own queue, addressed by a topic.
class PRLMsgQueueSourcePrivateMode : public PRLMsgQueueSourceMode {
public:
    static std::shared_ptr<PRLMsgQueueSourcePrivateMode> modeWithTopic(const std::string& topic,
                                                                       std::optional<std::uint64_t> fetchStrategyNum,
                                                                       double pullingPeriod);
};

// A group's system-message queue, addressed by the group id and a topic.
class PRLMsgQueueSourceSharedMode : public PRLMsgQueueSourceMode {
public:
    static std::shared_ptr<PRLMsgQueueSourceSharedMode> modeWithGroupId(std::uint64_t groupId, const std::string& topic,
                                                                        std::optional<std::uint64_t> fetchStrategyNum,
                                                                        double pullingPeriod);
};

// ---- source ----

class PRLMsgQueueSource : public std::enable_shared_from_this<PRLMsgQueueSource> {
public:
    static std::shared_ptr<PRLMsgQueueSource> sourceWithMode(std::shared_ptr<PRLMsgQueueSourceMode> mode);
    const std::shared_ptr<PRLMsgQueueSourceMode>& mode() const { return mode_; }
    // A source made without a mode follows no queue: it equals no source and
    // does nothing when started, stopped, pulsed or asked to pull.
    bool isEqual(const PRLMsgQueueSource& o) const { return mode_ && o.mode_ && mode_->isEqual(*o.mode_); }
    std::string description() const { return mode_ ? mode_->sourceName() : std::string("(null)"); }

    // On the work queue.
    void startWithDispatcher(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    void stop();
    void didReceiveTimePulse(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    void didReceiveManualPullingRequest(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    void didNetworkReconnect(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    void didNetworkDisconnect();

    bool isOverdue(double period) const;
    void setSeqId(std::uint64_t seqId, bool shouldPersistent);
    void drainMessagesIfNeeded(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);

    bool isDraining() const;
    bool sourceChanged() const;
    std::optional<std::uint64_t> seqIdNum() const;
    double lastPullAt() const;

private:
    explicit PRLMsgQueueSource(std::shared_ptr<PRLMsgQueueSourceMode> mode) : mode_(std::move(mode)) {}
    void drainMessages(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher, std::uint64_t from,
                       bool firstDrain, std::uint64_t chain);
    // Hands the messages not dispatched before to the parsers; `then` runs on
    // the work queue, under the source's lock, once they are stored (true) or
    // could not be (false, and they count as not dispatched again).
    void dispatchFresh(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher,
                       const std::vector<PRLPBMsg>& msgs, std::function<void(bool stored)> then);
    void endChain(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    // A push (previous id, its message for a shared queue, its id).
    void onSourceChange(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher, std::uint64_t prev,
                        const std::optional<PRLPBMsg>& msg, std::uint64_t seqId);
    void takeHeldPushes(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher);
    void notStored(std::uint64_t from);
    void pageNeverArrived(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher, std::uint64_t from,
                          std::uint64_t limit, bool alone);

    std::shared_ptr<PRLMsgQueueSourceMode> mode_;
    mutable std::recursive_mutex mu_;
    bool isDraining_ = false, sourceChanged_ = false;
    // The chain that ends is followed by another at once: only a search for
    // a message too long for the link, or its single-message pulls, ask so.
    // Anything else that wants a pull (a push during the chain) waits for the
    // next pulse, push, reconnection or manual request.
    bool pullAgainAtOnce_ = false;
    // An answer (a page or an accepted push) is followed through only once
    // its messages are stored; pushes that come meanwhile came after it, and
    // are taken, in their order, when it has been.
    struct HeldPush {
        std::uint64_t prev;
        std::optional<PRLPBMsg> msg;
        std::uint64_t seqId;
    };
    int storing_ = 0;                 // deliveries not yet settled
    std::uint64_t storingEpoch_ = 0;  // bumped when those out stop counting (start, stop, a superseded chain)
    std::vector<HeldPush> heldPushes_;
    void dropHeldPushes();
    std::optional<std::uint64_t> seqIdNum_;
    double lastPullAt_ = 0;
    std::uint64_t runGeneration_ = 0;   // bumped by every start and stop
    std::uint64_t chainId_ = 0;         // the newest chain: only its probes are taken
    std::uint64_t dispatchedUpTo_ = 0;  // highest sequence id handed to the parsers
    // Where the oldest delivery still being stored began.
    std::optional<std::uint64_t> awaitingFrom_;
    // The deliveries not yet settled, by the ids they hold (after `from`, up
    // to `upTo`), and the outcomes waiting for them.
    struct Unsettled {
        std::uint64_t from, upTo;
        std::vector<std::function<void(bool)>> waiters;
    };
    std::vector<std::shared_ptr<Unsettled>> unsettled_;
    // A page that the link cannot carry (it breaks the link each time it is
    // answered) would stop the queue for good. After such a failure the
    // source pulls single messages up to where that page would have ended;
    // a single message that still breaks the link twice is skipped.
    bool linkBrokeDuringPull_ = false;
    std::uint64_t failedFrom_ = 0;
    int failuresAtFrom_ = 0;
    std::uint64_t singlesUntil_ = 0;
    // The id a skip records: the undeliverable message's own. Every message
    // queued while the link stays up is announced by a push with its id, so
    // once a page has said that nothing comes after some id (a last page
    // asked and answered on one link), the ids pushed on that link are every
    // id above it: the smallest of them above the skipped position is the
    // message that breaks the link, however far the ids jump. Without such
    // a link, one past the position.
    std::optional<std::uint64_t> namedUndeliverableId(std::uint64_t from) const;
    void noteNamedId(std::uint64_t seqId);
    void skipUndeliverable(std::uint64_t seqId);
    // Without a named id (the message was queued before this link, as at
    // sign-in), its id is searched between the position and the server's
    // newest id with single-message pulls that have the link to themselves:
    // a pull from below the message breaks the link, one from at or above it
    // is answered. Ids below the message hold nothing, so only the lowest
    // position that breaks the link must be seen to break it twice.
    struct IdSearch {
        std::uint64_t confirmedLow;         // a pull from here broke the link twice
        std::uint64_t low;                  // a pull from here broke the link
        std::optional<std::uint64_t> high;  // a pull from here was answered (the newest id until one is)
    };
    std::optional<IdSearch> search_;
    std::uint64_t searchProbeAt() const;
    void startIdSearch(const std::shared_ptr<PRLMsgQueueMessageDispatcher>& dispatcher, std::uint64_t from);
    enum class ProbeOutcome {
        Answered,
        BrokeTheLink,
        BrokeWithOthers,  // the link broke while another pull was on it: try again
        Failed,           // no sign either way: go on at the next pull
    };
    void probeEnded(std::uint64_t at, ProbeOutcome outcome);
    std::uint64_t linkEpoch_ = 0;                                           // bumped by every link break
    std::map<std::uint64_t, std::uint64_t> namedIds_;                       // pushed id -> link it came on
    std::optional<std::pair<std::uint64_t, std::uint64_t>> completeAbove_;  // (id, link)
};

// ---- service ----

class PRLMsgQueueService : public PRLService,
                           public PRLMsgQueueMessageDispatcher,
                           public PRLChannelReadyObserver,
                           public std::enable_shared_from_this<PRLMsgQueueService> {
public:
    static PRLMsgQueueService& instance();
    static std::shared_ptr<PRLMsgQueueService> instancePtr();

    void addSource(std::shared_ptr<PRLMsgQueueSource> source);
    void removeSource(std::shared_ptr<PRLMsgQueueSource> source);
    void pullManually();
    void registerMsgParser(const std::shared_ptr<PRLMsgParser>& parser);
    void unregisterMsgParser(const std::shared_ptr<PRLMsgParser>& parser);
    void dispatch(const std::vector<PRLPBMsg>& msgs, const std::shared_ptr<PRLMsgQueueSource>& source,
                  std::shared_ptr<PRLMsgDelivery> delivery = nullptr) override;
    bool isRunning() const;
    std::vector<std::shared_ptr<PRLMsgQueueSource>> sources() const;
    // The pulse as the timer gives it (tests drive it directly).
    void pulse();

    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {PRLChannelServiceKey}; }
    std::string serviceName() const override { return "PRLMsgQueueService"; }
    void channelReadyDidChange(bool oldValue, bool newValue) override;

private:
    mutable std::mutex mu_;
    bool isConnected_ = false;
    std::vector<std::shared_ptr<PRLMsgParser>> parsers_;
    std::vector<std::shared_ptr<PRLMsgQueueSource>> sources_;
    std::optional<std::string> runningToken_;
    std::shared_ptr<platform::DispatchTimer> scheduleTimer_;
    PRLRollback rollback_{"PRLMsgQueueService"};
};
