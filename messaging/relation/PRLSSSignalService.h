#pragma once
// Short signal messages between two users: sent as a call (reliably through
// the receiver's queue, or unreliably as a direct push), an online check, and
// every signal addressed to the signed-in user told to listeners, whether it
// came through the private queue or as an unreliable push.

#include <functional>
#include <memory>
#include <optional>

#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/core/PRLSSMessage.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/queue/PRLMsgQueue.h"

class PRLSSSignalListener {
public:
    virtual ~PRLSSSignalListener() = default;
    virtual void didReceiveMessage(const PRLSSMessagePtr&, const PRLUserPtr&) {}
};

class PRLSendP2PSignalMessageRPC : public PRLPBRPCOf<PRLPBP2PSignalRequest, PRLPBP2PSignalResponse> {
public:
    PRLSendP2PSignalMessageRPC(PRLSSMessagePtr message, std::optional<PRLSSSendingOptions> options, PRLUserPtr receiver,
                               PRLCompletionHandler completion)
        : message_(std::move(message)),
          options_(options),
          receiver_(std::move(receiver)),
          completion_(PRLOrDefault(std::move(completion))) {}
    std::string shortFunctionName() const override { return "P2PSignal"; }
    std::string typeName() const override { return "PRLSendP2PSignalMessageRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBP2PSignalResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(e); }

private:
    PRLSSMessagePtr message_;
    std::optional<PRLSSSendingOptions> options_;
    PRLUserPtr receiver_;
    PRLCompletionHandler completion_;
};

class PRLQueryUserStateRPC : public PRLPBRPCOf<PRLPBCheckUserIsOnlineRequest, PRLPBCheckUserIsOnlineResponse> {
public:
    using Completion = std::function<void(bool online, const PRLError& error)>;
    PRLQueryUserStateRPC(PRLUserPtr user, Completion completion);
    std::string shortFunctionName() const override { return "CheckUserIsOnline"; }
    std::string typeName() const override { return "PRLQueryUserStateRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const PRLPBCheckUserIsOnlineResponse& r) override {
        completion_(r.is_online(), std::nullopt);
    }
    void handleError(const platform::Error& e) override { completion_(false, e); }

private:
    PRLUserPtr user_;
    Completion completion_;
};

class PRLSSSignalService : public PRLService,
                           public PRLMsgParser,
                           public PRLNotificationHandler,
                           public std::enable_shared_from_this<PRLSSSignalService> {
public:
    static PRLSSSignalService& instance();
    static std::shared_ptr<PRLSSSignalService> instancePtr();

    // No options: reliable.
    void sendMessage(const PRLSSMessagePtr& message, const std::optional<PRLSSSendingOptions>& options,
                     const PRLUserPtr& receiver, PRLCompletionHandler completion);
    void queryOnlineStatusForUser(const PRLUserPtr& user, std::function<void(bool, const PRLError&)> completion);
    void addListener(const std::shared_ptr<PRLSSSignalListener>& l) { listeners_.add(l); }
    void removeListener(const std::shared_ptr<PRLSSSignalListener>& l) { listeners_.remove(l); }

    void parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) override;
    void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                const PRLBytes& data) override;
    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::string serviceName() const override { return "PRLSSSignalService"; }

private:
    void parseSignalMsg(const std::string& body, double seconds);

    PRLRollback rollback_{"PRLSSSignalService"};
    PRLWeakObservers<PRLSSSignalListener> listeners_;
};
