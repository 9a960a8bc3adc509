#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "media/transport/common/protocol/AudioStreamMsgs.h"
#include "media/transport/common/protocol/Marshallable.h"

// Negative acknowledgements of lost audio packets, to the audio/video proxy.
namespace protocol::media {

struct PLiveAudioNakPerUser : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t maxSeq = 0;
    std::vector<PLiveSeqSegment> seqRange;
    void marshal(mediaSox::Pack& p) const override { p << firstWord << maxSeq << seqRange; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> firstWord >> maxSeq >> seqRange; }
};

// 30063|8; the fast-access form 30064|8 has the same layout.
struct PLiveAudioNak : public mediaSox::Marshallable {
    uint32_t firstWord = 0;
    uint32_t nakSeqnum = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    std::map<uint64_t, PLiveAudioNakPerUser> users;
    uint64_t streamid = 0;
    std::string streamKey;
    uint32_t sendTime = 0;  // may be missing
    void marshal(mediaSox::Pack& p) const override {
        p << firstWord << nakSeqnum << uid << appid << users << streamid << streamKey << sendTime;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> firstWord >> nakSeqnum >> uid >> appid >> users >> streamid >> streamKey;
        sendTime = 0;
        if (up.size() >= 4) up >> sendTime;
    }
};
struct PLiveAudioFastAccessNak : public PLiveAudioNak {};

// 30092|8: a base sequence number and a mask of the 32 following packets.
struct PLiveAudioSimpNak : public mediaSox::Marshallable {
    uint32_t streamIndex = 0;
    uint32_t longUid = 0, longAppid = 0;  // long form, only without a stream index
    uint64_t longStreamId = 0;
    std::string longStreamKey;
    uint32_t baseSeq = 0;
    uint32_t seqMask = 0;
    uint32_t sendTime = 0;
    uint32_t nakSeqnum = 0;
    uint32_t maxSeq = 0;
    void marshal(mediaSox::Pack& p) const override {
        p << streamIndex;
        if (streamIndex == 0) p << longUid << longAppid << longStreamId << longStreamKey;
        p << baseSeq << seqMask << sendTime << nakSeqnum << maxSeq;
    }
    void unmarshal(const mediaSox::Unpack& up) override {
        up >> streamIndex;
        if (streamIndex == 0) up >> longUid >> longAppid >> longStreamId >> longStreamKey;
        up >> baseSeq >> seqMask >> sendTime >> nakSeqnum >> maxSeq;
    }
};

// Installs the printed form of the NAK (30063); the audio play module does it
// once when it is made.
void registerAudioNakPrintForm();

constexpr uint32_t kUriAudioNak = 30063u << 8 | 8;
constexpr uint32_t kUriAudioFastAccessNak = 30064u << 8 | 8;
constexpr uint32_t kUriAudioSimpNak = 30092u << 8 | 8;

}  // namespace protocol::media
