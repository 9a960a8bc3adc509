#pragma once
// The proxy assignment service (PA) behind the test access point, for the
// client's proxy-machine detection: it records the user-info syncs and the
// detect result reports the client routes to it, answers each sync with its
// service id, and pushes detect lists of machines to test.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"

namespace orvane::testing::media {

class PaDetectService {
public:
    static constexpr uint32_t kServiceType = 5;
    static constexpr uint32_t kStartDetect = 35001u << 8 | 101;
    static constexpr uint32_t kReportResult = 35002u << 8 | 101;
    static constexpr uint32_t kUserInfoSync = 35003u << 8 | 101;
    static constexpr uint32_t kUserInfoSyncRes = 35004u << 8 | 101;

    struct Sync {
        uint32_t appId = 0, uid = 0, sid = 0;
        uint64_t proxyId = 0;
        uint32_t role = 0, vcId = 0, lastDetectTime = 0, apWanIp = 0;
        std::map<uint32_t, uint32_t> userMedia;
        uint32_t serviceType = 0, clientType = 0;
        uint8_t voiceOnlySdk = 0;
    };
    struct MachineResult {
        uint32_t version = 0;
        uint64_t proxyId = 0;
        uint32_t echoValue1 = 0, echoValue2 = 0, groupId = 0, flag = 0;
        uint32_t avgRtt = 0, upSent = 0, upRecv = 0, downSent = 0, downRecv = 0;
        uint32_t minRtt = 0, maxRtt = 0, rttDeviation = 0, pkgCount = 0;
    };
    struct Report {
        uint32_t version = 0, appId = 0, uid = 0, sid = 0, seqNum = 0, cycleNum = 0, listRecvTime = 0, flag = 0;
        uint32_t vcId = 0, hashId = 0, apWanIp = 0, userArea = 0, role = 0;
        uint32_t oldResults = 0;
        std::map<uint32_t, uint32_t> userMedia;
        std::vector<MachineResult> results;
    };
    // One machine of a detect list; ip in network byte order.
    struct Machine {
        uint32_t ip = 0;
        uint32_t lowId = 0;
        uint32_t groupId = 0, flag = 0, echoValue1 = 0, echoValue2 = 0;
        std::vector<uint16_t> ports;
        uint64_t proxyId() const { return static_cast<uint64_t>(ip) << 32 | lowId; }
    };

    // Installs itself as the access point's service 5.
    explicit PaDetectService(MediaAccessPoint& ap, uint64_t paId = 0x0102030405060708ull);
    void pushDetectList(uint32_t appId, uint32_t uid, uint32_t hashId, uint32_t flag,
                        const std::vector<Machine>& machines);
    // The packet of a detect list, for tests that push it another way.
    static std::string detectListPacket(uint32_t appId, uint32_t uid, uint32_t hashId, uint32_t flag,
                                        const std::vector<Machine>& machines);
    // The service's order to move to other proxies (30033|8 over the same route).
    void pushForceConnect(uint32_t appId, uint32_t uid, const std::vector<ProxyEntry>& proxies, uint8_t reason);
    std::vector<Sync> syncs() const;
    std::vector<Report> reports() const;
    size_t unreadable() const;

private:
    std::string onRequest(const RouteRequest& r);

    MediaAccessPoint& m_ap;
    uint64_t m_paId;
    mutable std::mutex m_mu;
    std::vector<Sync> m_syncs;
    std::vector<Report> m_reports;
    size_t m_unreadable = 0;
};

}  // namespace orvane::testing::media
