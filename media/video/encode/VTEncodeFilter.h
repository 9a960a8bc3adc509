#pragma once
// The hardware-shaped encoders of the publish chain (encoder ids 0 and 3)
// over compression sessions: a session is created on demand from each
// frame's settings and replaced when the size, pixel format, B-frame count
// or parameter string changes, after more than 3 s without frames, or when
// 101 frames have gone without an output; frame-rate and bit-rate changes
// go to the live session (the HEVC encoder re-creates it). Output frames
// carry 4-byte length-prefixed NAL units.
//
// VT264EncodeFilter delivers on the session's output thread;
// VT265EncodeFilter on the encode-callback queue, with the parameter sets
// as start-code extra data.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video/encode/HevcHeadersPaser.h"
#include "media/video/encode/SoftEncodeSupport.h"
#include "platform/coremedia/VTCompressionSession.h"

class VTEncodeFilter : public SoftEncodeFilterBase {
public:
    ~VTEncodeFilter() override;

    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    bool createSession(int width, int height, int frameRate, int bitrate, std::uint32_t pixelFormat, int maxBFrames);
    void closeSession();
    bool resetSession();
    void setEncodeBitrate(int bitrate, bool enableBFrames);
    void setFrameRate(int frameRate);
    bool reconfigSession(int frameRate, int bitrate);
    // One key and value of the parameter string on a session: "gop" sets the
    // key-frame interval (the value with B-frames, else the frame rate;
    // nothing for "infinite"), "gop_duration" its duration in seconds (the
    // value with B-frames, else 1); any other key is ignored.
    void setEncoderParams(const platform::VTCompressionSessionRef& session, const char* param, const char* value,
                          int frameRate, int bitrate, int bframe);
    void destroyEncoder() override { closeSession(); }
    void enableEncode(bool enable) override;

    // The picture as tightly packed I420 at `y` (U at w × h, V at w × h × 5/4):
    // BGRA through the ARGB conversion, any other buffer as NV12.
    static bool retrieveDataFromPixelBuffer(std::uint8_t* y, platform::CVPixelBuffer& buffer);

    void pushTimeStamp(std::int64_t pts);
    std::int64_t popTimeStamp();

    void saveEncYuvData(bool save) override { stash_.setSave(save); }
    void removeYuvDataWithPts(std::uint64_t pts) override { stash_.remove(pts); }
    const std::uint8_t* getYuvDataWithPts(std::uint64_t pts) override { return stash_.get(pts); }
    std::pair<double, double> getYuvWidthAndHeight() override { return stash_.size(); }

    // The previous frame's tick (ms): the next frame's gap is measured from
    // it, and a gap of more than 3 s replaces the session.
    std::int64_t lastTickCount() const { return std::int64_t(lastTickCount_); }
    void setLastTickCount(std::int64_t tick) { lastTickCount_ = std::uint64_t(tick); }
    // Kept for its readers only.
    std::uint64_t lastChangeTime() const { return lastChangeTime_; }
    void setLastChangeTime(std::uint64_t time) { lastChangeTime_ = time; }
    // Whether a hard data-rate limit would be applied (none is). H.264: one
    // switch for all its encoders, set by every new one and cleared by any
    // encode failure of one. HEVC: each encoder's own, off from the start.
    bool enableDataRateLimits() const { return enableDataRateLimits_; }
    // The user's documents directory; nothing here writes there.
    static std::string getPathForWrite();

    // Read-outs for tests.
    const platform::VTCompressionSessionRef& session() const { return session_; }
    int sessionCreateCount() const { return createCount_; }
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    VTEncodeFilter(std::uint32_t codecType, int reporterKind, const char* name);
    // The session size for a frame (0 for an invalid one); `buffer` is null
    // for a sample without a picture.
    virtual std::pair<int, int> encodeSize(const ZQMediaSample& sample, const platform::CVPixelBuffer* buffer) = 0;
    virtual void encodeCallback(platform::OSStatus status, std::uint32_t flags,
                                const platform::CMSampleBufferRef& sample) = 0;
    virtual bool recreateOnRateChange() const = 0;
    // Run when a session was made, and before each frame is submitted.
    virtual void sessionCreated(int /*frameRate*/, int /*bitrate*/) {}
    virtual void beforeSubmit(bool /*keyFrameRequested*/) {}
    std::int64_t decodeStamp(std::int64_t pts, bool keyFrame);
    bool encodingEnabled();
    void report(const char* text, int value);
    void onDisable(bool encoding) override;
    bool isHevc() const { return codecType_ == platform::kCMVideoCodecType_HEVC; }

