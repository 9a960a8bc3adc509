#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

// IP stacks the host offers, as a bit set: bit 0 IPv4, bit 1 IPv6.
enum EIPStack : uint32_t {
    IPSTACK_NONE = 0,
    IPSTACK_IPV4 = 1,
    IPSTACK_IPV6 = 2,
    IPSTACK_DUAL = 3,
};

class MediaUtils {
public:
    // One up, running, non-loopback IPv4 interface.
    struct LocalInterface {
        std::string name;
        std::string address;  // numeric text
    };

    // The host's IPv4 address in network byte order, 0 when there is none.
    static uint32_t GetLocalHost();
    // The address text GetLocalHost takes from the interfaces offered.
    static std::string chooseLocalInterface(const std::vector<LocalInterface>& interfaces);

    static std::string ipToString(uint32_t ip);
    static std::string ipToString(const in6_addr& ip);
    static std::string parseipstackname(EIPStack stack);
    static bool isUsingHttps(const std::string& url);
    static uint32_t GetClientType() { return 3; }
    static void Proto_MD5(const std::string& input, std::string& output);
};
