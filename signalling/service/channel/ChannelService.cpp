#include "signalling/service/channel/ChannelService.h"

#include <chrono>

#include "platform/dispatch/DispatchQueue.h"
#include "signalling/service/core/ServiceCore.h"

namespace {

using channel_text::fromBytes;
using channel_text::fromUtf8;
using channel_text::toBytes;
using channel_text::toText;

void onMain(platform::DispatchBlock block) { platform::DispatchQueue::main()->async(std::move(block)); }

// The error handed to failure blocks: the description is the domain, and the
// code is the more specific of the two result codes.
platform::Error makeError(const OptString& desc, int sdkResCode, int srvResCode) {
    return platform::Error(desc.value_or(std::string()), sdkResCode == 1 ? srvResCode : sdkResCode);
}

// Text pairs of a dictionary of strings; anything else is left out.
Service::StrMap toTextMap(const nlohmann::json& dict) {
    Service::StrMap out;
    if (!dict.is_object()) return out;
    for (auto it = dict.begin(); it != dict.end(); ++it)
        if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    return out;
}

// A dictionary of the pairs whose key and value are both valid UTF-8.
nlohmann::json toDictionary(const Service::StrMap& pairs) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : pairs)
        if (channel_text::isValidUtf8(k) && channel_text::isValidUtf8(v)) out[k] = v;
    return out;
}

std::optional<std::uint64_t> unsignedOf(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return std::uint64_t(v.get<std::int64_t>());
    if (v.is_number_float()) return std::uint64_t(std::int64_t(v.get<double>()));
    if (v.is_boolean()) return v.get<bool>() ? 1u : 0u;
    return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& dict, const char* key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    return it == dict.end() || it->is_null() ? nullptr : &*it;
}

// Held by every call from the check that the core is there until its task is
// handed over, so the core's stop cannot come in between (Service::coreLock).
using CoreUse = std::shared_lock<std::shared_mutex>;
using CoreStop = std::unique_lock<std::shared_mutex>;

constexpr std::uint32_t kRefusedId = 0xFFFFFFFFu;
constexpr int kSdkUidInvalid = -5;
constexpr int kSrvNoAnswer = -255;

}  // namespace

ChannelService::~ChannelService() = default;

// ---- set-up and state ----

std::shared_ptr<ChannelService> ChannelService::init(int index, int initNet) {
    CoreUse use(Service::coreLock());
    mId_ = index;
    mTimeDiff = 0;
    mServerTS = 0;
    if (Service::ServiceCore* core = Service::ServiceCore::sInstance) {
        if (core->NewChannel(index, initNet)) mImpl_ = core->GetChannel(index);
    }
    mImplEvent_ = std::make_unique<ChannelProxy>(shared_from_this());
    if (mImpl_) mImpl_->SetTokenProvider(mImplEvent_.get());
    return shared_from_this();
}

void ChannelService::deInit() {
    // A call that is handing a task over with the adapter as its callback
    // finishes first; later ones find no adapter.
    CoreStop stop(Service::coreLock());
    if (!mImplEvent_) return;
    // The adapter holds this object; keep it alive until we are done here.
    std::shared_ptr<ChannelService> self = shared_from_this();
    // The status relay is process-wide and outlives the core: it must not
    // keep a pointer to the adapter. The core channel is not told; the core
    // has stopped by now (or another object has taken its place on it).
    Service::g_statusListener.SetUIListener(nullptr);
    mImplEvent_.reset();
}

void ChannelService::initReport(std::uint32_t, const std::string&, const std::string&, const std::string&,
                                const std::string&) {}

bool ChannelService::hasCore() const {
    // The core owns its channel; after the core was shut down the pointer we
    // kept no longer names a live channel.
    Service::ServiceCore* core = Service::ServiceCore::sInstance;
    return mImpl_ && core && core->GetChannel(mId_) == mImpl_;
}

bool ChannelService::takesCalls() const {
    // A stopped worker never runs its queue again: a task handed to it would
    // wait for ever, so the call fails at once as without a core.
    return hasCore() && mImplEvent_ && Service::gApp->workerRunning(mId_);
}

void ChannelService::open(const OptString& address, int port) {
    CoreUse use(Service::coreLock());
    if (!hasCore() || !mImplEvent_) return;
    mImpl_->SetMobDataWatcher(mImplEvent_.get());
    mImpl_->SetReporter(mImplEvent_.get());
    Service::g_statusListener.SetUIListener(mImplEvent_.get());
    mImpl_->Open(address.value_or(std::string()), port);
}

