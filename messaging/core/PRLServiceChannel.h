#pragma once
// The messaging SDK's road to the server over the signalling service channel:
// sends every call object, maps the signalling failures to SDK errors, hands
// every push to the registered handlers, subscribes string groups and keeps
// the ready flag that other services observe.
//
// In delegate mode the application binds the signalling channel itself; in
// autonomous mode the channel binds the signed-in user at open and unbinds at
// close, asking a token provider for the token.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "messaging/core/PRLChannel.h"
#include "signalling/service/channel/ChannelDelegates.h"
#include "signalling/service/core/ZQServiceCore.h"

using PRLTokenProvider = std::function<std::optional<Bytes>(std::uint64_t uid)>;

class PRLServiceChannelMode {
public:
    virtual ~PRLServiceChannelMode() = default;
    virtual void performOpeningWithUid(std::uint64_t uid, const std::shared_ptr<IServiceChannel>& channel,
                                       PRLCompletionHandler completion) = 0;
    virtual void performClosing(const std::shared_ptr<IServiceChannel>& channel) = 0;
    virtual bool isAutonomous() const { return false; }
};

class PRLServiceChannelDelegateMode : public PRLServiceChannelMode {
public:
    void performOpeningWithUid(std::uint64_t, const std::shared_ptr<IServiceChannel>&,
                               PRLCompletionHandler completion) override {
        completion(std::nullopt);
    }
    void performClosing(const std::shared_ptr<IServiceChannel>&) override {}
};

// Also the signalling core's token provider and log handler: the core it
// starts asks it for tokens and writes its lines through it.
class PRLServiceChannelAutonomousMode : public PRLServiceChannelMode,
                                        public ZQServiceTokenDelegate,
                                        public ZQServiceLogHandler,
                                        public std::enable_shared_from_this<PRLServiceChannelAutonomousMode> {
public:
    static std::shared_ptr<PRLServiceChannelAutonomousMode> modeWithTokenType(std::uint64_t tokenType,
                                                                              PRLTokenProvider provider = {});
    void performOpeningWithUid(std::uint64_t uid, const std::shared_ptr<IServiceChannel>& channel,
                               PRLCompletionHandler completion) override;
    void performClosing(const std::shared_ptr<IServiceChannel>& channel) override;
    bool isAutonomous() const override { return true; }
    std::optional<Bytes> requestTokenBin(std::uint64_t uid) override;
    // To the service log at info level, whatever level the core gives: it
    // gives none of its own (0), which no log module would keep.
    void onServiceLog(int level, const std::string& msg) override;

    std::uint64_t tokenType() const { return tokenType_; }
    bool hasTokenProvider() const;
    void setTokenProviderBlock(PRLTokenProvider p);
    std::uint64_t uid() const { return uid_; }

private:
    std::uint64_t tokenType_ = 1;
    mutable std::mutex mu_;
    PRLTokenProvider provider_;
    std::atomic<std::uint64_t> uid_{0};
};

class PRLServiceChannel : public PRLChannel, public std::enable_shared_from_this<PRLServiceChannel> {
public:
    static std::shared_ptr<PRLServiceChannel> channelWithMode(std::shared_ptr<PRLServiceChannelMode> mode);
    ~PRLServiceChannel() override;

    // Where the signalling channel comes from (default: the service core's
    // channel object). Tests and programs with their own core set it.
    static void setSignallingChannelProvider(std::function<std::shared_ptr<IServiceChannel>()> provider);
    static std::shared_ptr<IServiceChannel> signallingChannel();

    // PRLService
    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::string serviceName() const override { return "PRLServiceChannel"; }

    // PRLChannel
    void runRPC(std::shared_ptr<PRLRPC> rpc) override;
    void registerNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) override;
    void unregisterNotificationHandler(const std::shared_ptr<PRLNotificationHandler>& handler) override;
    void subscribeGroupcast(const std::string& group, PRLCompletionHandler completion) override;
    void unsubscribeGroupcast(const std::string& group, PRLCompletionHandler completion) override;
    bool isChannelReady() const override { return ready_; }
    void setIsChannelReady(bool ready) override;
    void addReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) override;
    void removeReadyObserver(const std::shared_ptr<PRLChannelReadyObserver>& observer) override;
    double disconnectedAtMonotonic() const override;

    const std::shared_ptr<PRLServiceChannelMode>& mode() const { return mode_; }
    int channelStatus() const { return channelStatus_; }
    double lastPongBeforeDisconnectedTs() const;

    // The signalling events (main queue).
    void onChannelStatus(int status);
    void onPush(const char* kind, const OptString& serviceName, const OptString& function, const Bytes& data);

    // The SDK error for a signalling failure (sdk code, service code, error).
    static platform::Error mapFailure(int sdkCode, int serviceCode, const platform::Error& error);
    static const char* statusText(int status);

private:
    explicit PRLServiceChannel(std::shared_ptr<PRLServiceChannelMode> mode) : mode_(std::move(mode)) {}
    class Events;
    // The signalling channel now in use; follows a channel object that was
    // made anew (a restarted service core) and moves the event delegate.
    std::shared_ptr<IServiceChannel> attached();

    std::shared_ptr<PRLServiceChannelMode> mode_;
    std::shared_ptr<IServiceChannel> serviceChannel_;
    std::shared_ptr<Events> events_;
    std::atomic<int> channelStatus_{0};
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<PRLNotificationHandler>> notificationHandlers;
    std::vector<std::weak_ptr<PRLChannelReadyObserver>> readyObservers_;
    double lastPongBeforeDisconnectedTs_ = 0;
    double disconnectedAt_ = 0;
    std::atomic<bool> ready_{false};
};
