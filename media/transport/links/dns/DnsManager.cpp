#include "media/transport/links/dns/DnsManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/netmod/ipstackdetect.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/ISmartDnsProxy.h"

namespace {

constexpr const char* kTag = "[dnsMgr]";
constexpr size_t kMaxTasks = 31;

uint32_t nowMs() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}

std::mt19937& rng() {
    static thread_local std::mt19937 g{std::random_device{}()};
    return g;
}

uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Documentation addresses (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24):
// never routed, so an unconfigured client reaches nothing.
std::vector<uint32_t> docAddresses(const char* prefix, int first, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(ip((std::string(prefix) + std::to_string(first + i)).c_str()));
    return out;
}

int resolve(const std::string& host, addrinfo*& result) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    result = nullptr;
    return getaddrinfo(host.c_str(), nullptr, &hints, &result);
}

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
DnsHostSettings& settingsStore() {
    static DnsHostSettings s = DnsHostSettings::defaults();
    return s;
}

}  // namespace

DnsHostSettings DnsHostSettings::defaults() {
    DnsHostSettings s;
    s.hosts[kApMain] = "ap.media.invalid";
    s.hosts[kApSecond] = "ap2.media.invalid";
    s.hosts[kApThird] = "ap3.media.invalid";
    s.hosts[kDirectorySecond] = "proxy2.media.invalid";
    s.hosts[kDirectoryMain] = "proxy.media.invalid";
    s.hosts[kApRegional1] = "ap-region1.media.invalid";
    s.hosts[kApRegional2] = "ap-region2.media.invalid";
    s.hosts[kReport1] = "report1.media.invalid";
    s.hosts[kReport2] = "report2.media.invalid";
    s.hosts[kReport3] = "report3.media.invalid";
    s.fallbacks[kApMain] = docAddresses("192.0.2.", 1, 19);
    s.fallbacks[kApSecond] = docAddresses("192.0.2.", 30, 4);
    s.fallbacks[kDirectorySecond] = docAddresses("198.51.100.", 1, 4);
    s.fallbacks[kDirectoryMain] = docAddresses("198.51.100.", 10, 8);
    s.fallbacks[kApRegional1] = docAddresses("192.0.2.", 40, 2);
    s.fallbacks[kApRegional2] = docAddresses("192.0.2.", 50, 4);
    s.fallbacks[kReport1] = docAddresses("203.0.113.", 1, 4);
    s.fallbacks[kReport2] = docAddresses("203.0.113.", 10, 4);
    s.fallbacks[kReport3] = docAddresses("203.0.113.", 20, 8);
    return s;
}

const DnsHostSettings& DnsHostSettings::current() {
    std::lock_guard<std::mutex> g(settingsMutex());
    return settingsStore();
}

void DnsHostSettings::set(const DnsHostSettings& settings) {
    std::lock_guard<std::mutex> g(settingsMutex());
    settingsStore() = settings;
}

DnsManager* DnsManager::s_instance = nullptr;

void DnsManager::create(void* smartDnsProxy) {
    if (s_instance == nullptr) s_instance = new DnsManager(static_cast<ISmartDnsProxy*>(smartDnsProxy));
}

void DnsManager::release() {
    DnsManager* d = s_instance;
    s_instance = nullptr;
    delete d;
}

DnsManager* DnsManager::instance() { return s_instance; }

DnsManager::DnsManager(ISmartDnsProxy* proxy)
    : XThread("StatvoDnsThread", 0, false), m_proxy(proxy), m_settings(DnsHostSettings::current()) {
    std::lock_guard<std::recursive_mutex> g(m_defaultLock);
    for (int r = 0; r < DnsHostSettings::kRoleCount; ++r) {
        if (m_settings.fallbacks[r].empty() || m_settings.hosts[r].empty()) continue;
        std::deque<uint32_t> list(m_settings.fallbacks[r].begin(), m_settings.fallbacks[r].end());
        std::shuffle(list.begin(), list.end(), rng());
        m_defaults[m_settings.hosts[r]] = std::move(list);
    }
}

DnsManager::~DnsManager() {
    onTransStop();
    stopThread();
    // An answer the thread stored while it was being stopped goes too.
    onTransStop();
    m_proxy = nullptr;
    Logger::m_instance.logger(2, "end of DnsManager destruction");
}