void ChannelService::close() {
    CoreUse use(Service::coreLock());
    if (!hasCore() || !mImplEvent_) return;
    Service::g_statusListener.SetUIListener(nullptr);
    mImpl_->Close();
}

void ChannelService::notifyStatus() {
    CoreUse use(Service::coreLock());
    if (hasCore()) mImpl_->NotifyStatus();
}

void ChannelService::OnNetworkChange(int status) {
    CoreUse use(Service::coreLock());
    if (hasCore()) mImpl_->OnNetworkStatusChange(status);
}

std::int64_t ChannelService::getServerTimeDiff() { return mTimeDiff.load(); }
std::int64_t ChannelService::getLastSyncServerTS() { return mServerTS.load(); }

int ChannelService::getNetOptimizeSwitch() {
    CoreUse use(Service::coreLock());
    if (!hasCore()) return 0;
    BaseNetMod::IBaseMod* mod = Service::gApp->getNetMod(mId_);
    if (!mod) return 0;
    // The quality record is written on the task thread under the module lock.
    BaseNetMod::AutoLock l(*mod->getLock());
    BaseNetMod::ConnectedQuality* q = mImpl_->GetApQos();
    return q ? q->atrans : 0;
}

std::uint32_t ChannelService::getInstId() {
    CoreUse use(Service::coreLock());
    return hasCore() ? mImpl_->GetInstId() : 0;
}

std::shared_ptr<ZQServiceTokenDelegate> ChannelService::mTokenProvider() const {
    std::lock_guard<std::mutex> l(providerLock_);
    return mTokenProvider_;
}

// ---- delegates ----

void ChannelService::addZQServiceDelegate(std::shared_ptr<ZQServiceDelegate> delegate) {
    if (delegate) mZQServcieDelegates.append(std::move(delegate));
}

void ChannelService::removeZQServiceDelegate(const std::shared_ptr<ZQServiceDelegate>& delegate) {
    mZQServcieDelegates.removeAll(delegate.get());
}

void ChannelService::setPktErrDelegate(std::shared_ptr<ZQServicePktErrDelegate> delegate) {
    std::lock_guard<std::mutex> l(providerLock_);
    mReportPktErrDelegate = std::move(delegate);
}

void ChannelService::toDelegates(std::function<void(ZQServiceDelegate&)> call) {
    std::shared_ptr<ChannelService> self = shared_from_this();
    onMain([self, call = std::move(call)] {
        for (const auto& d : self->mZQServcieDelegates.snapshot()) call(*d);
    });
}

// ---- callbacks: status, time, credential, reports ----

int ChannelService::OnStatus(int status) {
    toDelegates([status](ZQServiceDelegate& d) { d.onChannelStatus(status); });
    return 0;
}

void ChannelService::OnSyncServiceTime(std::uint64_t serverTime) {
    const std::int64_t local =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::int64_t server = std::int64_t(serverTime);
    mTimeDiff = server - local;
    mServerTS = server;
}

std::optional<Bytes> ChannelService::RequestToken(std::uint64_t uid) {
    std::shared_ptr<ZQServiceTokenDelegate> provider = mTokenProvider();
    if (!provider) return std::nullopt;
    return provider->requestTokenBin(uid);
}

void ChannelService::OnReportPktErr(int kind, const std::string& pkt, const std::string& uri) {
    std::shared_ptr<ChannelService> self = shared_from_this();
    onMain([self, kind, data = toBytes(pkt), text = fromUtf8(uri)] {
        std::shared_ptr<ZQServicePktErrDelegate> d;
        {
            std::lock_guard<std::mutex> l(self->providerLock_);
            d = self->mReportPktErrDelegate;
        }
        if (d) d->onReportPktErr(kind, data, text);
    });
}

// Statistics are not acted on here.
void ChannelService::OnReportAct(const Service::ReportServiceAct&) {}
void ChannelService::OnReportRtt(const Service::ReportServiceRtt&) {}
void ChannelService::OnReportCount(const Service::ReportServiceCount&) {}
void ChannelService::OnReportActRtt(const Service::ReportServiceActRtt& r) {
    OnReportAct(r.serviceAct);
    OnReportRtt(r.serviceRtt);
}
void ChannelService::OnReportActCount(const Service::ReportServiceActCount& r) {
    OnReportAct(r.serviceAct);
    OnReportCount(r.serviceCount);
}

