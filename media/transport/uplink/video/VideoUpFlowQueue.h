#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "media/transport/common/tools/AverageCalculator.h"

class VideoSender;
struct VideoUpPacket;

// The backlog of the flow-control send policy: packets that did not fit in
// their cycle's budget, handed back in sequence order. When it grows past
// its threshold it deletes whole frames: SVC enhancement layers first, then
// B frames, then P frames of an older group of pictures, and only then the
// newest P or I frame (asking the encoder for a key frame). It also runs the
// layer-0-only mode of SVC streams and gates FEC and bit-rate increases.
// Packets never sent are owned here; sent ones belong to the sender's resend
// map. Lock order: the sender's mutex (every caller holds it), then this
// queue's lock.
class StrStream;

class VideoUpFlowQueue {
public:
    struct SvcEnhancedFrameInfo {
        uint32_t frameType = 0;
        uint32_t firstPacketSeq = 0;
        std::set<uint32_t> seqs;
    };

    explicit VideoUpFlowQueue(VideoSender* sender);
    ~VideoUpFlowQueue();
    VideoUpFlowQueue(const VideoUpFlowQueue&) = delete;
    VideoUpFlowQueue& operator=(const VideoUpFlowQueue&) = delete;

    void addStreamData(VideoUpPacket* packet, bool chatting, uint32_t now);
    VideoUpPacket* getFirstStreamData(uint32_t now, bool take);
    uint32_t getQueueSize();
    void removeStreamData(uint32_t seq);
    uint32_t updateIFrameSeq(uint32_t frameIndex);
    bool canSendFecPacket(bool chatting);
    bool canIncreaseBitrate(bool chatting);
    bool isSvcStream();
    bool isOnlySendSvcTidZero() const { return m_onlyTidZero == 1; }
    void checkSwitchSvcState(uint32_t now);
    void checkChangeToSendOnleyTZero();
    uint32_t getSvcOnlySendTZeroThreshold();
    void getUploadAndResendList(std::vector<VideoUpPacket*>& upload, std::vector<VideoUpPacket*>& resend);
    void reset();
    // The ten-second summary: appends the queue's figures to the text, logs
    // it with the layer records, and starts the next period's counts.
    void cycleLogInfo(StrStream& s);
    // Drops one packet per sequence number from first to last inclusive.
    uint32_t deleteRangeFrames(uint32_t from, uint32_t to);

    bool hasStreamData(uint32_t seq);
    // A packet of an I or IDR frame.
    static bool isKeyFramePacket(const VideoUpPacket& p);
    uint32_t latestIFrameIndex() const { return m_latestIFrameIndex; }
    uint32_t inCount() const { return m_inCount; }
    uint32_t outCount() const { return m_outCount; }
    uint32_t deleteCount() const { return m_deleteCount; }
    size_t svcRecordCount() const { return m_svcEnhancedFrameInfos.size(); }

private:
    using PacketMap = std::map<uint32_t, VideoUpPacket*>;
    struct Deleted {
        uint32_t frameIndex = 0;
        uint32_t frameType = 0;
        uint32_t firstSeq = 0;
        uint32_t lastSeq = 0;
        uint8_t layer = 0;
    };

    uint32_t sizeLocked() const { return static_cast<uint32_t>(m_iMap.size() + m_pMap.size() + m_bMap.size()); }
    // The map of a frame type: P, B, or I (and IDR); none for any other type.
    PacketMap* getFlowPacketMap(uint32_t type);
    static uint32_t frameTypeOf(const VideoUpPacket& p);
    uint32_t getThresholdSize(uint32_t ms, uint32_t floor);
    void checkQueueSize(bool chatting, uint32_t now);
    void checkIFrameDelay(uint32_t now);
    void deletePacketsOnQueueOverLoad(uint32_t now);
    bool tryDeleteEnhancedLayer(Deleted& out);
    // The first queued packet of an enhancement-layer frame, with its map.
    VideoUpPacket* findEnhancedFirstStream(uint32_t frameIndex, PacketMap*& map);
    // Deletes the newest frame of a map; its index (0 also when the map is empty).
    uint32_t tryDeleteLargestFrame(PacketMap& map, uint32_t type, Deleted& out);
    // Backward from `last` while the packets belong to its frame.
    uint32_t deletePackets(PacketMap& map, PacketMap::iterator last);
    // Forward from the frame's first sequence number while the frame index matches.
    uint32_t deletePackets(PacketMap& map, uint32_t firstSeq, uint32_t frameIndex);
    bool tryDeletePFrame(Deleted& out);
    bool onRemoveStreamOnPacketQueue(PacketMap& map, uint32_t seq);
    void getUploadAndResendListFromPacketQueue(PacketMap& map, std::vector<VideoUpPacket*>& upload,
                                               std::vector<VideoUpPacket*>& resend);
    // Returns the map's packets that were never sent to the pool and empties it.
    static void freeNormalPackets(PacketMap& map);
    void onPacketIn();
    void onPacketOut(uint32_t delay, uint32_t now);
    void onPacketDelete(VideoUpPacket* p);
    void deletePacketEnhancedInfos(const VideoUpPacket& p);
    void dropAllEnhancedFrames(const char* reason);
    void checkSwitchSvcSendAllLayers(uint32_t now);
    void enterOnlyTidZero();
    void report(const Deleted& d, bool waitNextI, uint32_t now);
    static void checkReleasePacket(VideoUpPacket* p);

    VideoSender* m_sender;
    std::recursive_mutex m_lock;
    PacketMap m_iMap, m_pMap, m_bMap;
    uint32_t m_latestIFrameIndex = 0;
    // Counted on the media task, read for the statistics and the logs.
    std::atomic<uint32_t> m_inCount{0}, m_outCount{0}, m_deleteCount{0};
    AverageCalculator m_delaySamples{2000};
    AverageCalculator m_lengthSamples{2000};
    uint32_t m_svcDelEnhancePacketCount = 0;
    std::map<uint8_t, std::set<uint32_t>> m_svcEnhancedTid2FrameInfo;
    std::map<uint32_t, SvcEnhancedFrameInfo> m_svcEnhancedFrameInfos;
    uint32_t m_switchStamp = 0;
    uint8_t m_onlyTidZero = 0;
};
