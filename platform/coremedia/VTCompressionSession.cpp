#include "platform/coremedia/VTCompressionSession.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}
#include <libyuv.h>

namespace platform {
namespace {
std::atomic<bool> gHardwareEncodeAvailable{true};

// A hardware session holds each frame near its average rate; x264 on an
// average rate alone lets key frames grow to many frames' worth of bits when
// the pictures between them are cheap, and a key frame that size takes the
// uplink's paced sender long enough that every frame behind it arrives late.
// The H.264 session therefore also caps its rate over a short buffer.
constexpr double kH264RateBufferSeconds = 0.5;

void setH264Rate(AVCodecContext* ctx, std::int64_t bitRate) {
    ctx->bit_rate = bitRate;
    ctx->rc_max_rate = bitRate;
    ctx->rc_buffer_size = int(double(bitRate) * kH264RateBufferSeconds);
}

// Start-code units of an Annex-B buffer (header byte onwards).
std::vector<std::pair<const std::uint8_t*, std::size_t>> annexBUnits(const std::uint8_t* p, std::size_t n) {
    std::vector<std::pair<const std::uint8_t*, std::size_t>> units;
    std::size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                std::size_t end = i;
                while (end > start && p[end - 1] == 0) --end;
                units.emplace_back(p + start, end - start);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < n) units.emplace_back(p + start, n - start);
    return units;
}
}  // namespace

struct VTCompressionSession::Impl {
    int width = 0, height = 0;
    std::uint32_t codecType = 0;
    VTEncoderSpecification spec;
    VTCompressionOutputCallback callback;
    void* refCon = nullptr;
    std::map<VTCompressionPropertyKey, std::int64_t> props;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool reopen = false;
    bool invalid = false;
    CMFormatDescriptionRef format;
    std::map<std::int64_t, void*> refCons;
    std::vector<std::uint8_t> scratch;
    std::recursive_mutex mutex;

    ~Impl() { close(); }

    std::int64_t prop(VTCompressionPropertyKey k, std::int64_t fallback) const {
        auto it = props.find(k);
        return it == props.end() ? fallback : it->second;
    }

    void close() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
        format.reset();
    }

    OSStatus open() {
        close();
        const bool hevc = codecType == kCMVideoCodecType_HEVC;
        const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!codec) return kVTCouldNotFindVideoEncoderErr;
        ctx = avcodec_alloc_context3(codec);
        const int fps = int(prop(VTCompressionPropertyKey::ExpectedFrameRate, 30));
        const int bframes = prop(VTCompressionPropertyKey::AllowFrameReordering, 0)
                                ? int(prop(VTCompressionPropertyKey::MaxFrameDelayCount, 0))
                                : 0;
        std::int64_t keyint = prop(VTCompressionPropertyKey::MaxKeyFrameInterval, 0);
        if (keyint <= 0) keyint = fps * prop(VTCompressionPropertyKey::MaxKeyFrameIntervalDuration, 10);
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 1000};
        ctx->framerate = {fps > 0 ? fps : 30, 1};
        ctx->gop_size = int(keyint);
        ctx->max_b_frames = bframes;
        if (hevc)
            ctx->bit_rate = prop(VTCompressionPropertyKey::AverageBitRate, 0);
        else
            setH264Rate(ctx, prop(VTCompressionPropertyKey::AverageBitRate, 0));
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // A real-time session hands each frame back before the next one is
        // submitted, as a hardware session does: no frame threads (and, for
        // H.264, the zero-latency tuning below).
        ctx->thread_count = prop(VTCompressionPropertyKey::RealTime, 0) ? 1 : 2;
        ctx->color_primaries = AVColorPrimaries(prop(VTCompressionPropertyKey::ColorPrimaries, AVCOL_PRI_UNSPECIFIED));
        ctx->color_trc =
            AVColorTransferCharacteristic(prop(VTCompressionPropertyKey::TransferFunction, AVCOL_TRC_UNSPECIFIED));
        ctx->colorspace = AVColorSpace(prop(VTCompressionPropertyKey::YCbCrMatrix, AVCOL_SPC_UNSPECIFIED));
        av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
        const std::string b = std::to_string(bframes);
        if (hevc) {
            av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
            const std::string params =
                "log-level=none:repeat-headers=0:frame-threads=1:rc-lookahead=" + std::to_string(bframes + 1) +
                ":bframes=" + b + ":b-pyramid=0:open-gop=0";
            av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
        } else {
            av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
            if (prop(VTCompressionPropertyKey::RealTime, 0)) av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
            const std::string params = "rc-lookahead=0:sync-lookahead=0:sliced-threads=0:b-pyramid=none:bframes=" + b;
            av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
        }
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            close();
            return kVTVideoEncoderMalfunctionErr;
        }
        frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        packet = av_packet_alloc();
        std::vector<std::vector<std::uint8_t>> sets;
        for (auto [p, n] : annexBUnits(ctx->extradata, std::size_t(ctx->extradata_size))) {
            const int type = hevc ? (p[0] >> 1) & 0x3f : p[0] & 0x1f;
            if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8)) sets.emplace_back(p, p + n);
        }
        const OSStatus st = hevc ? CMFormatDescription::createFromHEVCParameterSets(sets, 4, &format)
                                 : CMFormatDescription::createFromH264ParameterSets(sets, 4, &format);
        reopen = false;
        return st == noErr ? noErr : kVTVideoEncoderMalfunctionErr;
    }

    void drain(void* fallbackRefCon) {
        while (avcodec_receive_packet(ctx, packet) >= 0) {
            std::vector<std::uint8_t> data;
            for (auto [p, n] : annexBUnits(packet->data, std::size_t(packet->size))) {
                const std::uint32_t len = std::uint32_t(n);
                data.insert(data.end(), {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8),
                                         std::uint8_t(len)});
                data.insert(data.end(), p, p + n);
            }
            CMSampleTimingInfo timing{CMTime::invalid(), CMTime::make(packet->pts, 1000),
                                      CMTime::make(packet->dts, 1000)};
            CMSampleBufferRef sample;
            CMSampleBuffer::createReady(CMBlockBuffer::createWithCopy(data.data(), data.size()), format, 1, {timing},
                                        {data.size()}, &sample);
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            auto& att = sample->sampleAttachmentsArray(true);
            att[0].notSync = !key;
            att[0].dependsOnOthers = !key;
            void* src = fallbackRefCon;
            auto it = refCons.find(packet->pts);
            if (it != refCons.end()) {
                src = it->second;
                refCons.erase(it);
            }
            av_packet_unref(packet);
            callback(refCon, src, noErr, 0, sample);
        }
    }
};

