#pragma once
// Whether a clip's stream decodes to exactly the encoder's reconstruction:
// the encoder writes an MD5 of every reconstructed picture into the stream
// ("hash=1") and libavcodec's HEVC decoder checks each decoded picture's
// planes against it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/video/encode/tests/HevcClipEncode.h"

namespace enctest {

struct ReconCheck {
    int samples = 0;         // coded pictures
    int decoded = 0;         // pictures the decoder gave back
    int planesMatching = 0;  // planes whose MD5 the decoder found as the encoder wrote it
    int planesDiffering = 0;
    // Every coded picture decoded, and each of its three planes is the
    // encoder's reconstruction.
    bool matches() const {
        return samples > 0 && decoded == samples && planesMatching == 3 * samples && !planesDiffering;
    }
};

namespace detail {
inline std::atomic<int> g_planesMatching{0}, g_planesDiffering{0};
inline void countHashLines(void*, int, const char* fmt, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, fmt, args);
    if (std::strstr(line, "mismatching checksum"))
        ++g_planesDiffering;
    else if (std::strstr(line, " - correct"))
        ++g_planesMatching;
}
}  // namespace detail

inline ReconCheck hevcClipDecodesToItsReconstruction(int width, int height, int frames, const std::string& options) {
    ReconCheck check;
    const auto samples = encodeHevcClipSamples(width, height, frames, options + "hash=1:");
    check.samples = int(samples.size());
    if (samples.empty() || !samples.front()->extraData()) return check;
    // Annex B: the parameter sets, then every unit with a start code in the
    // place of its length.
    std::vector<std::uint8_t> stream(*samples.front()->extraData());
    for (const auto& s : samples) {
        const auto bytes = codedBytes(*s);
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            const std::size_t len = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                    std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
            if (at + 4 + len > bytes.size()) return check;
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), bytes.begin() + long(at + 4), bytes.begin() + long(at + 4 + len));
            at += 4 + len;
        }
    }
    detail::g_planesMatching = 0;
    detail::g_planesDiffering = 0;
    const int level = av_log_get_level();
    av_log_set_callback(detail::countHashLines);
    av_log_set_level(AV_LOG_DEBUG);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_HEVC);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        auto send = [&] {
            if (!pkt->size || avcodec_send_packet(ctx, pkt) != 0) return;
            while (avcodec_receive_frame(ctx, frame) == 0) ++check.decoded;
        };
        const std::uint8_t* data = stream.data();
        int left = int(stream.size());
        while (left > 0) {
            const int used =
                av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            send();
        }
        av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        send();
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0) ++check.decoded;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(level);
    check.planesMatching = detail::g_planesMatching;
    check.planesDiffering = detail::g_planesDiffering;
    return check;
}

}  // namespace enctest
