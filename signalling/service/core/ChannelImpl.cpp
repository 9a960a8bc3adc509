#include "signalling/service/core/ChannelImpl.h"

#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"

namespace Service {

using BaseNetMod::AutoLock;

ChannelImpl::ChannelImpl(int idx, int networkType) : m_channel(new ServiceChannel(idx, networkType)) {}

ChannelImpl::~ChannelImpl() { delete m_channel; }

int ChannelImpl::Idx() const { return m_channel->channelIndex; }
uint32_t ChannelImpl::GetInstId() const { return uint32_t(m_channel->instanceId); }
BaseNetMod::ConnectedQuality* ChannelImpl::GetApQos() {
    return m_channel->link ? m_channel->link->getApQos() : nullptr;
}
BaseNetMod::NetworkArea ChannelImpl::GetMyNetworkArea() const { return m_channel->networkArea; }
std::string ChannelImpl::GetIpStr(std::string& ip, std::string& port) {
    return m_channel->link ? m_channel->link->getIpStr(ip, port) : std::string();
}

// ---- opening ----

int ChannelImpl::parseOpenAddress(const std::string& testAddr, std::string& addr, uint32_t appId) {
    addr.clear();
    if (testAddr.empty()) return 0;
    std::vector<std::string> fields;
    std::string cur;
    for (char c : testAddr) {
        if (c == '|') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) fields.push_back(cur);
    if (fields.empty()) return 0;
    addr = fields[0];
    if (addr == std::to_string(appId)) {
        addr.clear();
        return 0;
    }
    if (fields.size() < 2) return 65;
    static const std::pair<const char*, int> modes[] = {{"AP", 65},         {"APTRANS", 66}, {"LBSAP", 67},
                                                        {"LBSAPTRANS", 68}, {"HOSTAP", 69},  {"HOSTAPTRANS", 70}};
    for (auto& [name, mode] : modes)
        if (fields[1] == name) return mode;
    addr.clear();
    return 0;
}

int ChannelImpl::Open(IServiceStatusNotify* listener, CString testAddr, int port) {
    std::string addr;
    {
        AutoLock l(gLock);
        g_statusListener.SetNativeListener(listener);
        addr = testAddr.str();
    }
    NotifyStatus();
    return Open(addr, port);
}

int ChannelImpl::Open(const std::string& testAddr, int port) {
    std::string addr;
    int mode = parseOpenAddress(testAddr, addr, gApp ? gApp->appId() : 0);
    return m_channel->Open(mode, addr, uint16_t(port));
}

int ChannelImpl::NotifyStatus() { return m_channel->NotifyStatus(); }
void ChannelImpl::OnStatusNotify(int status) { g_statusListener.OnStatus(status); }
void ChannelImpl::OnSyncServerTime(uint64_t t) { g_statusListener.OnSyncServiceTime(t); }
void ChannelImpl::OnNetworkStatusChange(int type) { m_channel->OnNetworkChange(type); }

void ChannelImpl::SetTokenProvider(IAuthTokenProvider* p) {
    AutoLock l(gLock);
    m_tokenProvider = p;
}
std::string ChannelImpl::OnRequestToken(uint64_t uid) {
    AutoLock l(gLock);
    if (!m_tokenProvider) return std::string();
    return m_tokenProvider->OnRequestToken(uid).str();
}
void ChannelImpl::SetMobDataWatcher(IMobDataWatcher* w) {
    AutoLock l(gLock);
    m_dataWatcher = w;
}
void ChannelImpl::SetReporter(IReportWatcher* r) {
    AutoLock l(gLock);
    m_reporter = r;
}

void ChannelImpl::RegistBroadcastListener(bool add, IBroadcastNotify* l) {
    AutoLock g(gLock);
    if (add)
        m_broadcast.insert(l);
    else
        m_broadcast.erase(l);
}
void ChannelImpl::RegistUnicastListener(bool add, IUnicastNotify* l) {
    AutoLock g(gLock);
    if (add)
        m_unicast.insert(l);
    else
        m_unicast.erase(l);
}
void ChannelImpl::RegistAuthForceoutListener(bool add, IAuthForceOutNotify* l) {
    AutoLock g(gLock);
    m_forceOut = add ? l : nullptr;
}

// ---- native calls ----

uint32_t ChannelImpl::RpcCall(const RPCRequestParam& req, IRPCCallback* cb) {
    uint32_t id = gApp ? gApp->generateId() : 0;
    {
        AutoLock l(gLock);
        m_rpcCalls[id] = cb;
    }
    auto* t = new RPCTask(req);
    t->reqId = id;
    t->options.withCallOption(req.callOptions);
    t->options.withCallRetryOption(req.retryOptions);
    MobCall(t, this);
    return id;
}

uint32_t ChannelImpl::Bind(const LoginRequestParam& req, IAuthTokenProvider* tp, IAuthCallback* cb) {
    uint32_t id = gApp ? gApp->generateId() : 0;
    {
        AutoLock l(gLock);
        m_bindCalls[id] = cb;
        m_tokenProvider = tp;
    }
    auto* t = new LoginTask(req);
    t->reqId = id;
    t->options.withCallRetryOption(req.retryOptions);
    if (tp) t->req.token = tp->OnRequestToken(req.uid).str();
    t->req.loginSeq = id;
    MobCall(t, this);
    return id;
}

uint32_t ChannelImpl::UnBind(IAuthOutCallback* cb) {
    uint32_t id = gApp ? gApp->generateId() : 0;
    {
        AutoLock l(gLock);
        m_unbindCalls[id] = cb;
    }
    auto* t = new LogoutTask();
    t->reqId = id;
    MobCall(t, this);
    return id;
}

uint32_t ChannelImpl::ScribeBroadcast(const ScribeRequest& req, IScribeBroadcastCallback* cb) {
    uint32_t id = gApp ? gApp->generateId() : 0;
    {
        AutoLock l(gLock);
        m_subCalls[id] = cb;
    }
    auto* t = new BroadSubOrUnSubTask(req);
    t->reqId = id;
    t->options.withCallRetryOption(req.retryOptions);
    MobCall(t, this);
    return id;
}

int ChannelImpl::SetGlobalHeaders(const CStringKeyValue* kv, int count) {
    auto* t = new RequestDefaultArgs(2);
    fromCStringKeyValuesToMap(kv, count, t->req.headers);
    MobCall(t, this);
    return 0;
}

int ChannelImpl::SetGlobalRoutes(const CStringKeyValue* kv, int count) {
    auto* t = new RequestDefaultArgs(1);
    fromCStringKeyValuesToMap(kv, count, t->req.routes);
    MobCall(t, this);
    return 0;
}

int ChannelImpl::MobCall(AbstractTask* task, IMobCallback* cb) {
    auto* w = new MobAbsRequestWrapper(task, Idx(), cb);
    if (!w->start()) delete w;  // frees the task it carried
    return 0;
}

int ChannelImpl::MobCall(const std::string& bytes, IMobCallback* cb) {
    auto* w = new MobAbsRequestWrapper(bytes, Idx(), cb);
    if (!w->start()) delete w;
    return 0;
}

void ChannelImpl::AddCall(AbstractTask* task, IMobCallback* cb) { m_pending[task->reqId] = cb; }

int ChannelImpl::DispatchRequest(AbstractTask* task) { return m_channel->DispatchRequest(task); }

void ChannelImpl::DispatchResponse(AbstractTask* task) { OnMobResponse(task); }

void ChannelImpl::OnMobResponse(AbstractTask* task) {
    auto it = m_pending.find(task->reqId);
    if (it == m_pending.end()) {
        SLOG("ServiceChannel", "OnMobResponse", "Error! not find mob call wrapper:", task->reqId);
        return;
    }
    IMobCallback* cb = it->second;
    int sdk = task->sdkResCode;
    int srv = int(task->srvResCode());
    uint32_t id = task->reqId;
    switch (task->uri()) {
        case TASK_RPC: {
            auto* t = static_cast<RPCTask*>(task);
            if (sdk != 1)
                cb->OnFail(t->req, id, t->traceId(), sdk, -255, SdkDesc(sdk));
            else if (srv == 200 || srv == 208)
                cb->OnSuccess(t->req, id, t->traceId(), t->res);
            else
                cb->OnFail(t->req, id, t->traceId(), 1, srv, SrvDesc(srv));
            break;
        }
        case TASK_LOGIN: {
            auto* t = static_cast<LoginTask*>(task);
            if (sdk != 1)
                cb->OnFail(t->req, id, t->traceId(), sdk, -255, SdkDesc(sdk));
            else if (srv == 200)
                cb->OnSuccess(t->req, id, t->traceId(), t->res);
            else
                cb->OnFail(t->req, id, t->traceId(), 1, srv, BindDesc(srv));
            break;
        }
        case TASK_LOGOUT: {
            auto* t = static_cast<LogoutTask*>(task);
            if (sdk != 1)
                cb->OnFail(t->req, id, t->traceId(), sdk, -255, SdkDesc(sdk));
            else if (srv == 200)
                cb->OnSuccess(t->req, id, t->traceId(), t->res);
            else
                cb->OnFail(t->req, id, t->traceId(), 1, srv, BindDesc(srv));
            break;
        }
        case TASK_BROAD_SUB: {
            auto* t = static_cast<BroadSubOrUnSubTask*>(task);
            if (sdk != 1)
                cb->OnFail(t->req, id, sdk, -255, SdkDesc(sdk));
            else if (srv == 200)
                cb->OnSuccess(t->req, id, t->res);
            else
                cb->OnFail(t->req, id, 1, srv, SrvDesc(srv));
            break;
        }
        case TASK_BROAD_SUB_V2: {
            auto* t = static_cast<BroadSubOrUnSubTaskV2*>(task);
            if (sdk != 1)
                cb->OnFail(t->req, id, sdk, -1, SdkDesc(sdk));
            else if (srv == 200)
                cb->OnSuccess(t->req, id, t->res);
            else
                cb->OnFail(t->req, id, 1, srv, SrvDesc(srv));
            break;
        }
        default:
            SLOG("ServiceChannel", "OnMobResponse", "Error! not find call task/uri:", id, task->uri());
            return;
    }
    m_pending.erase(id);
}

// ---- native result handlers ----

namespace {
int nativeCode(int sdk, int srv) { return sdk == 1 ? srv : sdk; }
}  // namespace

void ChannelImpl::OnSuccess(const RPCTask::RequestParam& req, uint32_t id, const std::string& trace,
                            const RPCTask::ResponseParam& res) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_rpcCalls.find(id);
    if (it == m_rpcCalls.end()) return;
    std::vector<CStringKeyValue> r, h, sh;
    RPCRequestParam rq = req.toRequest(r, h);
    RPCResponseParam rs = res.toResponse(sh);
    if (it->second) it->second->OnRequestSuccess(rq, CString(trace), rs);
    m_rpcCalls.erase(id);
}

