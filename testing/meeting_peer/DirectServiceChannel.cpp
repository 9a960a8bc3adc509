#include "testing/meeting_peer/DirectServiceChannel.h"

#include <algorithm>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace orvane::testing {

namespace {
void onMain(std::function<void()> f) { platform::DispatchQueue::main()->async(std::move(f)); }
platform::Error errorFor(int sdk, int srv, const std::string& message) {
    return platform::Error(message, sdk == 1 ? srv : sdk);
}
}  // namespace

DirectServiceChannel::DirectServiceChannel(std::shared_ptr<MeetingPeer> peer) : peer_(std::move(peer)) {}

void DirectServiceChannel::attachPushes() {
    std::weak_ptr<DirectServiceChannel> weak = weak_from_this();
    peer_->setPushSink([weak](const MeetingPush& p) {
        auto self = weak.lock();
        if (!self) return;
        Bytes data(p.data.begin(), p.data.end());
        if (p.unicast)
            self->emitUnicast(p.uid, p.serviceName, p.functionName, data);
        else
            self->emitBroadcast(p.groupType, p.groupId, p.serviceName, p.functionName, data);
    });
}

void DirectServiceChannel::failNext(int sdkCode, int srvCode, std::string message) {
    std::lock_guard<std::mutex> l(mu_);
    faults_.push_back({sdkCode, srvCode, std::move(message)});
}

std::optional<DirectServiceChannel::Fault> DirectServiceChannel::takeFault() {
    std::lock_guard<std::mutex> l(mu_);
    if (faults_.empty()) return std::nullopt;
    auto f = faults_.front();
    faults_.pop_front();
    return f;
}

std::vector<DirectServiceChannel::Call> DirectServiceChannel::calls() const {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
}

std::set<std::pair<std::uint64_t, std::uint64_t>> DirectServiceChannel::groups() const {
    std::lock_guard<std::mutex> l(mu_);
    return groups_;
}

std::set<std::string> DirectServiceChannel::strGroups() const {
    std::lock_guard<std::mutex> l(mu_);
    return strGroups_;
}

std::size_t DirectServiceChannel::delegateCount() const {
    std::lock_guard<std::mutex> l(mu_);
    return delegates_.size();
}

std::vector<std::shared_ptr<ZQServiceDelegate>> DirectServiceChannel::delegates() const {
    std::lock_guard<std::mutex> l(mu_);
    return delegates_;
}

void DirectServiceChannel::emitStatus(int status) {
    auto ds = delegates();
    onMain([ds, status] {
        for (auto& d : ds) d->onChannelStatus(status);
    });
}

void DirectServiceChannel::emitKickoff(std::uint64_t uid, int code, const std::string& desc) {
    auto ds = delegates();
    onMain([ds, uid, code, desc] {
        for (auto& d : ds) d->onKickoff(uid, code, desc);
    });
}

void DirectServiceChannel::emitPktErr(int code, const Bytes& pkt, const std::string& uri) {
    std::shared_ptr<ZQServicePktErrDelegate> d;
    {
        std::lock_guard<std::mutex> l(mu_);
        d = pktErr_;
    }
    if (d) onMain([d, code, pkt, uri] { d->onReportPktErr(code, pkt, uri); });
}

void DirectServiceChannel::emitUnicast(std::uint64_t uid, const std::string& service, const std::string& function,
                                       const Bytes& data) {
    auto ds = delegates();
    onMain([ds, uid, service, function, data] {
        for (auto& d : ds) d->onUniquecast(uid, service, function, std::string("protobuf"), data);
    });
}

void DirectServiceChannel::emitBroadcast(std::uint64_t grpType, std::uint64_t grpId, const std::string& service,
                                         const std::string& function, const Bytes& data) {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (!groups_.count({grpType, grpId})) return;  // not subscribed: the server sends nothing
    }
    auto ds = delegates();
    const std::uint64_t uid = boundUid_;
    onMain([ds, uid, grpType, grpId, service, function, data] {
        for (auto& d : ds) d->onBroadcast(uid, grpType, grpId, service, function, std::string("protobuf"), data);
    });
}