// ---- requests ----

std::uint32_t ChannelService::nextReqId() {
    Service::ServiceCore* core = Service::ServiceCore::sInstance;
    return core ? core->GetReqId() : 0;
}

void ChannelService::mobCall(Service::AbstractTask* task) {
    // takesCalls() held under the caller's CoreUse: the worker's task thread
    // is there and running, so the hand-over is not refused.
    mImpl_->MobCall(task, mImplEvent_.get());
}

void ChannelService::setOption(const std::shared_ptr<CallOption>& option, Service::AbstractTask* task) {
    if (!option || !task) return;
    if (const nlohmann::json* v = member(option->mExtraBool(), Service::OPT_NEVERBIND)) {
        std::optional<std::uint64_t> b = unsignedOf(*v);
        if (b && *b != 0) task->options.boolOpts[Service::OPT_NEVERBIND] = true;
    }
    if (const nlohmann::json* v = member(option->mExtraLong(), Service::OPT_TIMOUTTS)) {
        if (std::optional<std::uint64_t> n = unsignedOf(*v)) {
            const std::uint32_t ms = std::uint32_t(*n);
            task->options.intOpts[Service::OPT_TIMOUTTS] = ms < 1000 ? 1000 : ms;
        }
    }
    if (const nlohmann::json* v = member(option->mExtraArray(), Service::OPT_RETRYSTRATEGY)) {
        if (v->is_array()) {
            auto& list = task->options.listOpts[Service::OPT_RETRYSTRATEGY].list;
            for (const auto& e : *v)
                if (std::optional<std::uint64_t> n = unsignedOf(e)) list.push_back(std::uint32_t(*n));
        }
    }
}

void ChannelService::setDefaults(std::uint32_t kind, const nlohmann::json& map) {
    if (map.is_null()) return;
    CoreUse use(Service::coreLock());
    if (!takesCalls()) return;
    auto* task = new Service::RequestDefaultArgs(kind);
    (kind == 1 ? task->req.routes : task->req.headers) = toTextMap(map);
    mobCall(task);
}

void ChannelService::setDefaultRouteArgs(const nlohmann::json& args) { setDefaults(1, args); }
void ChannelService::setDefaultHeaders(const nlohmann::json& headers) { setDefaults(2, headers); }

std::uint32_t ChannelService::rpcCall(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                      RPCSuccessCallBack sBlock, RPCFailCallBack fBlock) {
    auto w = std::make_shared<RPCTaskWrapper>();
    w->mRPCSuccessCallBack = std::move(sBlock);
    w->mRPCFailCallBack = std::move(fBlock);
    return rpcCallImpl(request, option, std::move(w));
}

std::uint32_t ChannelService::rpcCallWithTrace(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                               RPCSuccessCallBackWithTrace sBlock, RPCFailCallBackWithTrace fBlock) {
    auto w = std::make_shared<RPCTaskWrapper>();
    w->mRPCSuccessCallBackWithTrace = std::move(sBlock);
    w->mRPCFailCallBackWithTrace = std::move(fBlock);
    return rpcCallImpl(request, option, std::move(w));
}

std::uint32_t ChannelService::rpcCallImpl(const std::shared_ptr<RPCRequest>& request,
                                          const std::shared_ptr<CallOption>& option,
                                          std::shared_ptr<RPCTaskWrapper> wrapper) {
    CoreUse use(Service::coreLock());
    const std::uint32_t id = nextReqId();
    wrapper->mReqId = id;
    if (request) wrapper->mRequestParam = request;
    const RPCRequest& r = *wrapper->mRequestParam;

    auto* task = new Service::RPCTask();
    task->reqId = id;
    task->req.businessContext = toText(r.mBusinessContext());
    task->req.serverName = toText(r.mServerName());
    task->req.functionName = toText(r.mFunctionName());
    task->req.protoType = toText(r.mProtoType());
    task->req.requestData = fromBytes(r.mRequestData());
    task->req.routeArgs = toTextMap(r.mRouteArgs());
    task->req.clientHeaders = toTextMap(r.mClientHeaders());
    task->req.traceId = toText(r.mTraceId());

    mRPCRequests.insert(id, std::move(wrapper));
    setOption(option, task);
    if (!takesCalls()) {
        // No core channel to carry the call: it fails like a call on a
        // channel that is not connected.
        OnRpcFail(task->req, id, std::string(), -1, kSrvNoAnswer, Service::SdkDesc(-1));
        delete task;
        return id;
    }
    mobCall(task);
    return id;
}

