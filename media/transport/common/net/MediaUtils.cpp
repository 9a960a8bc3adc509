#include "media/transport/common/net/MediaUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>

#include "media/transport/common/encrypted/MD5.h"
#include "media/transport/common/log/Logger.h"

std::string MediaUtils::chooseLocalInterface(const std::vector<LocalInterface>& interfaces) {
    std::string chosen;
    std::string fallback;
    for (const auto& itf : interfaces) {
        if (itf.name == "en0") return itf.address;
        if (itf.name == "pdp_ip0")
            chosen = itf.address;
        else if (fallback.empty())
            fallback = itf.address;
    }
    // Linux names its interfaces otherwise (eth0, wlan0, enp0s3...): when
    // neither preferred name exists, the first usable one stands in.
    return chosen.empty() ? fallback : chosen;
}

uint32_t MediaUtils::GetLocalHost() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    std::vector<LocalInterface> usable;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_RUNNING) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        char host[NI_MAXHOST];
        if (::getnameinfo(i->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        usable.push_back({i->ifa_name != nullptr ? i->ifa_name : "", host});
    }
    ::freeifaddrs(list);
    std::string text = chooseLocalInterface(usable);
    if (text.empty()) return 0;
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
    Logger::m_instance.logger(2, "local ipv4 address:%s %u", text.c_str(), a.s_addr);
    return a.s_addr;
}

std::string MediaUtils::ipToString(uint32_t ip) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&ip);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "[%d.%d.%d.%d]", b[0], b[1], b[2], b[3]);
    return buf;
}

std::string MediaUtils::ipToString(const in6_addr& ip) {
    const unsigned char* b = ip.s6_addr;
    unsigned short w[6];
    for (int i = 0; i < 6; ++i) w[i] = static_cast<unsigned short>(b[2 * i] | (b[2 * i + 1] << 8));
    char buf[80];
    std::snprintf(buf, sizeof(buf), "[%hx.%hx.%hx.%hx.%hx.%hx.%d.%d.%d.%d]", w[0], w[1], w[2], w[3], w[4], w[5], b[12],
                  b[13], b[14], b[15]);
    return buf;
}

std::string MediaUtils::parseipstackname(EIPStack stack) {
    switch (stack) {
        case IPSTACK_NONE:
            return "[stack-none]";
        case IPSTACK_IPV4:
            return "[stack-ipv4]";
        case IPSTACK_IPV6:
            return "[stack-ipv6]";
        case IPSTACK_DUAL:
            return "[stack-dual]";
    }
    return "[stack-unknown]";
}

bool MediaUtils::isUsingHttps(const std::string& url) {
    return url.size() >= 8 && ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

void MediaUtils::Proto_MD5(const std::string& input, std::string& output) {
    mediaEncrypted::MD5_CTX ctx;
    mediaEncrypted::MD5_Init(&ctx);
    mediaEncrypted::MD5_Update(&ctx, input.data(), input.size());
    unsigned char digest[16];
    mediaEncrypted::MD5_Final(digest, &ctx);
    static const char hex[] = "0123456789abcdef";
    output.clear();
    for (unsigned char c : digest) {
        output += hex[c >> 4];
        output += hex[c & 15];
    }
}
