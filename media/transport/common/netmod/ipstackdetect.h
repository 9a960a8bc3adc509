#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "media/transport/common/net/MediaUtils.h"

// Finds out which IP stacks the host offers and learns the IPv6 prefix under
// which an IPv6-only (NAT64) network reaches IPv4 destinations. The result
// is cached for 60 s; a result of none is never served from the cache.
class ipstackdetect {
public:
    static constexpr uint32_t kCacheMs = 60000;

    static EIPStack stackdetect();
    static EIPStack dnsstackdetect();
    static EIPStack getipstack();
    static void stackDetectImmediately();
    static uint32_t getsin6scopeid() { return gm_sin6scopeid.load(); }
    // The 12-byte prefix followed by the 4 bytes of ip (network order).
    static void ipv4syncv6_addr(uint32_t ip, unsigned char out[16]);

    // The IPv4 address whose resolution reveals the stacks (a numeric text,
    // so resolving it sends nothing on the network).
    static void setDetectAddress(const std::string& address);
    static std::string detectAddress();

    static std::atomic<uint32_t> gm_elocalstack;
    static std::atomic<uint32_t> gm_ustacktime;
    static std::atomic<uint32_t> gm_sin6scopeid;
    static unsigned char gm_ipv6heads[12];
    static pthread_rwlock_t gm_lock;
    // Number of detections run, for diagnostics.
    static std::atomic<uint32_t> gm_detectcount;
};
