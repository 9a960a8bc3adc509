#include "signalling/service/core/ServiceChannel.h"

#include "signalling/netmod/ProtoHelper.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/StatisReport.h"

namespace Service {

using namespace protocol::service;
using BaseNetMod::AutoLock;

static const char* kCls = "ServiceChannel";

ServiceChannel::ServiceChannel(int idx, int type) {
    netMod = gApp ? gApp->getNetMod(idx) : nullptr;
    channelIndex = idx;
    networkType = type;
    instanceId = idx + int(gApp ? gApp->pid() : 0);
    BaseNetMod::ITaskThread* thread = netMod ? netMod->getTaskThread() : nullptr;
    connTimer = std::make_unique<BaseNetMod::ProtoTimer<ServiceChannel>>(false, thread);
    connTimer->init(this, &ServiceChannel::connectTimer, "connTimer");
    lock = new BaseNetMod::MutexLock;
    packetPool = new BaseNetMod::ProtoPacketPool(1);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[n] = c;
    }
    compressMode = decoder.decoder.init() ? CM_COMPRESS : CM_UNAVAILABLE;
    defaultArgs = new RequestDefaultArgs();
    defaultArgs->channel = this;
    handlers = {
        {TASK_DEFAULT_ARGS, &ServiceChannel::HandleDefaultHeaders},
        {TASK_OPEN, &ServiceChannel::HandleOpen},
        {TASK_CLOSE, &ServiceChannel::HandleClose},
        {TASK_NETWORK_CHANGE, &ServiceChannel::HandleNetworkChange},
        {TASK_NOTIFY_STATUS, &ServiceChannel::HandleNotifyStatus},
        {TASK_RPC, &ServiceChannel::HandleRpcRequest},
        {TASK_LOGIN, &ServiceChannel::HandleLoginRequest},
        {TASK_LOGOUT, &ServiceChannel::HandleLogoutRequest},
        {TASK_BROAD_SUB, &ServiceChannel::HandleBroadSubUnSubRequest},
        {TASK_BROAD_SUB_V2, &ServiceChannel::HandleBroadSubUnSubRequestV2},
    };
    if (netMod) {
        link = netMod->createChannel(gApp->appId(), gApp->region());
        if (link) link->watch(this);
    }
    taskManager = new TaskManager(thread, this);
    statis = new StatisReport(thread, this);
}

ServiceChannel::~ServiceChannel() {
    SLOG(kCls, "~ServiceChannel", "release this channel id:", channelIndex);
    if (link) {
        link->revoke();
        netMod->deleteChannel(link);
        link = nullptr;
    }
    if (netMod) connTimer->remove();
    delete taskManager;
    delete statis;
    delete defaultArgs;
    bindCache.clear();
    noBindCache.clear();
    delete packetPool;
    delete lock;
}

int ServiceChannel::status() {
    AutoLock l(lock);
    return statusValue;
}

int ServiceChannel::networkTypeNow() {
    AutoLock l(lock);
    return networkType;
}

uint32_t ServiceChannel::crc32(const std::string& data) const {
    if (data.empty()) return 0;
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = (c >> 8) ^ crcTable[(c ^ b) & 0xFF];
    return ~c;
}

// ---- dispatch ----

int ServiceChannel::DispatchRequest(AbstractTask* task) {
    auto it = handlers.find(int(task->uri()));
    if (it == handlers.end()) {
        SLOG(kCls, "DispatchRequest", "handle request not find uri=", task->uri());
        return 0;
    }
    task->channel = this;
    return (this->*(it->second))(task);
}

namespace {
void post(int idx, AbstractTask* t) {
    if (!gApp) {
        delete t;
        return;
    }
    if (!gApp->Request(idx, t->uri(), t)) delete t;  // no channel took it
}
}  // namespace

int ServiceChannel::Open(int debugMode, const std::string& debugIp, uint16_t port) {
    int st = status();
    if (st != ST_CONNECTED && st != ST_BOUND) post(channelIndex, new AsyncOpen(debugMode, debugIp, port));
    // The caller sees the status as it stands once the open is queued.
    return status();
}

int ServiceChannel::Close() {
    post(channelIndex, new AsyncClose());
    return 0;
}

int ServiceChannel::OnNetworkChange(int type) {
    {
        AutoLock l(lock);
        networkType = type;
    }
    post(channelIndex, new AsyncNetWorkChange(type));
    return 0;
}

int ServiceChannel::NotifyStatus() {
    post(channelIndex, new AsyncNotifyStatus());
    return 0;
}

