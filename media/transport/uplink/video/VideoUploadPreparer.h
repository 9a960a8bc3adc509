#pragma once

#include <cstdint>
#include <mutex>

#include "media/transport/uplink/video/VideoSendPolicy.h"

class VideoSendHost;
struct QVideoUploadData;

// Cuts each accepted encoded frame into numbered packets of nearly equal
// size (at most the configured payload), carrying the last four frames'
// types and the layer history, with planned send times that spread one
// frame over the configured sending time. Frames are prepared on the media
// task, while a start or stop of publishing on the transport thread resets
// the numbering, so the state is under the preparer's own lock.
class VideoUploadPreparer {
public:
    explicit VideoUploadPreparer(VideoSendHost* owner) : m_owner(owner) {}
    virtual ~VideoUploadPreparer() = default;

    void resetSeqInfo();
    uint32_t getFrameIndex() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_frameIndex;
    }
    uint32_t getNextSeq() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_nextSeq;
    }
    // Appends the frame's packets to the list and frees the frame's bytes.
    void prepare(QVideoUploadData* frame, VideoPacketList& packets, uint32_t now);
    void prepareForDropFrame(QVideoUploadData* frame, uint32_t& firstSeq, uint32_t& lastSeq);
    void updateAccumulateType(QVideoUploadData* frame);
    uint32_t getFramePacketSendIntv(uint32_t packets);
    uint32_t typeHistory() const {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_typeHistory;
    }

private:
    void accumulateType(QVideoUploadData* frame);  // under m_mutex

    VideoSendHost* m_owner;
    mutable std::mutex m_mutex;
    uint32_t m_lastIFrameIndex = 0;
    uint32_t m_frameIndex = 1;
    uint32_t m_nextSeq = 2;
    uint32_t m_typeHistory = 0;
    uint8_t m_layerHistory = 0;
};
