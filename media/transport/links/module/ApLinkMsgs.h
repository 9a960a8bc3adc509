#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"
#include "media/transport/common/protocol/Pack.h"
#include "media/transport/common/protocol/Unpack.h"

// The access point's own messages (service byte 77).
namespace protocol::media {

struct PApToken : public mediaSox::Marshallable {
    std::string token;
    void marshal(mediaSox::Pack& p) const override { p << token; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> token; }
};

struct PApLogin : public mediaSox::Marshallable {
    enum Flag : uint16_t { kCookie = 0x1, kToken = 0x2 };
    uint32_t version = 0;
    std::string transVersion;
    uint32_t clientType = 3;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint16_t flags = 0;
    std::string cookie;
    PApToken token;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PApLoginRes : public mediaSox::Marshallable {
    uint32_t version = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t wanIp = 0;
    uint32_t result = 0;
    uint32_t spare = 0;
    void marshal(mediaSox::Pack& p) const override { p << version << appId << uid << wanIp << result << spare; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> version >> appId >> uid >> wanIp >> result >> spare; }
};

struct PApPing : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t stamp = 0;
    void marshal(mediaSox::Pack& p) const override { p << reserved << uid << appId << stamp; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> reserved >> uid >> appId >> stamp; }
};

struct PApPingRes : public mediaSox::Marshallable {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t appId = 0;
    uint32_t stamp = 0;
    void marshal(mediaSox::Pack& p) const override { p << word0 << word1 << appId << stamp; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> word0 >> word1 >> appId >> stamp; }
};

struct PApRouteData : public mediaSox::Marshallable {
    enum Flag : uint16_t { kValue64 = 0x1, kHashKey = 0x2, kServiceId = 0x4, kAllocId = 0x40 };
    uint32_t reserved = 0;
    uint32_t serviceType = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint16_t flags = 0;
    uint32_t payloadUri = 0;
    std::string payload;  // a whole inner packet
    uint64_t value64 = 0;
    std::string hashKey;
    uint64_t serviceId = 0;
    uint64_t allocId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Batch join and batch leave requests and their results share one layout.
struct PApBatchGroup : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t uid = 0;
    uint32_t appId = 0;
    std::vector<std::string> groups;
    void marshal(mediaSox::Pack& p) const override { p << reserved << uid << appId << groups; }
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PApBroadcastData : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t payloadUri = 0;
    std::string payload;
    std::vector<std::string> groups;
    void marshal(mediaSox::Pack& p) const override { p << reserved << appId << uid << payloadUri << payload << groups; }
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PApServiceStatus : public mediaSox::Marshallable {
    uint32_t reserved = 0;
    uint32_t serviceType = 0;
    uint8_t status = 0;
    void marshal(mediaSox::Pack& p) const override { p << reserved << serviceType << status; }
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media

namespace apUri {
constexpr uint32_t kService = 77;
constexpr uint32_t PApRouteData = 1 << 8 | kService;
constexpr uint32_t PApRouteDataRes = 2 << 8 | kService;
constexpr uint32_t PApLogin = 3 << 8 | kService;
constexpr uint32_t PApLoginRes = 4 << 8 | kService;
constexpr uint32_t PApPing = 5 << 8 | kService;
constexpr uint32_t PApPingRes = 6 << 8 | kService;
// The batch join request: its result's URI minus 256, as for every other
// access-point request.
constexpr uint32_t PApBatchJoinGroup = 7 << 8 | kService;
constexpr uint32_t PApBatchJoinGroupRes = 8 << 8 | kService;
constexpr uint32_t PApBatchLeaveGroup = 9 << 8 | kService;
constexpr uint32_t PApBatchLeaveGroupRes = 10 << 8 | kService;
constexpr uint32_t PApBroadcastData = 11 << 8 | kService;
constexpr uint32_t PApServiceStatusNotify = 12 << 8 | kService;
}  // namespace apUri

// The subscribe manager's ping, carried as route data.
namespace protocol::media {

struct PLiveSmServerPing : public mediaSox::Marshallable {
    uint32_t timeStamp = 0;
    uint32_t pingValue = 0;
    uint8_t pingFlag = 0;
    void marshal(mediaSox::Pack& p) const override { p << timeStamp << pingValue << pingFlag; }
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveSmServerPingRes : public mediaSox::Marshallable {
    uint32_t timeStamps = 0;
    uint32_t status = 0;
    uint32_t stamps = 0;
    uint64_t smId = 0;
    void marshal(mediaSox::Pack& p) const override { p << timeStamps << status << stamps << smId; }
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media

namespace smUri {
constexpr uint32_t PLiveSmServerPing = 81068u << 8 | 10;
constexpr uint32_t PLiveSmServerPingRes = 81069u << 8 | 10;
}  // namespace smUri