void DirectServiceChannel::setDefaultRouteArgs(const nlohmann::json& args) {
    std::lock_guard<std::mutex> l(mu_);
    routeArgs_ = args;
}

void DirectServiceChannel::setDefaultHeaders(const nlohmann::json& headers) {
    std::lock_guard<std::mutex> l(mu_);
    headers_ = headers;
}

std::uint32_t DirectServiceChannel::rpcCall(std::shared_ptr<RPCRequest> request, std::shared_ptr<CallOption> option,
                                            RPCSuccessCallBack sBlock, RPCFailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    Call call;
    call.server = request->mServerName().value_or("");
    call.function = request->mFunctionName().value_or("");
    call.protoType = request->mProtoType().value_or("");
    call.traceId = request->mTraceId().value_or("");
    call.data = request->mRequestData();
    call.clientHeaders = request->mClientHeaders();
    call.option = option;
    {
        std::lock_guard<std::mutex> l(mu_);
        call.routeArgs = routeArgs_;
        for (auto it = request->mRouteArgs().begin(); it != request->mRouteArgs().end(); ++it)
            call.routeArgs[it.key()] = *it;
        calls_.push_back(call);
    }
    const bool neverBind = option && option->mExtraBool().value("neverbind", false);
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    if (requireBind_ && !neverBind && boundUid_ == 0) {
        onMain([fBlock, id] { fBlock(id, -2, -255, errorFor(-2, -255, "bind needed")); });
        return id;
    }
    auto peer = peer_;
    std::string data(call.data.begin(), call.data.end());
    // The peer answers on another thread, as a server would.
    std::thread([peer, call, data, id, sBlock, fBlock] {
        auto a = peer->handle(call.server, call.function, data);
        onMain([a, call, id, sBlock, fBlock] {
            if (a.serverCode != 200 && a.serverCode != 208) {
                fBlock(id, 1, static_cast<int>(a.serverCode), errorFor(1, static_cast<int>(a.serverCode), a.resMsg));
                return;
            }
            auto r = std::make_shared<RPCResponse>();
            r->setMResCode(static_cast<std::int32_t>(a.serverCode));
            r->setMResMsg(a.resMsg);
            r->setMServerName(call.server);
            r->setMFunctionName(call.function);
            r->setMProtoType(call.protoType);
            r->setMResponseData(Bytes(a.data.begin(), a.data.end()));
            r->setMTraceId(call.traceId);
            sBlock(id, r);
        });
    }).detach();
    return id;
}

std::uint32_t DirectServiceChannel::rpcCallWithTrace(std::shared_ptr<RPCRequest> request,
                                                     std::shared_ptr<CallOption> option,
                                                     RPCSuccessCallBackWithTrace sBlock,
                                                     RPCFailCallBackWithTrace fBlock) {
    auto trace = request->mTraceId();
    return rpcCall(
        request, option, [sBlock, trace](std::uint32_t id, std::shared_ptr<RPCResponse> r) { sBlock(id, trace, r); },
        [fBlock, trace](std::uint32_t id, int a, int b, const platform::Error& e) { fBlock(id, trace, a, b, e); });
}

std::uint32_t DirectServiceChannel::bindTokenProvider(std::shared_ptr<LoginRequest> request,
                                                      std::shared_ptr<ZQServiceTokenDelegate> tokenProvider,
                                                      std::shared_ptr<CallOption>, LoginSuccessCallBack sBlock,
                                                      FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    const std::uint64_t uid = request && request->mUid() ? *request->mUid() : 0;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    auto self = shared_from_this();
    // The core asks for the token on its own thread.
    std::thread([self, uid, tokenProvider, id, sBlock, fBlock] {
        if (uid == 0) {
            onMain([fBlock, id] { fBlock(id, -5, -255, errorFor(-5, -255, "uid 0")); });
            return;
        }
        std::optional<Bytes> token = tokenProvider ? tokenProvider->requestTokenBin(uid) : std::nullopt;
        if (!token || token->empty()) {
            onMain([fBlock, id] { fBlock(id, -6, -255, errorFor(-6, -255, "empty token")); });
            return;
        }
        self->boundUid_ = uid;
        onMain([sBlock, id] {
            auto r = std::make_shared<LoginResponse>();
            r->setMResCode(200);
            sBlock(id, r);
        });
    }).detach();
    return id;
}