    std::atomic<platform::OSStatus> lastError_{0};
    std::atomic<int> nocallbackFrames_{0};
    int maxBFrames_ = 0;
    bool bFistIframe_ = false;

private:
    bool encode(const ZQMediaSample& sample, const platform::CVPixelBufferRef& buffer);

    const std::uint32_t codecType_;
    const int reporterKind_;
    const char* name_;
    platform::VTCompressionSessionRef session_;
    int width_ = 0, height_ = 0, frameRate_ = 0, bitrate_ = 0;
    std::uint32_t pixelFormat_ = 0;
    // The key-frame window (1 s without B-frames, else 3 s) is the last
    // created session's, for every encoder of the same codec: a frame-rate
    // change of one live session takes the window the newest session chose.
    std::atomic<bool>& gopInSeconds_;
    std::atomic<bool> ownDataRateLimits_{false};
    std::atomic<bool>& enableDataRateLimits_;
    std::uint64_t lastTickCount_ = 0;
    std::uint64_t lastChangeTime_ = 0;
    std::deque<std::int64_t> ptsStack_;
    std::mutex ptsLock_;
    EncodedYuvStash stash_;
    int createCount_ = 0;
};

class VT264EncodeFilter : public VTEncodeFilter {
public:
    VT264EncodeFilter() : VTEncodeFilter(platform::kCMVideoCodecType_H264, 1, "VT264") {}
    ~VT264EncodeFilter() override { shutDown(); }

protected:
    std::pair<int, int> encodeSize(const ZQMediaSample& sample, const platform::CVPixelBuffer* buffer) override;
    void encodeCallback(platform::OSStatus status, std::uint32_t flags,
                        const platform::CMSampleBufferRef& sample) override;
    bool recreateOnRateChange() const override { return false; }
};

// The HEVC encoder's frame-skip estimator: a leaky count of the bits the
// output ran over its per-frame budget. Frame skipping itself stays off
// (`bEnableFrameSkip` is never set), so the estimate is kept but no frame is
// held back.
struct VTHardEncStream {
    bool bEnableFrameSkip = false;
    bool bSkipFrameFlage = false;
    std::int32_t iBitsPerFrame = 0;
    std::int32_t iBufferSizeSkip = 0;
    std::int32_t iBufferFullnessSkip = 0;
    std::int32_t iFrameDqBits = 0;
    std::int32_t iSkipFrameNum = 0;
    std::int32_t iOverBigFrame = 0;
    std::int32_t iInputFrameNum = 0;
    std::int32_t iRealEncNum = 0;
};

class VT265EncodeFilter : public VTEncodeFilter {
public:
    VT265EncodeFilter() : VTEncodeFilter(platform::kCMVideoCodecType_HEVC, 3, "VT265") {}
    ~VT265EncodeFilter() override { shutDown(); }
    const std::vector<std::uint8_t>& extraData() const { return extraData_; }

    // Updates the estimate with the frame in `iFrameDqBits` (bits): raises
    // the skip flag when the running excess passes the buffer size, for a
    // frame above five budgets, or for the fourth frame above four budgets.
    static void RevBufferCalculateSkip(VTHardEncStream* stream);
    VTHardEncStream skipEstimator() const;

protected:
    std::pair<int, int> encodeSize(const ZQMediaSample& sample, const platform::CVPixelBuffer* buffer) override;
    void encodeCallback(platform::OSStatus status, std::uint32_t flags,
                        const platform::CMSampleBufferRef& sample) override;
    bool recreateOnRateChange() const override { return true; }
    void sessionCreated(int frameRate, int bitrate) override;
    void beforeSubmit(bool keyFrameRequested) override;

private:
    // Classifies one parsed unit: parameter sets go to the parser, slices
    // set the frame-type code of the picture.
    void parseSyntax(NALUnitHevc* unit);

    mutable std::mutex skipLock_;
    VTHardEncStream tVTHardEncStream_;
    hevcHeadersPaser parser_;
    std::vector<std::uint8_t> extraData_;
    std::int64_t realFrameType_ = 0;
};
