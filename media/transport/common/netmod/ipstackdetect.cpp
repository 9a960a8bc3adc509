#include "media/transport/common/netmod/ipstackdetect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"

std::atomic<uint32_t> ipstackdetect::gm_elocalstack{0};
std::atomic<uint32_t> ipstackdetect::gm_ustacktime{0};
std::atomic<uint32_t> ipstackdetect::gm_sin6scopeid{0};
unsigned char ipstackdetect::gm_ipv6heads[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
pthread_rwlock_t ipstackdetect::gm_lock = PTHREAD_RWLOCK_INITIALIZER;
std::atomic<uint32_t> ipstackdetect::gm_detectcount{0};

namespace {
std::mutex g_addressMutex;
std::string g_detectAddress = "8.8.8.8";

uint32_t cachedTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getLocalTickCount() : TimeUtils::readTick();
}
uint32_t freshTick() {
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
void sampledLog(EIPStack stack) {
    if ((std::rand() & 0x3FF) == 0)
        Logger::m_instance.logger(2, "[ipstack] used dns solution local ip stack.dns:%s",
                                  MediaUtils::parseipstackname(stack).c_str());
}
}  // namespace

void ipstackdetect::setDetectAddress(const std::string& address) {
    std::lock_guard<std::mutex> g(g_addressMutex);
    g_detectAddress = address;
}

std::string ipstackdetect::detectAddress() {
    std::lock_guard<std::mutex> g(g_addressMutex);
    return g_detectAddress;
}

EIPStack ipstackdetect::dnsstackdetect() {
    gm_detectcount.fetch_add(1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_V4MAPPED;
    addrinfo* res = nullptr;
    std::string address = detectAddress();
    if (::getaddrinfo(address.c_str(), "http", &hints, &res) != 0 || res == nullptr) return IPSTACK_NONE;
    uint32_t stack = 0;
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            stack |= IPSTACK_IPV4;
        } else if (ai->ai_family == AF_INET6 && ai->ai_addr != nullptr) {
            stack |= IPSTACK_IPV6;
            const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            gm_sin6scopeid.store(in6->sin6_scope_id);
            pthread_rwlock_wrlock(&gm_lock);
            std::memcpy(gm_ipv6heads, in6->sin6_addr.s6_addr, 12);
            pthread_rwlock_unlock(&gm_lock);
        }
    }
    ::freeaddrinfo(res);
    return static_cast<EIPStack>(stack);
}

EIPStack ipstackdetect::stackdetect() {
    EIPStack s = dnsstackdetect();
    sampledLog(s);
    return s;
}

EIPStack ipstackdetect::getipstack() {
    uint32_t now = cachedTick();
    uint32_t cached = gm_elocalstack.load();
    uint32_t at = gm_ustacktime.load();
    if (cached != 0 && at != 0 && static_cast<uint32_t>(now - at) < kCacheMs) return static_cast<EIPStack>(cached);
    EIPStack s = dnsstackdetect();
    sampledLog(s);
    gm_elocalstack.store(s);
    gm_ustacktime.store(now);
    return s;
}

void ipstackdetect::stackDetectImmediately() {
    EIPStack s = dnsstackdetect();
    sampledLog(s);
    gm_elocalstack.store(s);
    gm_ustacktime.store(freshTick());
}

void ipstackdetect::ipv4syncv6_addr(uint32_t ip, unsigned char out[16]) {
    pthread_rwlock_rdlock(&gm_lock);
    std::memcpy(out, gm_ipv6heads, 12);
    pthread_rwlock_unlock(&gm_lock);
    std::memcpy(out + 12, &ip, 4);
}
