#include "signalling/service/core/ZQServiceCore.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonFile.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/net/Reachability.h"
#include "signalling/netmod/ProtoTaskThread.h"

#include <sstream>

namespace {

// A plain channel object over the core's channel 0.
class CoreChannelObject : public IZQChannelObject {
public:
    CoreChannelObject(int idx, int status)
        : m_impl(Service::ServiceCore::sInstance
                     ? static_cast<Service::ChannelImpl*>(Service::ServiceCore::sInstance->NewChannel(idx, status))
                     : nullptr) {}
    void open(const std::string& testIp, int port) override {
        if (m_impl) m_impl->Open(testIp, port);
    }
    void deInit() override { m_impl = nullptr; }
    void OnNetworkChange(uint32_t status) override {
        if (m_impl) m_impl->OnNetworkStatusChange(int(status));
    }
    uint32_t getInstId() override { return m_impl ? m_impl->GetInstId() : 0; }
    Service::ICoreChannel* coreChannel() override { return m_impl; }

private:
    Service::ChannelImpl* m_impl;
};

// The service log on its way to the application's handler, on the main queue.
class ServiceLoggerUI : public Service::IServiceLog {
public:
    void OnLog(const char* line) override {
        std::string text(line ? line : "");
        platform::DispatchQueue::main()->async([text] {
            if (auto h = ZQServiceCore::sharedInstance().logOutPut()) h->onServiceLog(0, text);
        });
    }
};

std::mutex g_classLock;  // serialises every start-up form and deInit
bool isUseTrans = true;
int initRef = 0;
int initState = -1;
std::shared_ptr<IZQChannelObject> mChannelService;
ZQServiceCore::ChannelFactory g_factory;
// Reached from other files' static initialisers: made on first use.
ZQServiceCore::ChannelFactory& registeredFactory() {
    static ZQServiceCore::ChannelFactory f;
    return f;
}
std::mutex& registeredFactoryLock() {
    static std::mutex m;
    return m;
}
ServiceLoggerUI g_uiLogger;
ServiceProvider g_serviceProvider;

std::string orDefault(const std::string& v, const char* key) {
    if (!v.empty()) return v;
    auto j = platform::Bundle::infoValue(key);
    return j.is_string() ? j.get<std::string>() : std::string();
}

// The kits pass region 0 for "no region": the core then has no region text.
std::string regionText(uint32_t region) { return region == 0 ? std::string() : std::to_string(region); }

// Country first ("US-en"). Read from the environment's locale names, never by
// making a std::locale of them: that throws for a locale the system has not
// generated, which a user's LANG often names.
std::string langCountry() { return platform::ProcessInfo::countryCode() + "-" + platform::ProcessInfo::languageCode(); }

}  // namespace

// ---- provider ----

std::filesystem::path ServiceProvider::storePath() {
    return platform::Bundle::documentsDirectory() / "servicesdk.plist";
}