void DnsManager::stopThread() {
    if (m_stopped) {
        Logger::m_instance.logger(2, "DnsManager::stopThread alread stopped");
        return;
    }
    // A lookup in progress finishes first; the names still queued in the
    // pass are skipped.
    m_stopped = true;
    XThread::stopThread();
}

void DnsManager::onCreate() {
    uint32_t now = nowMs();
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        for (int r = 0; r < DnsHostSettings::kRoleCount; ++r) {
            if (r == DnsHostSettings::kApThird || m_settings.hosts[r].empty()) continue;
            HostIpInfo info;
            info.lastTick = now;
            m_hostInfo[m_settings.hosts[r]] = info;
        }
    }
    for (int r = 0; r < DnsHostSettings::kRoleCount; ++r) addTaskHosts(m_settings.hosts[r]);
}

void DnsManager::onThreadRun(unsigned int now) {
    if (m_firstRunTick == 0) m_firstRunTick = now;
    std::deque<std::string> tasks;
    {
        std::lock_guard<std::recursive_mutex> g(m_taskLock);
        tasks.swap(m_tasks);
        resetWakeUpEvent();
    }
    for (const std::string& host : tasks) {
        if (m_stopped) break;
        gethostsBlock(host);
    }
}

void DnsManager::addTaskHosts(const std::string& host) {
    std::lock_guard<std::recursive_mutex> g(m_taskLock);
    if (m_tasks.size() < kMaxTasks && !host.empty()) {
        m_tasks.push_back(host);
        wakeUp();
        return;
    }
    Logger::m_instance.logger(2, "%s bug!!! in addTaskHosts, size %u %u", kTag, static_cast<unsigned>(m_tasks.size()),
                              static_cast<unsigned>(host.size()));
}

size_t DnsManager::pendingTasks() {
    std::lock_guard<std::recursive_mutex> g(m_taskLock);
    return m_tasks.size();
}

void DnsManager::addDnsResolveTask(const std::string& host) {
    addHostIpInfo(host, 10, 3600, 0);
    addTaskHosts(host);
}

void DnsManager::addHostIpInfo(const std::string& host, uint32_t baseInterval, uint32_t maxInterval,
                               uint32_t detectType) {
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        HostIpInfo& info = m_hostInfo[host];
        info.addresses.clear();
        info.interval = baseInterval;
        info.baseInterval = baseInterval;
        info.maxInterval = maxInterval;
        info.multiplier = 1;
        info.lastTick = nowMs();
        info.detectType = detectType;
    }
    Logger::m_instance.logger(2, "%s add host:%s originalinterval:%u detecttype:%u", kTag, host.c_str(), baseInterval,
                              detectType);
}

bool DnsManager::isApDomain(const std::string& host) const {
    return host == m_settings.hosts[DnsHostSettings::kApMain] || host == m_settings.hosts[DnsHostSettings::kApSecond] ||
           host == m_settings.hosts[DnsHostSettings::kApThird];
}

void DnsManager::gethostsBlock(const std::string& host) {
    Logger::m_instance.logger(2, "%s process host: %s", kTag, host.c_str());
    std::deque<uint32_t> addresses;
    if (isApDomain(host)) {
        if (!getSmartDnsHostIp(host, addresses) || addresses.empty()) {
            addresses.clear();
            getLocalDnsHostIp(host, addresses);
        }
    } else {
        getLocalDnsHostIp(host, addresses);
    }
    if (!addresses.empty()) setHostIp(host, addresses);
}

bool DnsManager::getSmartDnsHostIp(const std::string& host, std::deque<uint32_t>& out) {
    if (m_proxy == nullptr) return false;
    std::vector<std::string> texts;
    m_proxy->getByName(host, texts);
    // The proxy answers in dotted-decimal text, short forms included.
    for (const std::string& t : texts) out.push_back(inet_addr(t.c_str()));
    Logger::m_instance.logger(2, "%s getSmartDnsHostIp host=%s ips.size=%i", kTag, host.c_str(),
                              static_cast<int>(texts.size()));
    return !texts.empty();
}

