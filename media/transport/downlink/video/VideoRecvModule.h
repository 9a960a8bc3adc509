#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <shared_mutex>

#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/downlink/video/PendingPacketHolder.h"
#include "media/transport/downlink/video/VideoDownlinkMsgs.h"
#include "media/transport/downlink/video/VideoFastAccessHandler.h"
#include "media/transport/downlink/video/VideoPacketHandler.h"

namespace protocol::media {
struct PLiveNotifyAVPDlBweStatusRes;
}
class P2PStatics;

// The video receive module: one packet handler per subscribed stream; every
// received stream-data record is acknowledged to the proxy when it asks
// (with the receive-status bits and, when enabled, carried resend
// requests), checked as a resend answer (a round-trip sample only for the
// exact request stamp), screened for validity and duplicates and handed to
// its stream's handler.
class VideoRecvModule {
public:
    static constexpr uint32_t kBweRepeatMs = 30000;

    explicit VideoRecvModule(IVideoRecvModuleParent* parent);
    ~VideoRecvModule();

    // Takes ownership of the record (pooled or heap): a packet of a stream
    // without a handler is kept by the pending holder, any other goes back
    // to its pool when done.
    void onRecvPacket3(protocol::media::PStreamData3* packet, bool tcp);
    // Feeds the packets held for a stream that now has its handler.
    void movePendingPackets(uint64_t streamId);
    // Every handler's sequence gap limit: the configured one, or 4 s of
    // packets (at least 400) when the configuration says -1.
    void updatePacketSeqGap(uint32_t packetsPerSecond);
    PendingPacketHolder& pendingPacketHolder() { return m_pending; }
    // A pushed fast-access message (lent): its packet goes the normal way
    // marked as fast access, then the message is acknowledged.
    void onLiveVideoFastAccess(const protocol::media::PLiveVideoFastAccess& msg, bool tcp);
    // The compact forms name the stream by its index; the message (lent) is
    // filled with the mapped app id, uid and stream id. A packet whose index
    // maps to nothing is dropped as invalid. The stream data's payload is
    // taken over.
    void onLiveVideoSimpStreamDataDown(protocol::media::PLiveVideoSimpStreamDataDown& msg, bool tcp);
    void onLiveVideoSimpFastAccess(protocol::media::PLiveVideoSimpFastAccess& msg, bool tcp);
    void resetFastAccess() { m_fastAccess.resetVideoFastAccessHandler(); }
    const VideoFastAccessHandler& fastAccessHandler() const { return m_fastAccess; }
    void onTimeout(uint32_t count, uint32_t now);
    // The handlers' part of the one-second tick alone.
    void onVideoPacketHandlerTimeout(uint32_t count, uint32_t now);
    // Steps of taking a packet in: an answer to one of our resend requests
    // (its request stamp matched: a round trip, and the stamp is cleared),
    // an answer to one of our fast-access pulls, and the duplicate state (0
    // new, 1 first copy again, which marks it, 2 a further copy).
    // Each round trip is the channel's the packet came on (tcp or UDP).
    bool checkDownlinkResendPacket(protocol::media::PStreamData3& packet, VideoPacketHandler& handler, uint32_t now,
                                   bool tcp);
    void checkFastAccessPacket(const protocol::media::PStreamData3& packet, VideoPacketHandler& handler, bool resent,
                               uint32_t now, bool tcp);
    static uint32_t checkDuplicatePacket(SeqStatus& status, uint32_t seq);
    // Why a packet was refused, as the video statistics count it.
    static constexpr uint32_t kInvalidSeq = 0;
    static constexpr uint32_t kInvalidCopy = 1;
    static constexpr uint32_t kInvalidNotSubscribed = 4;
    static constexpr uint32_t kInvalidStreamIndex = 5;
    // A packet number the stream's status table cannot take is invalid.
    // Reports a refused packet to the video statistics with the address it came from.
    static void reportInvalidVideo(uint32_t from, uint32_t seq, uint32_t ip, uint16_t port, uint32_t type);
    // The media statistics' P2P counts (null without them).
    static P2PStatics* p2pStatics();
    bool checkVideoPacketSeq(SeqStatus& status, uint32_t seq, uint32_t gapLimit, uint32_t now);
    // A valid packet record on to its handler: a copy is marked and counted
    // (false); a new packet first gives its transport delay (true).
    bool checkAddVideoPacket(VideoPacketHandler& handler, protocol::media::PStreamData2& rec, uint32_t now);
    // The sender stamp's transport delay from the time synchronisation,
    // offset by kSyncDelayBase; kNoDelay when it knows none.
    static constexpr uint32_t kNoDelay = 0xFFFFFFFFu;
    static constexpr uint32_t kSyncDelayBase = 9000;
    uint32_t calcVideoSyncDelay(uint64_t streamId, uint32_t stamp, uint32_t seq, uint32_t now);
    void addRecvPacketDelay(uint64_t streamId, uint32_t seq, uint32_t delay);
    void onTaskRun(uint32_t now);
    void updateNewRTO(uint32_t a, uint32_t b);
    // This viewer's link reports, for every stream's loss analysis and
    // resend jitter; sent is raised to at least received.
    void onUplinkLossInfo(uint32_t sent, uint32_t received);
    void onDownlinkLossInfo(uint32_t sent, uint32_t received);
    void onLiveNotifyAVPDlBweStatusRes(const protocol::media::PLiveNotifyAVPDlBweStatusRes& res);

