#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/common/thread/XThread.h"
#include "media/transport/playout/IVideoDecoder.h"
#include "media/transport/playout/VideoStreamHolder.h"

// The "video decode" thread of one stream: every pass (20 ms, or at once when
// woken) moves due frames to the pending list and hands up to ten frames in
// frame-id order to the decoder.
class VideoDecodeThread : public mediaTrans::XThread {
public:
    static constexpr uint32_t kBaseInterval = 20;
    static constexpr uint32_t kMaxFramesPerPass = 10;

    VideoDecodeThread(VideoStreamHolder* holder, IVideoDecoder* decoder);
    ~VideoDecodeThread() override;

    // Tick of the last completed pass, 0 before the first.
    uint32_t lastPassTick() const { return m_lastPassTick.load(); }
    uint32_t passes() const { return m_passes.load(); }
    uint32_t decodedCount() const { return m_decoded.load(); }

    // One pass at `now`; the thread runs this, tests may call it directly.
    void runPass(uint32_t now);

protected:
    void onThreadRun(unsigned int now) override;

private:
    VideoStreamHolder* m_holder;
    IVideoDecoder* m_decoder;
    std::atomic<uint32_t> m_lastPassTick{0};
    std::atomic<uint32_t> m_passes{0};
    std::atomic<uint32_t> m_decoded{0};
};
