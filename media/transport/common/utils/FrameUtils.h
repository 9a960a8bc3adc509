#pragma once

#include <cstdint>
#include <mutex>

#include "media/transport/common/type/FrameBufferSource.h"
#include "media/transport/common/utils/AVframe.h"

// Process-wide frame helper: allocates and frees payload buffers with
// bookkeeping counters, classifies frames and names the frame types. While
// it is up it is also where the text buffers take their memory from, so
// its pool counters see every one of them.
class FrameUtils : public FrameBufferSource {
public:
    static void create();
    static void release();
    static FrameUtils* instance();

    ~FrameUtils() override = default;

    uint8_t* allocBuffer(uint32_t size, bool unused, bool fromPool, int32_t unused2) override;
    void freeBuffer(uint8_t* buffer, bool fromPool, bool unused) override;
    virtual const char* getFrameTypeDesc(const AVframe& frame);
    virtual uint32_t getCapstampFromVideoStreamData(const AVframe& frame);
    virtual uint32_t getPostampFromVideoStreamData(const AVframe& frame);
    virtual uint32_t getKeyFrameIdxFrameSEI(const AVframe& frame);
    virtual uint32_t getVideoFrameTypeFromPackType(uint8_t packed, uint32_t index);
    virtual uint32_t getVideoCodecType(const uint8_t* data, uint32_t length, int32_t noHeader, int32_t* unused,
                                       bool unused2);
    virtual uint32_t getUnknowFrameType() { return 0; }
    virtual uint32_t getIFrameType() { return 0; }
    virtual uint32_t getPFrameType() { return 1; }
    virtual uint32_t getBFrameType() { return 2; }
    virtual uint32_t getSEIFrameType() { return 3; }
    virtual uint32_t getIDRFrameType() { return 4; }
    virtual bool isIFrame(const AVframe& frame) { return isVideo(frame) && frame.frameType == 0; }
    virtual bool isBFrame(const AVframe& frame) { return isVideo(frame) && frame.frameType == 2; }
    virtual bool isPFrame(const AVframe& frame) { return isVideo(frame) && frame.frameType == 1; }
    virtual bool isSEIFrame(const AVframe& frame) { return isVideo(frame) && frame.frameType == 3; }
    virtual bool isVideoKeyFrame(uint32_t frameType) { return frameType == 0 || frameType == 4; }
    virtual void releaseAVframe(AVframe& frame);
    virtual void adjustFrameTs(AVframe& frame, int32_t delta);
    virtual void addAllocNonMemPoolBufferCnt(uint32_t n);
    virtual void addReleaseNonMemPoolBufferCnt();
    virtual void addSendToAudioEngineBufferCnt(uint32_t n);
    virtual void addSendToVideoRenderBufferCnt();
    virtual void addAllocMemPoolBufferCnt();
    virtual void addReleaseMemPoolBufferCnt();
    virtual void showBufferCnt();

    struct Counters {
        uint32_t allocNonPool = 0;
        uint32_t releaseNonPool = 0;
        uint32_t sentToAudioEngine = 0;
        uint32_t sentToVideoRender = 0;
        uint32_t allocPool = 0;
        uint32_t releasePool = 0;
    };
    Counters counters();

protected:
    FrameUtils() = default;

private:
    static bool isVideo(const AVframe& f) { return f.mediaType == 2 || f.mediaType == 4; }

    std::recursive_mutex m_mutex;
    Counters m_counters;
};