int ServiceChannel::HandleDefaultHeaders(AbstractTask* t) {
    auto* d = static_cast<RequestDefaultArgs*>(t);
    defaultArgs->req.kind = d->req.kind;
    if (d->req.kind == 2)
        for (auto& [k, v] : d->req.headers) defaultArgs->req.headers[k] = v;
    else if (d->req.kind == 1)
        for (auto& [k, v] : d->req.routes) defaultArgs->req.routes[k] = v;
    SLOG(kCls, "HandleDefaultHeaders", "default args num:", d->req.kind, ",route size:", defaultArgs->req.routes.size(),
         ",headers size:", defaultArgs->req.headers.size());
    return 0;
}

int ServiceChannel::HandleOpen(AbstractTask* t) {
    auto* o = static_cast<AsyncOpen*>(t);
    {
        AutoLock l(lock);
        param.debugMode = uint16_t(o->debugMode);
        param.debugIp = o->debugIp;
        debugPort = o->debugPort;
    }
    open();
    return 0;
}

int ServiceChannel::HandleClose(AbstractTask*) {
    if (link) link->close();
    AutoLock l(lock);
    statusValue = ST_CLOSED;
    onStatusNotify(ST_CLOSED);
    return 0;
}

int ServiceChannel::HandleNetworkChange(AbstractTask* t) {
    int type = static_cast<AsyncNetWorkChange*>(t)->type;
    {
        AutoLock l(lock);
        networkType = type;
    }
    SLOG(kCls, "HandleNetworkChange", "now network status:", type);
    if (netMod) netMod->onSystemNetworkChanged(type);
    return 0;
}

int ServiceChannel::HandleNotifyStatus(AbstractTask*) {
    int st = status();
    SLOG(kCls, "HandleNotifyStatus", "notify current status:", st);
    OnStatusNotify(channelIndex, st);
    return 0;
}

void ServiceChannel::onStatusNotify(int st) {
    SLOG(kCls, "onStatusNotify", "channel status:", st);
    OnStatusNotify(channelIndex, st);
}

// ---- link ----

void ServiceChannel::open() {
    AutoLock l(lock);
    if (statusValue == ST_CONNECTED || statusValue == ST_BOUND || !link) return;
    SLOG(kCls, "open", "start connecting ....,Network type:", networkType);
    if (param.debugIp.empty()) {
        link->open(0, networkType);
    } else {
        SLOG(kCls, "open", "-----------------------Debug--------------------:", param.debugMode, param.debugIp,
             debugPort);
        link->open(int16_t(param.debugMode), networkType, BaseNetMod::ProtoHelper::StrIPv4ToUint32(param.debugIp),
                   std::list<uint16_t>{debugPort});
    }
    SLOG(kCls, "open", "end connecting ....");
}

void ServiceChannel::connectTimer() {
    SLOG(kCls, "connectTimer", "connectTimer");
    open();
}

int ServiceChannel::ReConnect() {
    {
        AutoLock l(lock);
        if (statusValue == ST_RECONNECTING) return 1;
        statusValue = ST_RECONNECTING;
    }
    if (link) link->close();
    open();
    return 1;
}

void ServiceChannel::onConnecting() {
    AutoLock l(lock);
    if (statusValue == ST_RECONNECTING) {
        SLOG(kCls, "onConnecting", "re connecting", 255);
        return;
    }
    statusValue = ST_CONNECTING;
    onStatusNotify(ST_CONNECTING);
}

void ServiceChannel::onConnecting(BaseNetMod::ConnectedQuality& q) {
    if (networkTypeNow() == 0) q.code = -1;
    statis->OnAPQuality(ReportConnectItem(q, gApp ? gApp->appId() : 0));
}

void ServiceChannel::onConnected(BaseNetMod::ConnectedQuality& q) {
    connTimer->remove();
    statis->ClearAllBroadCrcs();
    {
        AutoLock l(lock);
        if (statusValue == ST_RECONNECTING) {
            SLOG(kCls, "onConnected", "recovery connected from", 255);
            statusValue = ST_CONNECTED;
        } else {
            statusValue = ST_CONNECTED;
            onStatusNotify(ST_CONNECTED);
        }
    }
    statis->OnAPQuality(ReportConnectItem(q, gApp ? gApp->appId() : 0));
    if (compressMode != CM_UNAVAILABLE) {
        resetNum = 0;
        checkCompress(CM_COMPRESS);
    }
    doReConnectTasks();
}