void ChannelImpl::OnFail(const RPCTask::RequestParam& req, uint32_t id, const std::string& trace, int sdk, int srv,
                         const std::string& desc) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_rpcCalls.find(id);
    if (it == m_rpcCalls.end()) return;
    std::vector<CStringKeyValue> r, h;
    RPCRequestParam rq = req.toRequest(r, h);
    if (it->second) it->second->OnRequestFail(rq, CString(trace), nativeCode(sdk, srv), CString(desc));
    m_rpcCalls.erase(id);
}

void ChannelImpl::OnSuccess(const LoginTask::RequestParam& req, uint32_t id, const std::string& trace,
                            const LoginTask::ResponseParam& res) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_bindCalls.find(id);
    if (it == m_bindCalls.end()) return;
    LoginRequestParam rq;
    rq.uid = req.uid;
    rq.tokenType = req.tokenType;
    LoginResponseParam rs;
    rs.resCode = int32_t(res.resCode);
    rs.resMsg = CString(res.resMsg);
    if (it->second) it->second->OnSuccess(rq, CString(trace), rs);
    m_bindCalls.erase(id);
}

void ChannelImpl::OnFail(const LoginTask::RequestParam& req, uint32_t id, const std::string& trace, int sdk, int srv,
                         const std::string& desc) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_bindCalls.find(id);
    if (it == m_bindCalls.end()) return;
    LoginRequestParam rq;
    rq.uid = req.uid;
    rq.tokenType = req.tokenType;
    if (it->second) it->second->OnFail(rq, CString(trace), nativeCode(sdk, srv), CString(desc));
    m_bindCalls.erase(id);
}

