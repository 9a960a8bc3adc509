#pragma once
// A signalling channel object for tests that hands each RPC straight to a
// MeetingPeer (serialised bytes in and out) and delivers every outcome and
// push on the main queue, as the real channel does. Binding asks the token
// provider on another thread (as the core does) and refuses uid 0 and empty
// tokens; calls that need a bound user fail with -2 until a bind succeeded
// when `requireBind` is set. Faults can be injected per call.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "signalling/service/channel/ChannelDelegates.h"
#include "testing/meeting_peer/MeetingPeer.h"

namespace orvane::testing {

class DirectServiceChannel : public IServiceChannel, public std::enable_shared_from_this<DirectServiceChannel> {
public:
    struct Call {
        std::string server, function, protoType, traceId;
        Bytes data;
        nlohmann::json clientHeaders, routeArgs;
        std::shared_ptr<CallOption> option;
    };

    explicit DirectServiceChannel(std::shared_ptr<MeetingPeer> peer);
    // Routes the peer's pushes to this channel's delegates.
    void attachPushes();

    void setRequireBind(bool on) { requireBind_ = on; }
    // The next call fails with these codes instead of reaching the peer.
    void failNext(int sdkCode, int srvCode, std::string message = "failed");

    std::vector<Call> calls() const;
    std::set<std::pair<std::uint64_t, std::uint64_t>> groups() const;
    std::set<std::string> strGroups() const;
    std::uint64_t boundUid() const { return boundUid_; }
    std::size_t delegateCount() const;

    // Events the core would report.
    void emitStatus(int status);
    void emitKickoff(std::uint64_t uid, int code, const std::string& desc);
    void emitPktErr(int code, const Bytes& pkt, const std::string& uri);
    void emitUnicast(std::uint64_t uid, const std::string& service, const std::string& function, const Bytes& data);
    void emitBroadcast(std::uint64_t grpType, std::uint64_t grpId, const std::string& service,
                       const std::string& function, const Bytes& data);

    // ---- IServiceChannel ----
    void setDefaultRouteArgs(const nlohmann::json& args) override;
    void setDefaultHeaders(const nlohmann::json& headers) override;
    std::uint32_t rpcCall(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                          RPCSuccessCallBack sBlock, RPCFailCallBack fBlock) override;
    std::uint32_t rpcCallWithTrace(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                   RPCSuccessCallBackWithTrace sBlock, RPCFailCallBackWithTrace fBlock) override;
    std::int64_t getServerTimeDiff() override { return 0; }
    std::int64_t getLastSyncServerTS() override { return 0; }
    int getNetOptimizeSwitch() override { return 0; }
    std::uint32_t bindTokenProvider(std::shared_ptr<LoginRequest> request,
                                    std::shared_ptr<ZQServiceTokenDelegate> tokenProvider,
                                    std::shared_ptr<CallOption> option, LoginSuccessCallBack sBlock,
                                    FailCallBack fBlock) override;
    std::uint32_t bindOption(std::shared_ptr<LoginRequest> request, std::shared_ptr<CallOption> option,
                             LoginSuccessCallBack sBlock, FailCallBack fBlock) override;
    std::uint32_t unBind(std::shared_ptr<LogoutRequest> request, std::shared_ptr<CallOption> option,
                         LogoutSuccessCallBack sBlock, FailCallBack fBlock) override;
    std::uint32_t subScribeBroad(std::shared_ptr<BroadScribeRequest> request, std::shared_ptr<CallOption> option,
                                 BroadSuccessCallBack sBlock, FailCallBack fBlock) override;
    std::uint32_t unSubScribeBroad(std::shared_ptr<BroadScribeRequest> request, std::shared_ptr<CallOption> option,
                                   BroadSuccessCallBack sBlock, FailCallBack fBlock) override;
    std::uint32_t subScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request, std::shared_ptr<CallOption> option,
                                    BroadStrSuccessCallBack sBlock, FailCallBack fBlock) override;
    std::uint32_t unSubScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                      std::shared_ptr<CallOption> option, BroadStrSuccessCallBack sBlock,
                                      FailCallBack fBlock) override;
    void addZQServiceDelegate(std::shared_ptr<ZQServiceDelegate> delegate) override;
    void removeZQServiceDelegate(const std::shared_ptr<ZQServiceDelegate>& delegate) override;
    void setPktErrDelegate(std::shared_ptr<ZQServicePktErrDelegate> delegate) override;

private:
    struct Fault {
        int sdk, srv;
        std::string message;
    };
    std::optional<Fault> takeFault();
    std::vector<std::shared_ptr<ZQServiceDelegate>> delegates() const;

    std::shared_ptr<MeetingPeer> peer_;
    mutable std::mutex mu_;
    std::deque<Fault> faults_;
    std::vector<Call> calls_;
    std::vector<std::shared_ptr<ZQServiceDelegate>> delegates_;
    std::shared_ptr<ZQServicePktErrDelegate> pktErr_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> groups_;
    std::set<std::string> strGroups_;
    nlohmann::json routeArgs_ = nlohmann::json::object(), headers_ = nlohmann::json::object();
    std::atomic<std::uint32_t> nextId_{1};
    std::atomic<std::uint64_t> boundUid_{0};
    std::atomic<bool> requireBind_{false};
};

}  // namespace orvane::testing