std::uint32_t ChannelService::bindTokenProvider(std::shared_ptr<LoginRequest> request,
                                                std::shared_ptr<ZQServiceTokenDelegate> tokenProvider,
                                                std::shared_ptr<CallOption> option, LoginSuccessCallBack sBlock,
                                                FailCallBack fBlock) {
    {
        std::lock_guard<std::mutex> l(providerLock_);
        mTokenProvider_ = std::move(tokenProvider);
    }
    return bindOption(std::move(request), std::move(option), std::move(sBlock), std::move(fBlock));
}

std::uint32_t ChannelService::bindOption(std::shared_ptr<LoginRequest> request, std::shared_ptr<CallOption> option,
                                         LoginSuccessCallBack sBlock, FailCallBack fBlock) {
    CoreUse use(Service::coreLock());
    const std::uint32_t id = nextReqId();
    const std::uint64_t uid = request && request->mUid() ? *request->mUid() : 0;
    if (uid == 0) {
        onMain([id, f = std::move(fBlock)] {
            platform::Error err("绑定UID=0非法(" + std::to_string(kSdkUidInvalid) + ")", kSdkUidInvalid);
            if (f) f(id, kSdkUidInvalid, kSrvNoAnswer, err);
        });
        return kRefusedId;
    }
    auto w = std::make_shared<LoginTaskWrapper>();
    w->mLoginSuccessCallBack = std::move(sBlock);
    w->mLoginFailCallBack = std::move(fBlock);
    w->mReqId = id;
    w->mRequestParam = request;

    auto* task = new Service::LoginTask();
    task->reqId = id;
    task->req.businessContext = toText(request->mBusinessContext());
    task->req.uid = uid;
    task->req.tokenType = std::uint32_t(std::int32_t(request->mTokenType()));
    task->req.loginSeq = id;
    task->req.clientHeaders = toTextMap(request->mClientHeaders());
    setOption(option, task);
    mLoginRequests.insert(id, std::move(w));
    if (!takesCalls()) {
        OnLoginFail(task->req, id, std::string(), -1, kSrvNoAnswer, Service::SdkDesc(-1));
        delete task;
        return id;
    }
    mobCall(task);
    return id;
}

std::uint32_t ChannelService::unBind(std::shared_ptr<LogoutRequest> request, std::shared_ptr<CallOption> option,
                                     LogoutSuccessCallBack sBlock, FailCallBack fBlock) {
    CoreUse use(Service::coreLock());
    const std::uint32_t id = nextReqId();
    auto w = std::make_shared<LogoutTaskWrapper>();
    w->mLogoutSuccessCallBack = std::move(sBlock);
    w->mLogoutFailCallBack = std::move(fBlock);
    w->mReqId = id;
    if (request) w->mRequestParam = request;
    const LogoutRequest& r = *w->mRequestParam;

    auto* task = new Service::LogoutTask();
    task->reqId = id;
    task->req.businessContext = toText(r.mBusinessContext());
    task->req.uid = r.mUid().value_or(0);
    mLogoutRequests.insert(id, std::move(w));
    setOption(option, task);
    if (!takesCalls()) {
        OnLogoutFail(task->req, id, std::string(), -1, kSrvNoAnswer, Service::SdkDesc(-1));
        delete task;
        return id;
    }
    mobCall(task);
    return id;
}

std::uint32_t ChannelService::subScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                             std::shared_ptr<CallOption> option, BroadSuccessCallBack sBlock,
                                             FailCallBack fBlock) {
    return broadScribe(request, option, true, std::move(sBlock), std::move(fBlock));
}

std::uint32_t ChannelService::unSubScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                               std::shared_ptr<CallOption> option, BroadSuccessCallBack sBlock,
                                               FailCallBack fBlock) {
    return broadScribe(request, option, false, std::move(sBlock), std::move(fBlock));
}

std::uint32_t ChannelService::subScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                                std::shared_ptr<CallOption> option, BroadStrSuccessCallBack sBlock,
                                                FailCallBack fBlock) {
    return broadStrScribe(request, option, true, std::move(sBlock), std::move(fBlock));
}

std::uint32_t ChannelService::unSubScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                                  std::shared_ptr<CallOption> option, BroadStrSuccessCallBack sBlock,
                                                  FailCallBack fBlock) {
    return broadStrScribe(request, option, false, std::move(sBlock), std::move(fBlock));
}

