#pragma once

#include <cstdint>
#include <map>
#include <mutex>

// Where the packets of the recent key frames start (at most 100 frames), so
// that a flow-control deletion can reach to the next key frame, and the
// highest packet sequence prepared so far.
class VideoDropFrameHelper {
public:
    static constexpr size_t kMaxKeyFrames = 100;

    virtual ~VideoDropFrameHelper() = default;
    void reset();
    void updateFrameInfo(uint32_t frameIndex, bool isKeyFrame, uint32_t firstSeq, uint32_t lastSeq);
    uint32_t getMaxPacketSeq();
    // First sequence of the first key frame at or after frameIndex; 0 = none.
    uint32_t getNextIFrameFirstPacketSeq(uint32_t frameIndex);

private:
    std::recursive_mutex m_mutex;
    uint32_t m_maxPacketSeq = 0;
    std::map<uint32_t, uint32_t> m_keyFrames;  // frame index -> first sequence
};
