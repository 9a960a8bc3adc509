#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "media/transport/common/utils/AVframe.h"
#include "media/transport/common/protocol/PStreamData2.h"

class VideoFrameInfo;

// Turns the packets of one subscribed video stream into complete frames:
// a one-packet frame at once, larger ones collected per frame id until all
// have arrived. Also remembers how far unfinished frames were thrown away,
// the floor below which nothing is requested again.
class VideoPacketProcessor final {
public:
    static constexpr size_t kMaxFrames = 1200;
    // A frame announcing more packets is never collected (its packets are
    // dropped as they come); the payload held for unfinished frames of one
    // stream stays under kMaxHeldBytes (the frame that grew least recently
    // goes first).
    static constexpr uint32_t kMaxFramePackets = 1024;
    static constexpr size_t kMaxHeldBytes = 8u << 20;

    // Not a base class: no virtual table, so that its member reads for
    // every packet stay plain reads in the checked builds.
    VideoPacketProcessor(uint32_t appId, uint32_t speakerUid);
    ~VideoPacketProcessor();
    VideoPacketProcessor(const VideoPacketProcessor&) = delete;
    VideoPacketProcessor& operator=(const VideoPacketProcessor&) = delete;

    // True when a frame was completed into frame; count is then its packets.
    bool processVideoPacket(protocol::media::PStreamData2* packet, AVframe& frame, uint32_t now, uint32_t& count);
    VideoFrameInfo* addVideoPacket(protocol::media::PStreamData2* packet, uint32_t now);
    VideoFrameInfo* addVideoFrame(uint32_t frameId);
    bool getOnePacketFrame(protocol::media::PStreamData2* packet, AVframe& frame, uint32_t now);
    // Drops every pending frame with an id up to frameId.
    void deleteTimeoutInfo(uint32_t frameId);
    size_t heldBytes() const { return m_heldBytes; }
    void reset();
    // reset(), and the count of oversized packets too: as made.
    void restart();
    // Spare frame entries made up to their number (NodeStash::fill).
    void fillSpares();
    void onEraseFrame(VideoFrameInfo* info);
    uint32_t getLastEraseEndSeq() const { return m_lastEraseEndSeq; }
    uint32_t getLowerBoundPacketSeq(uint32_t frameId);
    uint32_t getPacketNum(uint32_t frameId);
    size_t pendingFrames();

    // Where frame records come from and go back to: the process-wide pool
    // when it exists, the heap otherwise.
    static VideoFrameInfo* takeFrameInfo();
    static void giveFrameInfo(VideoFrameInfo* info);

private:
    std::recursive_mutex m_lock;
    uint32_t m_appId;
    uint32_t m_speakerUid;
    std::atomic<uint32_t> m_lastEraseEndSeq{0};  // read by the resenders without the lock
    using FrameMap = std::map<uint32_t, VideoFrameInfo*>;
    // Removes an entry, keeping its tree node for the next frame so that a
    // steady stream files frames without allocating.
    FrameMap::iterator eraseFrame(FrameMap::iterator it);
    // Gives the frame's record back and removes its entry.
    FrameMap::iterator dropFrame(FrameMap::iterator it);
    void keepHeldBytesBounded(const VideoFrameInfo* growing);

    FrameMap m_frames;
    std::atomic<size_t> m_heldBytes{0};  // payload of the frames in m_frames (read without the lock)
    uint32_t m_oversizedPackets = 0;
    std::vector<FrameMap::node_type> m_spareNodes;
};
