#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// End-to-end ping probes and the packet counters with which the client and
// the proxy learn each other's loss.
namespace protocol::media {

struct PLiveMeasureValueType : public mediaSox::Marshallable {
    uint64_t hopId = 0;
    uint32_t value = 0;
    void marshal(mediaSox::Pack& p) const override { p << hopId << value; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> hopId >> value; }
};

struct PLiveAudioP2PPing : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t uid = 0;
    uint32_t serial = 0;
    uint32_t appid = 0;
    uint8_t measureType = 0;  // 1 round trip
    std::vector<PLiveMeasureValueType> hops;
    std::map<uint32_t, uint32_t> extension;
    uint64_t streamId = 0;  // optional tail
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveP2PVideoPing : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint64_t streamId = 0;
    uint32_t serial = 0;
    uint8_t measureType = 0;
    std::vector<PLiveMeasureValueType> hops;
    std::string streamKey;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    // The publisher's first hop: jitter in the upper, round trip in the
    // lower 16 bits, each capped at 0xFFFF.
    static uint32_t packFirstHop(uint32_t jitterMs, uint32_t rttMs);
};

struct PLiveAudioServerStaticInfo : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t linkRecv = 0;
    uint32_t linkSent = 0;
    uint32_t audioSent = 0;
    uint32_t audioRecv = 0;
    uint32_t serverSent = 0;
    uint32_t lastWord = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAudioServerPkgStatRes : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t secondWord = 0;
    uint64_t statId = 0;
    uint32_t bitFlag = 0;
    uint32_t upLinkSent = 0;
    uint32_t upVoiceSent = 0;
    uint32_t upLinkRecv = 0;
    uint32_t upVoiceRecv = 0;
    uint32_t downSent = 0;
    uint32_t word10 = 0;
    uint32_t word11 = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAudioDownLinkInfoRequest : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t downSendNum = 0;
    uint32_t appid = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << downSendNum << appid; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> downSendNum >> appid; }
};

struct PLiveLinkStatLinkReq : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t count = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid << count; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid >> count; }
};

struct PLiveLinkStatDLAvpSendCntRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t sendCount = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid << sendCount; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid >> sendCount; }
};

struct PLiveLinkStatLinkULInfoRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t sent = 0;
    uint32_t recv = 0;
    uint32_t lastWord = 0;
    void marshal(mediaSox::Pack& p) const override { p << uid << appid << sent << recv << lastWord; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> uid >> appid >> sent >> recv >> lastWord; }
};

struct PLiveLinkStatULSpeakerSendCntRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t cycleSent = 0;
    uint32_t cycleRecv = 0;
    uint32_t uplinkJitter = 0;
    uint64_t streamId = 0;
    std::string streamKey;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
