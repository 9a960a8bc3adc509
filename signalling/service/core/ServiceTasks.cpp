#include "signalling/service/core/ServiceTasks.h"

#include "signalling/netmod/ProtoHelper.h"
#include "signalling/service/core/ServiceChannel.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"
#include "signalling/service/core/ServiceSettings.h"

#include <sstream>

namespace Service {

using namespace protocol::service;
using BaseNetMod::MarshalBuffer;
using BaseNetMod::Pack;
using BaseNetMod::Unpack;

const char* OPT_NEEDBIND = "needbind";
const char* OPT_NEVERBIND = "neverbind";
const char* OPT_TIMOUTTS = "timeout";
const char* OPT_RETRYSTRATEGY = "retrystrategy";
const char* OPT_ONEWAY = "oneway";

std::vector<uint32_t> sEmptyBroadSubStrategy;

// ---- options ----

void TaskOption::withCallOption(const CallOptions& o) {
    if (o.isWithoutAuth()) boolOpts[OPT_NEVERBIND] = true;
    if (o.isOneWay()) boolOpts[OPT_ONEWAY] = true;
}

void TaskOption::withCallRetryOption(const CallRetryOptions& o) { intOpts[OPT_TIMOUTTS] = o.getTimeouMills(); }

void TaskOption::marshal(Pack& p) const {
    p.push_uint32(uint32_t(boolOpts.size()));
    for (auto& [k, v] : boolOpts) p << k << uint8_t(v ? 1 : 0);
    p.push_uint32(uint32_t(intOpts.size()));
    for (auto& [k, v] : intOpts) p << k << v;
    p << strOpts;
    p.push_uint32(uint32_t(listOpts.size()));
    for (auto& [k, v] : listOpts) p << k << v;
}

void TaskOption::unmarshal(const Unpack& u) {
    // Within one map a repeated name keeps its first entry.
    auto count = [&]() -> uint32_t { return u.hasError() ? 0 : u.pop_uint32(); };
    uint32_t n = count();
    for (uint32_t i = 0; i < n && !u.hasError(); ++i) {
        std::string k;
        uint8_t v = 0;
        u >> k >> v;
        boolOpts.emplace(k, v != 0);
    }
    n = count();
    for (uint32_t i = 0; i < n && !u.hasError(); ++i) {
        std::string k;
        uint64_t v = 0;
        u >> k >> v;
        intOpts.emplace(k, v);
    }
    u >> strOpts;
    n = count();
    for (uint32_t i = 0; i < n && !u.hasError(); ++i) {
        std::string k;
        OptionObject o;
        u >> k >> o;
        listOpts.emplace(k, std::move(o));
    }
}

// ---- base ----

void AbstractTask::unmarshal(const Unpack& u) {
    u >> reqId;
    if (!u.hasError()) options.unmarshal(u);
}

bool AbstractTask::isNeedBind() {
    if (options.boolOpts.count(OPT_NEVERBIND)) return false;
    auto it = options.boolOpts.find(OPT_NEEDBIND);
    return it != options.boolOpts.end() && it->second;
}

std::vector<uint32_t>& AbstractTask::getRetryStrategy() { return options.listOpts[OPT_RETRYSTRATEGY].list; }

uint32_t AbstractTask::getTimeoutTs() {
    auto& s = getRetryStrategy();
    if (!s.empty()) {
        uint32_t sum = 0;
        for (uint32_t v : s) sum += v;
        options.intOpts[OPT_TIMOUTTS] = sum;
        return sum;
    }
    auto it = options.intOpts.find(OPT_TIMOUTTS);
    if (it != options.intOpts.end()) return uint32_t(it->second);
    return ServiceSettings::get().defaultTimeoutMs;
}

namespace {

std::string packContext(uint32_t reqId, const std::string& business) {
    MarshalBuffer buf;
    Pack p(buf);
    Context c;
    c.reqId = reqId;
    c.businessContext = business;
    c.marshal(p);
    return std::string(p.data(), p.size());
}

std::string traceOf(const std::string& lead, int instanceId, uint32_t reqId, uint32_t sendNo) {
    return lead + "_" + std::to_string(instanceId) + "_" + std::to_string(reqId) + "." + std::to_string(sendNo);
}

uint32_t appIdNow() { return gApp ? gApp->appId() : 0; }
int instanceOf(ServiceChannel* ch) { return ch ? ch->instanceId : 0; }
bool needBindOf(ServiceChannel* ch) { return ch && ch->needBind; }

template <class T>
const T* as(const BaseNetMod::Marshallable& m) {
    return dynamic_cast<const T*>(&m);
}

void readMapInto(const Unpack& u, StrMap& m) { u >> m; }

}  // namespace

// ---- control ----

void RequestDefaultArgs::unmarshal(const Unpack& u) {
    u >> req.kind;
    StrMap routes, headers;
    u >> routes >> headers;
    const StrMap& src = req.kind == 1 ? routes : headers;
    StrMap& dst = req.kind == 1 ? req.routes : req.headers;
    if (req.kind == 1 || req.kind == 2)
        for (auto& [k, v] : src) dst[k] = v;
    AbstractTask::unmarshal(u);
}

// ---- RPC ----

RPCTask::RPCTask(const RPCRequestParam& p) {
    req.businessContext = p.businessContext.str();
    req.serverName = p.serverName.str();
    req.functionName = p.functionName.str();
    req.protoType = p.protoType.str();
    req.requestData = p.requestData.str();
    fromCStringKeyValuesToMap(p.routeArgs, p.routeArgsCount, req.routeArgs);
    fromCStringKeyValuesToMap(p.clientHeaders, p.clientHeadersCount, req.clientHeaders);
}

void RPCTask::unmarshal(const Unpack& u) {
    u >> req.businessContext >> req.serverName >> req.functionName;
    if (!u.hasError()) req.requestData = u.pop_varstr32();
    u >> req.protoType;
    readMapInto(u, req.routeArgs);
    readMapInto(u, req.clientHeaders);
    u >> req.traceId;
    AbstractTask::unmarshal(u);
}

void RPCTask::ResponseParam::marshal(Pack& p) const {
    p << businessContext << resCode << resMsg << serverName << functionName << protoType;
    p.push_varstr32(responseData);
    p << serverHeaders << traceId;
}

std::string RPCTask::RequestData(const StrMap& routes, const StrMap& headers, uint64_t uid, uint32_t sendNo,
                                 std::ostream& trace) {
    PCS_ServiceRouteRequest m;
    m.uid = uid;
    m.appId = appIdNow();
    m.instanceId = uint32_t(instanceOf(channel));
    m.serverName = req.serverName;
    m.functionName = req.functionName;
    m.protoType = req.protoType;
    m.requestData = req.requestData;
    m.echoTag = req.echoTag;
    m.routeArgs = req.routeArgs;
    m.clientHeaders = req.clientHeaders;
    for (auto& kv : routes) m.routeArgs.emplace(kv);  // the call's own entries win
    for (auto& kv : headers) m.clientHeaders.emplace(kv);
    m.traceId = traceOf("ios", instanceOf(channel), reqId, sendNo);
    req.traceId = m.traceId;
    res.traceId = m.traceId;
    traceIdValue = m.traceId;
    trace << m.traceId;
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_ROUTE_REQ, m);
}

