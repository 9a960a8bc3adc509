#include "signalling/service/core/ServiceCore.h"

#include "signalling/netmod/ProtoHelper.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceLog.h"

#include <unistd.h>

namespace Service {

BaseNetMod::MutexLock gLock;
bool g_hasNativeInit = false;
BaseServiceApp* gApp = nullptr;
ServiceCore* ServiceCore::sInstance = nullptr;

std::shared_mutex& coreLock() {
    // Never destroyed: a thread may still be calling in while the process exits.
    static auto* lock = new std::shared_mutex;
    return *lock;
}

// ---- provider ----

std::string BaseServiceProvider::hdid() {
    BaseNetMod::AutoLock l(m_lock);
    IServiceAppProvider* app = m_app.load();
    if (m_hdid.empty() && app) {
        m_hdid = app->hdid();
        SLOG("BaseServiceApp", "hdid", m_hdid);
    }
    return m_hdid;
}
std::vector<std::string> BaseServiceProvider::dnsResolve(const std::string& host) {
    IServiceAppProvider* app = m_app.load();
    return app ? app->dnsResolve(host) : std::vector<std::string>{};
}
std::vector<std::string> BaseServiceProvider::dnsStoreLoad() {
    IServiceAppProvider* app = m_app.load();
    return app ? app->dnsStoreLoad() : std::vector<std::string>{};
}
int BaseServiceProvider::dnsStoreFlush(const std::vector<std::string>& list) {
    IServiceAppProvider* app = m_app.load();
    return app ? app->dnsStoreFlush(list) : -1;
}
int BaseServiceProvider::getABTest() { return gApp ? gApp->abTest() : 0; }
uint32_t BaseServiceProvider::getAppId() { return gApp ? gApp->appId() : 0; }
std::string BaseServiceProvider::getRegion() { return gApp ? gApp->region() : std::string(); }
void BaseServiceProvider::jniRelease() {
    if (IServiceAppProvider* app = m_app.load()) app->jniRelease();
}

// ---- application ----

BaseServiceApp::BaseServiceApp(uint32_t pid, uint32_t appId, std::string region, std::string appName,
                               std::string appVer, std::string sdkVer, bool useTrans, int abTest)
    : m_appId(appId),
      m_pid(pid),
      m_region(std::move(region)),
      m_abTest(abTest),
      m_useTrans(useTrans),
      m_appName(std::move(appName)),
      m_appVer(std::move(appVer)),
      m_sdkVer(std::move(sdkVer)),
      m_pool(new BaseNetMod::ProtoPacketPool(1)),
      m_workers(kWorkerSlots, nullptr),
      m_channels(kChannelSlots, nullptr),
      m_reqId(uint32_t(BaseNetMod::currentSystemTimeMs() / 1000)) {}

BaseServiceApp::~BaseServiceApp() {
    // A channel is deleted under its worker's lock, so that its task thread is
    // not inside it at the same time.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (!m_channels[i]) continue;
        BaseNetMod::IBaseMod* w = (i / 3 < m_workers.size()) ? m_workers[i / 3] : nullptr;
        if (w) w->getLock()->lock();
        delete m_channels[i];
        m_channels[i] = nullptr;
        if (w) w->getLock()->unlock();
    }
    for (auto& w : m_workers) {
        if (w) BaseNetMod::IBaseMod::releaseInstance(w);
        w = nullptr;
    }
    if (m_sink) SetLogger(m_logIndex, m_sink, false);
    delete m_pool;
}

void BaseServiceApp::Log(const std::string& line) {
    if (m_sink) m_sink->OnLog(line.c_str());
}

uint32_t BaseServiceApp::generateId() {
    BaseNetMod::AutoLock l(gLock);
    return ++m_reqId;
}

void BaseServiceApp::setIdCounter(uint32_t v) {
    BaseNetMod::AutoLock l(gLock);
    m_reqId = v;
}

