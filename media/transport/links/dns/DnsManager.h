#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/transport/common/thread/XThread.h"

class ISmartDnsProxy;

// Receives finished resolutions on the transport thread.
class IDnsResolveCallBack {
public:
    virtual ~IDnsResolveCallBack() = default;
    virtual void onDnsResolved(const std::string& host, const std::deque<uint32_t>& addresses) = 0;
};

// Addresses and refresh schedule of one host.
struct HostIpInfo {
    std::deque<uint32_t> addresses;
    uint32_t interval = 10;       // s, from the last attempt to the next
    uint32_t baseInterval = 10;   // s
    uint32_t maxInterval = 3600;  // s
    uint32_t multiplier = 1;
    uint32_t lastTick = 0;    // ms
    uint32_t detectType = 0;  // 1: clear before each refresh
};

// One finished resolution on its way to the transport thread.
struct ResolvedHost {
    std::string host;
    std::deque<uint32_t> addresses;
};

// The media server host names and their built-in fallback addresses. The
// names default to reserved ".invalid" names and the fallbacks to
// documentation addresses, so nothing reaches a real server unless it is
// configured; set before the manager is created.
struct DnsHostSettings {
    enum Role {
        kApMain = 0,
        kApSecond,
        kApThird,
        kDirectorySecond,
        kDirectoryMain,
        kApRegional1,
        kApRegional2,
        kReport1,
        kReport2,
        kReport3,
        kRoleCount
    };
    std::string hosts[kRoleCount];
    std::vector<uint32_t> fallbacks[kRoleCount];  // IPv4, network order

    static DnsHostSettings defaults();
    static const DnsHostSettings& current();
    static void set(const DnsHostSettings& settings);
};

// Resolves the media server names on its own thread, keeps the answers per
// host with a back-off refresh schedule, falls back to built-in lists and
// hands finished resolutions to the registered links on the transport thread.
class DnsManager : public mediaTrans::XThread {
public:
    static void create(void* smartDnsProxy);
    static void release();
    static DnsManager* instance();

    ~DnsManager() override;
    void stopThread();

    // Transport thread.
    void onTimeout(uint32_t now) { doCycleDns(now); }
    void onTransRun();
    void onTransStop();
    bool isTransAbleToSleep();
    void doCycleDns(uint32_t now);

    void addTaskHosts(const std::string& host);
    void addDnsResolveTask(const std::string& host);
    void addHostIpInfo(const std::string& host, uint32_t baseInterval, uint32_t maxInterval, uint32_t detectType);
    uint32_t getHostIp(const std::string& host);
    void getHostIps(const std::string& host, std::deque<uint32_t>& out, bool& isDefault);
    uint32_t getSingleHostIp(const std::string& host, bool& isDefault);
    void eraseFrontHostIp(const std::string& host);
    void eraseCurrentHostIp(const std::string& host, uint32_t ip);
    void deleteHostIpInfo(const std::string& host);
    void registerHandler(IDnsResolveCallBack* handler);
    void removeHandler(IDnsResolveCallBack* handler);
    void dispatchResult(const std::string& host, const std::deque<uint32_t>& addresses);
    uint32_t getRunningTime(uint32_t now) const;
    std::string getClientWanIP() const { return m_clientWanIp; }

    // Inspection for tests.
    bool hostInfo(const std::string& host, HostIpInfo& out);
    size_t pendingTasks();

    // Answers of the system resolver turned into IPv4 values: IPv4 answers
    // as they are, IPv6 answers only when they carry an IPv4 address
    // (mapped or under the well-known translation prefix).
    static void appendResolverAnswer(const struct sockaddr* address, std::deque<uint32_t>& out, bool& used);

protected:
    void onThreadRun(unsigned int now) override;
    void onCreate() override;

private:
    explicit DnsManager(ISmartDnsProxy* proxy);
    void gethostsBlock(const std::string& host);
    bool getSmartDnsHostIp(const std::string& host, std::deque<uint32_t>& out);
    bool getLocalDnsHostIp(const std::string& host, std::deque<uint32_t>& out);
    void setHostIp(const std::string& host, const std::deque<uint32_t>& addresses);
    bool isApDomain(const std::string& host) const;

    static DnsManager* s_instance;

    ISmartDnsProxy* m_proxy;
    std::atomic<bool> m_stopped{false};
    DnsHostSettings m_settings;
    std::recursive_mutex m_hostLock;
    std::map<std::string, HostIpInfo> m_hostInfo;
    std::recursive_mutex m_defaultLock;
    std::map<std::string, std::deque<uint32_t>> m_defaults;
    std::recursive_mutex m_taskLock;
    std::deque<std::string> m_tasks;
    std::recursive_mutex m_handlerLock;
    std::deque<IDnsResolveCallBack*> m_handlers;
    std::recursive_mutex m_resultLock;
    std::deque<ResolvedHost*> m_results;
    std::atomic<uint32_t> m_firstRunTick{0};
    std::string m_clientWanIp;
};