uint32_t RPCTask::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = as<PCS_ServiceRouteResponse>(response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    res.resMsg = r->resMsg;
    res.serverName = r->serverName;
    res.functionName = r->functionName;
    res.protoType = r->protoType;
    res.responseData = r->responseData;
    res.serverHeaders = r->serverHeaders;
    res.traceId = r->traceId;
    res.echoTag = r->echoTag;
    req.echoTag = r->echoTag;
    return r->resCode;
}

void RPCTask::HandleSuccess() {
    SLOG("ServiceChannel", "HandleSuccess", "rpc fromApp/needBind/traceId/sdkResCode/srvResCode", boolText(fromApp),
         boolText(needBindOf(channel)), res.traceId, sdkResCode, res.resCode);
    if (res.resCode == 502 && channel) {
        SLOG("ServiceChannel", "HandleSuccess", "rpc request fail,reconnect and retry,uid/reqId/sdkResCode/srvResCode",
             channel->boundUid, reqId, sdkResCode, 502);
        channel->CacheLogin();
        channel->HandleRequest(this, true);
        channel->ReConnect();
        return;
    }
    if (fromApp && channel) OnRPCResponse(channel->channelIndex, this);
}

void RPCTask::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "rpc fromApp/needBind/reqId/sdkResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode);
    if (!channel) return;
    if (fromApp) {
        OnRPCResponse(channel->channelIndex, this);
        return;
    }
    if (!timedOut()) return;
    if (cacheCount <= 6)
        channel->HandleRequest(this, true);
    else
        SLOG("ServiceChannel", "HandleFail", "stop retry for request,reqId=", reqId);
}