void ServiceChannel::onOpenTimeout() {
    {
        AutoLock l(lock);
        statusValue = ST_CONNECT_TIMEOUT;
        onStatusNotify(ST_CONNECT_TIMEOUT);
        CacheLogin();
    }
    connTimer->remove();
    connTimer->post(ServiceSettings::get().reconnectDelayMs);
}

void ServiceChannel::onClosed() {
    {
        AutoLock l(lock);
        statusValue = ST_DISCONNECTED;
        onStatusNotify(ST_DISCONNECTED);
        CacheLogin();
    }
    connTimer->remove();
    connTimer->post(ServiceSettings::get().reconnectDelayMs);
}

void ServiceChannel::doReConnectTasks() {
    SLOG(kCls, "doReConnectTasks", "doReConnectTasks");
    if (bindCache.empty() && noBindCache.empty()) {
        taskManager->ReSendHandle();
    } else {
        taskManager->CheckReSendList();
        DoCacheTasks();
    }
    // Subscribe again what was joined, one request per kind.
    if (!joinedGroups.empty()) {
        auto* t = new BroadSubOrUnSubTask();
        t->reqId = gApp->generateId();
        t->req.subscribe = true;
        t->req.groups = joinedGroups;
        t->fromApp = false;
        t->channel = this;
        SLOG(kCls, "doReConnectTasks", "auto sub broadcast,joined size/reqId", joinedGroups.size(), t->reqId);
        taskManager->AddRequest(t);
    }
    if (!joinedGroupsV2.empty()) {
        auto* t = new BroadSubOrUnSubTaskV2();
        t->reqId = gApp->generateId();
        t->req.subscribe = true;
        t->req.groups = joinedGroupsV2;
        t->fromApp = false;
        t->channel = this;
        SLOG(kCls, "doReConnectTasks", "auto sub broadcast v2,joined size/reqId", joinedGroupsV2.size(), t->reqId);
        taskManager->AddRequest(t);
    }
}

int ServiceChannel::sendData(const std::string& bytes) {
    if (link) link->send(bytes);
    return 0;
}

// ---- requests, login state and caches ----

namespace {
std::string traceOf(const std::string& lead, int inst, uint32_t reqId) {
    return lead + "_" + std::to_string(inst) + "_" + std::to_string(reqId) + ".0";
}
}  // namespace

int ServiceChannel::HandleRpcRequest(AbstractTask* t) {
    open();
    DoCacheTasks();
    auto* r = static_cast<RPCTask*>(t);
    r->traceIdValue = traceOf("ios", instanceId, r->reqId);
    r->req.traceId = r->traceIdValue;
    r->options.boolOpts[OPT_NEEDBIND] = needBind;
    HandleRequest(t, false);
    return 1;
}

int ServiceChannel::HandleLoginRequest(AbstractTask* t) {
    open();
    DoCacheTasks();
    auto* l = static_cast<LoginTask*>(t);
    l->traceIdValue = traceOf(std::to_string(l->req.uid), instanceId, l->reqId);
    SLOG(kCls, "HandleLoginRequest", "bind type/uid", l->req.tokenType, l->req.uid);
    if (boundUid != l->req.uid) {
        SLOG(kCls, "HandleLoginRequest", "previous uid/current uid", boundUid, l->req.uid);
        AutoLock g(lock);
        if (boundUid != 0 && statusValue == ST_BOUND) statusValue = ST_CONNECTED;
        boundUid = 0;
    }
    tokenType = l->req.tokenType;
    lastBindReqId = l->reqId;
    lastReqBindUid = l->req.uid;
    lastToken = l->req.token;
    if (netMod) netMod->setUid(lastReqBindUid);
    needBind = true;
    binding = true;
    HandleRequest(t, false);
    return 1;
}

int ServiceChannel::HandleLogoutRequest(AbstractTask* t) {
    open();
    DoCacheTasks();
    auto* lo = static_cast<LogoutTask*>(t);
    if (status() == ST_BOUND || binding) {
        lo->req.uid = lastReqBindUid;
        lo->traceIdValue = traceOf(std::to_string(lo->req.uid), instanceId, lo->reqId);
        SetLogoutSuccess();
        HandleRequest(t, false);
        return 1;
    }
    lo->res.resCode = 200;
    lo->sdkResCode = SDK_ANSWERED;
    SLOG(kCls, "HandleLogoutRequest", "neither Binded nor Binding,return svc_logout success,reqId=", lo->reqId);
    OnLogoutResponse(channelIndex, lo);
    return 0;
}

