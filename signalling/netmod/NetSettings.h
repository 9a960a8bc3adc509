#pragma once
// Settings of the signalling network layer. The timing defaults are the
// product's values; the lookup service's defaults reach no real server (a
// deployment sets them), and tests point it at a loopback peer and shorten
// the intervals.
#include <cstdint>
#include <string>
#include <vector>

namespace BaseNetMod {

struct NetSettings {
    // Lookup service. The host is a reserved name that never resolves and
    // the four built-in addresses lie in a block reserved for documentation
    // that is never routed, so a client left on the defaults reaches nobody
    // until the product's deployment sets both; the lookup schedule still
    // counts on a built-in source being there.
    std::string lookupHost = "lbs.orvane.invalid";
    std::vector<std::string> builtinLookupIps = {"203.0.113.10", "203.0.113.11", "203.0.113.12", "203.0.113.13"};
    std::vector<uint16_t> lookupPorts = {4002, 5002, 6002, 80, 53, 443, 1080, 1001, 2001, 3001};
    uint32_t lookupTcpTimeoutsMs[2] = {15000, 7000};
    uint32_t lookupUdpTimeoutBaseMs = 3000;
    uint32_t lookupUdpTimeoutStepMs = 1000;
    uint32_t lookupRemoveDelayMs = 6000;

    // Access-point links.
    uint32_t apLinkTimeoutsMs[4] = {5000, 9000, 15000, 25000};
    uint32_t apLinkTimeoutBeyondMs = 30000;
    uint32_t apLinkStartSpacingMs = 100;
    uint32_t apOpenTimeoutMs = 60000;
    uint32_t apReportIntervalMs = 6000;
    uint32_t apRemoveDelayMs = 4000;
    uint32_t apExpiryCheckMs = 300000;
    uint64_t apAddressTtlMs = 3600000;

    // Local channel. Each ping re-arms the pong time-out, so the time-out
    // must be shorter than the ping interval to ever fire.
    uint32_t localPingIntervalMs = 15000;
    uint32_t localPingTimeoutMs = 200;

    static NetSettings& get() {
        static NetSettings s;
        return s;
    }
    static void reset() { get() = NetSettings(); }
};

}  // namespace BaseNetMod
