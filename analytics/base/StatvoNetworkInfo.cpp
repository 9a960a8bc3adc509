#include "analytics/base/StatvoNetworkInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "analytics/base/StatvoSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace statvo {

bool StatvoNetworkInfo::isReservedInvalidName(const std::string& host) {
    std::string h = host;
    std::transform(h.begin(), h.end(), h.begin(), ::tolower);
    while (!h.empty() && h.back() == '.') h.pop_back();
    return h == "invalid" || (h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0);
}

int StatvoNetworkInfo::stateFromFlags(std::uint32_t flags) {
    if (!(flags & kFlagReachable)) return 0;
    if (!(flags & kFlagConnectionRequired)) return 1;
    if ((flags & (kFlagConnectionOnTraffic | kFlagConnectionOnDemand)) && !(flags & kFlagInterventionRequired))
        return 1;
    return 0;
}

std::uint32_t StatvoNetworkInfo::currentFlags(bool* ok) {
    if (ok) *ok = true;
    std::string host = StatvoSettings::shared().reachabilityHost;
    auto interfaces = platform::listNetworkInterfaces();
    if (host.empty())
        return platform::isNetworkReachable(interfaces, false) ? static_cast<std::uint32_t>(kFlagReachable) : 0u;
    if (isReservedInvalidName(host)) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
        if (ok) *ok = false;
        return 0;
    }
    bool loopback = false;
    for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
            if ((ntohl(sin->sin_addr.s_addr) >> 24) == 127) loopback = true;
        } else if (a->ai_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
            if (IN6_IS_ADDR_LOOPBACK(&sin6->sin6_addr)) loopback = true;
        }
    }
    freeaddrinfo(res);
    return platform::isNetworkReachable(interfaces, loopback) ? static_cast<std::uint32_t>(kFlagReachable) : 0u;
}

int StatvoNetworkInfo::networkState() const {
    bool ok = true;
    std::uint32_t flags = currentFlags(&ok);
    if (!ok) return 0;
    return stateFromFlags(flags);
}

std::shared_ptr<StatvoNetworkInfo> StatvoNetworkInfo::sharedObject() {
    static std::mutex& classLock = *new std::mutex;
    static std::shared_ptr<StatvoNetworkInfo>& instance = *new std::shared_ptr<StatvoNetworkInfo>;
    std::lock_guard<std::mutex> lock(classLock);
    if (!instance) {
        instance = std::shared_ptr<StatvoNetworkInfo>(new StatvoNetworkInfo());
        instance->init();
    }
    return instance;
}

void StatvoNetworkInfo::init() {
    reachability_ = std::make_unique<platform::Reachability>(true);
    std::weak_ptr<StatvoNetworkInfo> weak = weak_from_this();
    auto first = std::make_shared<std::atomic<bool>>(true);
    // The monitor's first report is the state at start, not a change.
    reachability_->start([weak, first](bool) {
        if (first->exchange(false)) return;
        if (auto self = weak.lock()) self->StatvoReachabilityCallback();
    });
}

StatvoNetworkInfo::~StatvoNetworkInfo() {
    if (reachability_) reachability_->stop();
}

void StatvoNetworkInfo::StatvoReachabilityCallback() {
    std::weak_ptr<StatvoNetworkInfo> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        platform::Notification n;
        n.name = kStatvoNetworkStateNotification;
        if (self) n.object = self;
        platform::NotificationCenter::defaultCenter().post(n);
    });
}

}  // namespace statvo
