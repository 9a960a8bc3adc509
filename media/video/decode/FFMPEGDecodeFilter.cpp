#include "media/video/decode/FFMPEGDecodeFilter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

using namespace platform;

FFMPEGDecoderWrapper::FFMPEGDecoderWrapper() : codecId_(AV_CODEC_ID_H264) { ZQV_INFO("create ffmpegDecodeFilter"); }

FFMPEGDecoderWrapper::~FFMPEGDecoderWrapper() {
    ZQV_INFO("destroy ffmpegDecodeFilter");
    closeAll();
    av_packet_free(&avPacket_);
}

AVCodecContext* FFMPEGDecoderWrapper::openDecoder(const std::uint8_t* record, std::int32_t length) {
    frameCount_ = 0;
    if (!avPacket_) avPacket_ = av_packet_alloc();
    codec_ = avcodec_find_decoder(AVCodecID(codecId_));
    AVCodecContext* ctx = nullptr;
    auto fail = [&](const char* what) -> AVCodecContext* {
        ZQV_INFO("AVCodecID(%d) %s", codecId_, what);
        avcodec_free_context(&ctx);
        av_frame_free(&avFrame_);
        codec_ = nullptr;
        return nullptr;
    };
    if (!codec_) return fail("Codec not found");
    ctx = avcodec_alloc_context3(codec_);
    if (!ctx) return fail("Could not allocate video codec context");
    if (record && length > 0) {
        // libavcodec takes its own copy of extradata, with padding.
        ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(std::size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata) return fail("Could not allocate video codec context");
        std::memcpy(ctx->extradata, record, std::size_t(length));
        ctx->extradata_size = length;
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    ctx->thread_count = 2;
    ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(ctx, codec_, nullptr) < 0) return fail("Could not open codec");
    if (!avFrame_) avFrame_ = av_frame_alloc();
    if (!avFrame_) return fail("Could not allocate video frame");
    ZQV_INFO("create ffmpeg decoder");
    ++opens_;
    return ctx;
}

void FFMPEGDecoderWrapper::closeAll() {
    avcodec_free_context(&context_);
    av_frame_free(&avFrame_);
    extraData_.clear();
    codec_ = nullptr;
    ZQV_INFO("");
}

std::vector<std::uint8_t> FFMPEGDecoderWrapper::writeSPSAndPPSToExtraData(const std::uint8_t* sps, std::int32_t s,
                                                                          const std::uint8_t* pps, std::int32_t p) {
    std::vector<std::uint8_t> r;
    if (!sps || !pps || s < 4 || p < 1 || s > 0xFFFF || p > 0xFFFF) return r;
    r.reserve(std::size_t(11 + s + p));
    r.insert(r.end(), {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, std::uint8_t(s >> 8), std::uint8_t(s)});
    r.insert(r.end(), sps, sps + s);
    r.insert(r.end(), {1, std::uint8_t(p >> 8), std::uint8_t(p)});
    r.insert(r.end(), pps, pps + p);
    return r;
}

bool FFMPEGDecoderWrapper::isExtraDataChanged(const std::uint8_t* data, std::int32_t length) const {
    if (!data || length <= 0) return false;
    if (extraData_.empty() || std::int32_t(extraData_.size()) != length) return true;
    return std::memcmp(extraData_.data(), data, std::size_t(length)) != 0;
}

bool FFMPEGDecoderWrapper::updateSPSPPS(const std::uint8_t* sps, std::int32_t spsLen, const std::uint8_t* pps,
                                        std::int32_t ppsLen) {
    auto candidate = writeSPSAndPPSToExtraData(sps, spsLen, pps, ppsLen);
    if (!isExtraDataChanged(candidate.data(), std::int32_t(candidate.size()))) return false;
    closeAll();
    extraData_ = std::move(candidate);
    context_ = openDecoder(extraData_.data(), std::int32_t(extraData_.size()));
    return true;
}