RPCRequestParam RPCTask::RequestParam::toRequest(std::vector<CStringKeyValue>& routeStorage,
                                                 std::vector<CStringKeyValue>& headerStorage) const {
    RPCRequestParam p;
    p.businessContext = CString(businessContext);
    p.serverName = CString(serverName);
    p.functionName = CString(functionName);
    p.protoType = CString(protoType);
    p.requestData = CString(requestData);
    routeStorage.resize(routeArgs.size());
    headerStorage.resize(clientHeaders.size());
    fromMapToCStringKeyValues(routeArgs, routeStorage.data());
    fromMapToCStringKeyValues(clientHeaders, headerStorage.data());
    p.routeArgs = routeStorage.empty() ? nullptr : routeStorage.data();
    p.routeArgsCount = int(routeStorage.size());
    p.clientHeaders = headerStorage.empty() ? nullptr : headerStorage.data();
    p.clientHeadersCount = int(headerStorage.size());
    return p;
}

RPCResponseParam RPCTask::ResponseParam::toResponse(std::vector<CStringKeyValue>& headerStorage) const {
    RPCResponseParam r;
    r.businessContext = CString(businessContext);
    r.resCode = int32_t(resCode);
    r.resMsg = CString(resMsg);
    r.serverName = CString(serverName);
    r.functionName = CString(functionName);
    r.protoType = CString(protoType);
    r.responseData = CString(responseData);
    headerStorage.resize(serverHeaders.size());
    fromMapToCStringKeyValues(serverHeaders, headerStorage.data());
    r.serverHeaders = headerStorage.empty() ? nullptr : headerStorage.data();
    r.serverHeadersCount = int(headerStorage.size());
    return r;
}

// ---- login ----

void LoginTask::unmarshal(const Unpack& u) {
    u >> req.businessContext >> req.uid >> req.token >> req.loginSeq;
    readMapInto(u, req.clientHeaders);
    u >> req.tokenType;
    AbstractTask::unmarshal(u);
}

std::string LoginTask::RequestData(const StrMap&, const StrMap&, uint64_t, uint32_t sendNo, std::ostream& trace) {
    PCS_ServiceLoginRequest m;
    m.uid = req.uid;
    m.appId = appIdNow();
    m.instanceId = uint32_t(instanceOf(channel));
    if (fromApp && channel) {
        channel->lastBindReqId = reqId;
        channel->lastReqBindUid = req.uid;
        channel->lastToken = req.token;
    }
    req.token = OnRequestToken(channel ? channel->channelIndex : -1, req.uid);
    m.token = req.token;
    m.loginSeq = req.loginSeq + sendNo - 1;
    m.tokenType = req.tokenType;
    m.clientHeaders = req.clientHeaders;
    m.clientHeaders["SCKDeviceId"] = gApp ? gApp->getHdId() : std::string();
    m.clientHeaders["SCKTerminal"] = "mobile";
    m.clientHeaders["SCKDeviceOS"] = "ios";
    m.traceId = traceOf(std::to_string(req.uid), instanceOf(channel), reqId, sendNo);
    res.traceId = m.traceId;
    traceIdValue = m.traceId;
    // Never the token itself: only its length goes to the log.
    trace << m.traceId << " bind type/uid/token.size " << req.tokenType << " " << req.uid << " " << req.token.size();
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_LOGIN_REQ, m);
}

