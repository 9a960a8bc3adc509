#pragma once
// Start and stop of the service core for every kit of the process: start-ups
// are counted and the core stops when the last user lets go; network
// reachability is watched and passed to the channel; the service log reaches
// the application's log handler on the main queue; the core's platform
// questions are answered by ServiceProvider. Plain functions in namespace
// Service give the same start and stop to the media engine.
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/Reachability.h"

class ZQServiceLogHandler {
public:
    virtual ~ZQServiceLogHandler() {}
    virtual void onServiceLog(int level, const std::string& msg) = 0;
};

// The object-level channel the start-up creates and hands out. The channel
// interface layer registers its factory when it is linked in; without one a
// plain object over the core's channel 0 serves.
class IZQChannelObject {
public:
    virtual ~IZQChannelObject() {}
    virtual void initReport(uint32_t /*appId*/, const std::string& /*appName*/, const std::string& /*appVer*/,
                            const std::string& /*sdkVer*/, const std::string& /*langCountry*/) {}
    virtual void open(const std::string& testIp, int port) = 0;
    virtual void deInit() = 0;
    virtual void OnNetworkChange(uint32_t status) = 0;
    virtual uint32_t getInstId() = 0;
    virtual Service::ICoreChannel* coreChannel() = 0;
};

// The platform services the core asks for: a persistent list of cached
// lookup addresses ("servicesdk.plist" in the documents directory, a JSON
// array of texts).
class ServiceProvider : public Service::IServiceAppProvider {
public:
    std::vector<std::string> dnsResolve(const std::string&) override { return {}; }
    std::vector<std::string> dnsStoreLoad() override;
    int dnsStoreFlush(const std::vector<std::string>& list) override;
    std::string hdid() override { return {}; }
    void jniRelease() override {}
    static std::filesystem::path storePath();
};

// Network reachability: 0 not reachable, 1 reachable.
class SvcNetworkStatusDelegate {
public:
    virtual ~SvcNetworkStatusDelegate() {}
    virtual void SvcReachabilityChange(uint32_t status) = 0;
};

class SvcNetworkStatus {
public:
    static SvcNetworkStatus& sharedInstance();
    void Start(SvcNetworkStatusDelegate* delegate);
    void Stop();
    uint32_t currentReachabilityStatus();
    // A change seen by the watch, passed to the delegate.
    void ChangeReach(bool reachable);
    // The reading of the original reachability flags (2 reachable, 4 connection
    // required, 8 on traffic, 16 intervention required, 32 on demand).
    static uint32_t networkStatusForFlags(uint32_t flags);
    void setAllowLoopback(bool allow);  // tests on a machine with loopback only
    // Where the watch reads the interface list and how often it looks again
    // at least (tests feed their own list); takes effect at the next Start.
    // An empty source restores the system's list.
    void setInterfaceSource(platform::Reachability::Source source,
                            std::chrono::milliseconds pollInterval = std::chrono::seconds(2));

private:
    SvcNetworkStatus();
    ~SvcNetworkStatus();
    std::mutex m_mu;
    SvcNetworkStatusDelegate* m_delNetworkStatus = nullptr;
    std::unique_ptr<platform::Reachability> m_reach;
    bool m_allowLoopback = false;
    platform::Reachability::Source m_source;
    std::chrono::milliseconds m_pollInterval = std::chrono::seconds(2);
};

class ZQServiceCore : public SvcNetworkStatusDelegate {
public:
    using ChannelFactory = std::function<std::shared_ptr<IZQChannelObject>(int channelIndex, int networkStatus)>;

    static ZQServiceCore& sharedInstance();
    // The factory a library offers for the channel object, registered while
    // the process starts (static initialisation); the last one registered
    // wins. Returns true so that it can initialise a static.
    static bool registerChannelFactory(ChannelFactory f);
    // A factory set by the application replaces the registered one; an empty
    // one restores it.
    static void setChannelFactory(ChannelFactory f);
    static void setUseTrans(bool use);
    static void setABTest(int) {}

    static std::shared_ptr<IZQChannelObject> initCoreWithLogger(uint32_t appId, uint32_t region,
                                                                const std::string& appName, const std::string& appVer,
                                                                const std::string& sdkVer,
                                                                std::shared_ptr<ZQServiceLogHandler> logger);
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLogger(
        uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer,
        const std::string& sdkVer, std::shared_ptr<ZQServiceLogHandler> logger, const std::string& testIP, int port);
    static std::shared_ptr<IZQChannelObject> initCoreWithLoggerAndGSLB(uint32_t appId, uint32_t region,
                                                                       const std::string& appName,
                                                                       const std::string& appVer,
                                                                       const std::string& sdkVer,
                                                                       std::shared_ptr<ZQServiceLogHandler> logger);
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLoggerAndGSLB(
        uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer,
        const std::string& sdkVer, std::shared_ptr<ZQServiceLogHandler> logger, const std::string& testIP, int port);
    static std::shared_ptr<IZQChannelObject> initCoreWithLogPath(uint32_t appId, uint32_t region,
                                                                 const std::string& appName, const std::string& appVer,
                                                                 const std::string& sdkVer, const std::string& logPath);
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLogPath(
        uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer,
        const std::string& sdkVer, const std::string& logPath, const std::string& testIP, int port);
    // As the log-path forms, but a running core is handed out as it is, with
    // no count of its own.
    static std::shared_ptr<IZQChannelObject> initCoreWithLogPathAndGSLB(uint32_t appId, uint32_t region,
                                                                        const std::string& appName,
                                                                        const std::string& appVer,
                                                                        const std::string& sdkVer,
                                                                        const std::string& logPath);
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLogPathAndGSLB(
        uint32_t appId, uint32_t region, const std::string& appName, const std::string& appVer,
        const std::string& sdkVer, const std::string& logPath, const std::string& testIP, int port);
    static std::shared_ptr<IZQChannelObject> initFromNative(const std::string& appName, const std::string& appVer,
                                                            const std::string& sdkVer, Service::IServiceLog* logger,
                                                            uint32_t appId, const std::string& region,
                                                            Service::IServiceStatusNotify* listener,
                                                            const std::string& testIP = {}, int port = 0);
    static std::shared_ptr<IZQChannelObject> getInstance();
    static uint32_t getInstId();
    static int deInit();

    void log(const std::string& msg);
    // Lookup names are resolved by the core itself: nothing to start here.
    void dnsAsync() {}
    void SvcReachabilityChange(uint32_t status) override;
    std::shared_ptr<ZQServiceLogHandler> logOutPut();

    // State for tests and diagnostics.
    static int initRefCount();
    static int initStateValue();

private:
    ZQServiceCore() = default;

public:
    // The first log handler given stays for the life of the process.
    void adoptHandler(std::shared_ptr<ZQServiceLogHandler> h);

private:
    std::mutex m_handlerMu;
    std::shared_ptr<ZQServiceLogHandler> m_logOutPut;
};

namespace Service {
ICoreChannel* initSDK(CString appName, CString appVer, IServiceLog* logger, uint32_t appId, CString region,
                      IServiceStatusNotify* listener);
ICoreChannel* initSDKWithTest(CString appName, CString appVer, IServiceLog* logger, uint32_t appId, CString region,
                              IServiceStatusNotify* listener, CString testIP, int port);
void deInitSDK();
void setUseTrans(bool use);
}  // namespace Service