BaseNetMod::IBaseMod* BaseServiceApp::getWorker(int id, int networkType) {
    if (id < 0 || id > 9) return nullptr;
    int slot = id / 3;
    if (slot >= kWorkerSlots) return nullptr;  // index 9 has no slot of its own
    if (!m_workers[slot])
        m_workers[slot] =
            BaseNetMod::IBaseMod::createInstance(BaseNetMod::Log::getInstance(0), networkType, &m_provider);
    return m_workers[slot];
}

void BaseServiceApp::stopWorker(int id) {
    if (id < 0 || id > 9 || id / 3 >= kWorkerSlots) return;
    markWorkerStopped(id);
    if (m_workers[id / 3]) m_workers[id / 3]->stopInstance();
}

void BaseServiceApp::markWorkerStopped(int id) {
    if (id < 0 || id > 9 || id / 3 >= kWorkerSlots) return;
    m_stopped[id / 3] = true;
}

bool BaseServiceApp::workerRunning(int idx) const {
    if (idx < 0 || idx > 9 || idx / 3 >= kWorkerSlots) return false;
    return m_workers[idx / 3] && !m_stopped[idx / 3].load();
}

BaseNetMod::IBaseMod* BaseServiceApp::getNetMod(int idx) { return (idx >= 0 && idx <= 2) ? m_workers[0] : nullptr; }

int BaseServiceApp::newChannel(int idx, int networkType) {
    if (idx < 0 || idx >= kChannelSlots || m_channels[idx]) return -1;
    if (!getNetMod(idx)) return -1;  // only indexes served by a worker can carry a channel
    m_channels[idx] = new ChannelImpl(idx, networkType);
    return 0;
}

int BaseServiceApp::delChannel(int idx) {
    if (idx < 0 || idx >= kChannelSlots) return -1;
    delete m_channels[idx];
    m_channels[idx] = nullptr;
    return 0;
}

ChannelImpl* BaseServiceApp::getChannel(int idx) {
    return (idx >= 0 && idx < kChannelSlots) ? m_channels[idx] : nullptr;
}

bool BaseServiceApp::Request(int idx, unsigned, AbstractTask* task) {
    if (!getChannel(idx)) return false;
    task->addRef();
    auto* w = new AbsRequestWrapper(idx, task);
    if (!w->start()) delete w;  // the wrapper gives the reference back (and frees the task)
    return true;
}

int BaseServiceApp::MobCallDispatch(int idx, AbstractTask* task, IMobCallback* cb) {
    ChannelImpl* ch = getChannel(idx);
    if (!ch) return -1;
    ch->AddCall(task, cb);
    task->addRef();
    RequestDispatch(idx, task);
    return 0;
}

int BaseServiceApp::RequestDispatch(int idx, AbstractTask* task) {
    ChannelImpl* ch = getChannel(idx);
    int r = ch ? ch->DispatchRequest(task) : 0;
    if (task->decRef() <= 0 && r == 0) delete task;
    return r;
}

void BaseServiceApp::Response(int idx, AbstractTask* task) {
    if (!getChannel(idx)) return;
    auto* w = new AbsResponseWrapper(idx, task);
    task->addRef();
    BaseNetMod::IBaseMod* mod = (idx / 3 < kWorkerSlots) ? m_workers[idx / 3] : nullptr;
    BaseNetMod::ITaskThread* t = mod ? mod->getTaskThread() : nullptr;
    if (t) {
        w->start(t);
    } else {
        w->run();
        delete w;
    }
}

void BaseServiceApp::ResponseDispatch(int idx, AbstractTask* task) {
    if (ChannelImpl* ch = getChannel(idx)) ch->DispatchResponse(task);
    AbstractTask::release(task);
}

