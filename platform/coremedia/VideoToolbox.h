#pragma once
// Decompression sessions in the shape the pipeline's "hardware" decoders
// expect: a session is created for a format description (H.264 or HEVC with
// its parameter sets), decodes one sample buffer of length-prefixed NAL units
// per call, synchronously, and hands each picture to the output callback
// before the call returns — in decode order, one picture per coded picture,
// as a bi-planar 4:2:0 pixel buffer. Pictures are not reordered: a consumer
// that wants presentation order sorts them (the receive side does).
//
// Backed by libavcodec in software. Whether a session counts as "hardware"
// follows the decoder specification; setHardwareDecodeAvailable(false) makes
// hardware sessions fail to create, as on a machine without a hardware
// decoder, so the fallbacks of the callers can be exercised.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/coremedia/CoreMedia.h"

namespace platform {

constexpr OSStatus kVTParameterErr = -12902;
constexpr OSStatus kVTInvalidSessionErr = -12903;
constexpr OSStatus kVTCouldNotFindVideoDecoderErr = -12906;
constexpr OSStatus kVTVideoDecoderBadDataErr = -12909;
constexpr OSStatus kVTVideoDecoderMalfunctionErr = -12911;

constexpr std::uint32_t kVTDecodeInfo_Asynchronous = 1u << 0;
constexpr std::uint32_t kVTDecodeInfo_FrameDropped = 1u << 1;

// (output reference, source-frame reference, status, info flags, picture or
// null, presentation time, duration)
using VTDecompressionOutputCallback =
    std::function<void(void* outputRefCon, void* sourceFrameRefCon, OSStatus status, std::uint32_t infoFlags,
                       CVImageBufferRef imageBuffer, CMTime presentationTimeStamp, CMTime presentationDuration)>;

struct VTDecompressionOutputCallbackRecord {
    VTDecompressionOutputCallback decompressionOutputCallback;
    void* decompressionOutputRefCon = nullptr;
};

struct VTDecoderSpecification {
    bool enableHardwareAcceleratedVideoDecoder = true;
    bool usingHardwareAcceleratedVideoDecoder = true;
};

class VTDecompressionSession {
public:
    static OSStatus create(const CMVideoFormatDescriptionRef& format, const VTDecoderSpecification& specification,
                           std::uint32_t destinationPixelFormat, VTDecompressionOutputCallbackRecord callback,
                           std::shared_ptr<VTDecompressionSession>* out);
    ~VTDecompressionSession();
    VTDecompressionSession(const VTDecompressionSession&) = delete;
    VTDecompressionSession& operator=(const VTDecompressionSession&) = delete;

    OSStatus decodeFrame(const CMSampleBufferRef& sample, std::uint32_t flags, void* sourceFrameRefCon,
                         std::uint32_t* infoFlagsOut);
    // Nothing is ever asynchronous here; kept for the callers' close sequence.
    OSStatus waitForAsynchronousFrames() { return noErr; }
    void invalidate();
    bool usingHardwareAcceleratedVideoDecoder() const { return hardware_; }

    static void setHardwareDecodeAvailable(bool available);
    static bool hardwareDecodeAvailable();

    struct Impl;

private:
    VTDecompressionSession() = default;
    std::unique_ptr<Impl> impl_;
    bool hardware_ = false;
};
using VTDecompressionSessionRef = std::shared_ptr<VTDecompressionSession>;

// Whether a session for the codec type ('avc1', 'hvc1') can be a hardware one.
bool VTIsHardwareDecodeSupported(std::uint32_t codecType);

}  // namespace platform
