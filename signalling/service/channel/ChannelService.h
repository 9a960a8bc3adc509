#pragma once
// The object form of the signalling service channel: the one object through
// which the kits make remote calls, bind a user, subscribe broadcast groups
// and hear the channel status and the server's pushes.
//
// It turns model objects into core tasks, keeps one table of pending calls per
// kind of request (keyed by request id) and moves every outcome and every
// event to the main dispatch queue before a block or a delegate sees it. The
// core reports on its task thread through the ChannelProxy adapter; the only
// call answered on that thread is the credential request.
//
// One instance per process, made by the service core start-up:
//   auto ch = std::make_shared<ChannelService>()->init(0, reachable);
//   ch->open(address, port);

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "signalling/service/channel/BroadScribeTaskV2Wrapper.h"
#include "signalling/service/channel/BroadScribeTaskWrapper.h"
#include "signalling/service/channel/ChannelDelegates.h"
#include "signalling/service/channel/ChannelProxy.h"
#include "signalling/service/channel/LoginTaskWrapper.h"
#include "signalling/service/channel/LogoutTaskWrapper.h"
#include "signalling/service/channel/RPCTaskWrapper.h"
#include "signalling/service/channel/SafeSvcMutableArray.h"
#include "signalling/service/channel/SafeSvcMutableDictionary.h"

class ChannelService : public IServiceChannel, public std::enable_shared_from_this<ChannelService> {
public:
    ChannelService() = default;
    ~ChannelService() override;
    ChannelService(const ChannelService&) = delete;
    ChannelService& operator=(const ChannelService&) = delete;

    // ---- set-up and state ----

    // Attaches to the core channel of the index (creating it with the network
    // status, 0 unreachable or 1 reachable) and makes the adapter. Returns
    // this object. Without a running core there is no core channel: the state
    // calls then do nothing and every request fails at once with -1.
    std::shared_ptr<ChannelService> init(int index, int initNet);
    // Deletes the adapter; meant for after the core has stopped.
    void deInit();
    void initReport(std::uint32_t appId, const std::string& appName, const std::string& appVer,
                    const std::string& sdkVer, const std::string& langCountry);
    // Opens the core channel; an absent or empty address means the normal
    // access-point lookup. Status reports reach the delegates from here on.
    void open(const OptString& address, int port);
    // Stops status reports reaching the delegates. The connection stays as it
    // is, pushes keep arriving and pending calls still end normally.
    void close();
    void notifyStatus();
    void OnNetworkChange(int status);
    std::int64_t getServerTimeDiff() override;
    std::int64_t getLastSyncServerTS() override;
    int getNetOptimizeSwitch() override;
    std::uint32_t getInstId();

    // ---- delegates ----

    void addZQServiceDelegate(std::shared_ptr<ZQServiceDelegate> delegate) override;
    void removeZQServiceDelegate(const std::shared_ptr<ZQServiceDelegate>& delegate) override;
    void setPktErrDelegate(std::shared_ptr<ZQServicePktErrDelegate> delegate) override;

    // ---- remote calls ----

    void setDefaultRouteArgs(const nlohmann::json& args) override;
    void setDefaultHeaders(const nlohmann::json& headers) override;
    std::uint32_t rpcCall(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                          RPCSuccessCallBack sBlock, RPCFailCallBack fBlock) override;
    std::uint32_t rpcCallWithTrace(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                   RPCSuccessCallBackWithTrace sBlock, RPCFailCallBackWithTrace fBlock) override;
    // Copies a call option into a task's options.
    void setOption(const std::shared_ptr<CallOption>& option, Service::AbstractTask* task);

    // ---- login, logout, subscriptions ----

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

    // ---- callbacks from the adapter, on the core's task thread ----

    int OnStatus(int status);
    void OnSyncServiceTime(std::uint64_t serverTime);
    std::optional<Bytes> RequestToken(std::uint64_t uid);
    void OnReportPktErr(int kind, const std::string& pkt, const std::string& uri);
    void OnReportAct(const Service::ReportServiceAct& r);
    void OnReportRtt(const Service::ReportServiceRtt& r);
    void OnReportCount(const Service::ReportServiceCount& r);
    void OnReportActRtt(const Service::ReportServiceActRtt& r);
    void OnReportActCount(const Service::ReportServiceActCount& r);