void BaseServiceApp::SetLogger(int logIndex, IServiceLog* sink, bool enable) {
    if (sink && enable) {
        m_logIndex = logIndex;
        m_sink = sink;
        if (auto* log = BaseNetMod::Log::getInstance(logIndex)) log->RegisterLoger(this);
    } else if (m_sink && sink == m_sink) {
        if (auto* log = BaseNetMod::Log::getInstance(m_logIndex)) log->UnRegisterLoger();
        m_logIndex = -1;
        m_sink = nullptr;
    }
}

// ---- core ----

ServiceCore::ServiceCore(uint32_t appId, const std::string& appName, const std::string& appVer,
                         const std::string& sdkVer, const std::string& region, bool useTrans, int abTest) {
    gApp = new BaseServiceApp(uint32_t(::getpid()), appId, region, appName, appVer, sdkVer, useTrans, abTest);
}

ServiceCore::~ServiceCore() {
    delete gApp;
    gApp = nullptr;
}

bool ServiceCore::startInit(uint32_t appId, const std::string& appName, const std::string& appVer,
                            const std::string& sdkVer, bool useTrans, int abTest) {
    if (sInstance) return false;
    BaseNetMod::Log::newInstance(0);
    SLOG("ServiceChannel", "init",
         "appId:" + std::to_string(appId) + ",appName:" + appName + ",appVer:" + appVer + ",sdkVer:" + sdkVer +
             ",useTrans:" + (useTrans ? "1" : "0") + ",ABTest:" + std::to_string(abTest));
    return true;
}

ServiceCore* ServiceCore::init(uint32_t appId, const std::string& appName, const std::string& appVer,
                               const std::string& sdkVer, const std::string& region, const std::string& logDir,
                               bool console, bool useTrans, int abTest) {
    std::unique_lock<std::shared_mutex> l(coreLock());
    if (!startInit(appId, appName, appVer, sdkVer, useTrans, abTest)) return sInstance;
    sInstance = new ServiceCore(appId, appName, appVer, sdkVer, region, useTrans, abTest);
    if (auto* log = BaseNetMod::Log::getInstance(0)) {
        log->SetFile(logDir, appName + std::to_string(appId), "zqsdk");
        log->SetOutConsle(console);
    }
    return sInstance;
}

ServiceCore* ServiceCore::init(uint32_t appId, const std::string& appName, const std::string& appVer,
                               const std::string& sdkVer, const std::string& region, IServiceLog* sink, bool console,
                               bool useTrans, int abTest) {
    std::unique_lock<std::shared_mutex> l(coreLock());
    if (!startInit(appId, appName, appVer, sdkVer, useTrans, abTest)) return sInstance;
    sInstance = new ServiceCore(appId, appName, appVer, sdkVer, region, useTrans, abTest);
    gApp->SetLogger(0, sink, true);
    if (auto* log = BaseNetMod::Log::getInstance(0)) log->SetOutConsle(console);
    return sInstance;
}

void ServiceCore::deInit() {
    // A call from another thread that found the core is still handing its
    // task over: wait for it, and make every later one find no core.
    std::unique_lock<std::shared_mutex> l(coreLock());
    if (sInstance) {
        delete gApp;
        gApp = nullptr;
        delete sInstance;
        sInstance = nullptr;
    }
    BaseNetMod::Log::deleteInstance(0);
}

uint32_t ServiceCore::GetReqId() { return gApp ? gApp->generateId() : 0; }

void ServiceCore::StartWorker(int id, int networkType, std::function<void()> fn) {
    if (!gApp) return;
    BaseNetMod::IBaseMod* w = gApp->getWorker(id, networkType);
    if (!w) return;
    if (fn) w->getTaskThread()->post(new WorkerTask(std::move(fn)));
}

void ServiceCore::StopWorker(int id) {
    BaseServiceApp* app;
    {
        // From here on callers see the worker stopped and fail their calls at
        // once; one that saw it running has handed its task over already.
        std::unique_lock<std::shared_mutex> l(coreLock());
        app = gApp;
        if (!app) return;
        app->markWorkerStopped(id);
    }
    app->stopWorker(id);
}