int ServiceChannel::HandleRequest(AbstractTask* t, bool cacheFirst) {
    SLOG(kCls, "HandleRequest", "cacheFirst/fromApp/needBind/uri/uid/reqId", boolText(cacheFirst), boolText(t->fromApp),
         boolText(needBind), t->uri() >> 8, t->uri() & 0xFF, boundUid, t->reqId);
    if (cacheFirst) return CacheRequest(t);
    taskManager->AddRequest(t);
    return 0;
}

namespace {
using Cache = std::list<RetryTask>;
// Before the first entry whose request id is greater.
void insertById(Cache& c, AbstractTask* t) {
    auto it = c.begin();
    while (it != c.end() && !(it->task->reqId > t->reqId)) ++it;
    c.insert(it, RetryTask(t));
}
bool isLoginOrLogout(AbstractTask* t) { return t->uri() == TASK_LOGIN || t->uri() == TASK_LOGOUT; }
}  // namespace

int ServiceChannel::CacheRequest(AbstractTask* t) {
    ++t->cacheCount;
    if (t->cacheCount >= 8) {
        SLOG(kCls, "CacheRequest", "exceed retry num or timeout,call back fail,reqId", t->reqId);
        t->HandleFail();
        return -1;
    }
    bool nb = t->isNeedBind();
    SLOG(kCls, "CacheRequest", "cache reqId/needAuth/reqNum", t->reqId, boolText(nb), t->cacheCount);
    if (nb) {
        if (t->uri() == TASK_LOGIN)
            bindCache.push_front(RetryTask(t));
        else
            bindCache.push_back(RetryTask(t));
    } else if (isLoginOrLogout(t)) {
        insertById(bindCache, t);
    } else if (t->uri() == TASK_COMPRESS_CHECK) {
        noBindCache.push_front(RetryTask(t));
    } else {
        noBindCache.push_back(RetryTask(t));
    }
    return 0;
}

int ServiceChannel::InsertRequest(AbstractTask* t) {
    bool nb = t->isNeedBind();
    SLOG(kCls, "InsertRequest", "insert reqId/needAuth/reqNum", t->reqId, boolText(nb), t->cacheCount);
    if (nb) {
        if (t->uri() == TASK_LOGIN)
            bindCache.push_front(RetryTask(t));
        else
            insertById(bindCache, t);
    } else if (isLoginOrLogout(t)) {
        insertById(bindCache, t);
    } else if (t->uri() == TASK_COMPRESS_CHECK) {
        noBindCache.push_front(RetryTask(t));
    } else {
        auto it = noBindCache.begin();
        while (it != noBindCache.end() && (it->task->uri() == TASK_COMPRESS_CHECK || !(it->task->reqId > t->reqId)))
            ++it;
        noBindCache.insert(it, RetryTask(t));
    }
    return 0;
}

void ServiceChannel::DoCacheTasks() {
    if (bindCache.empty() && noBindCache.empty()) return;
    // Held over the whole flush: the status cannot change under it.
    AutoLock g(lock);
    if (statusValue != ST_CONNECTED && statusValue != ST_BOUND) return;
    Cache noBind;
    noBind.swap(noBindCache);
    for (auto& rec : noBind) {
        if (rec.task->uri() == TASK_LOGIN) {
            SLOG(kCls, "DoCacheTasks", "error for cache login reqId:", rec.task->reqId);
            continue;
        }
        taskManager->AddRequest(rec.task);
    }
    Cache bind;
    bind.swap(bindCache);
    for (auto& rec : bind) {
        if (rec.task->uri() == TASK_LOGIN) {
            auto* lt = static_cast<LoginTask*>(rec.task);
            SLOG(kCls, "DoCacheTasks", "re login uid/tokenType/lastTokenSize", lt->req.uid, tokenType,
                 lt->req.token.size());
        }
        taskManager->AddRequest(rec.task);
    }
}

void ServiceChannel::CacheLogin() {
    if (!needBind || lastReqBindUid == 0) {
        SLOG(kCls, "CacheLogin", "not needBind/lastReqBindUid", boolText(needBind), lastReqBindUid);
        return;
    }
    if (!bindCache.empty() && bindCache.front().task->uri() == TASK_LOGIN) return;
    binding = true;
    auto* t = new LoginTask();
    t->channel = this;
    t->reqId = gApp ? gApp->generateId() : 0;
    t->options.listOpts[OPT_RETRYSTRATEGY].list = {2000, 4000, 6000};
    t->req.uid = lastReqBindUid;
    t->req.tokenType = tokenType;
    t->req.loginSeq = t->reqId;
    t->fromApp = false;
    t->traceIdValue = traceOf(std::to_string(lastReqBindUid), instanceId, t->reqId);
    SLOG(kCls, "CacheLogin", "needBind/lastReqBindUid/tokenType/lastTokenSize", boolText(needBind), lastReqBindUid,
         tokenType, lastToken.size());
    t->addRef();  // held across the call: a refused cache must not leave it dangling
    HandleRequest(t, true);
    AbstractTask::release(t);
}