std::uint32_t ChannelService::broadScribe(const std::shared_ptr<BroadScribeRequest>& request,
                                          const std::shared_ptr<CallOption>& option, bool subscribe,
                                          BroadSuccessCallBack sBlock, FailCallBack fBlock) {
    CoreUse use(Service::coreLock());
    const std::uint32_t id = nextReqId();
    auto w = std::make_shared<BroadScribeTaskWrapper>();
    w->mBroadSuccessCallBack = std::move(sBlock);
    w->mBroadFailCallBack = std::move(fBlock);
    w->mReqId = id;
    if (request) w->mRequestParam = request;
    const BroadScribeRequest& r = *w->mRequestParam;

    auto* task = new Service::BroadSubOrUnSubTask();
    task->reqId = id;
    task->req.subscribe = subscribe;
    task->req.businessContext = toText(r.mBusinessContext());
    for (const auto& g : r.mUserGrps()) {
        if (!g || !g->mGrpType() || !g->mGrpId()) continue;
        task->req.groups.insert(Service::UserGroupIdType(*g->mGrpType(), *g->mGrpId()));
    }
    mScribeRequests.insert(id, std::move(w));
    setOption(option, task);
    if (!takesCalls()) {
        OnBroadSubFail(task->req, id, -1, kSrvNoAnswer, Service::SdkDesc(-1));
        delete task;
        return id;
    }
    mobCall(task);
    return id;
}

std::uint32_t ChannelService::broadStrScribe(const std::shared_ptr<BroadStrScribeRequest>& request,
                                             const std::shared_ptr<CallOption>& option, bool subscribe,
                                             BroadStrSuccessCallBack sBlock, FailCallBack fBlock) {
    CoreUse use(Service::coreLock());
    const std::uint32_t id = nextReqId();
    auto w = std::make_shared<BroadScribeTaskV2Wrapper>();
    w->mBroadSuccessCallBack = std::move(sBlock);
    w->mBroadFailCallBack = std::move(fBlock);
    w->mReqId = id;
    if (request) w->mRequestParam = request;
    const BroadStrScribeRequest& r = *w->mRequestParam;

    auto* task = new Service::BroadSubOrUnSubTaskV2();
    task->reqId = id;
    task->req.subscribe = subscribe;
    task->req.businessContext = toText(r.mBusinessContext());
    for (const auto& g : r.mUserGrps()) {
        if (!g || !g->mGroup()) continue;
        task->req.groups.insert(Service::UserGroupIdTypeString(*g->mGroup()));
    }
    mScribeV2Requests.insert(id, std::move(w));
    setOption(option, task);
    if (!takesCalls()) {
        OnBroadV2SubFail(task->req, id, -1, -1, Service::SdkDesc(-1));
        delete task;
        return id;
    }
    mobCall(task);
    return id;
}

// ---- outcomes ----

void ChannelService::OnRpcSuccess(const Service::RPCTask::RequestParam&, std::uint32_t reqId, const std::string&,
                                  const Service::RPCTask::ResponseParam& res) {
    std::shared_ptr<RPCTaskWrapper> w = mRPCRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<RPCResponse>();
    resp->setMBusinessContext(fromUtf8(res.businessContext));
    resp->setMResCode(std::int32_t(res.resCode));
    resp->setMResMsg(fromUtf8(res.resMsg));
    resp->setMServerName(fromUtf8(res.serverName));
    resp->setMFunctionName(fromUtf8(res.functionName));
    resp->setMProtoType(fromUtf8(res.protoType));
    resp->setMTraceId(fromUtf8(res.traceId));
    resp->setMResponseData(toBytes(res.responseData));
    resp->setMServerHeaders(toDictionary(res.serverHeaders));
    w->mResponseParam = resp;
    onMain([w, reqId] {
        if (w->mRPCSuccessCallBack)
            w->mRPCSuccessCallBack(reqId, w->mResponseParam);
        else if (w->mRPCSuccessCallBackWithTrace)
            w->mRPCSuccessCallBackWithTrace(reqId, w->mResponseParam->mTraceId(), w->mResponseParam);
    });
}