uint32_t LoginTask::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = as<PCS_ServiceLoginResponse>(response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    res.resMsg = r->resMsg;
    res.serverHeaders = r->serverHeaders;
    return r->resCode;
}

void LoginTask::HandleSuccess() {
    SLOG("ServiceChannel", "HandleSuccess", "login fromApp/needBind/traceId/sdkResCode/srvResCode", boolText(fromApp),
         boolText(needBindOf(channel)), res.traceId, sdkResCode, res.resCode);
    if (!channel) return;
    if (res.resCode == 200) {
        SLOG("ServiceChannel", "HandleSuccess", "login success,uid/reqId/sdkResCode", req.uid, reqId, sdkResCode);
        channel->SetLoginSuccess(req.uid);
        if (fromApp) {
            channel->binding = false;
            OnLoginResponse(channel->channelIndex, this);
        }
        return;
    }
    if (!fromApp && reqId < channel->lastBindReqId) {
        channel->binding = false;
        return;
    }
    SLOG("ServiceChannel", "HandleSuccess",
         "login fail,close channel and retry bind,uid/token.size/reqId/srvResCode/srvResMsg", req.uid, req.token.size(),
         reqId, res.resCode, res.resMsg);
    channel->HandleRequest(this, true);
    if (res.resCode != 403 && res.resCode != 408) channel->ReConnect();
}

void LoginTask::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "login fromApp/needBind/reqId/sdkResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode);
    if (!channel) return;
    if (fromApp) {
        channel->binding = false;
        OnLoginResponse(channel->channelIndex, this);
    } else if (timedOut()) {
        channel->CacheLogin();
    } else {
        channel->binding = false;
    }
}

// ---- logout ----

void LogoutTask::unmarshal(const Unpack& u) {
    u >> req.businessContext >> req.uid;
    AbstractTask::unmarshal(u);
}

std::string LogoutTask::RequestData(const StrMap&, const StrMap&, uint64_t uid, uint32_t sendNo, std::ostream& trace) {
    PCS_ServiceLogoutRequest m;
    m.uid = req.uid;
    m.appId = appIdNow();
    m.instanceId = uint32_t(instanceOf(channel));
    m.traceId = traceOf(std::to_string(uid), instanceOf(channel), reqId, sendNo);
    res.traceId = m.traceId;
    traceIdValue = m.traceId;
    trace << m.traceId;
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_LOGOUT_REQ, m);
}

uint32_t LogoutTask::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = as<PCS_ServiceLogoutResponse>(response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    res.resMsg = r->resMsg;
    return r->resCode;
}

void LogoutTask::HandleSuccess() {
    SLOG("ServiceChannel", "HandleSuccess", "logout fromApp/bindedUid/reqLogoutUid/traceId/sdkResCode/srvResCode",
         boolText(fromApp), channel ? channel->boundUid : 0, req.uid, res.traceId, sdkResCode, res.resCode);
    if (!channel) return;
    if (res.resCode == 200 && channel->lastBindReqId < reqId) channel->SetLogoutSuccess();
    if (fromApp) OnLogoutResponse(channel->channelIndex, this);
}

void LogoutTask::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "logout fromApp/needBind/reqId/sdkResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode);
    if (!channel) return;
    if (fromApp)
        OnLogoutResponse(channel->channelIndex, this);
    else if (timedOut())
        SLOG("ServiceChannel", "HandleFail", "stop retry for request,reqId=", reqId);
}

// ---- subscriptions ----

BroadSubOrUnSubTask::BroadSubOrUnSubTask(const ScribeRequest& r) {
    req.subscribe = r.subscribe;
    for (int i = 0; r.groups && i < r.groupsCount; ++i) req.groups.insert(UserGroupIdType(r.groups[i]));
}

