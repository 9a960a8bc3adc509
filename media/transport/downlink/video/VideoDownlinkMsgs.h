#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "media/transport/common/protocol/Marshallable.h"

// What the video downlink writes to the audio/video proxy: data
// acknowledgements (full and compact) that can carry resend requests, the
// downlink bandwidth-estimation notice, and the resend requests themselves
// (single-packet with repeats, compact, and merged for the fast-access
// phase). The peer side reads them with the same classes.
namespace protocol::media {

struct PLiveVideoStreamDataDownAck : public mediaSox::Marshallable {
    std::string streamKeyOrGroupKey;
    uint64_t streamId = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t seq = 0;
    uint32_t sendTimestamp = 0;
    uint8_t pkgStep = 0;
    uint64_t recvStatus = 0;  // bit i: seq - 2 x pkgStep x (i + 1) was received
    uint32_t stampc = 0;      // stamp of the carried requests; 0: none, and no tail written
    std::map<uint32_t, uint32_t> seqs;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The compact form for streams addressed by index: a presence word, then
// only the non-zero fields.
struct PLiveVideoSimpStreamDataDownAck : public mediaSox::Marshallable {
    std::string streamKeyOrGroupKey;
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t uid = 0;
    uint32_t appid = 0;
    uint32_t seq = 0;
    uint32_t sendTimestamp = 0;
    uint8_t pkgStep = 0;
    uint64_t recvStatus = 0;
    uint32_t stampc = 0;
    std::map<uint32_t, uint32_t> seqs;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveNotifyAVPDlBweStatus : public mediaSox::Marshallable {
    uint32_t appid = 0;
    uint32_t uid = 0;
    uint32_t timestamp = 0;
    uint32_t enableDownLinkBwe = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveReSendStreamDataExtend : public mediaSox::Marshallable {
    std::string streamKeyOrGroupKey;
    uint64_t streamid = 0;
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t stampc = 0;                // send tick; a resend answering this request carries it back
    std::map<uint32_t, uint32_t> seqs;  // seq -> resend count
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveSimpReSendStreamData : public mediaSox::Marshallable {
    uint32_t streamIndex = 0;
    std::string streamKeyOrGroupKey;
    uint64_t streamid = 0;
    uint32_t uid = 0;
    uint32_t appId = 0;
    uint32_t stampc = 0;
    std::map<uint32_t, uint32_t> seqs;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveMergeReSendStreamData : public mediaSox::Marshallable {
    uint32_t speakerUid = 0;
    uint32_t uid = 0;
    uint32_t stamp = 0;
    std::set<uint32_t> seqs;
    uint32_t reserved = 0;  // always 0 from this client
    uint64_t streamid = 0;
    std::string streamKeyOrGroupKey;
    uint32_t appId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// The merged request of the fast-access phase: the merged layout as is.
struct PLiveReSendFastAcceesStreamData : public PLiveMergeReSendStreamData {};

// Acknowledgement of a pushed fast-access message; bit l of recvBitmap: the
// message with send sequence sendSeq - 8 x (l + 1) arrived before.
struct PLiveVideoFastAccessAck : public mediaSox::Marshallable {
    uint64_t streamId = 0;
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint32_t sendSeq = 0;
    uint32_t recvBitmap = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

struct PLiveVideoSimpFastAccessAck : public mediaSox::Marshallable {
    uint32_t appId = 0;
    uint32_t uid = 0;
    uint64_t streamId = 0;
    uint32_t streamIndex = 0;
    uint32_t sendSeq = 0;
    uint32_t recvBitmap = 0;
    uint16_t getMarshalFlag() const;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// A pull of fast-access packets: the sequences wanted from the stream.
struct PLivePullStreamData : public mediaSox::Marshallable {
    uint32_t uid = 0;
    uint32_t appId = 0;
    std::set<uint32_t> seqs;
    std::string streamKey;
    uint64_t streamId = 0;
    void marshal(mediaSox::Pack& p) const override;
    void unmarshal(const mediaSox::Unpack& up) override;
};

// Installs the printed forms of the messages above that the protocol printer
// knows; the video play module does it once when it is made.
void registerVideoDownlinkPrintForms();

}  // namespace protocol::media
