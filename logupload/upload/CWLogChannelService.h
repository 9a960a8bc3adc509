#pragma once
// Connects the log SDK to the log service "svc_cw_logger" over the process's
// shared signalling channel: one more receiver of the channel's events, RPCs
// with JSON records behind a 16-bit length, and the service's "PullNotify"
// pushes handed to the delegate (the upload task machine).
//
// It never starts or binds the channel (except through the stand-alone
// setupWithAppid). Events and answers arrive on the main queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "logupload/upload/CWLogChannelData.h"
#include "platform/foundation/Error.h"
#include "signalling/service/channel/ChannelDelegates.h"

class CWLogChannelServiceProtocol {
public:
    virtual ~CWLogChannelServiceProtocol() = default;
    virtual void cwLogChannelDidConnected() {}
    virtual void cwLogChannelDidDisconnected() {}
    virtual void cwLogChannelDidReceivePullNotify(const std::optional<CWLogChannelPullNotify>&) {}
};

struct CWLogChannelRequest {
    std::string serverName, functionName;
    std::optional<nlohmann::json> data;  // the JSON object to send
    std::string description() const { return "[serviceName|functionName: " + serverName + "|" + functionName + "]"; }
};

struct CWLogChannelResponse {
    std::int32_t code = 0;
    std::string serverName, functionName, msg;
    std::optional<nlohmann::json> data;
    static CWLogChannelResponse rspFromRPC(const RPCResponse& rsp);
    // Never shows the data: a token answer's credentials stay out of the log.
    std::string description() const;
};

class CWLogChannelService : public ZQServiceDelegate,
                            public ZQServiceTokenDelegate,
                            public std::enable_shared_from_this<CWLogChannelService> {
public:
    using SuccessBlock = std::function<void(std::uint32_t reqId, const std::optional<CWLogChannelResponse>&)>;
    using FailureBlock = std::function<void(std::uint32_t reqId, const platform::Error&)>;
    // Error of a credential fetch that has no log channel service to ask.
    static constexpr std::int64_t kNoChannelCode = -1;

    static std::shared_ptr<CWLogChannelService> sharedInstance();
    CWLogChannelService() = default;

    // Attaches to the service core's channel (if there is one) as an event
    // receiver and takes its instance id into the facade.
    void setup();
    void close();
    // Stand-alone start: initialises the core and binds the uid (token type 1).
    void setupWithAppid(std::uint64_t appId, std::uint64_t uid);

    // Any thread. Blocks run on the main queue. A request that no channel can
    // take runs neither block.
    void runRpcWithRequest(const std::optional<CWLogChannelRequest>& request, SuccessBlock sBlock, FailureBlock fBlock);

    bool isChannelReady() const { return ready_; }
    std::int32_t channelStatus() const { return status_; }
    void setDelegate(std::weak_ptr<CWLogChannelServiceProtocol> delegate);
    std::shared_ptr<CWLogChannelServiceProtocol> delegate() const;
    std::shared_ptr<IServiceChannel> serviceChannel() const;
    // The channel's own request time-out (milliseconds), which every request
    // gets: requests carry no call option. The service core's start resets it.
    static void setCallTimeoutMs(std::uint64_t ms);
    static std::uint64_t callTimeoutMs();

    // ZQServiceDelegate
    void onChannelStatus(int status) override;
    void onKickoff(std::uint64_t uid, int code, const OptString& desc) override;
    void onBroadcast(std::uint64_t, std::uint64_t, std::uint64_t, const OptString&, const OptString&, const OptString&,
                     const Bytes&) override {}
    void onBroadcastFromStrGroup(std::uint64_t, const OptString&, const OptString&, const OptString&, const OptString&,
                                 const Bytes&) override {}
    void onUniquecast(std::uint64_t uid, const OptString& serviceName, const OptString& function,
                      const OptString& prototype, const Bytes& data) override;
    // ZQServiceTokenDelegate: the stand-alone bind has no token of its own.
    std::optional<Bytes> requestTokenBin(std::uint64_t) override { return std::nullopt; }

private:
    mutable std::mutex mu_;
    std::shared_ptr<IServiceChannel> channel_;
    std::weak_ptr<CWLogChannelServiceProtocol> delegate_;
    std::atomic<bool> ready_{false};
    std::atomic<std::int32_t> status_{0};
};