ScribeRequest BroadSubOrUnSubTask::RequestParam::toRequest(std::vector<BroadcastGroup>& storage) const {
    ScribeRequest s;
    s.subscribe = subscribe;
    storage.assign(groups.begin(), groups.end());
    s.groups = storage.empty() ? nullptr : storage.data();
    s.groupsCount = int(storage.size());
    return s;
}

void BroadSubOrUnSubTask::unmarshal(const Unpack& u) {
    u >> req.businessContext >> req.groups >> req.subscribe;
    AbstractTask::unmarshal(u);
}

void BroadSubOrUnSubTaskV2::unmarshal(const Unpack& u) {
    u >> req.businessContext >> req.groups >> req.subscribe;
    AbstractTask::unmarshal(u);
}

std::set<std::string> BroadSubOrUnSubTaskV2::RequestParam::toGroupsSet() const {
    std::set<std::string> s;
    for (auto& g : groups) s.insert(g.name);
    return s;
}

std::string BroadSubOrUnSubTask::RequestData(const StrMap&, const StrMap&, uint64_t, uint32_t sendNo,
                                             std::ostream& trace) {
    PCS_ServiceSubcribeUserGroup m;
    m.appId = appIdNow();
    (req.subscribe ? m.subscribeGroups : m.unsubscribeGroups) = req.groups;
    m.traceId = traceOf("ios", instanceOf(channel), reqId, sendNo);
    trace << m.traceId;
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_SUB_REQ, m);
}

std::string BroadSubOrUnSubTaskV2::RequestData(const StrMap&, const StrMap&, uint64_t, uint32_t sendNo,
                                               std::ostream& trace) {
    PCS_ServiceSubcribeUserGroupV2 m;
    m.appId = appIdNow();
    (req.subscribe ? m.subscribeGroups : m.unsubscribeGroups) = req.groups;
    m.traceId = traceOf("ios", instanceOf(channel), reqId, sendNo);
    trace << m.traceId;
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_SUB_V2_REQ, m);
}

uint32_t BroadSubOrUnSubTask::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = dynamic_cast<const SubscribeResponseBase*>(&response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    return r->resCode;
}

uint32_t BroadSubOrUnSubTaskV2::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = dynamic_cast<const SubscribeResponseBase*>(&response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    return r->resCode;
}

void BroadSubOrUnSubTask::HandleSuccess() {
    SLOG("ServiceChannel", "HandleSuccess", "broad fromApp/needBind/reqId/sdkResCode/srvResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode, res.resCode);
    if (!channel) return;
    channel->SetBroadSubOrUnSubResult(req.subscribe, res.resCode, req.groups);
    if (fromApp) {
        if (req.subscribe)
            OnScribeBroadcastResponse(channel->channelIndex, this);
        else
            OnUnScribeBroadcastResponse(channel->channelIndex, this);
    }
}

void BroadSubOrUnSubTaskV2::HandleSuccess() {
    SLOG("ServiceChannel", "HandleSuccess", "broad v2 fromApp/needBind/reqId/sdkResCode/srvResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode, res.resCode);
    if (!channel) return;
    channel->SetBroadSubOrUnSubResultV2(req.subscribe, res.resCode, req.groups);
    if (fromApp) {
        if (req.subscribe)
            OnScribeBroadcastResponseV2(channel->channelIndex, this);
        else
            OnUnScribeBroadcastResponseV2(channel->channelIndex, this);
    }
}

namespace {
// A timed-out subscription tries again for the groups no newer opposite
// request has overtaken, and never gives up while one of them is still
// wanted: after its seventh try from the cache its count starts again. The
// caller is not told; only a subscription left with no group stops.
template <class Task, class Map>
void retrySubscription(Task* t, Map& opposite) {
    for (auto it = t->req.groups.begin(); it != t->req.groups.end();) {
        auto o = opposite.find(*it);
        if (o != opposite.end() && o->second > t->reqId)
            it = t->req.groups.erase(it);
        else
            ++it;
    }
    ServiceChannel* ch = t->channel;
    if (t->req.groups.empty()) {
        t->cacheCount = 7;
        SLOG("ServiceChannel", "HandleFail", "stop retry for request,reqId=", t->reqId);
        return;
    }
    ch->open();
    if (t->cacheCount >= 7) {
        t->cacheCount = 0;
        SLOG("ServiceChannel", "HandleFail", "reset retry for request,reqId=", t->reqId);
    }
    ch->HandleRequest(t, true);
}
}  // namespace

void BroadSubOrUnSubTask::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "broad fromApp/needBind/reqId/sdkResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode);
    if (!channel) return;
    if (!timedOut()) {
        if (fromApp) {
            if (req.subscribe)
                OnScribeBroadcastResponse(channel->channelIndex, this);
            else
                OnUnScribeBroadcastResponse(channel->channelIndex, this);
        }
        return;
    }
    retrySubscription(this, req.subscribe ? channel->unsubReqIds : channel->subReqIds);
}

void BroadSubOrUnSubTaskV2::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "broad v2 fromApp/needBind/reqId/sdkResCode", boolText(fromApp),
         boolText(needBindOf(channel)), reqId, sdkResCode);
    if (!channel) return;
    if (!timedOut()) {
        if (fromApp) {
            if (req.subscribe)
                OnScribeBroadcastResponseV2(channel->channelIndex, this);
            else
                OnUnScribeBroadcastResponseV2(channel->channelIndex, this);
        }
        return;
    }
    retrySubscription(this, req.subscribe ? channel->unsubReqIdsV2 : channel->subReqIdsV2);
}

