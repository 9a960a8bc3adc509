#include "platform/coremedia/VideoToolbox.h"

#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}
#include <libyuv.h>

namespace platform {
namespace {
std::atomic<bool> gHardwareAvailable{true};
}

struct VTDecompressionSession::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* scratch = nullptr;
    AVPacket* packet = nullptr;
    // The picture buffer the decoder allocated for the packet being decoded.
    // Capturing it at allocation time is what gives decode order: libavcodec
    // itself hands pictures out in presentation order, after its reorder delay.
    AVFrame* current = nullptr;
    bool capturing = false;
    bool takeFirst = false;  // HEVC allocates the current picture before any missing reference
    int allocations = 0;
    bool sentParameterSets = false;
    CMVideoFormatDescriptionRef format;
    std::uint32_t pixelFormat = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    VTDecompressionOutputCallbackRecord callback;
    std::vector<std::uint8_t> annexB;

    static int getBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
        int ret = avcodec_default_get_buffer2(ctx, frame, flags);
        auto* self = static_cast<Impl*>(ctx->opaque);
        if (ret >= 0 && self && self->capturing && (!self->takeFirst || self->allocations == 0)) {
            av_frame_unref(self->current);
            av_frame_ref(self->current, frame);
            ++self->allocations;
        }
        return ret;
    }

    ~Impl() {
        av_frame_free(&current);
        av_frame_free(&scratch);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
};

void VTDecompressionSession::setHardwareDecodeAvailable(bool available) { gHardwareAvailable = available; }
bool VTDecompressionSession::hardwareDecodeAvailable() { return gHardwareAvailable; }

bool VTIsHardwareDecodeSupported(std::uint32_t codecType) {
    return gHardwareAvailable && (codecType == kCMVideoCodecType_H264 || codecType == kCMVideoCodecType_HEVC);
}

OSStatus VTDecompressionSession::create(const CMVideoFormatDescriptionRef& format,
                                        const VTDecoderSpecification& specification,
                                        std::uint32_t destinationPixelFormat,
                                        VTDecompressionOutputCallbackRecord callback,
                                        std::shared_ptr<VTDecompressionSession>* out) {
    if (!out || !format || !callback.decompressionOutputCallback) return kVTParameterErr;
    const bool hevc = format->mediaSubType() == kCMVideoCodecType_HEVC;
    if (!hevc && format->mediaSubType() != kCMVideoCodecType_H264) return kVTCouldNotFindVideoDecoderErr;
    const bool hardware = specification.enableHardwareAcceleratedVideoDecoder;
    if (hardware && !VTIsHardwareDecodeSupported(format->mediaSubType())) return kVTCouldNotFindVideoDecoderErr;
    if (destinationPixelFormat != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
        destinationPixelFormat != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
        return kVTParameterErr;

    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (!codec) return kVTCouldNotFindVideoDecoderErr;
    std::shared_ptr<VTDecompressionSession> session(new VTDecompressionSession());
    session->impl_ = std::make_unique<Impl>();
    Impl& im = *session->impl_;
    im.ctx = avcodec_alloc_context3(codec);
    im.scratch = av_frame_alloc();
    im.current = av_frame_alloc();
    im.packet = av_packet_alloc();
    if (!im.ctx || !im.scratch || !im.current || !im.packet) return kVTVideoDecoderMalfunctionErr;
    im.ctx->opaque = &im;
    im.ctx->get_buffer2 = &Impl::getBuffer;
    // Slice threads only: a frame-threaded decoder would still be working on
    // the picture when the call returns.
    im.ctx->thread_count = 2;
    im.ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(im.ctx, codec, nullptr) < 0) return kVTCouldNotFindVideoDecoderErr;
    im.takeFirst = hevc;
    im.format = format;
    im.pixelFormat = destinationPixelFormat;
    im.callback = std::move(callback);
    session->hardware_ = hardware;
    *out = std::move(session);
    return noErr;
}

VTDecompressionSession::~VTDecompressionSession() = default;

void VTDecompressionSession::invalidate() { impl_.reset(); }

