#pragma once
// Compression sessions in the shape the pipeline's "hardware" encoders
// expect: a session is made for a size and a codec ('avc1' or 'hvc1'), takes
// its settings as properties, encodes pixel buffers (bi-planar or planar
// 4:2:0, or BGRA; scaled to the session size when theirs differs; the
// picture is copied at once, so the caller may reuse its buffer) and
// hands each coded frame to the output callback as a sample buffer of
// 4-byte length-prefixed NAL units, whose format description carries the
// parameter sets and whose attachments say whether it is a key frame.
//
// Backed by x264 and x265 through libavcodec, in software. The callback runs
// on the thread that submitted the frame (or that completes the frames).
// setHardwareEncodeAvailable(false) makes sessions that require a hardware
// encoder fail to create, as on a machine without one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/coremedia/CoreMedia.h"
#include "platform/coremedia/VideoToolbox.h"

namespace platform {

constexpr OSStatus kVTPropertyNotSupportedErr = -12900;
constexpr OSStatus kVTCouldNotFindVideoEncoderErr = -12908;
constexpr OSStatus kVTVideoEncoderMalfunctionErr = -12912;
constexpr std::uint32_t kVTEncodeInfo_FrameDropped = 1u << 1;

// Properties a session takes; integers (booleans as 0/1).
enum class VTCompressionPropertyKey {
    RealTime,
    MaxFrameDelayCount,
    AllowFrameReordering,
    AllowTemporalCompression,
    MaxKeyFrameInterval,
    MaxKeyFrameIntervalDuration,
    ExpectedFrameRate,
    AverageBitRate,      // bits per second
    ProfileLevel,        // unsupported here: kVTPropertyNotSupportedErr
    BaseLayerFrameRate,  // kept only: the software encoders code one temporal layer
    // The colour description the coded stream carries (its parameter sets'
    // video usability fields), as the code points below; unset, the stream
    // says nothing and a receiver picks its own default.
    ColorPrimaries,
    TransferFunction,
    YCbCrMatrix,
    // Kept only: every encoder here is software, so the session never uses
    // a hardware one whatever this says.
    UsingHardwareAcceleratedVideoEncoder,
};

// Profile and level values (the stand-in takes none of them).
constexpr std::int64_t kVTProfileLevel_H264_High_AutoLevel = 1;
constexpr std::int64_t kVTProfileLevel_H264_Main_4_0 = 2;
constexpr std::int64_t kVTProfileLevel_HEVC_Main_AutoLevel = 3;
constexpr std::int64_t kVTProfileLevel_HEVC_Main10_AutoLevel = 4;

constexpr std::int64_t kVTColorPrimaries_ITU_R_709_2 = 1;
constexpr std::int64_t kVTTransferFunction_ITU_R_709_2 = 1;
constexpr std::int64_t kVTYCbCrMatrix_ITU_R_601_4 = 6;

// Which encoder a session asks for. Only the requirement decides anything
// (see setHardwareEncodeAvailable); the wish for hardware and the encoder's
// id are kept with the session, as there is one software encoder per codec.
struct VTEncoderSpecification {
    bool requireHardwareAcceleratedVideoEncoder = false;
    bool enableHardwareAcceleratedVideoEncoder = false;
    std::string encoderID;
};

// (output reference, source-frame reference, status, info flags, coded sample or null)
using VTCompressionOutputCallback = std::function<void(void* outputRefCon, void* sourceFrameRefCon, OSStatus status,
                                                       std::uint32_t infoFlags, CMSampleBufferRef sampleBuffer)>;

class VTCompressionSession {
public:
    static OSStatus create(int width, int height, std::uint32_t codecType, const VTEncoderSpecification& spec,
                           VTCompressionOutputCallback callback, void* outputRefCon,
                           std::shared_ptr<VTCompressionSession>* out);
    ~VTCompressionSession();
    VTCompressionSession(const VTCompressionSession&) = delete;
    VTCompressionSession& operator=(const VTCompressionSession&) = delete;

    // Applies at the next key frame when the encoder is already open; frame
    // rate, reordering and key-frame settings reopen it.
    OSStatus setProperty(VTCompressionPropertyKey key, std::int64_t value);
    std::int64_t property(VTCompressionPropertyKey key) const;
    // The encoder wishes (hardware required or enabled, the encoder id) the
    // session was made with.
    const VTEncoderSpecification& encoderSpecification() const;
    OSStatus prepareToEncodeFrames();
    // `pts` in any timescale; coded output carries it (and its decode time).
    OSStatus encodeFrame(const CVPixelBufferRef& image, CMTime pts, CMTime duration, bool forceKeyFrame,
                         void* sourceFrameRefCon, std::uint32_t* infoFlagsOut);
    // Delivers every frame still held by the encoder.
    OSStatus completeFrames(CMTime upTo);
    void invalidate();

    static void setHardwareEncodeAvailable(bool available);
    static bool hardwareEncodeAvailable();

    struct Impl;

private:
    VTCompressionSession() = default;
    std::unique_ptr<Impl> impl_;
};
using VTCompressionSessionRef = std::shared_ptr<VTCompressionSession>;

}  // namespace platform
