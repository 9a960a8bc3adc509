#pragma once
// The video decoder of one received stream, as the transport's playout asks
// for it: coded frames go to the video library's decode entry for the
// stream id (which feeds the view bound to it), the descriptions of frames
// handed to decoding wait in a short list until the view reports the
// picture of their pts, and each decode's time goes back to the transport.
//
// Threads: decode, createDecoder and stopDecode run on the stream's decode
// thread; addPendingFrame on the playout thread; render reports on the
// renderer's thread. The pending list has its own lock; the other members
// are the decode thread's.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "media/engine/base/MediaMutex.h"
#include "media/transport/bridge/IVideoDecoder.h"

class VideoStreamProcessor : public IVideoDecoder {
public:
    static constexpr size_t kMaxPendingFrames = 100;

    // `notice` (may be null) receives the render notices of the stream's
    // frames once their pictures were shown or dropped.
    VideoStreamProcessor(const std::string& streamKey, uint64_t streamId, IVideoRenderNotice* notice = nullptr);
    ~VideoStreamProcessor() override;

    void createDecoder(uint32_t codec, uint32_t micPos, uint32_t frameRate, bool flag) override;
    void stopDecode() override;
    void addPendingFrame(const AVframe& frame) override;
    // Decodes and releases the frame's data.
    bool decode(AVframe& frame, uint32_t now) override;
    bool decodeVideoFrames(AVframe& frame, bool flag);
    // Takes the oldest pending description with this pts into `out`, which
    // becomes a decoded frame (media kind 4) with the next output number as
    // its play frame id and the asked pts, found or not; false when none
    // waited.
    bool getDecodedFrameByPts(uint32_t pts, AVframe& out);
    // The view showed (or dropped) the picture of `pts`.
    void onFrameRendered(uint32_t pts, uint32_t renderTick, bool discarded);

    bool isStreamOpened() const override { return true; }
    bool IsDecodeRenderTogether() const { return true; }
    bool isAndroidHardDecoder1() const { return false; }
    bool isAndroidHardDecoder2() const { return false; }
    bool isSoftDecoder() const override { return false; }
    bool isIosHardDecoder() const { return false; }
    void onNotifyDecoderChanged(bool) override {}
    uint32_t getDecodeType() const override;
    bool setOnlyDecoded(bool onlyDecoded);

    uint64_t streamId() const { return m_streamId; }
    const std::string& streamKey() const { return m_streamKey; }
    uint32_t codec() const { return m_codec; }
    size_t pendingCount() const;

private:
    const uint64_t m_streamId;
    const std::string m_streamKey;
    IVideoRenderNotice* const m_notice;
    uint32_t m_codec = 0;
    uint32_t m_frameRate = 0;
    mutable MediaMutex m_frameLock;
    std::list<AVframe> m_pendingFrames;
    uint32_t m_missCount = 0;
    uint32_t m_outputSeq = 0;
    std::atomic<bool> m_onlyDecoded{false};
};
