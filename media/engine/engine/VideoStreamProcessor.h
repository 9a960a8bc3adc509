#pragma once
// The video decoder of one received stream, as the transport's playout asks
// for it: coded frames go to the video library's decode entry for the
// stream id (which feeds the view bound to it), the descriptions of frames
// handed to decoding wait in a short list until the playout, told by the
// view's render notice, asks for the one of a picture's pts, and each
// decode's time goes back to the transport.
//
// Threads: decodeVideoFrames, createDecoder and stopDecode run on the
// stream's decode thread; addPendingFrame on the playout thread;
// getDecodedFrameByPts on the thread the render notices reach the playout
// on. The pending list has its own lock; the other members are the decode
// thread's.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "media/engine/base/MediaMutex.h"
#include "media/transport/bridge/IVideoDecoder.h"

class VideoStreamProcessor : public IVideoDecoder {
public:
    static constexpr size_t kMaxPendingFrames = 100;

    VideoStreamProcessor(const std::string& streamKey, uint64_t streamId);
    ~VideoStreamProcessor() override;

    void createDecoder(uint32_t codec, uint32_t micPos, uint32_t frameRate, bool flag) override;
    void stopDecode() override;
    void addPendingFrame(AVframe& frame) override;
    // Takes the oldest pending description with this pts into `out`, which
    // becomes a decoded frame (media kind 4) with the next output number as
    // its play frame id and the asked pts, found or not; false when none
    // waited.
    bool getDecodedFrameByPts(uint32_t pts, AVframe& out) override;
    void onNotifyDecoderChanged(bool) override {}
    bool isStreamOpened() const override { return true; }
    // Decodes the frame's data (which stays the caller's); the list is not
    // filled: pictures go to the view bound to the stream.
    bool decodeVideoFrames(AVframe& frame, AVframeList& out, bool flag) override;
    bool isAndroidHardDecoder1() override { return false; }
    bool isAndroidHardDecoder2() override { return false; }
    bool isSoftDecoder() override { return false; }
    bool isIosHardDecoder() override { return false; }
    bool IsDecodeRenderTogether() override { return true; }
    uint32_t getDecodeType() override;
    bool setOnlyDecoded(bool onlyDecoded) override;

    uint64_t streamId() const { return m_streamId; }
    const std::string& streamKey() const { return m_streamKey; }
    uint32_t codec() const { return m_codec; }
    size_t pendingCount() const;

private:
    const uint64_t m_streamId;
    const std::string m_streamKey;
    uint32_t m_codec = 0;
    uint32_t m_frameRate = 0;
    mutable MediaMutex m_frameLock;
    std::list<AVframe> m_pendingFrames;
    uint32_t m_missCount = 0;
    uint32_t m_outputSeq = 0;
    std::atomic<bool> m_onlyDecoded{false};
};