void ServiceChannel::SetLoginSuccess(uint64_t uid) {
    AutoLock l(lock);
    boundUid = uid;
    statusValue = ST_BOUND;
    binding = false;
    onStatusNotify(ST_BOUND);
}

void ServiceChannel::SetLogoutSuccess() {
    AutoLock l(lock);
    if (statusValue == ST_BOUND) statusValue = ST_CONNECTED;
    boundUid = 0;
    needBind = false;
}

void ServiceChannel::handleDelayLoginResponse(const PCS_ServiceLoginResponse& r) {
    if (r.resCode != 200) return;
    AutoLock l(lock);
    boundUid = lastReqBindUid;
    statusValue = ST_BOUND;
    binding = false;
    onStatusNotify(ST_BOUND);
}

void ServiceChannel::handleDelayLogoutResponse(const PCS_ServiceLogoutResponse& r) {
    if (r.resCode != 200) return;
    AutoLock l(lock);
    statusValue = ST_CONNECTED;
    boundUid = 0;
    needBind = false;
    onStatusNotify(ST_CONNECTED);
}

// ---- received packets ----

void ServiceChannel::onData(BaseNetMod::IProtoPacket* pkt) {
    if (!pkt->getIsValid()) {
        SLOG(kCls, "onData", "invalid data,pkt err code/len", pkt->getRes(), pkt->getLength());
        OnReportPktError(channelIndex, pkt->getRes(), pkt->getData(), pkt->getLength(), "", 0);
        return;
    }
    handleResponse(pkt);
}

namespace {
template <class M>
bool unpackInto(BaseNetMod::IProtoPacket* pkt, M& m) {
    if (pkt->unpack(m)) return true;
    SLOG(kCls, "handleResponse", "unpack failed:uri=", pkt->getUri() >> 8, pkt->getUri() & 0xFF);
    return false;
}
}  // namespace

void ServiceChannel::failSteps(BaseNetMod::IProtoPacket* pkt) {
    CacheLogin();
    ReConnect();
    OnReportPktError(channelIndex, 4, pkt->getData(), pkt->getLength(), "", 0);
}

void ServiceChannel::afterResponse() {
    int st = status();
    if (st != ST_CONNECTED && st != ST_BOUND) return;
    if (bindCache.empty() && noBindCache.empty()) {
        taskManager->ReSendHandle();
    } else {
        taskManager->CheckReSendList();
        DoCacheTasks();
    }
}

void ServiceChannel::handleResponse(BaseNetMod::IProtoPacket* pkt) {
    switch (pkt->getUri()) {
        case URI_PING_RES: {
            protocol::service::PCS_ServicePingResponse m;
            if (unpackInto(pkt, m)) {
                handlePong(m);
            } else {
                CacheLogin();
                ReConnect();
            }
            return;
        }
        case URI_FORCE_OUT: {
            PCS_ServiceForceOut m;
            if (unpackInto(pkt, m))
                handleForceout(m);
            else
                failSteps(pkt);
            return;
        }
        case URI_BROADCAST: {
            PCS_ServiceBroadCast m;
            if (unpackInto(pkt, m))
                handleBroadCast(m);
            else
                failSteps(pkt);
            return;
        }
        case URI_BROADCAST_V2: {
            PCS_ServiceBroadCastV2 m;
            if (unpackInto(pkt, m))
                handleBroadCastV2(m);
            else
                failSteps(pkt);
            return;
        }
        case URI_UNICAST: {
            PCS_ServiceUnicast m;
            if (unpackInto(pkt, m))
                handleUniCast(m);
            else
                failSteps(pkt);
            return;
        }
        case URI_COMPRESS_MSG: {
            PCS_CompressMsg m;
            if (unpackInto(pkt, m))
                handleCompressMsg(m);
            else
                failSteps(pkt);
            return;
        }
        default:
            if (taskManager->HandleResponse(pkt)) failSteps(pkt);
            afterResponse();
            return;
    }
}

