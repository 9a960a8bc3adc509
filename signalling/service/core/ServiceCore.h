#pragma once
// The process-wide root of the signalling service: the service application
// with its workers (network modules), channel table, request-id counter and
// log bridge; the forwarding functions by which results and pushes travel
// back to the channel objects; and the wrappers that carry tasks onto the
// task thread.
#include "signalling/netmod/IBaseMod.h"
#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/MutexLock.h"
#include "signalling/netmod/ProtoPacket.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/netmod/dnstask.h"
#include "signalling/service/core/ServiceRelays.h"
#include "signalling/service/core/ServiceTasks.h"

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Service {

class AbstractTask;
class ChannelImpl;
class ICoreChannel;
class IMobCallback;
class LoginTask;
class LogoutTask;
class RPCTask;
class BroadSubOrUnSubTask;
class BroadSubOrUnSubTaskV2;
class ForceOutNotify;
class BrocastNotify;
class BrocastV2Notify;
class UnicastNotify;
class ReportServiceAct;
class ReportServiceRtt;
class ReportServiceCount;
class ReportServiceActRtt;
class ReportServiceActCount;

extern BaseNetMod::MutexLock gLock;
extern bool g_hasNativeInit;

// Guards the core's existence against the threads that call into it from
// outside (the channel object's calls may come from any thread). A caller
// holds it shared from the check that the core and its channel are there
// until its task has been handed over; creating the core, marking a worker
// stopped and deleting the core hold it exclusively. The core's own threads
// never take it: the deletion joins them while holding it.
std::shared_mutex& coreLock();

class IServiceAppProvider {
public:
    virtual ~IServiceAppProvider() {}
    virtual std::vector<std::string> dnsResolve(const std::string& host) = 0;
    virtual std::vector<std::string> dnsStoreLoad() = 0;
    virtual int dnsStoreFlush(const std::vector<std::string>& list) = 0;
    virtual std::string hdid() = 0;
    virtual void jniRelease() = 0;
};

class BaseServiceProvider : public BaseNetMod::IBaseProvider {
public:
    std::string hdid() override;
    std::vector<std::string> dnsResolve(const std::string& host) override;
    std::vector<std::string> dnsStoreLoad() override;
    int dnsStoreFlush(const std::vector<std::string>& list) override;
    bool getUseTrans() override { return false; }
    int getABTest() override;
    uint32_t getAppId() override;
    std::string getRegion() override;
    void jniRelease() override;

    void setProvider(IServiceAppProvider* p) { m_app = p; }

private:
    std::string m_hdid;
    std::atomic<IServiceAppProvider*> m_app{nullptr};
    BaseNetMod::MutexLock m_lock;
};

class BaseServiceApp : public BaseNetMod::ILog {
public:
    static constexpr int kWorkerSlots = 3;
    static constexpr int kChannelSlots = 10;

    BaseServiceApp(uint32_t pid, uint32_t appId, std::string region, std::string appName, std::string appVer,
                   std::string sdkVer, bool useTrans, int abTest);
    ~BaseServiceApp() override;

    void Log(const std::string& line) override;

    uint32_t generateId();
    std::string getHdId() { return m_provider.hdid(); }
    BaseNetMod::IBaseMod* getWorker(int id, int networkType);
    void stopWorker(int id);
    // Records that the worker of the id stops (stopWorker does it too).
    void markWorkerStopped(int id);
    // False once stopWorker ran for the worker of the index: its task thread
    // never runs again, so nothing handed to it would ever be carried out.
    bool workerRunning(int idx) const;
    BaseNetMod::IBaseMod* getNetMod(int channelIndex);
    int newChannel(int idx, int networkType);
    int delChannel(int idx);
    ChannelImpl* getChannel(int idx);
    // False when no channel took the task (the caller keeps it).
    bool Request(int idx, unsigned kind, AbstractTask* task);
    int MobCallDispatch(int idx, AbstractTask* task, IMobCallback* cb);
    int RequestDispatch(int idx, AbstractTask* task);
    void Response(int idx, AbstractTask* task);
    void ResponseDispatch(int idx, AbstractTask* task);
    void SetLogger(int logIndex, IServiceLog* sink, bool enable);

    uint32_t appId() const { return m_appId; }
    uint32_t pid() const { return m_pid; }
    const std::string& region() const { return m_region; }
    int abTest() const { return m_abTest; }
    bool useTrans() const { return m_useTrans; }
    const std::string& appName() const { return m_appName; }
    const std::string& appVer() const { return m_appVer; }
    const std::string& sdkVer() const { return m_sdkVer; }
    BaseNetMod::ProtoPacketPool& packetPool() { return *m_pool; }
    BaseServiceProvider& provider() { return m_provider; }
    void setIdCounter(uint32_t v);  // tests: to see the counter wrap

private:
    uint32_t m_appId;
    uint32_t m_pid;
    std::string m_region;
    int m_abTest;
    bool m_useTrans;
    std::string m_appName, m_appVer, m_sdkVer;
    BaseNetMod::ProtoPacketPool* m_pool;
    std::vector<BaseNetMod::IBaseMod*> m_workers;
    std::atomic<bool> m_stopped[kWorkerSlots] = {};
    std::vector<ChannelImpl*> m_channels;
    uint32_t m_reqId;
    int m_logIndex = -1;
    IServiceLog* m_sink = nullptr;
    BaseServiceProvider m_provider;
};

extern BaseServiceApp* gApp;

class ServiceCore {
public:
    static ServiceCore* init(uint32_t appId, const std::string& appName, const std::string& appVer,
                             const std::string& sdkVer, const std::string& region, const std::string& logDir,
                             bool console, bool useTrans, int abTest);
    static ServiceCore* init(uint32_t appId, const std::string& appName, const std::string& appVer,
                             const std::string& sdkVer, const std::string& region, IServiceLog* sink, bool console,
                             bool useTrans, int abTest);
    static void deInit();
    static ServiceCore* sInstance;

    ~ServiceCore();
    uint32_t GetReqId();
    void StartWorker(int id, int networkType, std::function<void()> fn = nullptr);
    void StopWorker(int id);
    void SetProvider(IServiceAppProvider* p);
    ICoreChannel* NewChannel(int idx, int networkType);
    void DeleteChannel(ICoreChannel* ch);
    ChannelImpl* GetChannel(int idx);

private:
    ServiceCore(uint32_t appId, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
                const std::string& region, bool useTrans, int abTest);
    static bool startInit(uint32_t appId, const std::string& appName, const std::string& appVer,
                          const std::string& sdkVer, bool useTrans, int abTest);
};

// Forwarding functions: each finds the channel object of the index and does
// nothing when there is none.
void OnStatusNotify(int idx, int status);
void OnSyncServerTimeNotify(int idx, uint64_t serverTime);
std::string OnRequestToken(int idx, uint64_t uid);
void OnLoginResponse(int idx, LoginTask* task);
void OnLogoutResponse(int idx, LogoutTask* task);
void OnScribeBroadcastResponse(int idx, BroadSubOrUnSubTask* task);
void OnUnScribeBroadcastResponse(int idx, BroadSubOrUnSubTask* task);
void OnScribeBroadcastResponseV2(int idx, BroadSubOrUnSubTaskV2* task);
void OnUnScribeBroadcastResponseV2(int idx, BroadSubOrUnSubTaskV2* task);
void OnRPCResponse(int idx, RPCTask* task);
void OnDLServiceResponse(int idx, const RPCTask::ResponseParam& res);
void OnLocalData(int idx, const std::string& data);
void OnForceOutNotify(int idx, const ForceOutNotify& n);
void OnBroadCastNotify(int idx, const BrocastNotify& n);
void OnBroadCastV2Notify(int idx, const BrocastV2Notify& n);
void OnUnicastNotify(int idx, const UnicastNotify& n);
void OnReportAct(int idx, const ReportServiceAct& r);
void OnReportRtt(int idx, const ReportServiceRtt& r);
void OnReportCount(int idx, const ReportServiceCount& r);
void OnReportActRtt(int idx, const ReportServiceActRtt& r);
void OnReportActCount(int idx, const ReportServiceActCount& r);
void OnReportPktError(int idx, int kind, const char* bytes, int len, const char* uri, int uriLen);

// Carries a task to the task thread of a channel's worker for dispatch.
class AbsRequestWrapper : public BaseNetMod::IProtoTask {
public:
    AbsRequestWrapper(int idx, AbstractTask* task) : m_idx(idx), m_task(task) { m_priority = 0; }
    ~AbsRequestWrapper() override;  // a wrapper dropped unrun by a stopped thread frees its task
    void run() override;
    void post() override;
    void post(uint32_t delayMs) override;
    void remove() override {}
    bool start() { return startAfter(0); }
    bool startAfter(uint32_t delayMs);

private:
    int m_idx;
    AbstractTask* m_task;
};

class AbsResponseWrapper : public BaseNetMod::IProtoTask {
public:
    AbsResponseWrapper(int idx, AbstractTask* task) : m_idx(idx), m_task(task) { m_priority = 0; }
    ~AbsResponseWrapper() override;
    void run() override;
    void post() override {}
    void post(uint32_t) override {}
    void remove() override {}
    void start(BaseNetMod::ITaskThread* t) { t->post(this); }
    void start(BaseNetMod::ITaskThread* t, uint32_t delayMs) { t->post(this, delayMs); }

private:
    int m_idx;
    AbstractTask* m_task;
};

class MobAbsRequestWrapper : public BaseNetMod::IProtoTask {
public:
    MobAbsRequestWrapper(AbstractTask* task, int idx, IMobCallback* cb) : m_task(task), m_idx(idx), m_cb(cb) {
        m_priority = 0;
    }
    MobAbsRequestWrapper(std::string bytes, int idx, IMobCallback* cb)
        : m_bytes(std::move(bytes)), m_idx(idx), m_cb(cb) {
        m_priority = 0;
    }
    ~MobAbsRequestWrapper() override;
    void run() override;
    void setRepeat(bool) override { m_repeat = false; }
    void post() override {}
    void post(uint32_t) override {}
    void remove() override {}
    bool start();

private:
    std::string m_bytes;
    AbstractTask* m_task = nullptr;
    int m_idx;
    IMobCallback* m_cb;
};

// Parses a serialized request (a packet whose URI is the task type) into a
// new task; null for an unknown type or a packet that does not parse.
AbstractTask* taskFromSerialized(const char* bytes, size_t len);

class WorkerTask : public BaseNetMod::IProtoTask {
public:
    explicit WorkerTask(std::function<void()> fn) : m_fn(std::move(fn)) { m_priority = 3; }
    void run() override {
        if (m_fn) m_fn();
    }
    void post() override {}
    void post(uint32_t) override {}
    void remove() override {}

private:
    std::function<void()> m_fn;
};

}  // namespace Service