void ChannelImpl::OnSuccess(const LogoutTask::RequestParam&, uint32_t id, const std::string& trace,
                            const LogoutTask::ResponseParam&) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_unbindCalls.find(id);
    if (it == m_unbindCalls.end()) return;
    if (it->second) it->second->OnSuccess(CString(trace));
    m_unbindCalls.erase(id);
}

void ChannelImpl::OnFail(const LogoutTask::RequestParam&, uint32_t id, const std::string& trace, int sdk, int srv,
                         const std::string& desc) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_unbindCalls.find(id);
    if (it == m_unbindCalls.end()) return;
    if (it->second) it->second->OnFail(CString(trace), nativeCode(sdk, srv), CString(desc));
    m_unbindCalls.erase(id);
}

void ChannelImpl::OnSuccess(const BroadSubOrUnSubTask::RequestParam& req, uint32_t id,
                            const BroadSubOrUnSubTask::ResponseParam& res) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_subCalls.find(id);
    if (it == m_subCalls.end()) return;
    std::vector<BroadcastGroup> g;
    ScribeRequest rq = req.toRequest(g);
    ScribeResponse rs;
    rs.resCode = int32_t(res.resCode);
    rs.resMsg = CString(res.resMsg);
    if (it->second) it->second->OnSuccess(rq, id, rs);
    m_subCalls.erase(id);
}

