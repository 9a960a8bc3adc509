#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// The video quality report and the client's side of the link-statistics
// exchange with the audio/video proxy.
namespace protocol::media {

// One stream's quality record: two statistics maps and a text (the device
// description) with a 32-bit length. Also handed, unsent, to the analytics
// report builder and to the application statistics.
struct PLiveQualityStatistics : public mediaSox::Marshallable {
    std::map<uint32_t, uint32_t> first;
    std::map<uint32_t, uint32_t> second;
    std::string text;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30032: the upload or receiver quality report. A stream id met twice in
// one body keeps its first record.
struct PLiveVideoQualityStatistics : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;  // 0 in the receiver report
    bool usingP2p = false;
    std::map<uint32_t, uint32_t> common;
    std::map<uint64_t, PLiveQualityStatistics> streams;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30018: the publisher's packets sent on UDP (RS-FEC off).
struct PLiveLinkStatULSpeakerSendCnt : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sent = 0;
    uint32_t uplinkTransferInterval = 0;
    uint64_t streamId = 0;
    std::string streamKey;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30014: packets sent on UDP (RS-FEC on).
struct PLiveLinkStatULSendCnt : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sent = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30016: asks the proxy for its count of packets sent to this client.
struct PLiveLinkStatDLAvpSendCntReq : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// An element of the downlink answer's receiver list; the client sends the
// list empty.
struct PLiveStreamReceiverStatistics : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t values[10] = {};
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// 30020: the downlink sample answering the proxy's count (30021).
struct PLiveLinkStatLinkDLInfoRes : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t sent = 0;
    uint32_t recv = 0;
    uint32_t stamp = 0;  // 0 while P2P is in use
    std::vector<PLiveStreamReceiverStatistics> receivers;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

}  // namespace protocol::media
