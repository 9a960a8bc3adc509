#include "platform/coremedia/testsupport/TestVideoEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <libyuv.h>

namespace platform::testsupport {

I420Picture syntheticPicture(int width, int height, int index, bool still) {
    I420Picture p;
    p.width = width;
    p.height = height;
    p.y.resize(std::size_t(width) * height);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    p.u.resize(std::size_t(cw) * ch);
    p.v.resize(std::size_t(cw) * ch);
    const int boxX = (index * 7) % std::max(1, width - width / 4),
              boxY = (index * 3) % std::max(1, height - height / 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 40 + (x * 3 + y * 2 + (still ? 0 : index * 4)) % 160;
            if (((x / 16) + (y / 16)) % 2) v += 30;
            if (x >= boxX && x < boxX + width / 4 && y >= boxY && y < boxY + height / 4) v = 230 - (x - boxX);
            p.y[std::size_t(y) * width + x] = std::uint8_t(std::clamp(v, 16, 235));
        }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            p.u[std::size_t(y) * cw + x] = std::uint8_t(96 + (x + (still ? 0 : index)) % 64);
            p.v[std::size_t(y) * cw + x] = std::uint8_t(160 - (y + (still ? 0 : index)) % 64);
        }
    return p;
}

namespace {

AVPixelFormat encoderFormat(int chroma, int bitDepth) {
    const bool ten = bitDepth == 10;
    if (chroma == 422) return ten ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    if (chroma == 444) return ten ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
    return ten ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}

// One 4:2:0 plane into the frame's plane of its own sampling: sample (x, y)
// of the destination takes the source sample covering it.
void fillPlane(const std::uint8_t* src, int srcStride, int shiftX, int shiftY, bool ten, std::uint8_t* dst,
               int dstStride, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = src[std::size_t(y >> shiftY) * srcStride + (x >> shiftX)];
            if (ten)
                reinterpret_cast<std::uint16_t*>(dst + std::size_t(y) * dstStride)[x] = std::uint16_t(v << 2);
            else
                dst[std::size_t(y) * dstStride + x] = v;
        }
}

}  // namespace

EncodedStream encodeStream(const EncodeOptions& o) {
    EncodedStream out;
    const AVPixelFormat format = encoderFormat(o.chroma, o.bitDepth);
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(o.hevc ? "libx265" : "libx264");
    if (!codec) {
        out.error = "encoder not available";
        return out;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = o.width;
    ctx->height = o.height;
    ctx->time_base = {1, o.fps};
    ctx->framerate = {o.fps, 1};
    ctx->pix_fmt = format;
    ctx->gop_size = o.gop;
    ctx->max_b_frames = o.bFrames;
    ctx->thread_count = 1;
    if (o.bitrateKbps > 0) ctx->bit_rate = std::int64_t(o.bitrateKbps) * 1000;
    if (o.bt709) {
        ctx->colorspace = AVCOL_SPC_BT709;
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
    }
    if (o.hevc) {
        std::string params = "log-level=0:bframes=" + std::to_string(o.bFrames) + ":keyint=" + std::to_string(o.gop) +
                             ":min-keyint=" + std::to_string(o.gop) + ":scenecut=0:frame-threads=1:pools=none:ctu=64";
        if (o.bFrames == 0) params += ":b-adapt=0";
        av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        if (o.bitrateKbps == 0) av_opt_set(ctx->priv_data, "crf", "22", 0);
    } else {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:b-pyramid=none:b-adapt=0", 0);
        if (o.bitrateKbps == 0) av_opt_set(ctx->priv_data, "crf", std::to_string(o.crf > 0 ? o.crf : 20).c_str(), 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        out.error = "encoder does not open";
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = o.width;
    frame->height = o.height;
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            EncodedUnit u;
            u.annexB.assign(pkt->data, pkt->data + pkt->size);
            u.pts = pkt->pts * o.ptsStep;
            u.dts = pkt->dts * o.ptsStep;
            u.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            out.units.push_back(std::move(u));
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < o.frames; ++i) {
        I420Picture pic = syntheticPicture(o.width, o.height, i, o.still);
        av_frame_make_writable(frame);
        if (format == AV_PIX_FMT_YUV420P) {
            libyuv::I420Copy(pic.y.data(), o.width, pic.u.data(), (o.width + 1) / 2, pic.v.data(), (o.width + 1) / 2,
                             frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                             frame->linesize[2], o.width, o.height);
        } else {
            const int sx = o.chroma == 444 ? 0 : 1, sy = o.chroma == 420 ? 1 : 0;
            const int cw = (o.width + sx) >> sx, ch = (o.height + sy) >> sy, srcCw = (o.width + 1) / 2;
            const bool ten = o.bitDepth == 10;
            fillPlane(pic.y.data(), o.width, 0, 0, ten, frame->data[0], frame->linesize[0], o.width, o.height);
            fillPlane(pic.u.data(), srcCw, 1 - sx, 1 - sy, ten, frame->data[1], frame->linesize[1], cw, ch);
            fillPlane(pic.v.data(), srcCw, 1 - sx, 1 - sy, ten, frame->data[2], frame->linesize[2], cw, ch);
        }
        frame->pts = i;
        out.sources.push_back(std::move(pic));
        avcodec_send_frame(ctx, frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<NalUnitView> splitAnnexB(const std::vector<std::uint8_t>& s) {
    std::vector<NalUnitView> units;
    std::size_t i = 0, start = std::size_t(-1);
    auto close = [&](std::size_t end) {
        if (start == std::size_t(-1)) return;
        while (end > start && s[end - 1] == 0) --end;
        if (end > start) units.push_back({s.data() + start, end - start});
    };
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            close(i);
            start = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    close(s.size());
    return units;
}

double lumaPsnr(const I420Picture& source, const std::uint8_t* luma, int stride, int width, int height) {
    if (width != source.width || height != source.height) return 0;
    return libyuv::CalcFramePsnr(source.y.data(), source.width, luma, stride, width, height);
}

}  // namespace platform::testsupport

// x265 3.5 leaks a few parameter strings and filter buffers on every encoder
// open; the test streams are made with it, so the leak checker is told about
// it: Debian's shared libx265, and the extended x265 that programs linking
// the encoders carry as a static library (its functions, in x265's namespace
// or behind its C entry points; libavcodec's HEVC encoder reaches that copy
// too in those programs). Programs that also show Qt windows on X11 get the
// buffer Qt's D-Bus connection keeps until exit reported the same way, and
// the state Mesa's software rasteriser keeps of destroyed GL contexts (those
// programs keep the driver loaded to the end, so that this names it).
// Debian's libx264 (build 164) also keeps the copy of the parameters' texts
// it makes in an encoder open that then fails (a picture of 0 x 0), after
// the caller has cleaned up its own parameters.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx264.so\n"
           "leak:libx265.so\n"
           "leak:^x265::\n"
           "leak:^x265_param_parse$\n"
           "leak:^x265_encoder_\n"
           "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n";
}