void ChannelImpl::OnFail(const BroadSubOrUnSubTask::RequestParam& req, uint32_t id, int sdk, int srv,
                         const std::string& desc) {
    AutoLock l(gLock);
    if (!g_hasNativeInit) return;
    auto it = m_subCalls.find(id);
    if (it == m_subCalls.end()) return;
    std::vector<BroadcastGroup> g;
    ScribeRequest rq = req.toRequest(g);
    if (it->second) it->second->OnFail(rq, id, nativeCode(sdk, srv), CString(desc));
    m_subCalls.erase(id);
}

// ---- pushes and reports ----

namespace {
// A listener may register or unregister listeners from inside a delivery
// (the lock is recursive): the walk goes over a copy, so taking itself out
// leaves the walk intact, and skips a listener another one took out before
// its turn, which its owner may already have freed.
template <class Listener, class Call>
void deliverToEach(const std::set<Listener*>& live, Call call) {
    const std::set<Listener*> copy = live;
    for (Listener* l : copy)
        if (live.count(l)) call(l);
}
}  // namespace

void ChannelImpl::OnForceOutNotify(const ForceOutNotify& n) {
    AutoLock l(gLock);
    if (m_dataWatcher) m_dataWatcher->OnForceOut(n);
    if (g_hasNativeInit && m_forceOut) {
        ForceOutMsg m;
        m.uid = n.uid;
        m.code = n.code;
        m.desc = CString(n.desc);
        m_forceOut->OnForceOut(m);
    }
}

void ChannelImpl::OnUnicastNotify(const UnicastNotify& n) {
    AutoLock l(gLock);
    if (m_dataWatcher) m_dataWatcher->OnUnicastNotify(n);
    if (!g_hasNativeInit) return;
    UnicastMsg m{CString(n.serverName), CString(n.functionName), CString(n.protoType), CString(n.data),
                 CString(n.traceId)};
    deliverToEach(m_unicast, [&](IUnicastNotify* u) { u->OnUnicastNotify(m); });
}

void ChannelImpl::OnDLServiceResponse(const RPCTask::ResponseParam& r) {
    AutoLock l(gLock);
    if (m_dataWatcher) m_dataWatcher->OnDLServiceResponse(r);
    if (!g_hasNativeInit || m_unicast.empty()) return;
    std::vector<CStringKeyValue> sh;
    RPCResponseParam rs = r.toResponse(sh);
    deliverToEach(m_unicast, [&](IUnicastNotify* u) { u->OnDLServiceResponse(rs); });
}

void ChannelImpl::OnBrocastNotify(const BrocastNotify& n) {
    AutoLock l(gLock);
    if (m_dataWatcher) m_dataWatcher->OnBroadcastNotify(n);
    if (!g_hasNativeInit) return;
    BroadcastMsg m{BroadcastGroup(n.groupType, n.groupId),
                   CString(n.serverName),
                   CString(n.functionName),
                   CString(n.protoType),
                   CString(n.data),
                   CString(n.traceId)};
    deliverToEach(m_broadcast, [&](IBroadcastNotify* b) { b->OnBroadcast(m); });
}

void ChannelImpl::OnBrocastV2Notify(const BrocastV2Notify& n) {
    AutoLock l(gLock);
    if (m_dataWatcher) m_dataWatcher->OnBroadcastV2Notify(n);
}

void ChannelImpl::OnReportAct(const ReportServiceAct& r) {
    AutoLock l(gLock);
    if (m_reporter) m_reporter->OnReportAct(r);
}
void ChannelImpl::OnReportRtt(const ReportServiceRtt& r) {
    AutoLock l(gLock);
    if (m_reporter) m_reporter->OnReportRtt(r);
}
void ChannelImpl::OnReportCount(const ReportServiceCount& r) {
    AutoLock l(gLock);
    if (m_reporter) m_reporter->OnReportCount(r);
}
void ChannelImpl::OnReportActRtt(const ReportServiceActRtt& r) {
    AutoLock l(gLock);
    if (m_reporter) m_reporter->OnReportActRtt(r);
}
void ChannelImpl::OnReportActCount(const ReportServiceActCount& r) {
    AutoLock l(gLock);
    if (m_reporter) m_reporter->OnReportActCount(r);
}
void ChannelImpl::OnReportPktError(int kind, const char* bytes, int len, const char* uri, int uriLen) {
    AutoLock l(gLock);
    if (!m_reporter) return;
    m_reporter->OnReportPktError(kind, std::string(bytes ? bytes : "", bytes && len > 0 ? size_t(len) : 0),
                                 std::string(uri ? uri : "", uri && uriLen > 0 ? size_t(uriLen) : 0));
}

}  // namespace Service