// ---- compression check ----

std::string CompressCheckTask::RequestData(const StrMap&, const StrMap&, uint64_t, uint32_t sendNo,
                                           std::ostream& trace) {
    PCS_ServiceCompressRequest m;
    m.compressMode = req.compressMode;
    m.compressArgs = req.compressArgs;
    m.traceId = traceOf("ios", instanceOf(channel), reqId, sendNo);
    req.traceId = m.traceId;
    res.traceId = m.traceId;
    trace << m.traceId;
    m.sdkContext = packContext(reqId, req.businessContext);
    return BaseNetMod::ProtoHelper::ProtoToString(URI_COMPRESS_REQ, m);
}

uint32_t CompressCheckTask::ResponseData(const BaseNetMod::Marshallable& response, const Context& ctx) {
    const auto* r = as<PCS_ServiceCompressResponse>(response);
    if (!r) return res.resCode;
    res.businessContext = ctx.businessContext;
    res.resCode = r->resCode;
    res.resMsg = r->resMsg;
    res.traceId = r->traceId;
    return r->resCode;
}

void CompressCheckTask::HandleSuccess() {
    if (!channel) return;
    uint32_t before = channel->compressMode;
    if (res.resCode != 200 && res.resCode != 453) channel->compressMode = CM_NONE;
    SLOG("ServiceChannel", "HandleSuccess", "zip sdkResCode/srvResCode/traceId/compress mode/new mode", sdkResCode,
         res.resCode, res.traceId, before, channel->compressMode);
}

void CompressCheckTask::HandleFail() {
    SLOG("ServiceChannel", "HandleFail", "zip traceId/sdkResCode", res.traceId, sdkResCode);
    if (!channel || fromApp || !timedOut()) return;
    if (cacheCount <= 6)
        channel->HandleRequest(this, true);
    else
        SLOG("ServiceChannel", "HandleFail", "stop retry for request,reqId=", reqId);
}

// ---- key-value arrays ----

void fromCStringKeyValuesToMap(const CStringKeyValue* kv, int count, StrMap& out) {
    if (!kv || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        std::string k = kv[i].key.str(), v = kv[i].value.str();
        SLOG("ServiceChannel", "fromCStringKeyValuesToMap", k, k.size(), v, v.size());
        out[k] = v;
    }
}

void fromMapToCStringKeyValues(const StrMap& m, CStringKeyValue* out) {
    int i = 0;
    for (auto& [k, v] : m) {
        out[i].key = CString(k);
        out[i].value = CString(v);
        SLOG("ServiceChannel", "fromMapToCStringKeyValues", k, k.size(), v, v.size());
        ++i;
    }
}

}  // namespace Service
