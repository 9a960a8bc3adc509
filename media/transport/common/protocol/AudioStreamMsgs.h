#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/transport/common/protocol/Marshallable.h"

// Audio data path over the proxy protocol: stream data in full and compact
// form, packet sets, FEC blocks and the proxy's acknowledgements.
namespace protocol::media {

// Check value over a chat: 16-bit little-endian words (a last odd byte is a
// low half) summed from `start`, one's-complement folded without cutting to
// 16 bits, then complemented over all 32 bits.
uint32_t audioChatCheckSum(const std::string& chat, uint32_t start = 0);
// True when checkSum matches the chat (computed from 0).
bool verifyAudioChatCheckSum(const std::string& chat, uint32_t checkSum);

// The head shared by the full-form stream data and the broadcast audio:
// seq, capTimeStamp, optFlags and the optional header area up to optLength.
struct AudioOptHead {
    static constexpr uint16_t kOptAppid = 0x0001;
    static constexpr uint16_t kOptUid = 0x0002;
    static constexpr uint16_t kOptLength = 0x0008;
    static constexpr uint16_t kOptFastStamps = 0x0010;

    uint32_t seq = 0;
    uint32_t capTimeStamp = 0;
    uint16_t optFlags = 0x001B;
    uint8_t optLength = 17;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t firstFastStamp = 0;
    uint32_t lastFastStamp = 0;

    void marshalHead(mediaSox::Pack& p) const;
    // Skips optional bytes that a newer sender counted in optLength.
    void unmarshalHead(const mediaSox::Unpack& up);
};

struct PLiveAudioStreamData : public mediaSox::Marshallable, public AudioOptHead {
    static constexpr uint8_t kFlagFromUids = 0x02;
    static constexpr uint8_t kFlagCheckSum = 0x04;

    std::string chat;
    uint64_t streamId = 0;
    uint32_t encodeStamp = 0;  // not on the wire
    uint8_t hasVoice = 1;      // not on the wire
    uint8_t flag = 0;
    std::vector<uint32_t> fromUids;
    uint32_t checkSum = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    // Clears the object for reuse from a pool; the optional-header layout
    // (optFlags, optLength) is kept.
    void reset();
};
struct PLiveAudioStreamDataUp : public PLiveAudioStreamData {};
struct PLiveAudioStreamDataDown : public PLiveAudioStreamData {};
struct PLiveAudioFastAccess : public PLiveAudioStreamData {};

struct PLiveAudioSimpStreamData : public mediaSox::Marshallable {
    uint32_t seq = 0;
    uint32_t capTimeStamp = 0;
    std::string chat;
    uint32_t streamIndex = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t stampc = 0;
    uint8_t flag = 0;
    std::vector<uint32_t> fromUids;
    uint32_t checkSum = 0;
    uint32_t serverSendSeq = 0;
    uint32_t encodeStamp = 0;  // not on the wire
    uint8_t hasVoice = 0;      // not on the wire
    uint32_t fecInput = 0;     // 1 while marshalled as FEC input

    // The flag word written in front of the optional fields.
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    // Clears every field for reuse from a pool.
    void reset() { *this = PLiveAudioSimpStreamData(); }
};
struct PLiveAudioSimpStreamDataUp : public PLiveAudioSimpStreamData {};
struct PLiveAudioSimpStreamDataDown : public PLiveAudioSimpStreamData {};
struct PLiveAudioSimpFastAccess : public PLiveAudioSimpStreamData {};

struct PLiveAudioPacketSet : public mediaSox::Marshallable {
    std::vector<std::string> voices;  // whole media packets
    uint64_t streamId = 0;
    uint32_t stampc = 0;  // may be missing
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PLiveAudioFastAccessSet : public PLiveAudioPacketSet {};

struct PLiveAudioSimpPacketSet : public mediaSox::Marshallable {
    std::vector<std::string> voices;
    uint32_t stampc = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};
struct PLiveAudioSimpFastAccessSet : public PLiveAudioSimpPacketSet {};

struct PLiveAudioRSFecData : public mediaSox::Marshallable {
    uint16_t reserved = 0;
    uint32_t uid = 0;
    uint32_t stampc = 0;
    uint32_t firstSeq = 0;
    uint8_t groupId = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    uint8_t seqStep = 0;
    std::vector<uint8_t> vecSeqGap;
    std::string fecData;
    uint8_t actualSeqFlag = 0;
    uint64_t streamId = 0;
    uint32_t appid = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAudioSimpRSFecData : public mediaSox::Marshallable {
    uint32_t firstSeq = 0;
    uint8_t groupId = 0;
    uint8_t oriBlkCnt = 0;
    uint8_t rddBlkCnt = 0;
    uint8_t curBlkId = 0;
    std::string fecData;
    uint32_t streamIndex = 0;
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t stampc = 0;
    uint8_t seqStep = 0;
    std::vector<uint8_t> vecSeqGap;
    uint8_t actualSeqFlag = 0;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The sequence numbers of the data packets of an FEC group, from the
// block's firstSeq, oriBlkCnt, seqStep, vecSeqGap and actualSeqFlag.
std::vector<uint32_t> fecGroupDataSeqs(uint32_t firstSeq, uint8_t oriBlkCnt, uint8_t seqStep,
                                       const std::vector<uint8_t>& vecSeqGap, uint8_t actualSeqFlag);

struct PLiveSeqSegment : public mediaSox::Marshallable {
    uint32_t rangeBegin = 0;
    uint32_t rangeEnd = 0;
    void marshal(mediaSox::Pack& p) const override { p << rangeBegin << rangeEnd; }
    void unmarshal(const mediaSox::Unpack& up) override { up >> rangeBegin >> rangeEnd; }
};

struct PLiveAudioSAck : public mediaSox::Marshallable {
    uint32_t startSeq = 0;
    std::vector<PLiveSeqSegment> segments;
    uint32_t lastRecvSeq = 0;
    uint64_t streamId = 0;
    uint32_t stampc = 0;  // may be missing
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveAudioSimpSAck : public mediaSox::Marshallable {
    uint32_t startSeq = 0;
    uint64_t pkgRecvStatus = 0;
    uint32_t lastRecvSeq = 0;
    uint32_t stampc = 0;
    uint32_t streamIndex = 0;
    uint64_t streamId = 0;  // on the wire only without a stream index
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
    // The sequence numbers this acknowledgement reports beyond startSeq:
    // lastRecvSeq and every packet its bitmap names (newest first).
    std::vector<uint32_t> arrivedSeqs() const;
};

}  // namespace protocol::media
