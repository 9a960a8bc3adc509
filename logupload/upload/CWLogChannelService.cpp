#include "logupload/upload/CWLogChannelService.h"

#include "logupload/log/CWLog.h"
#include "platform/foundation/Bundle.h"
#include "signalling/service/channel/CallOption.h"
#include "signalling/service/channel/LoginRequest.h"
#include "signalling/service/channel/RPCRequest.h"
#include "signalling/service/channel/RPCResponse.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/ZQServiceCore.h"

using channel_text::toText;

CWLogChannelResponse CWLogChannelResponse::rspFromRPC(const RPCResponse& rsp) {
    CWLogChannelResponse r;
    r.serverName = toText(rsp.mServerName());
    r.functionName = toText(rsp.mFunctionName());
    r.code = rsp.mResCode().value_or(0);
    r.msg = toText(rsp.mResMsg());
    r.data = CWLogChannelPayload::decode(rsp.mResponseData());
    return r;
}

std::string CWLogChannelResponse::description() const {
    return "[serviceName|functionName: " + serverName + "|" + functionName +
           "] | code:" + std::to_string(static_cast<unsigned long>(static_cast<std::uint32_t>(code))) + " | msg:" + msg;
}

std::shared_ptr<CWLogChannelService> CWLogChannelService::sharedInstance() {
    static const auto s = std::make_shared<CWLogChannelService>();
    return s;
}

void CWLogChannelService::setCallTimeoutMs(std::uint64_t ms) {
    Service::ServiceSettings::get().defaultTimeoutMs = static_cast<std::uint32_t>(ms);
}
std::uint64_t CWLogChannelService::callTimeoutMs() { return Service::ServiceSettings::get().defaultTimeoutMs; }

void CWLogChannelService::setDelegate(std::weak_ptr<CWLogChannelServiceProtocol> d) {
    std::lock_guard<std::mutex> l(mu_);
    delegate_ = std::move(d);
}

std::shared_ptr<CWLogChannelServiceProtocol> CWLogChannelService::delegate() const {
    std::lock_guard<std::mutex> l(mu_);
    return delegate_.lock();
}

std::shared_ptr<IServiceChannel> CWLogChannelService::serviceChannel() const {
    std::lock_guard<std::mutex> l(mu_);
    return channel_;
}

void CWLogChannelService::setup() {
    CWLOG_INFO("setup");
    auto channel = std::dynamic_pointer_cast<IServiceChannel>(ZQServiceCore::getInstance());
    {
        std::lock_guard<std::mutex> l(mu_);
        channel_ = channel;
    }
    if (channel) channel->addZQServiceDelegate(shared_from_this());
    CWLog::sharedInstance().setInstanceId(ZQServiceCore::getInstId());
}

void CWLogChannelService::close() {
    CWLOG_INFO("close");
    auto channel = serviceChannel();
    // Only the events stop: the service keeps naming the channel it was
    // attached to (requests always take the core's current one).
    if (channel) channel->removeZQServiceDelegate(shared_from_this());
}

void CWLogChannelService::setupWithAppid(std::uint64_t appId, std::uint64_t uid) {
    CWLOG_INFO("[appId: %lld | uid: %lld]", static_cast<long long>(appId), static_cast<long long>(uid));
    ZQServiceCore::initCoreWithLoggerAndGSLB(static_cast<std::uint32_t>(appId), 0, platform::Bundle::name(),
                                             platform::Bundle::shortVersion(), "",
                                             std::make_shared<CWServiceSDKLogger>());
    setup();
    auto channel = serviceChannel();
    if (!channel) return;
    auto login = std::make_shared<LoginRequest>();
    login->setMUid(uid);
    login->setMTokenType(1);
    channel->bindTokenProvider(
        login, shared_from_this(), nullptr, [](std::uint32_t, std::shared_ptr<LoginResponse>) {},
        [](std::uint32_t, int, int, const platform::Error&) {});
}

void CWLogChannelService::runRpcWithRequest(const std::optional<CWLogChannelRequest>& request, SuccessBlock sBlock,
                                            FailureBlock fBlock) {
    if (!request) return;
    auto rpc = std::make_shared<RPCRequest>();
    rpc->setMProtoType(std::string());
    rpc->setMServerName(request->serverName);
    rpc->setMFunctionName(request->functionName);
    if (request->data) rpc->setMRequestData(CWLogChannelPayload::encode(*request->data));
    CWLOG_INFO("runRpcWithRequest: [%s]", request->description().c_str());
    // The core's current channel, whether or not this service is attached to
    // it. Without one (the signalling client never started) the request goes
    // nowhere and no answer comes: callers bound their own waits.
    auto channel = std::dynamic_pointer_cast<IServiceChannel>(ZQServiceCore::getInstance());
    if (!channel) return;
    const std::string server = request->serverName, function = request->functionName;
    channel->rpcCall(
        rpc, nullptr,
        [server, function, sBlock](std::uint32_t reqId, std::shared_ptr<RPCResponse> rsp) {
            std::optional<CWLogChannelResponse> r;
            if (rsp) r = CWLogChannelResponse::rspFromRPC(*rsp);
            CWLOG_INFO(
                "runRpcWithRequest succ: [serviceName|functionName: %s|%s][reqId: %lu | traceId: %s | reponse: %s]",
                server.c_str(), function.c_str(), static_cast<unsigned long>(reqId),
                rsp ? toText(rsp->mTraceId()).c_str() : "", r ? r->description().c_str() : "(null)");
            if (sBlock) sBlock(reqId, r);
        },
        [server, function, fBlock](std::uint32_t reqId, int sdkCode, int srvCode, const platform::Error& e) {
            CWLOG_INFO(
                "runRpcWithRequest fail: [serviceName|functionName: %s|%s][reqId: %lu | sdkCode: %lu|  srvCode: %lu | %s]",
                server.c_str(), function.c_str(), static_cast<unsigned long>(reqId),
                static_cast<unsigned long>(static_cast<std::uint32_t>(sdkCode)),
                static_cast<unsigned long>(static_cast<std::uint32_t>(srvCode)), e.description().c_str());
            if (fBlock) fBlock(reqId, e);
        });
}

void CWLogChannelService::onChannelStatus(int status) {
    CWLOG_INFO("The channel status change from %d into %d", status_.load(), status);
    status_ = status;
    auto d = delegate();
    if (status != 6 && ready_) {
        ready_ = false;
        if (d) d->cwLogChannelDidDisconnected();
    } else if (status == 6 && !ready_) {
        ready_ = true;
        if (d) d->cwLogChannelDidConnected();
    }
}

void CWLogChannelService::onKickoff(std::uint64_t uid, int code, const OptString& desc) {
    CWLOG_INFO("[uid: %lld | code: %d | desc: %s]", static_cast<long long>(uid), code, toText(desc).c_str());
}

void CWLogChannelService::onUniquecast(std::uint64_t, const OptString& serviceName, const OptString& function,
                                       const OptString&, const Bytes& data) {
    CWLOG_INFO("[serviceName|functionName: %s|%s]", toText(serviceName).c_str(), toText(function).c_str());
    if (toText(serviceName) != cwLogChannelServiceName) return;
    auto object = CWLogChannelPayload::decode(data);
    if (toText(function) != cwLogChannelFunctionName_PullNotify) return;
    auto d = delegate();
    if (!d) return;
    std::optional<CWLogChannelPullNotify> notify;
    if (object) notify = CWLogChannelPullNotify::dic2data(*object);
    d->cwLogChannelDidReceivePullNotify(notify);
}