    std::shared_ptr<VideoPacketHandler> createVideoPacketHandler(uint64_t streamId, uint32_t appId);
    std::shared_ptr<VideoPacketHandler> getVideoPacketHandler(uint64_t streamId);
    // The last handler, in stream-id order, of the uid's streams.
    std::shared_ptr<VideoPacketHandler> getVideoPacketHandlerByUid(uint32_t uid);
    void resetPendingPacket() { m_pending.reset(); }
    // Packets held for streams without a handler yet are dropped.
    void resetVideoRecv() { m_pending.reset(); }
    // Every stream's count of normally received packets starts again.
    void resetRecvInfo();
    // Back to how the module was made, its stream handlers aside (each
    // stream resets its own): no packet held for a stream yet to come, no
    // fast-access stream answered, the counts and the bandwidth notice
    // state cleared. For a downlink that starts over with the same streams.
    void reset();
    void deleteVideoPacketHandler(uint64_t streamId);
    void deleteAllVideoPacketHandler();

    // Receive-status step of an acknowledgement: ceil(bitrate / 200000),
    // 16 above 2008000.
    static uint8_t getPkgStepByBitRate(uint32_t bitRate);
    void sendDataDownAck(const protocol::media::PStreamData3& packet, VideoPacketHandler& handler, uint32_t bitRate);
    void sendAVPDlBweNotify(bool enable);

    // Round-trip samples matched to requests, for tests and statistics.
    uint32_t rttSamples() const { return m_rttSamples; }
    uint32_t lastRtt() const { return m_lastRtt; }
    uint32_t duplicates() const { return m_duplicates; }
    uint32_t invalid() const { return m_invalid; }
    bool dlBweEnabled() const { return m_dlBweEnabled; }

private:
    void innerRecvPacket3(protocol::media::PStreamData3& packet, uint32_t now, VideoPacketHandler& handler, bool tcp);
    // A valid packet as the handler's record, screened for copies.
    void convertAndAddPacket(protocol::media::PStreamData3& packet, uint32_t now, VideoPacketHandler& handler,
                             bool resent);
    // Every packet passed on, new or a copy, marks when video last came.
    // `checkedNew`: the duplicate check has just found the packet new.
    void addVideoPacket(VideoPacketHandler& handler, protocol::media::PStreamData2& rec, uint32_t now, bool checkedNew);
    void onRttSample(uint32_t rtt, uint32_t now, bool tcp);

    IVideoRecvModuleParent* m_parent;
    protocol::media::PLiveVideoStreamDataDownAck m_ack;  // reused; transport thread
    protocol::media::PLiveVideoSimpStreamDataDownAck m_simpAck;
    PendingPacketHolder m_pending;
    // The one-second tick's copy of the handlers, kept for its capacity.
    std::vector<std::shared_ptr<VideoPacketHandler>> m_tickHandlers;
    VideoFastAccessHandler m_fastAccess;
    std::shared_mutex m_handlersLock;
    std::map<uint64_t, std::shared_ptr<VideoPacketHandler>> m_handlers;
    bool m_dlBweEnabled = false;
    uint32_t m_lastBweNotifyStamp = 0;
    uint32_t m_rttSamples = 0;
    uint32_t m_lastRtt = 0;
    uint32_t m_duplicates = 0;
    uint32_t m_invalid = 0;
};
