#pragma once
// Keeps every request of a service channel from its first send to its answer
// or time-out: sends under the channel's send rule, resends by the task's
// retry strategy, matches responses by request id and keeps timed-out sent
// requests a while longer to recognise late answers.
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/core/AbstractTask.h"

#include <list>
#include <map>
#include <string>

namespace Service {

class ServiceChannel;

class RetryTask {
public:
    explicit RetryTask(AbstractTask* t);
    RetryTask(const RetryTask& o);
    RetryTask& operator=(const RetryTask& o);
    virtual ~RetryTask();

    AbstractTask* task = nullptr;
    uint64_t startTs = 0;
    uint64_t lastSendTs = 0;
    uint32_t sends = 0;
};

class TaskManager {
public:
    TaskManager(BaseNetMod::ITaskThread* thread, ServiceChannel* channel);
    ~TaskManager();

    int AddRequest(AbstractTask* task);
    int AddRequest(RetryTask& rec);
    void Start();
    void Stop();
    bool HandleResponse(BaseNetMod::IProtoPacket* pkt);
    void CheckReSendList();
    void ReSendHandle();
    void OnTimeoutCheck(uint64_t now);

    size_t pendingCount() const { return m_pending.size(); }
    size_t lateCount() const { return m_late.size(); }
    bool timerScheduled() const { return m_scheduled; }
    bool isPending(uint32_t reqId) const { return m_pending.count(reqId) != 0; }

private:
    int SendRequest(RetryTask& rec);
    int PreSendResult(bool needBind, uint64_t& uid, uint32_t kind);
    void timeOut(RetryTask& rec);
    void OnTimeoutRequest(RetryTask& rec, int code);
    void OnTimeoutResponse(uint32_t reqId, uint32_t srvResCode, const std::string& kindText);
    void OnRpcResponse(RetryTask& rec, const std::string& codeText, int sdk, int srv);
    void OnAPLogin(RetryTask& rec, uint64_t rtt, const std::string& codeText, int sdk, int srv);
    template <class Msg>
    bool HandleResponseWithContext(BaseNetMod::IProtoPacket* pkt, Msg& msg, bool& unpackFailed, uint32_t& reqId,
                                   bool& found, RetryTask*& entry);

    ServiceChannel* m_channel;
    BaseNetMod::ITaskThread* m_thread;
    BaseNetMod::ProtoTimer<TaskManager> m_timer;
    bool m_scheduled = false;
    std::list<uint32_t> m_resend;
    std::map<uint32_t, RetryTask> m_pending;
    std::map<uint32_t, RetryTask> m_late;
};

}  // namespace Service