void DnsManager::appendResolverAnswer(const sockaddr* address, std::deque<uint32_t>& out, bool& used) {
    used = false;
    if (address == nullptr) return;
    if (address->sa_family == AF_INET) {
        out.push_back(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        used = true;
        return;
    }
    if (address->sa_family != AF_INET6) return;
    const uint8_t* b = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const uint8_t kWellKnown[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, kMapped, 12) != 0 && std::memcmp(b, kWellKnown, 12) != 0) return;
    uint32_t v4 = 0;
    std::memcpy(&v4, b + 12, 4);
    out.push_back(v4);
    used = true;
}

bool DnsManager::getLocalDnsHostIp(const std::string& host, std::deque<uint32_t>& out) {
    addrinfo* result = nullptr;
    const int rc = resolve(host, result);
    if (rc != 0) {
        Logger::m_instance.logger(2, "%s host %s getaddrinfo failed: %u", kTag, host.c_str(),
                                  static_cast<unsigned>(rc));
        return false;
    }
    for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
        bool used = false;
        appendResolverAnswer(a->ai_addr, out, used);
        if (!used) continue;  // a native IPv6 answer carries no IPv4 address
        // The line tells which stack the device is on, whatever the answer's family.
        Logger::m_instance.logger(2, "%s dns result.(%s %s) %s", kTag, host.c_str(),
                                  MediaUtils::ipToString(out.back()).c_str(),
                                  MediaUtils::parseipstackname(ipstackdetect::getipstack()).c_str());
    }
    freeaddrinfo(result);
    return !out.empty();
}

void DnsManager::setHostIp(const std::string& host, const std::deque<uint32_t>& addresses) {
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        HostIpInfo& info = m_hostInfo[host];
        info.addresses = addresses;
        info.interval = info.detectType == 1 ? info.baseInterval : info.maxInterval;
        info.multiplier = 1;
        info.lastTick = nowMs();
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_resultLock);
        m_results.push_back(new ResolvedHost{host, addresses});
    }
    Logger::m_instance.logger(2, "%s set host ip host %s, ipSize %u", kTag, host.c_str(),
                              static_cast<unsigned>(addresses.size()));
}

void DnsManager::doCycleDns(uint32_t now) {
    std::vector<std::string> due;
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        for (auto& [host, info] : m_hostInfo) {
            if (info.lastTick != 0 && now - info.lastTick < static_cast<uint64_t>(info.interval) * 1000u) continue;
            info.lastTick = now;
            due.push_back(host);
            if (info.addresses.empty()) {
                uint64_t next = static_cast<uint64_t>(info.multiplier) * info.baseInterval;
                info.interval = static_cast<uint32_t>(std::min<uint64_t>(info.maxInterval, next));
                if (info.multiplier < 0x80000000u) info.multiplier *= 2;
                Logger::m_instance.logger(2, "%s %s interval is: %u", kTag, host.c_str(), info.interval);
            } else if (info.detectType == 1) {
                info.addresses.clear();
            }
        }
    }
    for (const std::string& h : due) addTaskHosts(h);
}

void DnsManager::onTransRun() {
    std::deque<ResolvedHost*> results;
    {
        std::lock_guard<std::recursive_mutex> g(m_resultLock);
        results.swap(m_results);
    }
    for (ResolvedHost* r : results) {
        {
            std::lock_guard<std::recursive_mutex> g(m_handlerLock);
            for (IDnsResolveCallBack* h : m_handlers)
                if (h != nullptr) h->onDnsResolved(r->host, r->addresses);
        }
        delete r;
    }
}

void DnsManager::onTransStop() {
    std::lock_guard<std::recursive_mutex> g(m_resultLock);
    for (ResolvedHost* r : m_results) delete r;
    m_results.clear();
}

bool DnsManager::isTransAbleToSleep() {
    std::lock_guard<std::recursive_mutex> g(m_resultLock);
    return m_results.empty();
}

uint32_t DnsManager::getHostIp(const std::string& host) {
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        auto it = m_hostInfo.find(host);
        if (it != m_hostInfo.end() && !it->second.addresses.empty() && it->second.addresses.front() != 0)
            return it->second.addresses.front();
    }
    uint32_t answer = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_defaultLock);
        auto it = m_defaults.find(host);
        if (it != m_defaults.end() && !it->second.empty()) {
            std::shuffle(it->second.begin(), it->second.end(), rng());
            answer = it->second.front();
        }
    }
    Logger::m_instance.logger(2, "%s %s use default ip %s", kTag, host.c_str(), MediaUtils::ipToString(answer).c_str());
    return answer;
}

