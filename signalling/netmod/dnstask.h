#pragma once
// Resolution of the lookup host on a thread of its own: kind "B" through the
// system resolver, kind "A" through the application's resolver.
#include "signalling/netmod/APIPMgr.h"
#include "signalling/netmod/MutexLock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BaseNetMod {

class BaseLog;

// The service layer's provider as the network layer sees it.
class IBaseProvider {
public:
    virtual ~IBaseProvider() {}
    virtual std::string hdid() { return std::string(); }
    virtual std::vector<std::string> dnsResolve(const std::string&) { return {}; }
    virtual std::vector<std::string> dnsStoreLoad() { return {}; }
    virtual int dnsStoreFlush(const std::vector<std::string>&) { return -1; }
    virtual bool getUseTrans() { return false; }
    virtual int getABTest() { return 0; }  // the A/B test group; 0 is none
    virtual uint32_t getAppId() { return 0; }
    virtual std::string getRegion() { return std::string(); }
    virtual void jniRelease() {}
};

class DNSTool;

class DnsTask {
public:
    DnsTask(DNSTool* tool, const std::string& host, const std::string& kind) : host(host), kind(kind), m_tool(tool) {}
    virtual ~DnsTask() {}
    void run();

    std::string host;
    std::string kind;
    int retryCount = 0;
    std::atomic<bool> pending{true};

private:
    void runDefaultDns();
    void runGslbDns();
    void finish(const std::vector<ipaddr_union>& addrs, uint64_t startMs);
    DNSTool* m_tool;
};

// Runs the resolutions on a thread of its own, which sleeps kPassSleepMs
// before each look at its jobs.
class DNSTool {
public:
    static constexpr int kPassSleepMs = 50;

    DNSTool(BaseLog* log, IBaseProvider* provider);
    ~DNSTool();
    int start();
    void stop();
    void setHostTask(const std::list<std::string>& kinds);
    void sethosts(const std::string& kind, const std::vector<ipaddr_union>& addrs, int elapsedMs);
    bool gethosts(const std::string& kind, std::vector<ipaddr_union>& out, int& elapsedMs);
    void jniRelease();

    BaseLog* log() const { return m_log; }
    IBaseProvider* provider() const { return m_provider; }
    bool hasJob(const std::string& kind) const { return m_jobs.count(kind) > 0; }
    bool isPending(const std::string& kind);

private:
    void loop();
    void wake();
    struct Result {
        int elapsedMs = 0;
        std::vector<ipaddr_union> addrs;
    };
    BaseLog* m_log;
    std::thread m_thread;
    std::atomic<uint64_t> m_stop{0};
    std::mutex m_wakeMu;
    std::condition_variable m_wakeCv;
    bool m_woken = false;
    AdaptLock m_lock;
    std::map<std::string, DnsTask*> m_jobs;
    std::map<std::string, Result> m_results;
    IBaseProvider* m_provider;
};

}  // namespace BaseNetMod