bool FFMPEGDecoderWrapper::processH264Data(const std::uint8_t* data, std::int32_t length, std::uint64_t pts,
                                           std::uint64_t* outPts, std::uint32_t* decodedStamp, ZVAVFrame* frame) {
    if (!context_) context_ = openDecoder(extraData_.data(), std::int32_t(extraData_.size()));
    if (!context_) {
        ZQV_INFO("_context create fail");
        return false;
    }
    if (!data || length <= 0) return false;
    std::vector<std::uint8_t> padded(std::size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, std::size_t(length));
    av_packet_unref(avPacket_);
    avPacket_->data = padded.data();
    avPacket_->size = length;
    avPacket_->pts = std::int64_t(pts);
    int ret = avcodec_send_packet(context_, avPacket_);
    if (ret == AVERROR(EAGAIN)) {
        // A picture from an earlier packet is still waiting: take it first.
        av_frame_unref(avFrame_);
        avcodec_receive_frame(context_, avFrame_);
        ret = avcodec_send_packet(context_, avPacket_);
    }
    avPacket_->data = nullptr;
    avPacket_->size = 0;
    if (ret < 0) {
        ZQV_INFO("AVCodecID(%d) Error while decoding frame %d", codecId_, frameCount_);
        return false;
    }
    av_frame_unref(avFrame_);
    if (avcodec_receive_frame(context_, avFrame_) != 0) {
        ZQV_INFO("AVCodecID(%d) decoder got nothing, frameCount %d", codecId_, frameCount_);
        return false;
    }
    ++frameCount_;
    width_ = avFrame_->width;
    height_ = avFrame_->height;
    if (outPts) *outPts = std::uint64_t(avFrame_->pts);
    if (decodedStamp) *decodedStamp = TimerUtils::getTickCount();
    if (frame)
        *frame = {avFrame_->width,    avFrame_->height,     avFrame_->data,
                  avFrame_->linesize, avFrame_->colorspace, avFrame_->format};
    return true;
}

FFMPEGDecodeFilter::FFMPEGDecodeFilter() { ZQV_INFO("create ffmpegDecodeFilter"); }
FFMPEGDecodeFilter::~FFMPEGDecodeFilter() { ZQV_INFO("destroy ffmpegDecodeFilter"); }

void FFMPEGDecodeFilter::reportError(const char* info) {
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, 0, 1, streamId_, info);
}

bool FFMPEGDecodeFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return false;
    // A sample without a sample buffer carries no parameter sets and no
    // data: it fails as one without a record, or as an empty one.
    CMSampleBufferRef sb = sample->sampleBuffer();
    const auto* attachments = sb ? &sb->sampleAttachmentsArray(true) : nullptr;
    if (sb && (attachments->empty() || !(*attachments)[0].notSync.has_value())) {
        if (auto f = sb->formatDescription(); f && f->parameterSetCount() >= 2) {
            const auto& sets = f->parameterSets();
            updateSPSPPS(sets[0].data(), std::int32_t(sets[0].size()), sets[1].data(), std::int32_t(sets[1].size()));
        }
    }
    if (extraData_.empty()) {
        ZQV_INFO("_extraData is nil");
        reportError("extraDataErr");
        return false;
    }
    std::size_t total = 0;
    std::uint8_t* data = nullptr;
    if (!sb || !sb->dataBuffer() || sb->dataBuffer()->getDataPointer(0, nullptr, &total, &data) != noErr || total == 0)
        return false;
    std::uint64_t outPts = 0;
    std::uint32_t stamp = 0;
    ZVAVFrame frame;
    if (!processH264Data(data, std::int32_t(total), sample->frameDescForDecoder().iPts, &outPts, &stamp, &frame)) {
        reportError("DataError");
        return false;
    }
    auto picture = allocPixelBufferFromAVFrame(frame);
    if (!picture) {
        ZQV_INFO("processH264Data outPixelBuf is NULL");
        reportError("outPixelBufErr");
        return false;
    }
    auto out = ZQMediaSample::initWithPixelBuffer(picture, *sample);
    if (!out) return false;
    out->setDecodedStamp(stamp);
    out->setPts(outPts);
    out->setFrameDescForDecoder(sample->frameDescForDecoder());
    return passDownstream(out, this);
}

CVPixelBufferRef FFMPEGDecodeFilter::allocPixelBuffer(std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t pixelFormat, const char* matrix) {
    CVPixelBufferRef pb;
    const std::uint32_t format = pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                     ? kCVPixelFormatType_420YpCbCr8BiPlanarFullRange
                                     : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    // The conversion below sets every sample of both planes: a spare block
    // is taken as the last picture left it, where clearing a 720p picture
    // first touched 1.4 MB a frame for nothing.
    OSStatus st = CVPixelBuffer::createForWriting(int(width), int(height), format, &pb);
    if (st != noErr) {
        ZQV_INFO("CVPixelBufferCreate failed error=%d", int(st));
        return nullptr;
    }
    pb->setYCbCrMatrix(matrix ? matrix : "");
    return pb;
}