void ServiceChannel::handlePong(const protocol::service::PCS_ServicePingResponse& m) {
    uint64_t now = BaseNetMod::currentSystemTimeMs();
    uint64_t rtt = link ? now - link->getPingTime() : 0;
    std::string ip, port;
    std::string my = link ? link->getIpStr(ip, port) : std::string();
    SLOG(kCls, "handlePong", "ip/ts/rtt", my, m.serverTime, rtt);
    OnSyncServerTimeNotify(channelIndex, m.serverTime);
}

void ServiceChannel::handleForceout(const PCS_ServiceForceOut& m) {
    ForceOutNotify n;
    n.uid = m.uid;
    n.code = m.code;
    n.desc = m.desc;
    if (m.uid == boundUid) {
        AutoLock l(lock);
        statusValue = ST_CONNECTED;
        boundUid = 0;
        needBind = false;
    }
    SLOG(kCls, "handleForceout", "on force out,appId/instId/uid/code/desc", m.appId, m.instId, m.uid, m.code, m.desc);
    OnForceOutNotify(channelIndex, n);
}

bool ServiceChannel::checkCrc(uint32_t crc, const std::string& data, uint32_t& computed) const {
    if (crc == 0) return true;
    computed = crc32(data);
    if (computed == crc) return true;
    SLOG(kCls, "checkCrc", "error data crc/crc", crc, computed);
    return false;
}

void ServiceChannel::handleBroadCast(const PCS_ServiceBroadCast& m) {
    BrocastNotify n;
    n.uid = boundUid;
    n.appId = m.appId;
    n.groupType = m.groupType;
    n.groupId = m.groupId;
    n.serverName = m.serverName;
    n.functionName = m.functionName;
    n.protoType = m.protoType;
    n.data = m.data;
    n.crc = m.crc;
    n.srvId = m.srvId;
    n.seqId = m.seqId;
    n.traceId = m.traceId;
    SLOG(kCls, "handleBroadCast", "", m.appId, boundUid, m.serverName, m.functionName, m.groupType, m.groupId, m.srvId,
         m.seqId, m.traceId);
    uint32_t computed = 0;
    if (!checkCrc(m.crc, m.data, computed)) {
        statis->OnNotify("bcscrc", 1, 1);
        return;
    }
    statis->OnNotify("bcscrc", 0, 1);
    if (statis->IsBroadDuplicate(m.srvId, UserGroupIdType(m.groupType, m.groupId), m.seqId)) {
        SLOG(kCls, "handleBroadCast", "duplication,grpType/grpId/srvId/seqId", m.groupType, m.groupId, m.srvId,
             m.seqId);
        return;
    }
    OnBroadCastNotify(channelIndex, n);
}

void ServiceChannel::handleBroadCastV2(const PCS_ServiceBroadCastV2& m) {
    BrocastV2Notify n;
    n.uid = boundUid;
    n.appId = m.appId;
    n.group = m.group;
    n.serverName = m.serverName;
    n.functionName = m.functionName;
    n.protoType = m.protoType;
    n.data = m.data;
    n.crc = m.crc;
    n.srvId = m.srvId;
    n.seqId = m.seqId;
    n.traceId = m.traceId;
    SLOG(kCls, "handleBroadCastV2", "", m.appId, boundUid, m.serverName, m.functionName, m.group, m.srvId, m.seqId,
         m.traceId);
    uint32_t computed = 0;
    if (!checkCrc(m.crc, m.data, computed)) {
        statis->OnNotify("bcscrc", 1, 1);
        return;
    }
    statis->OnNotify("bcscrc", 0, 1);
    if (statis->IsBroadDuplicate(m.srvId, UserGroupIdTypeString(m.group), m.seqId)) {
        SLOG(kCls, "handleBroadCastV2", "duplication,grp/srvId/seqId", m.group, m.srvId, m.seqId);
        return;
    }
    OnBroadCastV2Notify(channelIndex, n);
}

