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

namespace platform {
class Reachability;
}

class ZQServiceLogHandler {
public:
    virtual ~ZQServiceLogHandler() {}
    virtual void onServiceLog(int level, const std::string& msg) = 0;
};

// The object-level channel the start-up creates and hands out. The channel
// interface layer installs its own factory; without one a plain object over
// the core's channel 0 serves.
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
    // The reading of the original reachability flags (2 reachable, 4 connection
    // required, 8 on traffic, 16 intervention required, 32 on demand).
    static uint32_t networkStatusForFlags(uint32_t flags);
    void setAllowLoopback(bool allow);  // tests on a machine with loopback only

private:
    SvcNetworkStatus();
    ~SvcNetworkStatus();
    std::mutex m_mu;
    SvcNetworkStatusDelegate* m_delegate = nullptr;
    std::unique_ptr<platform::Reachability> m_reach;
    bool m_allowLoopback = false;
};

class ZQServiceCore : public SvcNetworkStatusDelegate {
public:
    using ChannelFactory = std::function<std::shared_ptr<IZQChannelObject>(int channelIndex, int networkStatus)>;

    static ZQServiceCore& sharedInstance();
    static void setChannelFactory(ChannelFactory f);
    static void setUseTrans(bool use);
    static void setABTest(int) {}

    static std::shared_ptr<IZQChannelObject> initCoreWithLogger(uint32_t appId, uint32_t region, const std::string& appName,
                                                                const std::string& appVer, const std::string& sdkVer,
                                                                std::shared_ptr<ZQServiceLogHandler> logger);
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLogger(uint32_t appId, uint32_t region,
                                                                    const std::string& appName, const std::string& appVer,
                                                                    const std::string& sdkVer,
                                                                    std::shared_ptr<ZQServiceLogHandler> logger,
                                                                    const std::string& testIP, int port);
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
    static std::shared_ptr<IZQChannelObject> initCoreTestWithLogPath(uint32_t appId, uint32_t region,
                                                                     const std::string& appName,
                                                                     const std::string& appVer,
                                                                     const std::string& sdkVer,
                                                                     const std::string& logPath,
                                                                     const std::string& testIP, int port);
    static std::shared_ptr<IZQChannelObject> initFromNative(const std::string& appName, const std::string& appVer,
                                                            const std::string& sdkVer, Service::IServiceLog* logger,
                                                            uint32_t appId, const std::string& region,
                                                            Service::IServiceStatusNotify* listener,
                                                            const std::string& testIP = {}, int port = 0);
    static std::shared_ptr<IZQChannelObject> getInstance();
    static uint32_t getInstId();
    static int deInit();

    void log(const std::string& msg);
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
} // namespace Service