void DnsManager::getHostIps(const std::string& host, std::deque<uint32_t>& out, bool& isDefault) {
    out.clear();
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        auto it = m_hostInfo.find(host);
        if (it != m_hostInfo.end()) {
            out = it->second.addresses;
            isDefault = false;
        }
    }
    if (!out.empty()) return;
    Logger::m_instance.logger(2, "%s use default ip2.", kTag);
    std::lock_guard<std::recursive_mutex> g(m_defaultLock);
    auto it = m_defaults.find(host);
    if (it != m_defaults.end()) {
        out = it->second;
        isDefault = true;
    }
}

uint32_t DnsManager::getSingleHostIp(const std::string& host, bool& isDefault) {
    isDefault = false;
    std::lock_guard<std::recursive_mutex> g(m_hostLock);
    std::deque<uint32_t> copy;
    auto it = m_hostInfo.find(host);
    if (it != m_hostInfo.end()) copy = it->second.addresses;
    std::shuffle(copy.begin(), copy.end(), rng());
    if (!copy.empty() && copy.front() != 0) return copy.front();
    Logger::m_instance.logger(2, "%s getSingleHostIp use default ip2.", kTag);
    std::lock_guard<std::recursive_mutex> d(m_defaultLock);
    auto dt = m_defaults.find(host);
    if (dt == m_defaults.end() || dt->second.empty()) return 0;
    std::deque<uint32_t> fallback = dt->second;
    std::shuffle(fallback.begin(), fallback.end(), rng());
    isDefault = true;
    return fallback.front();
}

void DnsManager::eraseFrontHostIp(const std::string& host) {
    std::lock_guard<std::recursive_mutex> g(m_hostLock);
    auto it = m_hostInfo.find(host);
    if (it != m_hostInfo.end() && !it->second.addresses.empty()) it->second.addresses.pop_front();
}

void DnsManager::eraseCurrentHostIp(const std::string& host, uint32_t address) {
    std::lock_guard<std::recursive_mutex> g(m_hostLock);
    auto it = m_hostInfo.find(host);
    if (it == m_hostInfo.end()) return;
    auto& list = it->second.addresses;
    auto pos = std::find(list.begin(), list.end(), address);
    if (pos != list.end()) list.erase(pos);
}

void DnsManager::deleteHostIpInfo(const std::string& host) {
    {
        std::lock_guard<std::recursive_mutex> g(m_hostLock);
        m_hostInfo.erase(host);
    }
    Logger::m_instance.logger(2, "%s delete host:%s", kTag, host.c_str());
}

bool DnsManager::hostInfo(const std::string& host, HostIpInfo& out) {
    std::lock_guard<std::recursive_mutex> g(m_hostLock);
    auto it = m_hostInfo.find(host);
    if (it == m_hostInfo.end()) return false;
    out = it->second;
    return true;
}

void DnsManager::registerHandler(IDnsResolveCallBack* handler) {
    std::lock_guard<std::recursive_mutex> g(m_handlerLock);
    if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) m_handlers.push_back(handler);
}

void DnsManager::removeHandler(IDnsResolveCallBack* handler) {
    std::lock_guard<std::recursive_mutex> g(m_handlerLock);
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it != m_handlers.end()) m_handlers.erase(it);
}

void DnsManager::dispatchResult(const std::string& host, const std::deque<uint32_t>& addresses) {
    std::lock_guard<std::recursive_mutex> g(m_handlerLock);
    for (IDnsResolveCallBack* h : m_handlers)
        if (h != nullptr) h->onDnsResolved(host, addresses);
}

uint32_t DnsManager::getRunningTime(uint32_t now) const {
    if (m_firstRunTick == 0) return 0;
    // A reading at the first run, or less than 2147483647 ms before it in
    // wrap-around order, counts as 0.
    if (now == m_firstRunTick || m_firstRunTick - now < 0x7FFFFFFFu) return 0;
    return now - m_firstRunTick;
}
