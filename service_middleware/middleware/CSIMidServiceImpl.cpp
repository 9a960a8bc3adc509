#include "service_middleware/middleware/CSIMidServiceImpl.h"

#include <cstdio>
#include <random>

#include "framework/registry/ATHDeviceModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/objc/Class.h"
#include "platform/objc/Protocol.h"
#include "service_middleware/middleware/CSIService.h"
#include "service_middleware/middleware/CSIServiceCast.h"
#include "signalling/service/core/ZQServiceCore.h"

// The middleware entry of this image: the registry reads it before main and
// the context creates the instance when the service component configures it.
ORVANE_REGISTER_PROTOCOL("ATHMidware");
ORVANE_REGISTER_PROTOCOL(kCSIMidServiceProtocol, {"ATHMidware"});
ORVANE_REGISTER_CLASS(CSIMidServiceImpl, .name = "CSIMidServiceImpl", .protocols = {kCSIMidServiceProtocol});
ATH_EXPORT_MIDWARE("CSIMidServiceImpl#CSIMidService");
// Programs that never call into this file still keep the entry with
// ORVANE_USE_LINK_ANCHOR(csi_mid_service).
ORVANE_LINK_ANCHOR(csi_mid_service);

namespace {

std::mutex gStaticMu;
CSIMidServiceImpl::ChannelStarter gStarter;

std::optional<std::string> textOf(const nlohmann::json& cfg, const char* key) {
    auto it = cfg.find(key);
    if (it == cfg.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// A number, or a decimal text; 0 otherwise.
std::int64_t integerOf(const nlohmann::json& cfg, const char* key) {
    auto it = cfg.find(key);
    if (it == cfg.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        try {
            return std::stoll(it->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// The configured text, else the device's fact; a fact the device does not
// have (read as the empty string) leaves the value absent.
std::optional<std::string> nonEmptyOr(const std::optional<std::string>& v, std::string fallback) {
    if (v) return v;
    if (fallback.empty()) return std::nullopt;
    return fallback;
}

const char* kCastSuccessSuffix = "_success";
const char* kCastFailureSuffix = "_failure";
const char* kCastTableKey = "csi.serviceCastCallbacks";

using CastTable = std::map<std::string, std::any>;

}  // namespace

// ---------------------------------------------------------------------------
// Network monitor

std::shared_ptr<CSINetworkMonitor> CSINetworkMonitor::shared() {
    static auto m = std::make_shared<CSINetworkMonitor>();
    return m;
}

CSINetworkMonitor::CSINetworkMonitor(platform::Reachability::Source source, bool allowLoopback)
    : reach_(allowLoopback, std::move(source)) {}

void CSINetworkMonitor::start() {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (started_) return;
        started_ = true;
    }
    reach_.start([this](bool reachable) {
        std::lock_guard<std::mutex> l(mu_);
        state_ = reachable;
    });
}

void CSINetworkMonitor::setAllowLoopback(bool allow) { reach_.setAllowLoopback(allow); }

std::optional<bool> CSINetworkMonitor::reachable() const {
    std::lock_guard<std::mutex> l(mu_);
    return state_;
}

// ---------------------------------------------------------------------------
// Channel adapter: the channel holds it, it holds the middleware weakly.

class CSIMidServiceImpl::ChannelAdapter : public ZQServiceDelegate,
                                          public ZQServicePktErrDelegate,
                                          public ZQServiceTokenDelegate {
public:
    explicit ChannelAdapter(std::weak_ptr<CSIMidServiceImpl> m) : m_(std::move(m)) {}
    void onChannelStatus(int status) override {
        if (auto m = m_.lock()) m->onChannelStatus(status);
    }
    void onKickoff(std::uint64_t uid, int code, const OptString& desc) override {
        if (auto m = m_.lock()) m->onKickoff(uid, code, desc);
    }
    void onBroadcast(std::uint64_t uid, std::uint64_t t, std::uint64_t id, const OptString& s, const OptString& f,
                     const OptString& p, const Bytes& d) override {
        if (auto m = m_.lock()) m->onBroadcast(uid, t, id, s, f, p, d);
    }
    void onBroadcastFromStrGroup(std::uint64_t uid, const OptString& g, const OptString& s, const OptString& f,
                                 const OptString& p, const Bytes& d) override {
        if (auto m = m_.lock()) m->onBroadcastFromStrGroup(uid, g, s, f, p, d);
    }
    void onUniquecast(std::uint64_t uid, const OptString& s, const OptString& f, const OptString& p,
                      const Bytes& d) override {
        if (auto m = m_.lock()) m->onUniquecast(uid, s, f, p, d);
    }
    void onReportPktErr(int kind, const Bytes& pkt, const OptString& uri) override {
        if (auto m = m_.lock()) m->onReportPktErr(kind, pkt, uri);
    }
    std::optional<Bytes> requestTokenBin(std::uint64_t uid) override {
        if (auto m = m_.lock()) return m->requestTokenBin(uid);
        return std::nullopt;
    }

private:
    std::weak_ptr<CSIMidServiceImpl> m_;
};

// Hands the signalling core's log lines to the middleware's log sink.
class CoreLogHandler : public ZQServiceLogHandler {
public:
    explicit CoreLogHandler(std::weak_ptr<CSIMidServiceImpl> m) : m_(std::move(m)) {}
    void onServiceLog(int level, const std::string& msg) override {
        if (auto m = m_.lock()) m->onServiceLog(level, msg);
    }

private:
    std::weak_ptr<CSIMidServiceImpl> m_;
};

// ---------------------------------------------------------------------------
// Construction and configuration

void CSIMidServiceImpl::setChannelStarter(ChannelStarter starter) {
    std::lock_guard<std::mutex> l(gStaticMu);
    gStarter = std::move(starter);
}

std::shared_ptr<CSIMidServiceImpl> CSIMidServiceImpl::registered() {
    return std::dynamic_pointer_cast<CSIMidServiceImpl>(ATHContext::midwareForProtocol(kCSIMidServiceProtocol));
}

void CSIMidServiceImpl::setRegistered(std::shared_ptr<CSIMidServiceImpl> m) {
    ATHContext::_replaceMidwareForProtocol(kCSIMidServiceProtocol, std::move(m));
}

void CSIMidServiceImpl::initWithContext(ATHContext*, const nlohmann::json& configuration) {
    setupWithConfiguration(configuration);
}

std::shared_ptr<CSIMidServiceImpl> CSIMidServiceImpl::sharedService() {
    static auto s = std::make_shared<CSIMidServiceImpl>();
    return s;
}

std::shared_ptr<CSIMidServiceImpl> CSIMidServiceImpl::initWithConfiguration(const nlohmann::json& configuration) {
    auto m = std::make_shared<CSIMidServiceImpl>();
    m->setupWithConfiguration(configuration);
    return m;
}

CSIMidServiceImpl::CSIMidServiceImpl() = default;
CSIMidServiceImpl::~CSIMidServiceImpl() {
    if (channel_ && adapter_) channel_->removeZQServiceDelegate(adapter_);
}

void CSIMidServiceImpl::setupWithConfiguration(const nlohmann::json& cfgIn) {
    const nlohmann::json cfg = cfgIn.is_object() ? cfgIn : nlohmann::json::object();
    CoreStart start;
    start.appId = static_cast<std::uint32_t>(integerOf(cfg, CSIMidServiceKeyAppId));
    start.testIP = textOf(cfg, CSIMidServiceKeyTestIP).value_or("");
    start.testPort = static_cast<std::int32_t>(integerOf(cfg, CSIMidServiceKeyTestPort));
    ChannelStarter starter;
    {
        std::lock_guard<std::mutex> l(gStaticMu);
        starter = gStarter;
    }
    if (starter) {
        channel_ = starter(start);
    } else {
        // The process's signalling core: started here on first use, shared after.
        auto logger = std::make_shared<CoreLogHandler>(weak_from_this());
        std::shared_ptr<IZQChannelObject> core =
            start.testIP.empty() ? ZQServiceCore::initCoreWithLogger(start.appId, 0, "", "", "", logger)
                                 : ZQServiceCore::initCoreTestWithLogger(start.appId, 0, "", "", "", logger,
                                                                         start.testIP, start.testPort);
        channel_ = std::dynamic_pointer_cast<IServiceChannel>(core);
        if (!channel_) outputLog(__func__, "signalling core gave no channel object");
    }
    if (channel_) {
        adapter_ = std::make_shared<ChannelAdapter>(weak_from_this());
        channel_->addZQServiceDelegate(adapter_);
        channel_->setPktErrDelegate(adapter_);
    }

    compAppId_ = nonEmptyOr(textOf(cfg, CSIMidServiceKeyCompAppId), ATHDeviceModel::appBundleId());
    appVersion_ = nonEmptyOr(textOf(cfg, CSIMidServiceKeyAppVersion), ATHDeviceModel::appVersion());
    if (auto it = cfg.find(CSIMidServiceKeyGroupType); it != cfg.end() && it->is_number())
        groupType_ = it->get<std::uint64_t>();
    protoType_ = textOf(cfg, CSIMidServiceKeyProtoType).value_or("protobuf");
    countryCode_ = nonEmptyOr(textOf(cfg, CSIMidServiceKeyCountryCode), ATHDeviceModel::countryCode());
    timeoutInterval_ = static_cast<std::uint64_t>(integerOf(cfg, CSIMidServiceKeyTimeoutInterval));
    noNetworkHandleType_ = static_cast<std::uint64_t>(integerOf(cfg, CSIMidServiceKeyNoNetworkHandleMode));
    if (noNetworkHandleType_ == 1) {
        if (!monitor_) monitor_ = CSINetworkMonitor::shared();
        monitor_->start();
    }
    if (channel_) channel_->setDefaultRouteArgs({{"setselector", countryCode_.value_or("")}});
}

nlohmann::json& CSIMidServiceImpl::clientHeaders() {
    if (!clientHeaders_) {
        nlohmann::json h = nlohmann::json::object();
        if (compAppId_) h["compAppid"] = *compAppId_;
        if (appVersion_) h["version"] = *appVersion_;
        if (countryCode_) h["country"] = *countryCode_;
        h["machine"] = ATHDeviceModel::modelName();
        h["osVersion"] = ATHDeviceModel::systemVersion();
        h["language"] = ATHDeviceModel::languageCode();
        h["stype"] = "4";
        clientHeaders_ = h;
        outputLog(__func__, "defaultClientHeaders: " + csi_maskedJson(h).dump());
    }
    return *clientHeaders_;
}

void CSIMidServiceImpl::addClientHeaderEntries(const nlohmann::json& entries) {
    auto& h = clientHeaders();
    if (entries.is_object())
        for (auto it = entries.begin(); it != entries.end(); ++it) h[it.key()] = *it;
    outputLog(__func__, "clientHeaders: " + csi_maskedJson(h).dump());
}

bool CSIMidServiceImpl::isReachable() const {
    if (!monitor_) return true;
    auto r = monitor_->reachable();
    return r ? *r : true;
}

void CSIMidServiceImpl::setMidServiceLogDelegate(const std::shared_ptr<CSIMidServiceLogDelegate>& d) {
    std::lock_guard<std::mutex> l(delegateMu_);
    logDelegate_ = d;
}

// ---------------------------------------------------------------------------
// Logging

bool CSIMidServiceImpl::shouldOutputLog() const {
    std::shared_ptr<CSIMidServiceLogDelegate> d;
    {
        std::lock_guard<std::mutex> l(delegateMu_);
        d = logDelegate_.lock();
    }
    return d && d->answersMidServiceDidOutputLog();
}

bool CSIMidServiceImpl::shouldOutputParamsAndResponseLog() const {
    std::shared_ptr<CSIMidServiceLogDelegate> d;
    {
        std::lock_guard<std::mutex> l(delegateMu_);
        d = logDelegate_.lock();
    }
    if (!d) return false;
    return d->midServiceShouldOutputParamsAndResponseLog().value_or(false);
}

void CSIMidServiceImpl::outputLog(const char* operation, const std::string& message) const {
    if (!shouldOutputLog()) return;
    std::shared_ptr<CSIMidServiceLogDelegate> d;
    {
        std::lock_guard<std::mutex> l(delegateMu_);
        d = logDelegate_.lock();
    }
    if (d) d->midServiceDidOutputLog(std::string(operation) + " " + message);
}

std::string CSIMidServiceImpl::newTraceId() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                  unsigned(a & 0xFFFF), unsigned(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

// ---------------------------------------------------------------------------
// Call options

std::shared_ptr<CallOption> CSIMidServiceImpl::callOptionWithConfiguration(const nlohmann::json& cfg) const {
    if (!cfg.is_object() || cfg.empty()) return nullptr;
    auto option = std::make_shared<CallOption>();
    for (auto it = cfg.begin(); it != cfg.end(); ++it) {
        if (it.key() == "neverbind")
            option->setMExtraBool({{"neverbind", *it}});
        else if (it.key() == "timeout")
            option->setMExtraLong({{"timeout", *it}});
        else if (it.key() == "retrystrategy")
            option->setMExtraArray({{"retrystrategy", *it}});
    }
    return option;
}

std::shared_ptr<CallOption> CSIMidServiceImpl::finalCallOption(std::shared_ptr<CallOption> option) const {
    if (timeoutInterval_ == 0) return option;
    if (!option) option = std::make_shared<CallOption>();
    auto& longs = option->mExtraLong();
    if (!longs.is_object() || longs.empty())
        option->setMExtraLong({{"timeout", timeoutInterval_ * 1000}});
    else if (!longs.contains("timeout"))
        longs["timeout"] = timeoutInterval_ * 1000;
    return option;
}

// ---------------------------------------------------------------------------
// Requests

void CSIMidServiceImpl::fanOutStage(int stage, CSIServiceProtocol& service) {
    for (auto& d : midServiceReceivers_.live()) {
        switch (stage) {
            case 0:
                d->midServiceWillBeginPerformService(service);
                break;
            case 1:
                d->midServiceDidBeginPerformService(service);
                break;
            case 2:
                d->midServiceWillEndPerformService(service);
                break;
            case 3:
                d->midServiceDidEndPerformService(service);
                break;
            default:
                break;
        }
    }
}

CSIDecodeResult CSIMidServiceImpl::decode(CSIServiceProtocol& object, const CSIBytes& data) {
    std::shared_ptr<CSIMidServiceSerializer> s = object.responseSerializer();
    if (!s) s = unifiedSerializer();
    if (s) {
        if (auto r = s->objcDataForResponseData(object, data)) return *r;
    }
    return {};
}

void CSIMidServiceImpl::tellDidSetObjcData(CSIServiceProtocol& object, const CSIMessagePtr& message) {
    if (auto s = object.responseSerializer(); s && s->didSetObjcData(object, message)) return;
    if (auto u = unifiedSerializer()) u->didSetObjcData(object, message);
}

void CSIMidServiceImpl::performService(const std::shared_ptr<CSIService>& service, std::shared_ptr<CallOption> option,
                                       RequestCallback onSuccess, RequestCallback onFailure) {
    const bool paramsLog = shouldOutputParamsAndResponseLog() && shouldOutputLog();
    if (paramsLog) outputLog(__func__, "RPC request params: " + csi_maskedMessageDescription(service->params().get()));

    auto request = std::make_shared<RPCRequest>();
    request->setMServerName(service->serviceName());
    request->setMFunctionName(service->functionName());
    request->setMTraceId(newTraceId());
    request->setMProtoType(protoType_);
    outputLog(__func__, "RPCRequest: " + csi_descDictionary(*request).dump());

    std::shared_ptr<CSIMidServiceSerializer> serializer = service->requestSerializer();
    if (!serializer) serializer = unifiedSerializer();
    if (serializer) {
        if (auto bytes = serializer->requestDataForParams(*service, service->params()))
            request->setMRequestData(std::move(*bytes));
    }
    request->setMClientHeaders(clientHeaders());
    service->setRequest(request);
    auto finalOption = finalCallOption(std::move(option));

    fanOutStage(0, *service);
    std::weak_ptr<CSIMidServiceImpl> weakSelf = weak_from_this();
    auto traceId = request->mTraceId().value_or("");
    RPCSuccessCallBack sBlock = [weakSelf, service, traceId, onSuccess](std::uint32_t reqId,
                                                                        std::shared_ptr<RPCResponse> response) {
        auto self = weakSelf.lock();
        if (!onSuccess || !self) return;
        CSIDecodeResult decoded;
        if (response) decoded = self->decode(*service, response->mResponseData());
        auto result = std::make_shared<CSIRequestResult>();
        result->reqId = reqId;
        result->response = response;
        result->error = decoded.error;
        self->outputLog("performService", "RPC request success, RPCRequest mTraceId: " + traceId +
                                              ", CSIRequestResult: " + result->description());
        if (decoded.error) {
            self->outputLog("performService", "failed to serialize data, error: " + decoded.error->description());
        } else if (self->shouldOutputParamsAndResponseLog() && self->shouldOutputLog()) {
            self->outputLog("performService",
                            "RPC request objcData: " + csi_maskedMessageDescription(decoded.message.get()));
        }
        result->objcData = decoded.message;
        service->setResult(result);
        self->tellDidSetObjcData(*service, decoded.message);
        self->fanOutStage(2, *service);
        onSuccess(result);
        self->fanOutStage(3, *service);
    };
    RPCFailCallBack fBlock = [weakSelf, service, traceId, onFailure](std::uint32_t reqId, int sdkCode, int srvCode,
                                                                     const platform::Error& error) {
        auto self = weakSelf.lock();
        if (!onFailure || !self) return;
        auto result = std::make_shared<CSIRequestResult>();
        result->reqId = reqId;
        result->sdkResCode = sdkCode;
        result->srvResCode = srvCode;
        result->error = error;
        result->sdkResDesc = SdkResDesc(sdkCode);
        if (sdkCode == 1) result->srvResDesc = SrvResDesc(srvCode);
        self->outputLog("performService", "RPC request failed, RPCRequest mTraceId: " + traceId +
                                              ", CSIRequestResult: " + result->description());
        service->setResult(result);
        self->fanOutStage(2, *service);
        onFailure(result);
        self->fanOutStage(3, *service);
    };
    if (channel_) {
        channel_->rpcCall(request, finalOption, std::move(sBlock), std::move(fBlock));
    } else {
        // No channel: fail as an unconnected channel would, later on the main queue.
        platform::DispatchQueue::main()->async([fBlock] { fBlock(0, -1, 0, platform::Error(SdkResDesc(-1), -1)); });
    }
    fanOutStage(1, *service);
}

// ---------------------------------------------------------------------------
// Binding and groups

bool CSIMidServiceImpl::networkRefuses(const char* operation) {
    if (noNetworkHandleType_ == 1 && !isReachable()) {
        outputLog(operation, "Network unavailable");
        return true;
    }
    return false;
}

std::shared_ptr<CSIMidServiceTokenDelegate> CSIMidServiceImpl::tokenDelegate() const {
    std::lock_guard<std::mutex> l(delegateMu_);
    return tokenDelegate_.lock();
}

void CSIMidServiceImpl::bindServiceWithParams(std::shared_ptr<LoginRequest> params,
                                              const std::shared_ptr<CSIMidServiceTokenDelegate>& tokenDelegate,
                                              std::shared_ptr<CallOption> option, BindCallback onSuccess,
                                              BindCallback onFailure) {
    outputLog(__func__, "LoginRequest: " + (params ? csi_descDictionary(*params).dump() : std::string("(null)")));
    if (networkRefuses(__func__)) {
        if (onFailure) onFailure(nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> l(delegateMu_);
        tokenDelegate_ = tokenDelegate;
    }
    bindCall(true, std::move(params), nullptr, std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::unBindServiceWithParams(std::shared_ptr<LogoutRequest> params,
                                                std::shared_ptr<CallOption> option, BindCallback onSuccess,
                                                BindCallback onFailure) {
    outputLog(__func__, "LogoutRequest: " + (params ? csi_descDictionary(*params).dump() : std::string("(null)")));
    if (networkRefuses(__func__)) {
        if (onFailure) onFailure(nullptr);
        return;
    }
    bindCall(false, nullptr, std::move(params), std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::bindCall(bool bind, std::shared_ptr<LoginRequest> login, std::shared_ptr<LogoutRequest> logout,
                                 std::shared_ptr<CallOption> option, BindCallback onSuccess, BindCallback onFailure) {
    std::string uid;
    if (login && login->mUid()) uid = std::to_string(*login->mUid());
    if (logout && logout->mUid()) uid = std::to_string(*logout->mUid());
    std::weak_ptr<CSIMidServiceImpl> weakSelf = weak_from_this();
    auto succeed = [weakSelf, uid, onSuccess](std::uint32_t reqId, std::shared_ptr<LoginResponse> in,
                                              std::shared_ptr<LogoutResponse> out) {
        auto self = weakSelf.lock();
        if (!onSuccess || !self) return;
        auto r = std::make_shared<CSIBindResult>();
        r->reqId = reqId;
        r->loginResponse = std::move(in);
        r->logoutResponse = std::move(out);
        self->outputLog("bindService", "bind request success, uid: " + uid + ", CSIBindResult: " + r->description());
        onSuccess(r);
    };
    FailCallBack fBlock = [weakSelf, uid, onFailure](std::uint32_t reqId, int sdkCode, int srvCode,
                                                     const platform::Error& error) {
        auto self = weakSelf.lock();
        if (!onFailure || !self) return;
        auto r = std::make_shared<CSIBindResult>();
        r->reqId = reqId;
        r->sdkResCode = sdkCode;
        r->srvResCode = srvCode;
        r->error = error;
        r->sdkResDesc = SdkResDesc(sdkCode);
        if (sdkCode == 1) r->srvResDesc = BindSrvResDesc(srvCode);
        self->outputLog("bindService", "bind request failed, uid: " + uid + ", CSIBindResult: " + r->description());
        onFailure(r);
    };
    auto finalOption = finalCallOption(std::move(option));
    if (!channel_) {
        platform::DispatchQueue::main()->async([fBlock] { fBlock(0, -1, 0, platform::Error(SdkResDesc(-1), -1)); });
        return;
    }
    if (bind) {
        channel_->bindTokenProvider(
            login, adapter_, finalOption,
            [succeed](std::uint32_t id, std::shared_ptr<LoginResponse> r) { succeed(id, std::move(r), nullptr); },
            fBlock);
    } else {
        channel_->unBind(
            logout, finalOption,
            [succeed](std::uint32_t id, std::shared_ptr<LogoutResponse> r) { succeed(id, nullptr, std::move(r)); },
            fBlock);
    }
}

void CSIMidServiceImpl::subScribeBroadcastWithGroupId(std::uint64_t groupId, std::shared_ptr<CallOption> option,
                                                      SubCallback onSuccess, SubCallback onFailure) {
    auto req = std::make_shared<BroadScribeRequest>();
    auto g = std::make_shared<BroadUserGroup>();
    g->setMGrpType(groupType_);
    g->setMGrpId(groupId);
    req->mUserGrps().push_back(g);
    scribe(true, req, std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::unSubScribeBroadcastWithGroupId(std::uint64_t groupId, std::shared_ptr<CallOption> option,
                                                        SubCallback onSuccess, SubCallback onFailure) {
    auto req = std::make_shared<BroadScribeRequest>();
    auto g = std::make_shared<BroadUserGroup>();
    g->setMGrpType(groupType_);
    g->setMGrpId(groupId);
    req->mUserGrps().push_back(g);
    scribe(false, req, std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::subScribeBroadcastWithParams(std::shared_ptr<BroadScribeRequest> params,
                                                     std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                                     SubCallback onFailure) {
    scribe(true, std::move(params), std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::unSubScribeBroadcastWithParams(std::shared_ptr<BroadScribeRequest> params,
                                                       std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                                       SubCallback onFailure) {
    scribe(false, std::move(params), std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::subScribeStringBroadcastWithGroup(const std::string& group, std::shared_ptr<CallOption> option,
                                                          SubCallback onSuccess, SubCallback onFailure) {
    auto req = std::make_shared<BroadStrScribeRequest>();
    auto g = std::make_shared<BroadUserGroupString>();
    g->setMGroup(group);
    req->mUserGrps().push_back(g);
    strScribe(true, req, std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::unSubScribeStringBroadcastWithGroup(const std::string& group,
                                                            std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                                            SubCallback onFailure) {
    auto req = std::make_shared<BroadStrScribeRequest>();
    auto g = std::make_shared<BroadUserGroupString>();
    g->setMGroup(group);
    req->mUserGrps().push_back(g);
    strScribe(false, req, std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::subScribeStringBroadcastWithParams(std::shared_ptr<BroadStrScribeRequest> params,
                                                           std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                                           SubCallback onFailure) {
    strScribe(true, std::move(params), std::move(option), std::move(onSuccess), std::move(onFailure));
}

void CSIMidServiceImpl::unSubScribeStringBroadcastWithParams(std::shared_ptr<BroadStrScribeRequest> params,
                                                             std::shared_ptr<CallOption> option, SubCallback onSuccess,
                                                             SubCallback onFailure) {
    strScribe(false, std::move(params), std::move(option), std::move(onSuccess), std::move(onFailure));
}

namespace {

FailCallBack subFailure(std::weak_ptr<CSIMidServiceImpl> weakSelf, std::string group,
                        CSIMidServiceImpl::SubCallback onFailure) {
    return [weakSelf, group, onFailure](std::uint32_t reqId, int sdkCode, int srvCode, const platform::Error& error) {
        auto self = weakSelf.lock();
        if (!onFailure || !self) return;
        auto r = std::make_shared<CSISubScribeResult>();
        r->reqId = reqId;
        r->sdkResCode = sdkCode;
        r->srvResCode = srvCode;
        r->error = error;
        r->sdkResDesc = SdkResDesc(sdkCode);
        if (sdkCode == 1) r->srvResDesc = SrvResDesc(srvCode);
        self->outputLog("subScribe", "subScribe request failed, groupType or groupString: " + group +
                                         ", CSISubScribeResult: " + r->description());
        onFailure(r);
    };
}

}  // namespace

void CSIMidServiceImpl::scribe(bool subscribe, std::shared_ptr<BroadScribeRequest> params,
                               std::shared_ptr<CallOption> option, SubCallback onSuccess, SubCallback onFailure) {
    if (!params) params = std::make_shared<BroadScribeRequest>();
    nlohmann::json groups = nlohmann::json::array();
    for (auto& g : params->mUserGrps())
        if (g)
            groups.push_back({{"mGrpType", g->mGrpType() ? nlohmann::json(*g->mGrpType()) : nlohmann::json()},
                              {"mGrpId", g->mGrpId() ? nlohmann::json(*g->mGrpId()) : nlohmann::json()}});
    outputLog(__func__, "BroadScribeRequest mUserGrps: " + csi_maskedJson(groups).dump());
    if (networkRefuses(__func__)) {
        if (onFailure) onFailure(nullptr);
        return;
    }
    std::string group = "(null)";
    if (!params->mUserGrps().empty() && params->mUserGrps()[0] && params->mUserGrps()[0]->mGrpType())
        group = std::to_string(*params->mUserGrps()[0]->mGrpType());
    std::weak_ptr<CSIMidServiceImpl> weakSelf = weak_from_this();
    BroadSuccessCallBack sBlock = [weakSelf, group, onSuccess](std::uint32_t reqId,
                                                               std::shared_ptr<BroadScribeResponse> response) {
        auto self = weakSelf.lock();
        if (!onSuccess || !self) return;
        auto r = std::make_shared<CSISubScribeResult>();
        r->reqId = reqId;
        r->broadScribeResponse = std::move(response);
        self->outputLog("subScribe", "subScribe request success, groupType or groupString: " + group +
                                         ", CSISubScribeResult: " + r->description());
        onSuccess(r);
    };
    auto fBlock = subFailure(weakSelf, group, onFailure);
    auto finalOption = finalCallOption(std::move(option));
    if (!channel_) {
        platform::DispatchQueue::main()->async([fBlock] { fBlock(0, -1, 0, platform::Error(SdkResDesc(-1), -1)); });
        return;
    }
    if (subscribe)
        channel_->subScribeBroad(params, finalOption, sBlock, fBlock);
    else
        channel_->unSubScribeBroad(params, finalOption, sBlock, fBlock);
}

void CSIMidServiceImpl::strScribe(bool subscribe, std::shared_ptr<BroadStrScribeRequest> params,
                                  std::shared_ptr<CallOption> option, SubCallback onSuccess, SubCallback onFailure) {
    if (!params) params = std::make_shared<BroadStrScribeRequest>();
    nlohmann::json groups = nlohmann::json::array();
    for (auto& g : params->mUserGrps())
        if (g && g->mGroup()) groups.push_back(*g->mGroup());
    outputLog(__func__, "BroadStrScribeRequest mUserGrps: " + csi_maskedJson(groups).dump());
    if (networkRefuses(__func__)) {
        if (onFailure) onFailure(nullptr);
        return;
    }
    std::string group = "(null)";
    if (!params->mUserGrps().empty() && params->mUserGrps()[0] && params->mUserGrps()[0]->mGroup())
        group = *params->mUserGrps()[0]->mGroup();
    std::weak_ptr<CSIMidServiceImpl> weakSelf = weak_from_this();
    BroadStrSuccessCallBack sBlock = [weakSelf, group, onSuccess](std::uint32_t reqId,
                                                                  std::shared_ptr<BroadStrScribeResponse> response) {
        auto self = weakSelf.lock();
        if (!onSuccess || !self) return;
        auto r = std::make_shared<CSISubScribeResult>();
        r->reqId = reqId;
        r->broadStrScribeResponse = std::move(response);
        self->outputLog("subScribe", "subScribe request success, groupType or groupString: " + group +
                                         ", CSISubScribeResult: " + r->description());
        onSuccess(r);
    };
    auto fBlock = subFailure(weakSelf, group, onFailure);
    auto finalOption = finalCallOption(std::move(option));
    if (!channel_) {
        platform::DispatchQueue::main()->async([fBlock] { fBlock(0, -1, 0, platform::Error(SdkResDesc(-1), -1)); });
        return;
    }
    if (subscribe)
        channel_->subScribeStrBroad(params, finalOption, sBlock, fBlock);
    else
        channel_->unSubScribeStrBroad(params, finalOption, sBlock, fBlock);
}

// ---------------------------------------------------------------------------
// Channel events

void CSIMidServiceImpl::onChannelStatus(int status) {
    const std::string desc = ChannelStatusDesc(status);
    outputLog(__func__, "status = " + std::to_string(status) + ", desc = " + desc);
    for (auto& d : midServiceReceivers_.live()) d->midServiceDidChangeChannelStatus(status, desc);
}

void CSIMidServiceImpl::onKickoff(std::uint64_t uid, int code, const OptString& desc) {
    const std::string uidText = std::to_string(uid);
    const std::string text = desc.value_or("");
    outputLog(__func__, "uid = " + uidText + ", code = " + std::to_string(code) + ", desc = " + text);
    for (auto& d : midServiceReceivers_.live()) d->midServiceDidkickOffAccount(uidText, code, text);
}

void CSIMidServiceImpl::onReportPktErr(int code, const Bytes& pkt, const OptString& uri) {
    // The packet as data is written: its bytes in hexadecimal between angle brackets.
    static const char* kHex = "0123456789abcdef";
    std::string bytes = "<";
    for (std::uint8_t b : pkt) {
        bytes += kHex[b >> 4];
        bytes += kHex[b & 0xF];
    }
    bytes += ">";
    outputLog(__func__, "code = " + std::to_string(code) + ", pkt = " + bytes + ", uri = " + uri.value_or(""));
    for (auto& d : midServiceReceivers_.live()) d->midServiceDidReportErrorWithCode(code, pkt, uri.value_or(""));
}

std::optional<Bytes> CSIMidServiceImpl::requestTokenBin(std::uint64_t uid) {
    auto d = tokenDelegate();
    std::optional<std::string> token;
    if (d) token = d->requestTokenForUid(std::to_string(uid));
    outputLog(__func__, std::string("uid = ") + std::to_string(uid) + ", token supplied: " + (token ? "yes" : "no"));
    if (!token) return std::nullopt;
    return Bytes(token->begin(), token->end());
}

void CSIMidServiceImpl::onServiceLog(int /*level*/, const std::string& msg) {
    std::shared_ptr<CSIMidServiceLogDelegate> d;
    {
        std::lock_guard<std::mutex> l(delegateMu_);
        d = logDelegate_.lock();
    }
    if (d) d->serviceSDKDidOutputLog(msg);
}

// ---------------------------------------------------------------------------
// Pushes

void CSIMidServiceImpl::onBroadcast(std::uint64_t uid, std::uint64_t grpType, std::uint64_t grpId,
                                    const OptString& serviceName, const OptString& function, const OptString& prototype,
                                    const Bytes& data) {
    auto r = std::make_shared<CSIServiceCastReceivedData>();
    r->uid = uid;
    r->grpType = grpType;
    r->grpId = grpId;
    r->serviceName = serviceName;
    r->functionName = function;
    r->prototype = prototype;
    r->data = data;
    dispatch(r);
}

void CSIMidServiceImpl::onBroadcastFromStrGroup(std::uint64_t uid, const OptString& userGrp,
                                                const OptString& serviceName, const OptString& function,
                                                const OptString& prototype, const Bytes& data) {
    auto r = std::make_shared<CSIServiceCastReceivedData>();
    r->uid = uid;
    r->userGrp = userGrp;
    r->serviceName = serviceName;
    r->functionName = function;
    r->prototype = prototype;
    r->data = data;
    dispatch(r);
}

void CSIMidServiceImpl::onUniquecast(std::uint64_t uid, const OptString& serviceName, const OptString& function,
                                     const OptString& prototype, const Bytes& data) {
    auto r = std::make_shared<CSIServiceCastReceivedData>();
    r->uid = uid;
    r->isUnicast = true;
    r->serviceName = serviceName;
    r->functionName = function;
    r->prototype = prototype;
    r->data = data;
    dispatch(r);
}

void CSIMidServiceImpl::dispatch(const std::shared_ptr<CSIServiceCastReceivedData>& received) {
    const std::string service = received->serviceName.value_or("");
    const std::string function = received->functionName.value_or("");
    auto& manager = CSIMidServiceManager::sharedManager();
    auto name = manager.classNameForKey(CSIServiceCast::receiverKey(service, function, received->isUnicast ? 1 : 0));
    if (!name || name->empty()) name = manager.classNameForKey(CSIServiceCast::receiverKey(service, function, 2));

    std::shared_ptr<CSIServiceCast> cast;
    platform::Class* cls = name && !name->empty() ? platform::Class::named(*name) : nullptr;
    if (cls && cls->isSubclassOf(CSIServiceCast::baseClass())) cast = cls->createAs<CSIServiceCast>();
    if (!cast) {
        outputLog(__func__, "serviceName = " + service + ", functionName = " + function +
                                ", serviceCastClass does not exist or is not a CSIServiceCast class");
        cast = std::make_shared<CSIServiceCast>();
        cast->initWithReceivedData(received);
        cast->setIsValidServiceCast(false);
        deliver(cast);
        return;
    }
    outputLog(__func__, "receivedData: " + received->description());
    cast->initWithReceivedData(received);
    auto decoded = decode(*cast, received->data);
    received->objcData = decoded.message;
    received->error = decoded.error;
    tellDidSetObjcData(*cast, decoded.message);
    bool valid = false;
    // Only a decoding error is a failure; a serializer that does not decode
    // leaves no message and no error, and the validator judges that.
    if (decoded.error) {
        outputLog(__func__, "failed to serialize data, error: " + decoded.error->description());
    } else {
        const bool paramsLog = shouldOutputParamsAndResponseLog() && shouldOutputLog();
        if (paramsLog)
            outputLog(__func__, "ServiceCast objcData: " + csi_maskedMessageDescription(decoded.message.get()));
        if (cast->isValidResponse(decoded.message).value_or(true)) {
            if (!cast->reformerData().has_value()) cast->reformData();
            if (paramsLog) {
                auto* same = std::any_cast<CSIMessagePtr>(&cast->reformerData());
                if (!same || *same != decoded.message)
                    outputLog(__func__, "ServiceCast reformerData: " + csi_valueDescription(cast->reformerData()));
            }
            valid = true;
        }
    }
    cast->setIsValidServiceCast(valid);
    deliver(cast);
}

void CSIMidServiceImpl::deliver(const std::shared_ptr<CSIServiceCast>& cast) {
    if (!cast->shouldPerformCompletionHandler()) return;
    const bool valid = cast->isValidServiceCast();
    for (auto& d : serviceCastReceivers_.live()) {
        if (valid) {
            d->serviceCastDidReceiveData(*cast, cast->reformerData());
            if (cast->isUnicast())
                d->unicastDidReceiveData(*cast, cast->reformerData());
            else
                d->broadcastDidReceiveData(*cast, cast->reformerData());
        } else {
            d->serviceCastDidReceiveInvalidMessage(*cast);
        }
    }
    const std::string key = cast->className() + (valid ? kCastSuccessSuffix : kCastFailureSuffix);
    for (auto& object : serviceCastAssociatedObjects_.live()) {
        auto table = std::any_cast<CastTable>(object->associatedValue(kCastTableKey));
        auto it = table.find(key);
        if (it == table.end()) continue;
        if (valid)
            std::any_cast<CastSuccess>(it->second)(cast, cast->reformerData());
        else
            std::any_cast<CastFailure>(it->second)(cast);
        break;
    }
    cast->afterPerformCompletionHandler();
}

void CSIMidServiceImpl::receiveServiceCast(const std::string& castClassName,
                                           const std::shared_ptr<platform::Object>& associatedObject,
                                           CastSuccess onSuccess, CastFailure onFailure) {
    if (!associatedObject || !onSuccess) return;
    platform::Class* cls = platform::Class::named(castClassName);
    if (!cls || !cls->isSubclassOf(CSIServiceCast::baseClass())) return;
    CastTable table;
    if (auto v = associatedObject->associatedValue(kCastTableKey); v.has_value()) table = std::any_cast<CastTable>(v);
    table[castClassName + kCastSuccessSuffix] = std::move(onSuccess);
    if (onFailure)
        table[castClassName + kCastFailureSuffix] = std::move(onFailure);
    else
        table.erase(castClassName + kCastFailureSuffix);
    associatedObject->setAssociatedValue(kCastTableKey, std::move(table));
    serviceCastAssociatedObjects_.add(associatedObject);
    const platform::Object& object = *associatedObject;
    outputLog(__func__, "serviceCast: " + castClassName + ", associatedObject: " +
                            (platform::Class::of(object) ? platform::Class::of(object)->name()
                                                         : std::string(typeid(object).name())));
}

void CSIMidServiceImpl::removeAllServiceCastForAssociatedObject(
    const std::shared_ptr<platform::Object>& associatedObject) {
    if (!associatedObject) return;
    associatedObject->setAssociatedValue(kCastTableKey, std::any());
    serviceCastAssociatedObjects_.remove(associatedObject.get());
    const platform::Object& object = *associatedObject;
    outputLog(__func__, "associatedObject: " + (platform::Class::of(object) ? platform::Class::of(object)->name()
                                                                            : std::string(typeid(object).name())));
}