void ChannelService::OnRpcFail(const Service::RPCTask::RequestParam& req, std::uint32_t reqId,
                               const std::string& traceId, int sdkResCode, int srvResCode, const std::string& errDesc) {
    std::shared_ptr<RPCTaskWrapper> w = mRPCRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<RPCResponse>();
    resp->setMBusinessContext(fromUtf8(req.businessContext));
    resp->setMServerName(fromUtf8(req.serverName));
    resp->setMFunctionName(fromUtf8(req.functionName));
    resp->setMProtoType(fromUtf8(req.protoType));
    resp->setMResCode(srvResCode);
    resp->setMResMsg(fromUtf8(errDesc));
    resp->setMTraceId(fromUtf8(traceId));
    w->mResponseParam = resp;
    onMain([w, reqId, sdkResCode, srvResCode, trace = fromUtf8(traceId)] {
        platform::Error err = makeError(w->mResponseParam->mResMsg(), sdkResCode, srvResCode);
        if (w->mRPCFailCallBack)
            w->mRPCFailCallBack(reqId, sdkResCode, srvResCode, err);
        else if (w->mRPCFailCallBackWithTrace)
            w->mRPCFailCallBackWithTrace(reqId, trace, sdkResCode, srvResCode, err);
    });
}

void ChannelService::OnLoginSuccess(const Service::LoginTask::RequestParam&, std::uint32_t reqId, const std::string&,
                                    const Service::LoginTask::ResponseParam& res) {
    std::shared_ptr<LoginTaskWrapper> w = mLoginRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<LoginResponse>();
    resp->setMBusinessContext(fromUtf8(res.businessContext));
    resp->setMResCode(std::int32_t(res.resCode));
    resp->setMResMsg(fromUtf8(res.resMsg));
    resp->setMServerHeaders(toDictionary(res.serverHeaders));
    w->mResponseParam = resp;
    onMain([w, reqId] {
        if (w->mLoginSuccessCallBack) w->mLoginSuccessCallBack(reqId, w->mResponseParam);
    });
}

void ChannelService::OnLoginFail(const Service::LoginTask::RequestParam& req, std::uint32_t reqId, const std::string&,
                                 int sdkResCode, int srvResCode, const std::string& errDesc) {
    std::shared_ptr<LoginTaskWrapper> w = mLoginRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<LoginResponse>();
    resp->setMBusinessContext(fromUtf8(req.businessContext));
    resp->setMResCode(srvResCode);
    resp->setMResMsg(fromUtf8(errDesc));
    w->mResponseParam = resp;
    onMain([w, reqId, sdkResCode, srvResCode] {
        platform::Error err = makeError(w->mResponseParam->mResMsg(), sdkResCode, srvResCode);
        if (w->mLoginFailCallBack) w->mLoginFailCallBack(reqId, sdkResCode, srvResCode, err);
    });
}

void ChannelService::OnLogoutSuccess(const Service::LogoutTask::RequestParam&, std::uint32_t reqId, const std::string&,
                                     const Service::LogoutTask::ResponseParam& res) {
    std::shared_ptr<LogoutTaskWrapper> w = mLogoutRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<LogoutResponse>();
    resp->setMBusinessContext(fromUtf8(res.businessContext));
    resp->setMResCode(std::int32_t(res.resCode));
    resp->setMResMsg(fromUtf8(res.resMsg));
    w->mResponseParam = resp;
    onMain([w, reqId] {
        if (w->mLogoutSuccessCallBack) w->mLogoutSuccessCallBack(reqId, w->mResponseParam);
    });
}

void ChannelService::OnLogoutFail(const Service::LogoutTask::RequestParam& req, std::uint32_t reqId, const std::string&,
                                  int sdkResCode, int srvResCode, const std::string& errDesc) {
    std::shared_ptr<LogoutTaskWrapper> w = mLogoutRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<LogoutResponse>();
    resp->setMBusinessContext(fromUtf8(req.businessContext));
    resp->setMResCode(srvResCode);
    resp->setMResMsg(fromUtf8(errDesc));
    w->mResponseParam = resp;
    onMain([w, reqId, sdkResCode, srvResCode] {
        platform::Error err = makeError(w->mResponseParam->mResMsg(), sdkResCode, srvResCode);
        if (w->mLogoutFailCallBack) w->mLogoutFailCallBack(reqId, sdkResCode, srvResCode, err);
    });
}

