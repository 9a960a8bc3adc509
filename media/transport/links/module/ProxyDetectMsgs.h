#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

// The proxy-machine detection exchange: UDP pings to the machines under
// test, the detect list and result reports exchanged with the proxy
// assignment service through the access point, and the user-info sync.
namespace protocol::media {

namespace detectUri {
constexpr uint32_t PLiveAvpDetectPing = 30200u << 8 | 8;
constexpr uint32_t PLiveAvpDetectPingRes = 30201u << 8 | 8;
constexpr uint32_t PLiveStartDetect = 35001u << 8 | 101;
constexpr uint32_t PUserReportDetectResult = 35002u << 8 | 101;
constexpr uint32_t PUserInfoSync2PA = 35003u << 8 | 101;
constexpr uint32_t PUserInfoSync2PARes = 35004u << 8 | 101;
}  // namespace detectUri

struct PLiveAvpDetectPing : public mediaSox::Marshallable {
    uint32_t version = 0;
    uint32_t seq = 0;
    uint32_t timeStamp = 0;
    uint16_t port = 0;
    std::string payload;
    uint32_t uid = 0;
    // The payload of a ping: byte i holds (97 + i) mod 256.
    static std::string fill(uint32_t size);
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAvpDetectPingRes : public mediaSox::Marshallable {
    uint32_t version = 0;
    uint32_t maxSeq = 0;
    uint32_t recvCount = 0;
    uint32_t timeStamp = 0;
    uint16_t port = 0;
    std::string payload;
    uint32_t serverTime = 0;
    uint32_t extra = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveProxyDetectInfo : public mediaSox::Marshallable {
    uint64_t proxyId = 0;
    uint32_t groupId = 0;
    uint32_t flag = 0;
    uint32_t echoValue1 = 0;
    uint32_t echoValue2 = 0;
    std::vector<uint16_t> ports;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveStartDetect : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t fourthWord = 0;
    uint32_t hashId = 0;
    uint32_t flag = 0;
    std::vector<PLiveProxyDetectInfo> proxies;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PDetectResultExt : public mediaSox::Marshallable {
    uint32_t version = 0;
    uint64_t proxyId = 0;
    uint32_t echoValue1 = 0;
    uint32_t echoValue2 = 0;
    uint32_t groupId = 0;
    uint32_t flag = 0;
    uint32_t avgRtt = 0;
    uint32_t upSent = 0;
    uint32_t upRecv = 0;
    uint32_t downSent = 0;
    uint32_t downRecv = 0;
    uint32_t minRtt = 0;
    uint32_t maxRtt = 0;
    uint32_t rttDeviation = 0;
    uint32_t pkgCount = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// A machine's result with what the client keeps while measuring it.
struct ProxyMachineDetectInfo : public PDetectResultExt {
    std::vector<uint16_t> ports;
    uint32_t startTime = 0;
};

// The older result form: never filled, always sent as an empty list.
struct PDetectResult : public mediaSox::Marshallable {
    uint64_t proxyId = 0;
    uint32_t values[9] = {};
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PUserReportDetectResult : public mediaSox::Marshallable {
    uint32_t version = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t seqNum = 0;
    uint32_t cycleNum = 0;
    uint32_t listRecvTime = 0;
    uint32_t flag = 0;
    uint32_t vcId = 0;
    uint32_t hashId = 0;
    uint32_t apWanIp = 0;
    uint32_t userArea = 0;
    uint32_t role = 0;
    std::vector<PDetectResult> results;
    std::map<uint32_t, uint32_t> userMedia;
    std::vector<PDetectResultExt> extResults;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PUserInfoSync2PA : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint64_t proxyId = 0;
    uint32_t role = 0;
    uint32_t vcId = 0;
    uint32_t lastDetectTime = 0;
    uint32_t apWanIp = 0;
    std::map<uint32_t, uint32_t> userMedia;
    uint32_t serviceType = 0;
    uint64_t reserved2 = 0;
    uint32_t clientType = 0;
    uint8_t voiceOnlySdk = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The answer to a sync, read in place: an unused word, then the service id.
bool readUserInfoSyncRes(const mediaSox::Unpack& up, uint64_t& paId);

}  // namespace protocol::media