void ServiceChannel::handleUniCast(const PCS_ServiceUnicast& m) {
    UnicastNotify n;
    n.uid = m.uid;
    n.appId = m.appId;
    n.instId = m.instId;
    n.serverName = m.serverName;
    n.functionName = m.functionName;
    n.protoType = m.protoType;
    n.data = m.data;
    n.crc = m.crc;
    n.srvId = m.srvId;
    n.seqId = m.seqId;
    n.traceId = m.traceId;
    SLOG(kCls, "handleUniCast", "appId/uid/sn/fn/srvId/seqId/traceId", m.appId, m.uid, m.serverName, m.functionName,
         m.srvId, m.seqId, m.traceId);
    PCS_ServiceUnicastRes ack;
    ack.sdkContext = m.sdkContext;
    if (link) link->send(URI_UNICAST_RES, ack);
    uint32_t computed = 0;
    bool ok = checkCrc(m.crc, m.data, computed);
    statis->OnNotify("ucscrc", ok ? 0 : 1, 1);
    ReportUnicastItem item;
    item.appId = m.appId;
    item.uid = m.uid;
    item.serverName = m.serverName;
    item.functionName = m.functionName;
    item.traceId = m.traceId;
    item.dataLen = uint32_t(m.data.size());
    item.result = 0;
    BaseNetMod::ConnectedQuality* q = link ? link->getApQos() : nullptr;
    item.atrans = q ? q->atrans : 0;
    if (!ok) {
        item.result = 1;
    } else if (statis->IsUniDuplicate(m.srvId, m.seqId)) {
        SLOG(kCls, "handleUniCast", "duplication,serverId/seqId", m.srvId, m.seqId);
        item.result = 2;
    } else {
        OnUnicastNotify(channelIndex, n);
    }
    statis->OnUnicast(item);
}

void ServiceChannel::handleDLServiceResponse(const PCS_ServiceRouteResponse& m) {
    SLOG(kCls, "handleDLServiceResponse", "real response, tid/sn/fn/srvResCode", m.traceId, m.serverName,
         m.functionName, m.resCode);
    RPCTask::ResponseParam r;
    r.businessContext = m.sdkContext;
    r.resCode = m.resCode;
    r.resMsg = m.resMsg;
    r.serverName = m.serverName;
    r.functionName = m.functionName;
    r.protoType = m.protoType;
    r.responseData = m.responseData;
    r.echoTag = m.echoTag;
    r.serverHeaders = m.serverHeaders;
    r.traceId = m.traceId;
    OnDLServiceResponse(channelIndex, r);
}

// ---- subscriptions ----

namespace {
std::string groupText(const UserGroupIdType& g) {
    return std::to_string(g.groupType) + " " + std::to_string(g.groupId);
}
std::string groupText(const UserGroupIdTypeString& g) { return g.name; }
template <class G, class TaskT>
void dropFromCachedSubs(std::list<RetryTask>& cache, uint32_t kind, const G& g, const char* erasedText,
                        const char* keptText) {
    for (auto& rec : cache) {
        if (rec.task->uri() != kind) continue;
        auto* t = static_cast<TaskT*>(rec.task);
        if (t->req.subscribe && t->req.groups.erase(g)) {
            SLOG(kCls, "HandleBroadSubUnSubRequest", erasedText, t->reqId, groupText(g));
        } else {
            SLOG(kCls, "HandleBroadSubUnSubRequest", keptText, t->reqId, groupText(g));
        }
    }
}
}  // namespace

int ServiceChannel::HandleBroadSubUnSubRequest(AbstractTask* task) {
    auto* t = static_cast<BroadSubOrUnSubTask*>(task);
    SLOG(kCls, "HandleBroadSubUnSubRequest", t->req.subscribe ? "sub broadcast,reqId" : "unsub broadcast,reqId",
         t->reqId);
    for (const auto& g : t->req.groups) {
        SLOG(kCls, "HandleBroadSubUnSubRequest", "groupType/groupId", g.groupType, g.groupId);
        if (t->req.subscribe) {
            subReqIds[g] = t->reqId;
        } else {
            unsubReqIds[g] = t->reqId;
            joinedGroups.erase(g);
            statis->ClearBroadCrcs(g);
            dropFromCachedSubs<UserGroupIdType, BroadSubOrUnSubTask>(bindCache, TASK_BROAD_SUB, g,
                                                                     "erased auto sub reqId/groupType/groupId",
                                                                     "no auto sub reqId/groupType/groupId");
            dropFromCachedSubs<UserGroupIdType, BroadSubOrUnSubTask>(noBindCache, TASK_BROAD_SUB, g,
                                                                     "erased auto sub reqId/groupType/groupId",
                                                                     "no auto sub reqId/groupType/groupId");
        }
    }
    open();
    DoCacheTasks();
    HandleRequest(task, false);
    return 1;
}

