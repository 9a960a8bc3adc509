#pragma once
// The single entry point for chat messages: sends, forwards and revokes,
// drives each outgoing message through its states, and delivers every
// incoming message (pulled through the queue or pushed over the channel) to
// the observers of its conversation. Other services plug in sending adapters
// (message -> call object) and push parsers (push -> message).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "messaging/chat/PRLMessage.h"
#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/proto/PRLPB.h"
#include "messaging/queue/PRLMsgQueue.h"

class PRLMessageObserver {
public:
    virtual ~PRLMessageObserver() = default;
    virtual void willSendMessage(const PRLMessagePtr&) {}
    virtual void didSendMessage(const PRLMessagePtr&) {}
    virtual void willReceiveMessage(const PRLMessagePtr&) {}
    virtual void didReceiveMessage(const PRLMessagePtr&) {}
    virtual void didUpdateMessage(const PRLMessagePtr&) {}
    virtual void didRevokeMessage(const PRLMessagePtr&) {}
};

class PRLMessageStateObserver {
public:
    virtual ~PRLMessageStateObserver() = default;
    virtual void didMessageUpdateState(const PRLMessagePtr& message, const PRLMessageStatePtr& state) = 0;
};

using PRLSendingAdapter = std::function<std::shared_ptr<PRLRPC>(const PRLMessagePtr&, PRLCompletionHandler)>;
using PRLNotificationMsgParser =
    std::function<PRLMessagePtr(const std::string& service, const std::string& function, const PRLBytes& data)>;

class PRLChatService : public PRLService,
                       public PRLMsgParser,
                       public PRLNotificationHandler,
                       public std::enable_shared_from_this<PRLChatService> {
public:
    static PRLChatService& instance();
    static std::shared_ptr<PRLChatService> instancePtr();

    void sendMessage(const PRLMessagePtr& message, PRLCompletionHandler completion);
    void forwardMessage(const PRLMessagePtr& message, const std::vector<PRLIdentifiablePtr>& targets);
    void revokeMessage(const PRLMessagePtr& message, PRLCompletionHandler completion);
    void setState(PRLMessageStatePtr state, const PRLMessagePtr& message);

    // No target: every conversation.
    void addMessageObserver(const std::shared_ptr<PRLMessageObserver>& o, const PRLIdentifiablePtr& target);
    void removeMessageObserver(const std::shared_ptr<PRLMessageObserver>& o, const PRLIdentifiablePtr& target);
    void addStateObserver(const std::shared_ptr<PRLMessageStateObserver>& o, const PRLMessagePtr& message);
    void removeStateObserver(const std::shared_ptr<PRLMessageStateObserver>& o, const PRLMessagePtr& message);

    void registerSendingAdapter(PRLSendingAdapter adapter);
    void registerNotificationMsgParser(PRLNotificationMsgParser parser);
    // The request for an outgoing message: the adapters are asked in the
    // order they were registered and the first that makes one decides (the
    // request reports to `completion`); none when no adapter takes the
    // message.
    std::shared_ptr<PRLRPC> makeSendingRPC(const PRLMessagePtr& message, PRLCompletionHandler completion);

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;
    void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                const PRLBytes& data) override;

    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> staticDependencies() const override { return {"PRLMsgQueueService"}; }
    std::set<std::string> plantingDynamicDependencies() const override { return {"PRLMsgQueueService"}; }
    std::string serviceName() const override { return "PRLChatService"; }

    // "<class text>_<id>", e.g. PRLUser_10001.
    static std::string targetKey(const PRLIdentifiable& target);
    std::size_t sendingCount() const;

private:
    void deliver(const PRLMessagePtr& message, PRLCompletionHandler done);
    void finish(const PRLMessagePtr& message, const PRLError& error, PRLCompletionHandler done);
    void dispatchMessage(const PRLMessagePtr& message);
    void notifyRevokeMessageIfNeeded(const PRLMessagePtr& message);
    void iterateMessageObserverUsingBlock(const std::function<void(PRLMessageObserver&)>& call,
                                          const PRLIdentifiablePtr& target);
    void iterateStateObserverUsingBlock(const std::function<void(PRLMessageStateObserver&)>& call,
                                        const std::string& uuid);

    mutable std::mutex obsMu_;
    std::vector<std::weak_ptr<PRLMessageObserver>> allMessageObservers_;
    std::map<std::string, std::vector<std::weak_ptr<PRLMessageObserver>>> targetToMessageObservers_;
    std::vector<std::weak_ptr<PRLMessageStateObserver>> allStateObservers_;
    std::map<std::string, std::vector<std::weak_ptr<PRLMessageStateObserver>>> uuidToStateObservers_;
    std::mutex pluginMu_;
    std::vector<PRLSendingAdapter> sendingAdapters_;
    std::vector<PRLNotificationMsgParser> notificationMsgParsers_;
    mutable std::recursive_mutex sendingMu_;
    std::vector<PRLMessagePtr> sendingMessages_;
    // Messages whose server copy arrived while their answer was awaited.
    std::vector<std::string> confirmedUuids_;
    std::vector<PRLMessagePtr> revokedMessages_;  // work queue only
};

// The built-in sending calls: each carries the message it sends or revokes
// (the answer may update it) and the completion told its outcome once.
template <class Self, class Req, class Resp>
class PRLMessageRPC : public PRLPBRPCOf<Req, Resp> {
public:
    PRLMessageRPC(PRLMessagePtr m, PRLCompletionHandler c)
        : message_(std::move(m)), completion_(PRLOrDefault(std::move(c))) {}
    static std::shared_ptr<Self> rpcWithMessage(PRLMessagePtr m, PRLCompletionHandler c) {
        return std::make_shared<Self>(std::move(m), std::move(c));
    }
    const PRLMessagePtr& message() const { return message_; }
    void setMessage(PRLMessagePtr m) { message_ = std::move(m); }
    const PRLCompletionHandler& completionHandler() const { return completion_; }
    // No completion is one that does nothing, so the outcome can always be told.
    void setCompletionHandler(PRLCompletionHandler c) { completion_ = PRLOrDefault(std::move(c)); }
    void handleError(const platform::Error& e) override { completion_(e); }

protected:
    PRLMessagePtr message_;
    PRLCompletionHandler completion_;
};

class PRLSendP2PMessageRPC : public PRLMessageRPC<PRLSendP2PMessageRPC, PRLPBP2PChatRequest, PRLPBP2PChatResponse> {
public:
    using PRLMessageRPC::PRLMessageRPC;
    std::string shortFunctionName() const override { return "P2PChat"; }
    std::string typeName() const override { return "PRLSendP2PMessageRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBP2PChatResponse& r) override;
};

class PRLSendAppSessionMessageRPC
    : public PRLMessageRPC<PRLSendAppSessionMessageRPC, PRLPBAppSessionChatRequest, PRLPBAppSessionChatResponse> {
public:
    using PRLMessageRPC::PRLMessageRPC;
    std::string shortFunctionName() const override { return "AppSessionChat"; }
    std::string typeName() const override { return "PRLSendAppSessionMessageRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBAppSessionChatResponse&) override { completion_(std::nullopt); }
};

class PRLRevokeP2PMessageRPC
    : public PRLMessageRPC<PRLRevokeP2PMessageRPC, PRLPBRevokeP2PChatRequest, PRLPBRevokeP2PChatResponse> {
public:
    using PRLMessageRPC::PRLMessageRPC;
    std::string shortFunctionName() const override { return "RevokeP2PChat"; }
    std::string typeName() const override { return "PRLRevokeP2PMessageRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBRevokeP2PChatResponse&) override { completion_(std::nullopt); }
};
