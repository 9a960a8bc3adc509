#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// The first-play report record: how a member reached the media service and
// how long until media played. Built by the first-play statistics and turned
// into the first-access analytics report; never sent on a media link.
namespace protocol::media {

struct TcpPortStatus : public mediaSox::Marshallable {
    uint32_t status = 0;  // 101 known, 102 opened, 103 handshake, 104 login sent
    uint32_t error = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct TargetPortStatus : public mediaSox::Marshallable {
    std::map<uint16_t, TcpPortStatus> tcpPortStatus;
    std::vector<uint16_t> udpPorts;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PFirstAudioPlayStatics : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t sid = 0;
    uint32_t subSid = 0;
    uint32_t rsn = 0;
    std::map<uint32_t, uint32_t> comStatics;
    std::map<uint32_t, TargetPortStatus> proxyStatus;
    std::map<uint32_t, uint32_t> linkStatics;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PAppFirstVideoPlayStatics : public PFirstAudioPlayStatics {
    uint32_t appId = 0;
    std::map<uint32_t, uint32_t> videoStatics;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