void ChannelService::OnBroadSubSuccess(const Service::BroadSubOrUnSubTask::RequestParam&, std::uint32_t reqId,
                                       const Service::BroadSubOrUnSubTask::ResponseParam& res) {
    std::shared_ptr<BroadScribeTaskWrapper> w = mScribeRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<BroadScribeResponse>();
    resp->setMBusinessContext(fromUtf8(res.businessContext));
    resp->setMResCode(std::int32_t(res.resCode));
    w->mResponseParam = resp;
    onMain([w, reqId] {
        if (w->mBroadSuccessCallBack) w->mBroadSuccessCallBack(reqId, w->mResponseParam);
    });
}

void ChannelService::OnBroadSubFail(const Service::BroadSubOrUnSubTask::RequestParam& req, std::uint32_t reqId,
                                    int sdkResCode, int srvResCode, const std::string& errDesc) {
    std::shared_ptr<BroadScribeTaskWrapper> w = mScribeRequests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<BroadScribeResponse>();
    resp->setMBusinessContext(fromUtf8(req.businessContext));
    resp->setMResCode(srvResCode);
    w->mResponseParam = resp;
    onMain([w, reqId, sdkResCode, srvResCode, desc = fromUtf8(errDesc)] {
        if (w->mBroadFailCallBack)
            w->mBroadFailCallBack(reqId, sdkResCode, srvResCode, makeError(desc, sdkResCode, srvResCode));
    });
}

void ChannelService::OnBroadV2SubSuccess(const Service::BroadSubOrUnSubTaskV2::RequestParam&, std::uint32_t reqId,
                                         const Service::BroadSubOrUnSubTaskV2::ResponseParam& res) {
    std::shared_ptr<BroadScribeTaskV2Wrapper> w = mScribeV2Requests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<BroadStrScribeResponse>();
    resp->setMBusinessContext(fromUtf8(res.businessContext));
    resp->setMResCode(std::int32_t(res.resCode));
    w->mResponseParam = resp;
    onMain([w, reqId] {
        if (w->mBroadSuccessCallBack) w->mBroadSuccessCallBack(reqId, w->mResponseParam);
    });
}

void ChannelService::OnBroadV2SubFail(const Service::BroadSubOrUnSubTaskV2::RequestParam& req, std::uint32_t reqId,
                                      int sdkResCode, int srvResCode, const std::string& errDesc) {
    std::shared_ptr<BroadScribeTaskV2Wrapper> w = mScribeV2Requests.take(reqId);
    if (!w) return;
    auto resp = std::make_shared<BroadStrScribeResponse>();
    resp->setMBusinessContext(fromUtf8(req.businessContext));
    resp->setMResCode(srvResCode);
    w->mResponseParam = resp;
    onMain([w, reqId, sdkResCode, srvResCode, desc = fromUtf8(errDesc)] {
        if (w->mBroadFailCallBack)
            w->mBroadFailCallBack(reqId, sdkResCode, srvResCode, makeError(desc, sdkResCode, srvResCode));
    });
}

// ---- pushes ----

void ChannelService::OnForceOut(const Service::ForceOutNotify& n) {
    toDelegates([uid = n.uid, code = int(n.code), desc = fromUtf8(n.desc)](ZQServiceDelegate& d) {
        d.onKickoff(uid, code, desc);
    });
}

void ChannelService::OnUnicastNotify(const Service::UnicastNotify& n) {
    toDelegates([uid = n.uid, svc = fromUtf8(n.serverName), fn = fromUtf8(n.functionName),
                 proto = fromUtf8(n.protoType),
                 data = toBytes(n.data)](ZQServiceDelegate& d) { d.onUniquecast(uid, svc, fn, proto, data); });
}

void ChannelService::OnBroadcastNotify(const Service::BrocastNotify& n) {
    toDelegates([uid = n.uid, type = n.groupType, gid = n.groupId, svc = fromUtf8(n.serverName),
                 fn = fromUtf8(n.functionName), proto = fromUtf8(n.protoType), data = toBytes(n.data)](
                    ZQServiceDelegate& d) { d.onBroadcast(uid, type, gid, svc, fn, proto, data); });
}

void ChannelService::OnBroadcastV2Notify(const Service::BrocastV2Notify& n) {
    toDelegates([uid = n.uid, grp = fromUtf8(n.group), svc = fromUtf8(n.serverName), fn = fromUtf8(n.functionName),
                 proto = fromUtf8(n.protoType), data = toBytes(n.data)](ZQServiceDelegate& d) {
        d.onBroadcastFromStrGroup(uid, grp, svc, fn, proto, data);
    });
}