void VTCompressionSession::setHardwareEncodeAvailable(bool available) { gHardwareEncodeAvailable = available; }
bool VTCompressionSession::hardwareEncodeAvailable() { return gHardwareEncodeAvailable; }

OSStatus VTCompressionSession::create(int width, int height, std::uint32_t codecType,
                                      const VTEncoderSpecification& spec, VTCompressionOutputCallback callback,
                                      void* outputRefCon, std::shared_ptr<VTCompressionSession>* out) {
    if (!out || width <= 0 || height <= 0 || !callback) return kVTParameterErr;
    if (codecType != kCMVideoCodecType_H264 && codecType != kCMVideoCodecType_HEVC) {
        return kVTCouldNotFindVideoEncoderErr;
    }
    // The encoder libraries' own progress lines stay out of the logs.
    static const bool quiet = [] {
        if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    if (spec.requireHardwareAcceleratedVideoEncoder && !gHardwareEncodeAvailable) {
        return kVTCouldNotFindVideoEncoderErr;
    }
    std::shared_ptr<VTCompressionSession> s(new VTCompressionSession());
    s->impl_ = std::make_unique<Impl>();
    s->impl_->width = width & ~1;
    s->impl_->height = height & ~1;
    s->impl_->codecType = codecType;
    s->impl_->spec = spec;
    s->impl_->callback = std::move(callback);
    s->impl_->refCon = outputRefCon;
    *out = std::move(s);
    return noErr;
}

VTCompressionSession::~VTCompressionSession() = default;

OSStatus VTCompressionSession::setProperty(VTCompressionPropertyKey key, std::int64_t value) {
    if (key == VTCompressionPropertyKey::ProfileLevel) return kVTPropertyNotSupportedErr;
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->invalid) return kVTInvalidSessionErr;
    auto& slot = impl_->props[key];
    if (slot == value && impl_->ctx) return noErr;
    slot = value;
    if (!impl_->ctx) return noErr;
    if (key == VTCompressionPropertyKey::AverageBitRate && impl_->codecType == kCMVideoCodecType_H264) {
        setH264Rate(impl_->ctx, value);  // the x264 wrapper reconfigures the running encoder
    } else if (key != VTCompressionPropertyKey::RealTime && key != VTCompressionPropertyKey::AllowTemporalCompression &&
               key != VTCompressionPropertyKey::UsingHardwareAcceleratedVideoEncoder) {
        impl_->reopen = true;
    }
    return noErr;
}

std::int64_t VTCompressionSession::property(VTCompressionPropertyKey key) const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->prop(key, 0);
}

const VTEncoderSpecification& VTCompressionSession::encoderSpecification() const { return impl_->spec; }