void ServiceCore::SetProvider(IServiceAppProvider* p) {
    if (gApp) gApp->provider().setProvider(p);
}

ICoreChannel* ServiceCore::NewChannel(int idx, int networkType) {
    if (!gApp) return nullptr;
    BaseNetMod::IBaseMod* w = gApp->getWorker(idx, networkType);
    if (!w) return nullptr;
    BaseNetMod::AutoLock l(w->getLock());
    if (ChannelImpl* ch = gApp->getChannel(idx)) return ch;
    if (gApp->newChannel(idx, networkType) != 0) return nullptr;
    return gApp->getChannel(idx);
}

void ServiceCore::DeleteChannel(ICoreChannel* ch) {
    if (!ch || !gApp) return;
    int idx = static_cast<ChannelImpl*>(ch)->Idx();
    BaseNetMod::IBaseMod* w = gApp->getWorker(idx, 0);
    if (!w) return;
    BaseNetMod::AutoLock l(w->getLock());
    gApp->delChannel(idx);
}

ChannelImpl* ServiceCore::GetChannel(int idx) { return gApp ? gApp->getChannel(idx) : nullptr; }

// ---- forwarding ----

namespace {
ChannelImpl* chan(int idx) { return (gApp && idx >= 0 && idx <= 9) ? gApp->getChannel(idx) : nullptr; }
void respond(int idx, AbstractTask* t) {
    if (chan(idx)) gApp->Response(idx, t);
}
}  // namespace

void OnStatusNotify(int idx, int status) {
    if (auto* c = chan(idx)) c->OnStatusNotify(status);
}
void OnSyncServerTimeNotify(int idx, uint64_t t) {
    if (auto* c = chan(idx)) c->OnSyncServerTime(t);
}
std::string OnRequestToken(int idx, uint64_t uid) {
    auto* c = chan(idx);
    return c ? c->OnRequestToken(uid) : std::string();
}
void OnLoginResponse(int idx, LoginTask* t) { respond(idx, t); }
void OnLogoutResponse(int idx, LogoutTask* t) { respond(idx, t); }
void OnScribeBroadcastResponse(int idx, BroadSubOrUnSubTask* t) { respond(idx, t); }
void OnUnScribeBroadcastResponse(int idx, BroadSubOrUnSubTask* t) { respond(idx, t); }
void OnScribeBroadcastResponseV2(int idx, BroadSubOrUnSubTaskV2* t) { respond(idx, t); }
void OnUnScribeBroadcastResponseV2(int idx, BroadSubOrUnSubTaskV2* t) { respond(idx, t); }
void OnRPCResponse(int idx, RPCTask* t) { respond(idx, t); }
void OnDLServiceResponse(int idx, const RPCTask::ResponseParam& r) {
    if (auto* c = chan(idx)) c->OnDLServiceResponse(r);
}
void OnLocalData(int, const std::string&) {}
void OnForceOutNotify(int idx, const ForceOutNotify& n) {
    if (auto* c = chan(idx)) c->OnForceOutNotify(n);
}
void OnBroadCastNotify(int idx, const BrocastNotify& n) {
    if (auto* c = chan(idx)) c->OnBrocastNotify(n);
}
void OnBroadCastV2Notify(int idx, const BrocastV2Notify& n) {
    if (auto* c = chan(idx)) c->OnBrocastV2Notify(n);
}
void OnUnicastNotify(int idx, const UnicastNotify& n) {
    if (auto* c = chan(idx)) c->OnUnicastNotify(n);
}
void OnReportAct(int idx, const ReportServiceAct& r) {
    if (auto* c = chan(idx)) c->OnReportAct(r);
}
void OnReportRtt(int idx, const ReportServiceRtt& r) {
    if (auto* c = chan(idx)) c->OnReportRtt(r);
}
void OnReportCount(int idx, const ReportServiceCount& r) {
    if (auto* c = chan(idx)) c->OnReportCount(r);
}
void OnReportActRtt(int idx, const ReportServiceActRtt& r) {
    if (auto* c = chan(idx)) c->OnReportActRtt(r);
}
void OnReportActCount(int idx, const ReportServiceActCount& r) {
    if (auto* c = chan(idx)) c->OnReportActCount(r);
}
void OnReportPktError(int idx, int kind, const char* bytes, int len, const char* uri, int uriLen) {
    if (auto* c = chan(idx)) c->OnReportPktError(kind, bytes, len, uri, uriLen);
}