    void OnRpcSuccess(const Service::RPCTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                      const Service::RPCTask::ResponseParam& res);
    void OnRpcFail(const Service::RPCTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                   int sdkResCode, int srvResCode, const std::string& errDesc);
    void OnLoginSuccess(const Service::LoginTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                        const Service::LoginTask::ResponseParam& res);
    void OnLoginFail(const Service::LoginTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                     int sdkResCode, int srvResCode, const std::string& errDesc);
    void OnLogoutSuccess(const Service::LogoutTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                         const Service::LogoutTask::ResponseParam& res);
    void OnLogoutFail(const Service::LogoutTask::RequestParam& req, std::uint32_t reqId, const std::string& traceId,
                      int sdkResCode, int srvResCode, const std::string& errDesc);
    void OnBroadSubSuccess(const Service::BroadSubOrUnSubTask::RequestParam& req, std::uint32_t reqId,
                           const Service::BroadSubOrUnSubTask::ResponseParam& res);
    void OnBroadSubFail(const Service::BroadSubOrUnSubTask::RequestParam& req, std::uint32_t reqId, int sdkResCode,
                        int srvResCode, const std::string& errDesc);
    void OnBroadV2SubSuccess(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, std::uint32_t reqId,
                             const Service::BroadSubOrUnSubTaskV2::ResponseParam& res);
    void OnBroadV2SubFail(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, std::uint32_t reqId, int sdkResCode,
                          int srvResCode, const std::string& errDesc);

    void OnForceOut(const Service::ForceOutNotify& n);
    void OnUnicastNotify(const Service::UnicastNotify& n);
    void OnBroadcastNotify(const Service::BrocastNotify& n);
    void OnBroadcastV2Notify(const Service::BrocastV2Notify& n);

    // ---- fields ----

    int mId() const { return mId_; }
    Service::ChannelImpl* mImpl() const { return mImpl_; }
    ChannelProxy* mImplEvent() const { return mImplEvent_.get(); }
    std::shared_ptr<ZQServiceTokenDelegate> mTokenProvider() const;

    // Pending calls, per kind (for the tests and diagnostics).
    std::size_t pendingRpcCount() const { return mRPCRequests.count(); }
    std::size_t pendingLoginCount() const { return mLoginRequests.count(); }
    std::size_t pendingLogoutCount() const { return mLogoutRequests.count(); }
    std::size_t pendingScribeCount() const { return mScribeRequests.count(); }
    std::size_t pendingScribeV2Count() const { return mScribeV2Requests.count(); }

private:
    std::uint32_t nextReqId();
    // Both with Service::coreLock() held by the caller.
    bool hasCore() const;
    bool takesCalls() const;
    // Hands a task to the core channel with the adapter as its callback.
    void mobCall(Service::AbstractTask* task);
    std::uint32_t rpcCallImpl(const std::shared_ptr<RPCRequest>& request, const std::shared_ptr<CallOption>& option,
                              std::shared_ptr<RPCTaskWrapper> wrapper);
    std::uint32_t broadScribe(const std::shared_ptr<BroadScribeRequest>& request,
                              const std::shared_ptr<CallOption>& option, bool subscribe, BroadSuccessCallBack sBlock,
                              FailCallBack fBlock);
    std::uint32_t broadStrScribe(const std::shared_ptr<BroadStrScribeRequest>& request,
                                 const std::shared_ptr<CallOption>& option, bool subscribe,
                                 BroadStrSuccessCallBack sBlock, FailCallBack fBlock);
    void setDefaults(std::uint32_t kind, const nlohmann::json& map);
    // Runs the block on every delegate of a snapshot of the list, on the main queue.
    void toDelegates(std::function<void(ZQServiceDelegate&)> call);

    int mId_ = 0;
    std::atomic<std::int64_t> mTimeDiff{0};
    std::atomic<std::int64_t> mServerTS{0};
    mutable std::mutex providerLock_;
    std::shared_ptr<ZQServiceTokenDelegate> mTokenProvider_;
    std::shared_ptr<ZQServicePktErrDelegate> mReportPktErrDelegate;
    Service::ChannelImpl* mImpl_ = nullptr;
    std::unique_ptr<ChannelProxy> mImplEvent_;
    SafeSvcMutableDictionary<LoginTaskWrapper> mLoginRequests;
    SafeSvcMutableDictionary<LogoutTaskWrapper> mLogoutRequests;
    SafeSvcMutableDictionary<BroadScribeTaskWrapper> mScribeRequests;
    SafeSvcMutableDictionary<BroadScribeTaskV2Wrapper> mScribeV2Requests;
    SafeSvcMutableDictionary<RPCTaskWrapper> mRPCRequests;
    SafeSvcMutableArray<ZQServiceDelegate> mZQServcieDelegates;
};