std::vector<std::string> ServiceProvider::dnsStoreLoad() {
    std::vector<std::string> out;
    auto j = platform::JsonFile::read(storePath());
    if (!j || !j->is_array()) return out;
    for (auto& e : *j)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

int ServiceProvider::dnsStoreFlush(const std::vector<std::string>& list) {
    std::error_code ec;
    std::filesystem::remove(storePath(), ec);
    nlohmann::json arr = nlohmann::json::array();
    // Texts that are not valid UTF-8 are skipped rather than ending the process.
    for (auto& s : list) {
        try {
            nlohmann::json probe = s;
            (void)probe.dump();
            arr.push_back(s);
        } catch (const std::exception&) {}
    }
    return platform::JsonFile::write(storePath(), arr) ? 0 : -1;
}

// ---- reachability ----

SvcNetworkStatus::SvcNetworkStatus() = default;
SvcNetworkStatus::~SvcNetworkStatus() { Stop(); }

SvcNetworkStatus& SvcNetworkStatus::sharedInstance() {
    static SvcNetworkStatus s;
    return s;
}

void SvcNetworkStatus::setAllowLoopback(bool allow) {
    std::lock_guard<std::mutex> g(m_mu);
    m_allowLoopback = allow;
    if (m_reach) m_reach->setAllowLoopback(allow);
}

void SvcNetworkStatus::Start(SvcNetworkStatusDelegate* delegate) {
    std::lock_guard<std::mutex> g(m_mu);
    m_delNetworkStatus = delegate;
    if (m_reach) return;
    m_reach = m_source ? std::make_unique<platform::Reachability>(m_allowLoopback, m_source)
                       : std::make_unique<platform::Reachability>(m_allowLoopback);
    bool first = true;
    m_reach->start(
        [this, first](bool reachable) mutable {
            if (first) {  // the state at start is read by the start-up itself
                first = false;
                return;
            }
            ChangeReach(reachable);
        },
        m_pollInterval);
}

void SvcNetworkStatus::ChangeReach(bool reachable) {
    SvcNetworkStatusDelegate* d;
    {
        std::lock_guard<std::mutex> g(m_mu);
        d = m_delNetworkStatus;
    }
    if (d) d->SvcReachabilityChange(reachable ? 1 : 0);
}

void SvcNetworkStatus::setInterfaceSource(platform::Reachability::Source source,
                                          std::chrono::milliseconds pollInterval) {
    std::lock_guard<std::mutex> g(m_mu);
    m_source = std::move(source);
    m_pollInterval = pollInterval;
}

void SvcNetworkStatus::Stop() {
    std::unique_ptr<platform::Reachability> r;
    {
        std::lock_guard<std::mutex> g(m_mu);
        r = std::move(m_reach);
        m_delNetworkStatus = nullptr;
    }
    if (r) r->stop();
}

uint32_t SvcNetworkStatus::currentReachabilityStatus() {
    std::lock_guard<std::mutex> g(m_mu);
    if (m_reach) return m_reach->isReachable() ? 1 : 0;
    if (m_source) return platform::Reachability(m_allowLoopback, m_source).isReachable() ? 1 : 0;
    return platform::Reachability(m_allowLoopback).isReachable() ? 1 : 0;
}

uint32_t SvcNetworkStatus::networkStatusForFlags(uint32_t flags) {
    constexpr uint32_t kReachable = 2, kConnRequired = 4, kOnTraffic = 8, kIntervention = 16, kOnDemand = 32;
    if (!(flags & kReachable)) return 0;
    if ((flags & (kOnTraffic | kOnDemand)) && !(flags & kIntervention)) return 1;
    return (flags & kConnRequired) ? 0 : 1;
}

// ---- ZQServiceCore ----

ZQServiceCore& ZQServiceCore::sharedInstance() {
    static ZQServiceCore s;
    return s;
}

bool ZQServiceCore::registerChannelFactory(ChannelFactory f) {
    std::lock_guard<std::mutex> g(registeredFactoryLock());
    registeredFactory() = std::move(f);
    return true;
}

void ZQServiceCore::setChannelFactory(ChannelFactory f) {
    std::lock_guard<std::mutex> g(g_classLock);
    g_factory = std::move(f);
}

void ZQServiceCore::setUseTrans(bool use) {
    std::lock_guard<std::mutex> g(g_classLock);
    isUseTrans = use;
}

std::shared_ptr<ZQServiceLogHandler> ZQServiceCore::logOutPut() {
    std::lock_guard<std::mutex> g(m_handlerMu);
    return m_logOutPut;
}

void ZQServiceCore::log(const std::string& msg) {
    if (auto h = logOutPut()) h->onServiceLog(0, msg);
}

void ZQServiceCore::SvcReachabilityChange(uint32_t status) {
    std::shared_ptr<IZQChannelObject> ch;
    {
        std::lock_guard<std::mutex> g(g_classLock);
        ch = mChannelService;
    }
    if (ch) ch->OnNetworkChange(status);
}

int ZQServiceCore::initRefCount() {
    std::lock_guard<std::mutex> g(g_classLock);
    return initRef;
}
int ZQServiceCore::initStateValue() {
    std::lock_guard<std::mutex> g(g_classLock);
    return initState;
}

namespace {

std::shared_ptr<IZQChannelObject> makeCore(bool pathForm, bool nativeForm, uint32_t appId, const std::string& region,
                                           const std::string& appName, const std::string& appVer,
                                           const std::string& sdkVer, const std::string& logPath,
                                           const std::string& testIP, int port) {
    std::string lc = langCountry();
    initState = 0;
    ZQServiceCore& self = ZQServiceCore::sharedInstance();
    self.dnsAsync();
    SvcNetworkStatus::sharedInstance().Start(&self);
    BaseNetMod::Log::newInstance(0);
    std::string name = orDefault(appName, "CFBundleName");
    std::string ver = orDefault(appVer, "CFBundleVersion");
    if (nativeForm) {
        BaseNetMod::AutoLock l(Service::gLock);
        Service::g_hasNativeInit = true;
    }
    if (pathForm) {
        std::string dir = logPath.empty() ? platform::Bundle::documentsDirectory().string() : logPath;
        Service::ServiceCore::init(appId, name, ver, sdkVer, region, dir, false, isUseTrans, 0);
    } else {
        Service::ServiceCore::init(appId, name, ver, sdkVer, region, &Service::g_serviceLogger, false, isUseTrans, 0);
    }
    uint32_t status = SvcNetworkStatus::sharedInstance().currentReachabilityStatus();
    Service::ServiceCore::sInstance->StartWorker(0, int(status));
    Service::ServiceCore::sInstance->SetProvider(&g_serviceProvider);
    ZQServiceCore::ChannelFactory factory = g_factory;
    if (!factory) {
        std::lock_guard<std::mutex> g(registeredFactoryLock());
        factory = registeredFactory();
    }
    mChannelService = factory ? factory(0, int(status)) : std::make_shared<CoreChannelObject>(0, int(status));
    if (mChannelService) {
        mChannelService->initReport(appId, name, ver, sdkVer, lc);
        mChannelService->open(testIP, port);
    }
    initState = 1;
    return mChannelService;
}

void logLine(const std::string& line) { Service::g_serviceLogger.OnLog(line.c_str()); }

std::shared_ptr<IZQChannelObject> loggerStartUp(uint32_t appId, uint32_t region, const std::string& appName,
                                                const std::string& appVer, const std::string& sdkVer,
                                                std::shared_ptr<ZQServiceLogHandler> logger, const std::string& testIP,
                                                int port, bool gslb) {
    ZQServiceCore& self = ZQServiceCore::sharedInstance();
    std::lock_guard<std::mutex> g(g_classLock);
    if (gslb && Service::ServiceCore::sInstance) return mChannelService;
    ++initRef;
    BaseNetMod::gToExit = false;
    Service::g_serviceLogger.EnableUILogger(&g_uiLogger);
    self.adoptHandler(std::move(logger));
    logLine("init zqservicesdk times:" + std::to_string(initRef));
    if (Service::ServiceCore::sInstance) return mChannelService;
    return makeCore(false, false, appId, regionText(region), appName, appVer, sdkVer, "", testIP, port);
}

std::shared_ptr<IZQChannelObject> pathStartUp(uint32_t appId, uint32_t region, const std::string& appName,
                                              const std::string& appVer, const std::string& sdkVer,
                                              const std::string& logPath, const std::string& testIP, int port,
                                              bool gslb) {
    std::lock_guard<std::mutex> g(g_classLock);
    if (gslb && Service::ServiceCore::sInstance) return mChannelService;
    ++initRef;
    BaseNetMod::gToExit = false;
    if (Service::ServiceCore::sInstance) return mChannelService;
    return makeCore(true, false, appId, regionText(region), appName, appVer, sdkVer, logPath, testIP, port);
}

}  // namespace

void ZQServiceCore::adoptHandler(std::shared_ptr<ZQServiceLogHandler> h) {
    std::lock_guard<std::mutex> g(m_handlerMu);
    if (!m_logOutPut) m_logOutPut = std::move(h);  // the first handler stays
}

std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreWithLogger(uint32_t appId, uint32_t region,
                                                                    const std::string& appName,
                                                                    const std::string& appVer,
                                                                    const std::string& sdkVer,
                                                                    std::shared_ptr<ZQServiceLogHandler> logger) {
    return loggerStartUp(appId, region, appName, appVer, sdkVer, std::move(logger), "", 0, false);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreTestWithLogger(
    uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
    std::shared_ptr<ZQServiceLogHandler> logger, const std::string& testIP, int port) {
    return loggerStartUp(appId, region, appName, appVer, sdkVer, std::move(logger), testIP, port, false);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreWithLoggerAndGSLB(
    uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
    std::shared_ptr<ZQServiceLogHandler> logger) {
    return loggerStartUp(appId, region, appName, appVer, sdkVer, std::move(logger), "", 0, true);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreTestWithLoggerAndGSLB(
    uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
    std::shared_ptr<ZQServiceLogHandler> logger, const std::string& testIP, int port) {
    return loggerStartUp(appId, region, appName, appVer, sdkVer, std::move(logger), testIP, port, true);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreWithLogPath(uint32_t appId, uint32_t region,
                                                                     const std::string& appName,
                                                                     const std::string& appVer,
                                                                     const std::string& sdkVer,
                                                                     const std::string& logPath) {
    return pathStartUp(appId, region, appName, appVer, sdkVer, logPath, "", 0, false);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreTestWithLogPath(
    uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
    const std::string& logPath, const std::string& testIP, int port) {
    return pathStartUp(appId, region, appName, appVer, sdkVer, logPath, testIP, port, false);
}

std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreWithLogPathAndGSLB(uint32_t appId, uint32_t region,
                                                                            const std::string& appName,
                                                                            const std::string& appVer,
                                                                            const std::string& sdkVer,
                                                                            const std::string& logPath) {
    return pathStartUp(appId, region, appName, appVer, sdkVer, logPath, "", 0, true);
}
std::shared_ptr<IZQChannelObject> ZQServiceCore::initCoreTestWithLogPathAndGSLB(
    uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer, const std::string& sdkVer,
    const std::string& logPath, const std::string& testIP, int port) {
    return pathStartUp(appId, region, appName, appVer, sdkVer, logPath, testIP, port, true);
}

std::shared_ptr<IZQChannelObject> ZQServiceCore::initFromNative(const std::string& appName, const std::string& appVer,
                                                                const std::string& sdkVer, Service::IServiceLog* logger,
                                                                uint32_t appId, const std::string& region,
                                                                Service::IServiceStatusNotify* listener,
                                                                const std::string& testIP, int port) {
    std::lock_guard<std::mutex> g(g_classLock);
    ++initRef;
    BaseNetMod::gToExit = false;
    Service::g_serviceLogger.SetNativeLogger(logger);
    Service::g_statusListener.SetNativeListener(listener);
    logLine("init zqservicesdk times fromNative:" + std::to_string(initRef));
    if (Service::ServiceCore::sInstance) return mChannelService;
    return makeCore(false, true, appId, region, appName, appVer, sdkVer, "", testIP, port);
}

std::shared_ptr<IZQChannelObject> ZQServiceCore::getInstance() {
    std::lock_guard<std::mutex> g(g_classLock);
    return mChannelService;
}

uint32_t ZQServiceCore::getInstId() {
    auto ch = getInstance();
    return ch ? ch->getInstId() : 0;
}

int ZQServiceCore::deInit() {
    std::lock_guard<std::mutex> g(g_classLock);
    // One stream for the whole stop: each line repeats the ones before it.
    std::ostringstream os;
    os << "deInit zqservicesdk current state:" << initState;
    logLine(os.str());
    if (initState <= 0) return -2;
    --initRef;
    os << "\tafter deInit zqservicesdk times:" << initRef;
    logLine(os.str());
    if (initRef > 0) return initRef;
    BaseNetMod::gToExit = true;
    SvcNetworkStatus::sharedInstance().Stop();
    if (Service::ServiceCore::sInstance) Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    os << "\tdeInit zqservicesdk success:" << initRef;
    logLine(os.str());
    if (mChannelService) mChannelService->deInit();
    mChannelService.reset();
    initState = -1;
    return 0;
}

// ---- native entry ----

namespace Service {

namespace {
// The media engine's texts are C strings: the length beside them is not
// what ends them.
std::string textUpToNul(const CString& text) { return text.data != nullptr ? std::string(text.data) : std::string(); }
}  // namespace

ICoreChannel* initSDK(CString appName, CString appVer, IServiceLog* logger, uint32_t appId, CString region,
                      IServiceStatusNotify* listener) {
    return initSDKWithTest(appName, appVer, logger, appId, region, listener, CString(), 0);
}

ICoreChannel* initSDKWithTest(CString appName, CString appVer, IServiceLog* logger, uint32_t appId, CString region,
                              IServiceStatusNotify* listener, CString testIP, int port) {
    {
        BaseNetMod::AutoLock l(gLock);
        g_hasNativeInit = true;
    }
    auto ch = ZQServiceCore::initFromNative(textUpToNul(appName), textUpToNul(appVer), "initFromNative", logger, appId,
                                            textUpToNul(region), listener, textUpToNul(testIP), port);
    return ch ? ch->coreChannel() : nullptr;
}

void deInitSDK() {
    {
        BaseNetMod::AutoLock l(gLock);
        g_hasNativeInit = false;
    }
    g_serviceLogger.SetNativeLogger(nullptr);
    g_statusListener.SetNativeListener(nullptr);
    ZQServiceCore::deInit();
}

void setUseTrans(bool use) { ZQServiceCore::setUseTrans(use); }

}  // namespace Service