int ServiceChannel::HandleBroadSubUnSubRequestV2(AbstractTask* task) {
    auto* t = static_cast<BroadSubOrUnSubTaskV2*>(task);
    SLOG(kCls, "HandleBroadSubUnSubRequestV2", t->req.subscribe ? "sub broadcast v2,reqId" : "unsub broadcast,reqId",
         t->reqId);
    for (const auto& g : t->req.groups) {
        SLOG(kCls, "HandleBroadSubUnSubRequestV2", "group=", g.name);
        if (t->req.subscribe) {
            subReqIdsV2[g] = t->reqId;
        } else {
            unsubReqIdsV2[g] = t->reqId;
            joinedGroupsV2.erase(g);
            statis->ClearBroadCrcs(g);
            dropFromCachedSubs<UserGroupIdTypeString, BroadSubOrUnSubTaskV2>(
                bindCache, TASK_BROAD_SUB_V2, g, "erased auto sub reqId/group", "no auto sub reqId/group");
            dropFromCachedSubs<UserGroupIdTypeString, BroadSubOrUnSubTaskV2>(
                noBindCache, TASK_BROAD_SUB_V2, g, "erased auto sub reqId/group", "no auto sub reqId/group");
        }
    }
    open();
    DoCacheTasks();
    HandleRequest(task, false);
    return 1;
}

void ServiceChannel::SetBroadSubOrUnSubResult(bool subscribe, uint32_t code, const std::set<UserGroupIdType>& groups) {
    for (const auto& g : groups) {
        SLOG(kCls, "SetBroadSubOrUnSubResult",
             std::string(subscribe ? "subed group," : "unsubed group,") + "groupType/groupId", g.groupType, g.groupId);
        if (code != 200) continue;
        if (subscribe) {
            joinedGroups.insert(g);
        } else {
            joinedGroups.erase(g);
            statis->ClearBroadCrcs(g);
        }
    }
}

void ServiceChannel::SetBroadSubOrUnSubResultV2(bool subscribe, uint32_t code,
                                                const std::set<UserGroupIdTypeString>& groups) {
    for (const auto& g : groups) {
        SLOG(kCls, "SetBroadSubOrUnSubResultV2",
             std::string(subscribe ? "subed group," : "unsubed group,") + "group=", g.name);
        if (code != 200) continue;
        if (subscribe) {
            joinedGroupsV2.insert(g);
        } else {
            joinedGroupsV2.erase(g);
            statis->ClearBroadCrcs(g);
        }
    }
}

// ---- compressed downlink ----

void ServiceChannel::checkCompress(uint32_t mode) {
    uint32_t prev = compressMode;
    compressMode = resetNum < 4 ? mode : CM_NONE;
    SLOG(kCls, "checkCompress", "compress mode/new mode/resetNum", prev, mode, resetNum);
    if (!noBindCache.empty() && noBindCache.front().task->uri() == TASK_COMPRESS_CHECK) {
        static_cast<CompressCheckTask*>(noBindCache.front().task)->req.compressMode = uint8_t(compressMode);
        return;
    }
    auto* t = new CompressCheckTask(uint8_t(compressMode));
    t->channel = this;
    t->reqId = gApp ? gApp->generateId() : 0;
    t->fromApp = false;
    t->addRef();
    HandleRequest(t, true);
    AbstractTask::release(t);
}

void ServiceChannel::handleCompressMsg(const PCS_CompressMsg& m) {
    if (m.needAck && link) {
        PCS_CompressMsgRes ack;
        ack.sdkContext = m.sdkContext;
        link->send(URI_COMPRESS_MSG_RES, ack);
    }
    char* out = nullptr;
    int n = m.data.size() > size_t(INT32_MAX) ? -1 : decoder.decoder.decompress(out, m.data.data(), int(m.data.size()));
    if (n > 0 && out) {
        BaseNetMod::ProtoPacket* inner = packetPool->newPacket(out, uint64_t(n), 0);
        // A compressed message inside a decoded one is not taken, never
        // decoded in turn: with the stream's history a short block can decode
        // to a message that holds itself, without end. Like any inner packet
        // that cannot be taken, it is counted and logged.
        if (inner && inner->getIsValid() && inner->getUri() != URI_COMPRESS_MSG) {
            handleResponse(inner);
            statis->OnNotify("zip", 0, 1);
        } else {
            statis->OnNotify("zip", 1, 1);
            SLOG(kCls, "handleCompressMsg", "inner pack dec len", m.innerUri >> 8, m.innerUri & 0xFF, n);
        }
        if (inner) packetPool->freePacket(inner);
        return;
    }
    ++resetNum;
    checkCompress(CM_RESTART);
    statis->OnNotify("zip", 1, 1);
}

}  // namespace Service