OSStatus VTDecompressionSession::decodeFrame(const CMSampleBufferRef& sample, std::uint32_t, void* sourceFrameRefCon,
                                             std::uint32_t* infoFlagsOut) {
    if (infoFlagsOut) *infoFlagsOut = 0;
    if (!impl_) return kVTInvalidSessionErr;
    if (!sample || !sample->dataBuffer()) return kVTParameterErr;
    Impl& im = *impl_;
    const CMBlockBufferRef& block = sample->dataBuffer();
    const std::uint8_t* data = block->data();
    const std::size_t size = block->dataLength();
    const int lengthSize = im.format->nalUnitHeaderLength();

    // Length-prefixed units to a start-code stream; the parameter sets of
    // the format go in front of the first picture of the session.
    static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    im.annexB.clear();
    if (!im.sentParameterSets) {
        for (const auto& set : im.format->parameterSets()) {
            im.annexB.insert(im.annexB.end(), kStartCode, kStartCode + 4);
            im.annexB.insert(im.annexB.end(), set.begin(), set.end());
        }
    }
    std::size_t pos = 0;
    while (pos + lengthSize <= size) {
        std::size_t n = 0;
        for (int i = 0; i < lengthSize; ++i) n = (n << 8) | data[pos + i];
        pos += lengthSize;
        if (n == 0 || n > size - pos) return kVTVideoDecoderBadDataErr;
        im.annexB.insert(im.annexB.end(), kStartCode, kStartCode + 4);
        im.annexB.insert(im.annexB.end(), data + pos, data + pos + n);
        pos += n;
    }
    if (pos != size || im.annexB.empty()) return kVTVideoDecoderBadDataErr;
    im.sentParameterSets = true;

    std::vector<std::uint8_t> padded(im.annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), im.annexB.data(), im.annexB.size());
    av_packet_unref(im.packet);
    im.packet->data = padded.data();
    im.packet->size = int(im.annexB.size());

    av_frame_unref(im.current);
    im.allocations = 0;
    im.capturing = true;
    int ret = avcodec_send_packet(im.ctx, im.packet);
    im.capturing = false;
    // Pictures libavcodec releases in its own order are not ours to hand out.
    while (avcodec_receive_frame(im.ctx, im.scratch) == 0) av_frame_unref(im.scratch);
    im.packet->data = nullptr;
    im.packet->size = 0;
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        av_frame_unref(im.current);
        return kVTVideoDecoderBadDataErr;
    }

    CVPixelBufferRef picture;
    if (im.current->data[0]) {
        const int w = im.ctx->width, h = im.ctx->height;
        if (w > 0 && h > 0 && CVPixelBuffer::createForWriting(w, h, im.pixelFormat, &picture) == noErr) {
            picture->lockBaseAddress();
            const AVPixelFormat pf = AVPixelFormat(im.current->format);
            if (pf == AV_PIX_FMT_YUV420P || pf == AV_PIX_FMT_YUVJ420P) {
                const int cropX = int(im.current->crop_left), cropY = int(im.current->crop_top);
                libyuv::I420ToNV12(
                    im.current->data[0] + cropY * im.current->linesize[0] + cropX, im.current->linesize[0],
                    im.current->data[1] + cropY / 2 * im.current->linesize[1] + cropX / 2, im.current->linesize[1],
                    im.current->data[2] + cropY / 2 * im.current->linesize[2] + cropX / 2, im.current->linesize[2],
                    picture->baseAddressOfPlane(0), int(picture->bytesPerRowOfPlane(0)), picture->baseAddressOfPlane(1),
                    int(picture->bytesPerRowOfPlane(1)), w, h);
            } else {
                picture.reset();  // 4:2:0 8-bit only, as the pipeline asks for
            }
            if (picture) {
                picture->setYCbCrMatrix(im.ctx->colorspace == AVCOL_SPC_BT709 ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                                                                              : kCVImageBufferYCbCrMatrix_ITU_R_601_4);
                picture->unlockBaseAddress();
            }
        }
    }
    av_frame_unref(im.current);
    im.callback.decompressionOutputCallback(im.callback.decompressionOutputRefCon, sourceFrameRefCon, noErr, 0, picture,
                                            sample->presentationTimeStamp(), sample->duration());
    return noErr;
}

}  // namespace platform