OSStatus VTCompressionSession::prepareToEncodeFrames() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->invalid) return kVTInvalidSessionErr;
    return impl_->ctx ? noErr : impl_->open();
}

OSStatus VTCompressionSession::encodeFrame(const CVPixelBufferRef& image, CMTime pts, CMTime, bool forceKeyFrame,
                                           void* sourceFrameRefCon, std::uint32_t* infoFlagsOut) {
    if (infoFlagsOut) *infoFlagsOut = 0;
    if (!image || !pts.valid) return kVTParameterErr;
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    Impl& m = *impl_;
    if (m.invalid) return kVTInvalidSessionErr;
    if (m.reopen && m.ctx) {
        completeFrames(CMTime::invalid());
        m.reopen = true;
    }
    if (!m.ctx || m.reopen) {
        const OSStatus st = m.open();
        if (st != noErr) return st;
    }
    av_frame_make_writable(m.frame);
    const int sw = image->width(), sh = image->height();
    const bool scale = sw != m.width || sh != m.height;
    // Same size: straight into the encoder's picture; else via a scratch I420.
    std::uint8_t* dst[3] = {m.frame->data[0], m.frame->data[1], m.frame->data[2]};
    int dstStride[3] = {m.frame->linesize[0], m.frame->linesize[1], m.frame->linesize[2]};
    if (scale) {
        const int cw = (sw + 1) / 2, ch = (sh + 1) / 2;
        m.scratch.resize(std::size_t(sw) * std::size_t(sh) + 2 * std::size_t(cw) * std::size_t(ch));
        dst[0] = m.scratch.data();
        dst[1] = dst[0] + std::size_t(sw) * std::size_t(sh);
        dst[2] = dst[1] + std::size_t(cw) * std::size_t(ch);
        dstStride[0] = sw;
        dstStride[1] = dstStride[2] = cw;
    }
    image->lockBaseAddress();
    const auto format = image->pixelFormatType();
    int rc = 0;
    if (format == kCVPixelFormatType_32BGRA) {
        rc = libyuv::ARGBToI420(image->baseAddressOfPlane(0), int(image->bytesPerRowOfPlane(0)), dst[0], dstStride[0],
                                dst[1], dstStride[1], dst[2], dstStride[2], sw, sh);
    } else if (image->planeCount() == 2) {
        rc = libyuv::NV12ToI420(image->baseAddressOfPlane(0), int(image->bytesPerRowOfPlane(0)),
                                image->baseAddressOfPlane(1), int(image->bytesPerRowOfPlane(1)), dst[0], dstStride[0],
                                dst[1], dstStride[1], dst[2], dstStride[2], sw, sh);
    } else if (image->planeCount() == 3) {
        rc = libyuv::I420Copy(image->baseAddressOfPlane(0), int(image->bytesPerRowOfPlane(0)),
                              image->baseAddressOfPlane(1), int(image->bytesPerRowOfPlane(1)),
                              image->baseAddressOfPlane(2), int(image->bytesPerRowOfPlane(2)), dst[0], dstStride[0],
                              dst[1], dstStride[1], dst[2], dstStride[2], sw, sh);
    } else {
        rc = -1;
    }
    image->unlockBaseAddress();
    if (rc != 0) return kVTParameterErr;
    if (scale) {
        libyuv::I420Scale(dst[0], dstStride[0], dst[1], dstStride[1], dst[2], dstStride[2], sw, sh, m.frame->data[0],
                          m.frame->linesize[0], m.frame->data[1], m.frame->linesize[1], m.frame->data[2],
                          m.frame->linesize[2], m.width, m.height, libyuv::kFilterBilinear);
    }
    m.frame->pts = pts.timescale == 1000 ? pts.value : pts.value * 1000 / pts.timescale;
    m.frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m.refCons[m.frame->pts] = sourceFrameRefCon;
    if (avcodec_send_frame(m.ctx, m.frame) < 0) {
        m.refCons.erase(m.frame->pts);
        return kVTVideoEncoderMalfunctionErr;
    }
    m.drain(nullptr);
    return noErr;
}

OSStatus VTCompressionSession::completeFrames(CMTime) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    Impl& m = *impl_;
    if (m.invalid) return kVTInvalidSessionErr;
    if (!m.ctx) return noErr;
    avcodec_send_frame(m.ctx, nullptr);
    m.drain(nullptr);
    // A flushed encoder takes no more pictures: the next frame reopens it.
    m.close();
    m.refCons.clear();
    return noErr;
}

void VTCompressionSession::invalidate() {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->invalid = true;
    impl_->close();
}

}  // namespace platform
