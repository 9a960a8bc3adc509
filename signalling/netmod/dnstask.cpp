#include "signalling/netmod/dnstask.h"

#include "signalling/netmod/LogFile.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ProtoTaskThread.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace BaseNetMod {

namespace {
constexpr const char* kCls = "DNSTool";
constexpr int kMaxRetries = 5;
}  // namespace

void DnsTask::run() {
    if (kind == "B")
        runDefaultDns();
    else if (kind == "A")
        runGslbDns();
}

void DnsTask::runDefaultDns() {
    uint64_t start = currentSystemTimeMs();
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_ADDRCONFIG | AI_V4MAPPED;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* res = nullptr;
    std::vector<ipaddr_union> out;
    int rc = ::getaddrinfo(host.c_str(), "80", &hints, &res);
    if (rc != 0) {
        if (m_tool->log()) m_tool->log()->BLOG(kCls, "runDefaultDns", "host/errorcode", host, rc);
    } else {
        for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET) continue;
            ipaddr_union u;
            std::memset(&u, 0, sizeof(u));
            std::memcpy(&u.v4, ai->ai_addr, sizeof(sockaddr_in));
            char buf[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &u.v4.sin_addr, buf, sizeof(buf));
            if (m_tool->log()) m_tool->log()->BLOG(kCls, "runDefaultDns", host, buf);
            out.push_back(u);
        }
        ::freeaddrinfo(res);
    }
    finish(out, start);
}

void DnsTask::runGslbDns() {
    uint64_t start = currentSystemTimeMs();
    std::vector<ipaddr_union> out;
    if (IBaseProvider* p = m_tool->provider()) {
        for (const std::string& t : p->dnsResolve(host)) {
            ipaddr_union u;
            std::memset(&u, 0, sizeof(u));
            u.v4.sin_family = AF_INET;
            u.v4.sin_addr.s_addr = ProtoHelper::StrIPv4ToUint32(t);
            if (m_tool->log()) m_tool->log()->BLOG(kCls, "runGslbDns", host, t);
            out.push_back(u);
        }
    }
    finish(out, start);
}

void DnsTask::finish(const std::vector<ipaddr_union>& addrs, uint64_t startMs) {
    if (!addrs.empty()) {
        pending = false;
        retryCount = 0;
        m_tool->sethosts(kind, addrs, int(currentSystemTimeMs() - startMs));
        return;
    }
    if (m_tool->log()) m_tool->log()->BLOG(kCls, "finish", "host no address:", host, ",repeat num", retryCount);
    if (retryCount < kMaxRetries) {
        ++retryCount;
    } else {
        pending = false;
        retryCount = 0;
    }
}

DNSTool::DNSTool(BaseLog* log, IBaseProvider* provider) : m_log(log), m_provider(provider) {
    const std::string& host = NetSettings::get().lookupHost;
    if (m_provider && m_provider->getABTest()) m_jobs["A"] = new DnsTask(this, host, "A");
    m_jobs["B"] = new DnsTask(this, host, "B");
}

// Its owner stops the thread before it deletes the tool.
DNSTool::~DNSTool() {
    for (auto& kv : m_jobs) delete kv.second;
    m_jobs.clear();
    m_results.clear();
}

int DNSTool::start() {
    m_stop = 0;
    int ret = 0;
    std::string name = "dns_thread_" + std::to_string(m_log && m_log->getLog() ? m_log->getLog()->index() : 0);
    try {
        m_thread = std::thread([this] { loop(); });
        pthread_setname_np(m_thread.native_handle(), name.c_str());
    } catch (...) {
        ret = -1;
    }
    if (m_log) m_log->BLOG(kCls, "start", "tid/name/ret", currentThreadId(), name, ret);
    return ret;
}

void DNSTool::wake() {
    {
        std::lock_guard<std::mutex> g(m_wakeMu);
        m_woken = true;
    }
    m_wakeCv.notify_all();
}

void DNSTool::stop() {
    if (m_log) m_log->BLOG(kCls, "stop", "start stop");
    m_stop.fetch_add(1);
    wake();
    if (m_thread.joinable()) m_thread.join();
    if (m_log) m_log->BLOG(kCls, "stop", "end stop");
}

void DNSTool::loop() {
    if (m_log) m_log->BLOG(kCls, "loop", "start:", currentThreadId());
    while (m_stop.load() == 0 && !gToExit.load()) {
        {
            // Every pass begins with the sleep; only a stop ends it early.
            std::unique_lock<std::mutex> g(m_wakeMu);
            m_wakeCv.wait_for(g, std::chrono::milliseconds(kPassSleepMs), [&] { return m_woken; });
        }
        // A stop asked during a pass takes effect after it: the jobs still
        // pending in it run, so a stop waits for them as well.
        for (auto& kv : m_jobs) {
            if (gToExit.load()) break;
            if (!kv.second->pending.load()) continue;
            if (m_log) m_log->BLOG(kCls, "loop", "ing...:", currentThreadId());
            kv.second->run();
        }
    }
    if (m_log) m_log->BLOG(kCls, "loop", "exit:", currentThreadId());
    jniRelease();
}

void DNSTool::setHostTask(const std::list<std::string>& kinds) {
    ScopedLock<AdaptLock> g(m_lock);
    for (const auto& k : kinds) {
        if (m_log) m_log->BLOG(kCls, "setHostTask", "dns:", k);
        auto it = m_jobs.find(k);
        if (it != m_jobs.end()) it->second->pending = true;
    }
}

bool DNSTool::isPending(const std::string& kind) {
    auto it = m_jobs.find(kind);
    return it != m_jobs.end() && it->second->pending.load();
}

void DNSTool::sethosts(const std::string& kind, const std::vector<ipaddr_union>& addrs, int elapsedMs) {
    ScopedLock<AdaptLock> g(m_lock);
    m_results[kind] = Result{elapsedMs, addrs};
}

bool DNSTool::gethosts(const std::string& kind, std::vector<ipaddr_union>& out, int& elapsedMs) {
    ScopedLock<AdaptLock> g(m_lock);
    auto it = m_results.find(kind);
    if (it == m_results.end()) return false;
    out = it->second.addrs;
    if (kind == "B") {
        static thread_local std::mt19937 rng{std::random_device{}()};
        std::shuffle(out.begin(), out.end(), rng);
    }
    elapsedMs = it->second.elapsedMs;
    return true;
}

void DNSTool::jniRelease() {
    if (m_provider) m_provider->jniRelease();
}

}  // namespace BaseNetMod