CVPixelBufferRef FFMPEGDecodeFilter::allocPixelBufferFromAVFrame(const ZVAVFrame& f) {
    // A peer may send High 10, 4:2:2 or 4:4:4 streams; read as 8-bit 4:2:0
    // their planes give a garbled picture, so each layout is converted as
    // what it is, and one this filter does not know is refused.
    enum class Layout { I420, I422, I444, I010, I210, I410, Unknown };
    static constexpr struct {
        int format;
        Layout layout;
    } kLayouts[] = {
        {AV_PIX_FMT_YUV420P, Layout::I420},     {AV_PIX_FMT_YUVJ420P, Layout::I420},
        {AV_PIX_FMT_YUV422P, Layout::I422},     {AV_PIX_FMT_YUVJ422P, Layout::I422},
        {AV_PIX_FMT_YUV444P, Layout::I444},     {AV_PIX_FMT_YUVJ444P, Layout::I444},
        {AV_PIX_FMT_YUV420P10LE, Layout::I010}, {AV_PIX_FMT_YUV422P10LE, Layout::I210},
        {AV_PIX_FMT_YUV444P10LE, Layout::I410},
    };
    Layout layout = Layout::Unknown;
    for (const auto& l : kLayouts)
        if (l.format == f.format) layout = l.layout;
    if (layout == Layout::Unknown || !f.data || !f.linesize) {
        ZQV_ERROR("pb is null: pixel format %d not converted", int(f.format));
        return nullptr;
    }
    const char* matrix =
        f.colorspace == 1 ? kCVImageBufferYCbCrMatrix_ITU_R_709_2 : kCVImageBufferYCbCrMatrix_ITU_R_601_4;
    auto pb = allocPixelBuffer(std::uint32_t(f.width), std::uint32_t(f.height),
                               kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, matrix);
    if (!pb) {
        ZQV_ERROR("pb is null");
        return nullptr;
    }
    const std::uint8_t *y = f.data[0], *u = f.data[1], *v = f.data[2];
    int yStride = f.linesize[0], uStride = f.linesize[1], vStride = f.linesize[2];
    if (layout == Layout::I010 || layout == Layout::I210 || layout == Layout::I410) {
        // Ten bits to eight into 4:2:0 planes of our own, then as any 4:2:0.
        const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
        scratch_.resize(std::size_t(f.width) * f.height + 2 * std::size_t(cw) * ch);
        std::uint8_t* sy = scratch_.data();
        std::uint8_t* su = sy + std::size_t(f.width) * f.height;
        std::uint8_t* sv = su + std::size_t(cw) * ch;
        auto convert = layout == Layout::I010   ? libyuv::I010ToI420
                       : layout == Layout::I210 ? libyuv::I210ToI420
                                                : libyuv::I410ToI420;
        // libyuv counts the rows of 16-bit planes in samples.
        convert(reinterpret_cast<const std::uint16_t*>(y), yStride / 2, reinterpret_cast<const std::uint16_t*>(u),
                uStride / 2, reinterpret_cast<const std::uint16_t*>(v), vStride / 2, sy, f.width, su, cw, sv, cw,
                f.width, f.height);
        y = sy, u = su, v = sv;
        yStride = f.width, uStride = vStride = cw;
        layout = Layout::I420;
    }
    pb->lockBaseAddress();
    std::uint8_t* dstY = pb->baseAddressOfPlane(0);
    std::uint8_t* dstUV = pb->baseAddressOfPlane(1);
    const int dstYStride = int(pb->bytesPerRowOfPlane(0)), dstUVStride = int(pb->bytesPerRowOfPlane(1));
    if (layout == Layout::I444)
        libyuv::I444ToNV12(y, yStride, u, uStride, v, vStride, dstY, dstYStride, dstUV, dstUVStride, f.width, f.height);
    else if (layout == Layout::I422)
        // libyuv has no 4:2:2 to NV12; its NV21 step with the chroma planes
        // handed over swapped interleaves them as U, V.
        libyuv::I422ToNV21(y, yStride, v, vStride, u, uStride, dstY, dstYStride, dstUV, dstUVStride, f.width, f.height);
    else
        libyuv::I420ToNV12(y, yStride, u, uStride, v, vStride, dstY, dstYStride, dstUV, dstUVStride, f.width, f.height);
    pb->unlockBaseAddress();
    return pb;
}

void FFMPEGDecodeFilter::saveDecYuvData(bool save) {
    saveYuvData_ = save;
    if (!save) forDecYuvData_.reset();
    ZQV_INFO("saveYuvData = %d!", int(save));
}

void FFMPEGDecodeFilter::setStreamid(std::uint64_t streamId) {
    streamId_ = streamId;
    ZQV_INFO("streamid = %lld", static_cast<long long>(streamId));
}