// ---- wrappers ----

AbsRequestWrapper::~AbsRequestWrapper() { AbstractTask::release(m_task); }
void AbsRequestWrapper::run() {
    AbstractTask* t = m_task;
    m_task = nullptr;
    if (gApp)
        gApp->RequestDispatch(m_idx, t);
    else
        AbstractTask::release(t);
}
void AbsRequestWrapper::post() {}
void AbsRequestWrapper::post(uint32_t) {}
bool AbsRequestWrapper::startAfter(uint32_t delayMs) {
    BaseNetMod::IBaseMod* mod = gApp ? gApp->getNetMod(m_idx) : nullptr;
    if (!mod || !mod->getTaskThread()) return false;
    if (delayMs)
        mod->getTaskThread()->post(this, delayMs);
    else
        mod->getTaskThread()->post(this);
    return true;
}

AbsResponseWrapper::~AbsResponseWrapper() { AbstractTask::release(m_task); }
void AbsResponseWrapper::run() {
    AbstractTask* t = m_task;
    m_task = nullptr;
    if (gApp)
        gApp->ResponseDispatch(m_idx, t);
    else
        AbstractTask::release(t);
}

AbstractTask* taskFromSerialized(const char* bytes, size_t len) {
    if (!gApp || len < BaseNetMod::kPacketHeaderSize) return nullptr;
    auto& pool = gApp->packetPool();
    BaseNetMod::ProtoPacket* pkt = pool.newPacket(bytes, len, 0);
    if (!pkt) return nullptr;
    AbstractTask* t = nullptr;
    uint32_t type = pkt->getUri();
    switch (type) {
        case TASK_DEFAULT_ARGS:
            t = new RequestDefaultArgs();
            break;
        case TASK_RPC:
            t = new RPCTask();
            break;
        case TASK_LOGIN:
            t = new LoginTask();
            break;
        case TASK_LOGOUT:
            t = new LogoutTask();
            break;
        case TASK_BROAD_SUB:
            t = new BroadSubOrUnSubTask();
            break;
        case TASK_BROAD_SUB_V2:
            t = new BroadSubOrUnSubTaskV2();
            break;
        default:
            SLOG("MobAbsRequestWrapper", "run", "not find uri", type / 256, type % 256);
            break;
    }
    if (t && pkt->getIsValid()) pkt->unpack(*t);
    pool.freePacket(pkt);
    return t;
}

MobAbsRequestWrapper::~MobAbsRequestWrapper() {
    if (m_task && m_task->refCount() == 0) delete m_task;
}
void MobAbsRequestWrapper::run() {
    AbstractTask* own = m_task;
    m_task = nullptr;
    if (!gApp) {
        delete own;
        return;
    }
    AbstractTask* t = own ? own : taskFromSerialized(m_bytes.data(), m_bytes.size());
    if (!t) return;
    if (gApp->MobCallDispatch(m_idx, t, m_cb) != 0 && t->refCount() == 0) delete t;
}

bool MobAbsRequestWrapper::start() {
    BaseNetMod::IBaseMod* mod = gApp ? gApp->getNetMod(m_idx) : nullptr;
    if (!mod || !mod->getTaskThread()) return false;
    mod->getTaskThread()->post(this);
    return true;
}

}  // namespace Service
