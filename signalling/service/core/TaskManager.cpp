#include "signalling/service/core/TaskManager.h"

#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/service/core/ServiceChannel.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/StatisReport.h"

#include <sstream>

namespace Service {

using namespace protocol::service;
using BaseNetMod::currentSystemTimeMs;

static const char* kCls = "TaskManager";

// ---- RetryTask ----

RetryTask::RetryTask(AbstractTask* t) : task(t) {
    if (task) task->addRef();
    startTs = lastSendTs = currentSystemTimeMs();
}
RetryTask::RetryTask(const RetryTask& o) : task(o.task), startTs(o.startTs), lastSendTs(o.lastSendTs), sends(o.sends) {
    if (task) task->addRef();
}
RetryTask& RetryTask::operator=(const RetryTask& o) {
    if (this == &o) return *this;
    if (o.task) o.task->addRef();
    AbstractTask::release(task);
    task = o.task;
    startTs = o.startTs;
    lastSendTs = o.lastSendTs;
    sends = o.sends;
    return *this;
}
RetryTask::~RetryTask() { AbstractTask::release(task); }

// ---- TaskManager ----

TaskManager::TaskManager(BaseNetMod::ITaskThread* thread, ServiceChannel* channel)
    : m_channel(channel), m_thread(thread), m_timer(true, thread) {
    m_timer.init(this, &TaskManager::ReSendHandle, "TaskManager");
}

TaskManager::~TaskManager() { Stop(); }

int TaskManager::AddRequest(AbstractTask* task) {
    RetryTask rec(task);
    return AddRequest(rec);
}

int TaskManager::AddRequest(RetryTask& rec) {
    uint64_t now = currentSystemTimeMs();
    if (rec.task->firstQueuedTs == 0) rec.task->firstQueuedTs = now;
    rec.startTs = rec.task->firstQueuedTs;
    uint32_t id = rec.task->reqId;
    m_resend.push_back(id);
    // One already past its time-out is not sent again; the next pass fails it.
    if (now - rec.startTs <= rec.task->getTimeoutTs()) SendRequest(rec);
    m_pending.insert_or_assign(id, rec);
    Start();
    return 0;
}

void TaskManager::Start() {
    if (!m_scheduled && !m_resend.empty() && m_thread) {
        m_timer.post(ServiceSettings::get().resendPassMs);
        m_scheduled = true;
    }
}

void TaskManager::Stop() {
    if (m_scheduled) {
        m_scheduled = false;
        m_timer.remove();
    }
}

int TaskManager::PreSendResult(bool needBind, uint64_t& uid, uint32_t kind) {
    int st = m_channel->status();
    uid = 0;
    if (st != ST_BOUND && st != ST_CONNECTED) return SDK_NOT_CONNECTED;
    if (st == ST_CONNECTED && needBind) return SDK_NEED_BIND;
    if (st == ST_BOUND) {
        uid = m_channel->boundUid;
        return 0;
    }
    if (kind == TASK_LOGIN || kind == TASK_LOGOUT) {
        uid = m_channel->lastReqBindUid;
        return 0;
    }
    if (m_channel->binding) {
        SLOG(kCls, "PreSendResult", "undefined svc login status");
        return SDK_NEED_BIND;
    }
    return 0;
}

int TaskManager::SendRequest(RetryTask& rec) {
    AbstractTask* t = rec.task;
    uint64_t uid = 0;
    int code = PreSendResult(t->isNeedBind(), uid, t->uri());
    if (code < 0) {
        t->sdkResCode = code;
        SLOG(kCls, "SendRequest", "reqId/retryedCount/wait reason:", t->reqId, rec.sends, code);
        return -1;
    }
    std::ostringstream trace;
    trace << "uid:" << uid << ",success traceId:";
    std::string bytes = t->RequestData(m_channel->defaultArgs->req.routes, m_channel->defaultArgs->req.headers, uid,
                                       rec.sends + 1, trace);
    m_channel->sendData(bytes);
    rec.lastSendTs = currentSystemTimeMs();
    ++rec.sends;
    t->everSent = true;
    SLOG(kCls, "SendRequest", trace.str());
    return 1;
}

void TaskManager::timeOut(RetryTask& rec) {
    // The record leaves the pending table before the task acts on its failure:
    // the failure handling may re-queue the task or reconnect the channel.
    RetryTask keep(rec);
    m_pending.erase(keep.task->reqId);
    bool sent = keep.sends > 0 || keep.task->everSent;
    // Its time is up. A task whose failure handling queues it again makes a
    // new try with a time of its own; keeping the old start would fail it at
    // every pass without ever sending it again.
    keep.task->firstQueuedTs = 0;
    keep.task->everSent = false;
    if (sent) {
        keep.task->sdkResCode = SDK_TIMEOUT_SENT;
        m_late.insert_or_assign(keep.task->reqId, keep);
        keep.task->HandleFail();
    } else {
        keep.task->sdkResCode = SDK_TIMEOUT_UNSENT;
        keep.task->HandleFail();
        OnTimeoutRequest(keep, SDK_TIMEOUT_UNSENT);
    }
}

void TaskManager::ReSendHandle() {
    if (m_resend.empty() && m_late.empty() && m_scheduled) {
        m_scheduled = false;
        m_timer.remove();
    }
    uint64_t now = currentSystemTimeMs();
    OnTimeoutCheck(now);
    std::list<uint32_t> taken;
    taken.swap(m_resend);
    std::list<uint32_t> keep;
    for (uint32_t id : taken) {
        auto it = m_pending.find(id);
        if (it == m_pending.end()) continue;
        RetryTask& rec = it->second;
        AbstractTask* t = rec.task;
        uint64_t timeout = t->getTimeoutTs();
        auto& strategy = t->getRetryStrategy();
        size_t n = strategy.size();
        uint64_t elapsed = now - rec.startTs;
        if (n == 0) {
            if (elapsed > timeout) {
                SLOG(kCls, "ReSendHandle", "only send once but timeout,reqId/retryedCount/now/lastRetryTs/startTs", id,
                     rec.sends, now, rec.lastSendTs, rec.startTs);
                timeOut(rec);
                continue;
            }
            if (rec.sends == 0) {
                SLOG(kCls, "ReSendHandle", "only send once,reqId/retryedCount/now/lastRetryTs/startTs", id, rec.sends,
                     now, rec.lastSendTs, rec.startTs);
                SendRequest(rec);
            }
            keep.push_back(id);
            continue;
        }
        uint64_t sinceSend = now - rec.lastSendTs;
        if (elapsed > timeout || (rec.sends >= n && sinceSend > strategy[n - 1])) {
            SLOG(kCls, "ReSendHandle", "timeout for strategy,reqId/retryMaxNum/retryedCount/now/lastRetryTs/startTs",
                 id, n, rec.sends, now, rec.lastSendTs, rec.startTs);
            timeOut(rec);
            continue;
        }
        if (rec.sends == 0 || (rec.sends < n && sinceSend > strategy[rec.sends - 1])) {
            SLOG(kCls, "ReSendHandle", "do strategy,reqId/retryMaxNum/retryedCount", id, n, rec.sends);
            SendRequest(rec);
        }
        keep.push_back(id);
    }
    m_resend.splice(m_resend.begin(), keep);
    m_channel->DoCacheTasks();
    Start();
}

void TaskManager::CheckReSendList() {
    SLOG(kCls, "CheckReSendList", "re sending tasks size", m_resend.size());
    std::list<uint32_t> ids;
    ids.swap(m_resend);
    std::map<uint32_t, RetryTask> pending;
    pending.swap(m_pending);
    for (uint32_t id : ids) {
        auto it = pending.find(id);
        if (it != pending.end()) m_channel->InsertRequest(it->second.task);
    }
}

void TaskManager::OnTimeoutCheck(uint64_t now) {
    for (auto it = m_late.begin(); it != m_late.end();) {
        if (now - it->second.startTs > ServiceSettings::get().lateAnswerKeepMs) {
            SLOG(kCls, "OnTimeoutCheck", "timeout > 3 minutes,requestId", it->first);
            RetryTask rec(it->second);
            it = m_late.erase(it);
            OnTimeoutRequest(rec, SDK_TIMEOUT_SENT);
        } else {
            ++it;
        }
    }
}

void TaskManager::OnTimeoutRequest(RetryTask& rec, int code) {
    std::string text = std::to_string(code);
    uint32_t id = rec.task->reqId;
    switch (rec.task->uri()) {
        case TASK_RPC:
            SLOG(kCls, "OnTimeoutRequest", "rpc reqId/mcode", id, text);
            OnRpcResponse(rec, text, code, -255);
            break;
        case TASK_LOGIN:
            SLOG(kCls, "OnTimeoutRequest", "login reqId/mcode", id, text);
            OnAPLogin(rec, 0, text, code, -255);
            break;
        case TASK_LOGOUT:
            SLOG(kCls, "OnTimeoutRequest", "logout reqId/mcode", id, text);
            break;
        case TASK_COMPRESS_CHECK:
            SLOG(kCls, "OnTimeoutRequest", "zip reqId/mcode", id, text);
            break;
        default:
            SLOG(kCls, "OnTimeoutRequest", "reqId/uri/mcode", id, rec.task->uri(), text);
            break;
    }
}

void TaskManager::OnTimeoutResponse(uint32_t reqId, uint32_t srv, const std::string& kindText) {
    auto it = m_late.find(reqId);
    if (it == m_late.end()) {
        SLOG(kCls, "OnTimeoutResponse", "maybe retryed response,reqId/suri/srvResCode", reqId, kindText, srv);
        return;
    }
    RetryTask& rec = it->second;
    std::string text = std::to_string(int64_t(int32_t(srv)) * 100);
    switch (rec.task->uri()) {
        case TASK_RPC:
            SLOG(kCls, "OnTimeoutResponse", "rpc reqId/mcode", reqId, text);
            OnRpcResponse(rec, text, 1, int(srv));
            break;
        case TASK_LOGIN:
            SLOG(kCls, "OnTimeoutResponse", "login reqId/mcode", reqId, text);
            OnAPLogin(rec, 0, text, 1, int(srv));
            break;
        case TASK_LOGOUT:
            SLOG(kCls, "OnTimeoutResponse", "logout reqId/mcode", reqId, text);
            break;
        case TASK_COMPRESS_CHECK:
            SLOG(kCls, "OnTimeoutResponse", "zip reqId/mcode", reqId, text);
            break;
        default:
            SLOG(kCls, "OnTimeoutResponse", "reqId/uri/mcode", reqId, kindText, text);
            break;
    }
    // One late answer is expected per send.
    if (rec.sends > 0) --rec.sends;
    if (rec.sends == 0) m_late.erase(it);
}

void TaskManager::OnRpcResponse(RetryTask& rec, const std::string& codeText, int sdk, int srv) {
    auto* t = static_cast<RPCTask*>(rec.task);
    if (t->req.serverName == "svcLog") {
        SLOG(kCls, "OnRpcResponse", "sn/fn", t->req.serverName, t->req.functionName);
        return;
    }
    ReportResponseItem item;
    item.uriText = t->req.serverName + "|" + t->req.functionName;
    item.rtt = uint32_t(currentSystemTimeMs() - rec.startTs);
    item.mcode = codeText;
    item.appId = gApp ? gApp->appId() : 0;
    item.uid = m_channel->lastReqBindUid;
    item.serverName = t->req.serverName;
    item.functionName = t->req.functionName;
    item.traceId = t->traceId();
    item.cc = sdk;
    item.sc = srv;
    BaseNetMod::ConnectedQuality* q = m_channel->link ? m_channel->link->getApQos() : nullptr;
    item.no = q ? q->atrans : 0;
    m_channel->statis->OnRpcResponse(int(t->reqId), item);
    if (t->res.resCode == 200) {
        // The u32 after the payload carries its CRC-32 (0: none).
        uint32_t want = t->res.echoTag;
        bool match = want == 0 || m_channel->crc32(t->res.responseData) == want;
        m_channel->statis->OnNotify("rcrc", match ? 0 : 1, 1);
    }
}

void TaskManager::OnAPLogin(RetryTask& rec, uint64_t rtt, const std::string& codeText, int sdk, int srv) {
    auto* t = static_cast<LoginTask*>(rec.task);
    ReportResponseItem item;
    item.uriText = "svc_login";
    item.rtt = rtt;
    item.mcode = codeText;
    item.appId = gApp ? gApp->appId() : 0;
    item.uid = m_channel->lastReqBindUid;
    item.serverName = "svc_login";
    item.traceId = t->traceId();
    item.cc = sdk;
    item.sc = srv;
    BaseNetMod::ConnectedQuality* q = m_channel->link ? m_channel->link->getApQos() : nullptr;
    item.no = q ? q->atrans : 0;
    m_channel->statis->OnAPLogin(int(t->reqId), t->req.uid, int(t->req.tokenType), item);
}

template <class Msg>
bool TaskManager::HandleResponseWithContext(BaseNetMod::IProtoPacket* pkt, Msg& msg, bool& unpackFailed,
                                            uint32_t& reqId, bool& found, RetryTask*& /*unused*/) {
    unpackFailed = false;
    found = false;
    reqId = 0xFFFFFFFFu;
    if (!pkt->unpack(msg)) {
        SLOG(kCls, "HandleResponse", "unpack failed:uri=", pkt->getUri() >> 8, pkt->getUri() & 0xFF);
        unpackFailed = true;
        return false;
    }
    Context ctx;
    BaseNetMod::Unpack u(msg.sdkContext.data(), msg.sdkContext.size());
    ctx.unmarshal(u);
    if (u.hasError()) return false;
    reqId = ctx.reqId;
    auto it = m_pending.find(reqId);
    // A response of another type than the waiting task's is not its answer.
    if (it == m_pending.end() || (it->second.task->responseUri() >> 8) != (pkt->getUri() >> 8)) {
        SLOG(kCls, "HandleResponse", "error,not find this request:", reqId);
        return false;
    }
    // The request leaves the table, and its outcome is recorded, before the
    // task acts on its answer: a refused login or a 502 closes the link and
    // reconnects right there, and the record must name the access point that
    // answered.
    RetryTask rec(it->second);
    m_pending.erase(it);
    rec.task->ResponseData(msg, ctx);
    rec.task->sdkResCode = SDK_ANSWERED;
    found = true;
    uint32_t rc = msg.resCode;
    std::string text = std::to_string(rc);
    if (rec.task->uri() == TASK_LOGIN) OnAPLogin(rec, uint32_t(currentSystemTimeMs() - rec.startTs), text, 1, int(rc));
    if (rec.task->uri() == TASK_RPC) OnRpcResponse(rec, text, 1, int(rc));
    rec.task->HandleSuccess();
    return true;
}

bool TaskManager::HandleResponse(BaseNetMod::IProtoPacket* pkt) {
    uint32_t uri = pkt->getUri();
    bool failed = false, found = false;
    uint32_t reqId = 0;
    RetryTask* entry = nullptr;
    // The message number names the response; the service byte below it does
    // not take part.
    switch (uri >> 8) {
        case URI_LOGIN_RES >> 8: {
            PCS_ServiceLoginResponse m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                SLOG(kCls, "HandleResponse", "login respone invalid, srvResCode/srvResDesc", m.resCode, m.resMsg);
                m_channel->handleDelayLoginResponse(m);
                OnTimeoutResponse(reqId, m.resCode, "svc_login");
            }
            break;
        }
        case URI_LOGOUT_RES >> 8: {
            PCS_ServiceLogoutResponse m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                SLOG(kCls, "HandleResponse", "logout respone invalid, srvResCode/srvResDesc", m.resCode, m.resMsg);
                m_channel->handleDelayLogoutResponse(m);
                OnTimeoutResponse(reqId, m.resCode, "svc_logout");
            }
            break;
        }
        case URI_ROUTE_RES >> 8: {
            PCS_ServiceRouteResponse m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                if (reqId == 0xFFFFFFFFu) {
                    m_channel->handleDLServiceResponse(m);
                } else {
                    SLOG(kCls, "HandleResponse", "route respone invalid, reqId/srvResCode/srvResDesc", reqId, m.resCode,
                         m.resMsg);
                    OnTimeoutResponse(reqId, m.resCode, "");
                }
            }
            break;
        }
        case URI_SUB_RES >> 8: {
            PCS_ServiceSubcribeUserGroupRes m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                SLOG(kCls, "HandleResponse", "sub response invalid, srvResCode", m.resCode);
                OnTimeoutResponse(reqId, m.resCode, "svc_sub");
            }
            break;
        }
        case URI_COMPRESS_RES >> 8: {
            PCS_ServiceCompressResponse m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                SLOG(kCls, "HandleResponse", "compress response invalid, srvResCode/srvResDesc", m.resCode, m.resMsg);
                OnTimeoutResponse(reqId, m.resCode, "svc_cpress");
            }
            break;
        }
        case URI_SUB_V2_RES >> 8: {
            PCS_ServiceSubcribeUserGroupResV2 m;
            HandleResponseWithContext(pkt, m, failed, reqId, found, entry);
            if (!found && !failed) {
                SLOG(kCls, "HandleResponse", "sub v2 response invalid, srvResCode", m.resCode);
                OnTimeoutResponse(reqId, m.resCode, "svc_sub");
            }
            break;
        }
        default:
            SLOG(kCls, "HandleResponse", "respone uri invalid:", uri >> 8, uri & 0xFF);
            OnReportPktError(m_channel->channelIndex, 3, pkt->getData(), pkt->getLength(), "", 0);
            return false;
    }
    return failed;
}

}  // namespace Service