std::uint32_t DirectServiceChannel::bindOption(std::shared_ptr<LoginRequest> request,
                                               std::shared_ptr<CallOption> option, LoginSuccessCallBack sBlock,
                                               FailCallBack fBlock) {
    return bindTokenProvider(std::move(request), nullptr, std::move(option), std::move(sBlock), std::move(fBlock));
}

std::uint32_t DirectServiceChannel::unBind(std::shared_ptr<LogoutRequest>, std::shared_ptr<CallOption>,
                                           LogoutSuccessCallBack sBlock, FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    boundUid_ = 0;
    onMain([sBlock, id] {
        auto r = std::make_shared<LogoutResponse>();
        r->setMResCode(200);
        sBlock(id, r);
    });
    return id;
}

std::uint32_t DirectServiceChannel::subScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                                   std::shared_ptr<CallOption>, BroadSuccessCallBack sBlock,
                                                   FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& g : request->mUserGrps())
            if (g && g->mGrpType() && g->mGrpId()) groups_.insert({*g->mGrpType(), *g->mGrpId()});
    }
    onMain([sBlock, id] {
        auto r = std::make_shared<BroadScribeResponse>();
        r->setMResCode(200);
        sBlock(id, r);
    });
    return id;
}

std::uint32_t DirectServiceChannel::unSubScribeBroad(std::shared_ptr<BroadScribeRequest> request,
                                                     std::shared_ptr<CallOption>, BroadSuccessCallBack sBlock,
                                                     FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& g : request->mUserGrps())
            if (g && g->mGrpType() && g->mGrpId()) groups_.erase({*g->mGrpType(), *g->mGrpId()});
    }
    onMain([sBlock, id] {
        auto r = std::make_shared<BroadScribeResponse>();
        r->setMResCode(200);
        sBlock(id, r);
    });
    return id;
}

std::uint32_t DirectServiceChannel::subScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                                      std::shared_ptr<CallOption>, BroadStrSuccessCallBack sBlock,
                                                      FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& g : request->mUserGrps())
            if (g && g->mGroup()) strGroups_.insert(*g->mGroup());
    }
    onMain([sBlock, id] {
        auto r = std::make_shared<BroadStrScribeResponse>();
        r->setMResCode(200);
        sBlock(id, r);
    });
    return id;
}

std::uint32_t DirectServiceChannel::unSubScribeStrBroad(std::shared_ptr<BroadStrScribeRequest> request,
                                                        std::shared_ptr<CallOption>, BroadStrSuccessCallBack sBlock,
                                                        FailCallBack fBlock) {
    const std::uint32_t id = nextId_++;
    if (auto f = takeFault()) {
        onMain([fBlock, id, f] { fBlock(id, f->sdk, f->srv, errorFor(f->sdk, f->srv, f->message)); });
        return id;
    }
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& g : request->mUserGrps())
            if (g && g->mGroup()) strGroups_.erase(*g->mGroup());
    }
    onMain([sBlock, id] {
        auto r = std::make_shared<BroadStrScribeResponse>();
        r->setMResCode(200);
        sBlock(id, r);
    });
    return id;
}

void DirectServiceChannel::addZQServiceDelegate(std::shared_ptr<ZQServiceDelegate> delegate) {
    std::lock_guard<std::mutex> l(mu_);
    if (delegate && std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
        delegates_.push_back(std::move(delegate));
}

void DirectServiceChannel::removeZQServiceDelegate(const std::shared_ptr<ZQServiceDelegate>& delegate) {
    std::lock_guard<std::mutex> l(mu_);
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void DirectServiceChannel::setPktErrDelegate(std::shared_ptr<ZQServicePktErrDelegate> delegate) {
    std::lock_guard<std::mutex> l(mu_);
    pktErr_ = std::move(delegate);
}

}  // namespace orvane::testing
