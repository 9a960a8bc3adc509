#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "media/transport/downlink/video/NodeStash.h"

class VideoResendTrace;

// One frame loss playout reported, with the link figures around it.
struct PlayLossContext {
    static constexpr uint32_t kNoSeq = 0xFFFFFFFFu;
    uint32_t firstSeq = kNoSeq, lastSeq = kNoSeq;  // the lost packets, when known
    uint32_t speakerSent = 0, speakerRecv = 0, speakerRtt = 0;
    uint32_t viewerUlSent = 0, viewerUlRecv = 0, viewerDlSent = 0, viewerDlRecv = 0, viewerRtt = 0;
    uint32_t detectTime = 0;
    uint32_t packetNum = 0;  // the assembler's packet count for the first lost frame
    bool assembled = false;
    bool speakerUpdated = false, viewerUlUpdated = false, viewerDlUpdated = false, rttUpdated = false;
    bool udpClosedRecently = false, seqInvalidRecently = false;
    uint8_t spare = 0;
};

// The stream's statistics, where the loss reasons go (without statistics
// nothing is analysed), and the viewer's link figures.
class IVideoLossStatistics {
public:
    virtual ~IVideoLossStatistics() = default;
    virtual bool hasDownlinkStatics() { return false; }
    virtual uint32_t getLossReason() { return 0; }
    virtual void setLossReason(uint32_t) {}
    virtual void setLossReasonForServer(uint32_t) {}
    virtual void getViewerLinkInfo(uint32_t& ulSent, uint32_t& ulRecv, uint32_t& dlSent, uint32_t& dlRecv,
                                   uint32_t& rtt) {
        ulSent = ulRecv = dlSent = dlRecv = rtt = 0;
    }
};

// What the analyzer reads of its stream: the packet status table and the
// resend trace, beside the statistics.
class IVideoLossOwner : public IVideoLossStatistics {
public:
    virtual uint32_t lossAppId() = 0;
    virtual uint32_t lossSpeakerUid() = 0;
    virtual uint16_t lossSeqStatus(uint32_t seq) = 0;
    virtual uint32_t lossStatusMinSeq() = 0;
    virtual uint32_t lossStatusMaxSeq() = 0;
    virtual VideoResendTrace& lossResendTrace() = 0;
};

// Explains, a second after the fact, why playout lost a frame: from the
// status of the missing packets and the link figures one reason goes to
// the stream's statistics. It also remembers when frames were played, and
// from that says up to which sequence old per-packet records may go.
class VideoLossAnalyzer {
public:
    static constexpr size_t kMaxPlayed = 1200;
    static constexpr size_t kMaxQueued = 5;
    static constexpr uint32_t kMaxMissing = 101;

    explicit VideoLossAnalyzer(IVideoLossOwner* owner) : m_owner(owner) {}

    void onPlayFrame(uint32_t seq, uint32_t now);
    void onPacketLoss(PlayLossContext& context);
    void onTimeout(uint32_t now);
    void updateSpeakerLossInfo(uint32_t sent, uint32_t recv);
    void updateViewerUplinkLossInfo(uint32_t sent, uint32_t recv);
    void updateViewerDownlinkLossInfo(uint32_t sent, uint32_t recv);
    void updateRttInfo(uint32_t speakerRtt, uint32_t viewerRtt);
    uint32_t getSpeakerRtt() const { return m_speakerRtt; }
    uint32_t getLastCheckSeq() const { return m_lastCheckSeq; }
    uint32_t getUplinkTransportJitter(uint32_t n) const;
    // The reason for one context at now (also logged).
    uint32_t getLossReason(const PlayLossContext& c, uint32_t now);
    void reset();
    // Every spare-entry stash made full (NodeStash::fill).
    void fillSpares();

    size_t queued() const { return m_queue.size(); }
    size_t played() const { return m_played.size(); }

    // Over 15 % lost of at least 80 sent.
    static bool isHugeLoss(uint32_t sent, uint32_t recv) {
        return sent >= 80 && uint64_t{recv} * 100 < uint64_t{sent} * 85;
    }

private:
    enum Kind { kSpeaker, kViewerUplink, kViewerDownlink };
    void mergeLoss(Kind kind, uint32_t sent, uint32_t recv);
    void setServerLossReason(uint32_t packet, uint16_t status);

    IVideoLossOwner* m_owner;
    std::map<uint32_t, uint32_t> m_played;  // packet seq -> play time
    NodeStash<std::map<uint32_t, uint32_t>> m_playedStash{kMaxPlayed};
    std::deque<PlayLossContext> m_queue;
    uint32_t m_speakerSent = 80, m_speakerRecv = 80;
    uint32_t m_speakerRtt = 0;
    uint32_t m_lastPlayedKey = 0;
    uint32_t m_lastCheckSeq = 0;
};
