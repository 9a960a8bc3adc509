#pragma once
// Decodes a whole HEVC elementary stream with libavcodec, handing each
// decoded picture to `picture` in output order; false when the decoder does
// not open.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane_hevcext_tests {

inline bool decodeHevcStream(const std::vector<uint8_t>& stream, const std::function<void(const AVFrame&)>& picture,
                             int errRecognition = 0) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->err_recognition = errRecognition;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_HEVC);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const bool opened = avcodec_open2(ctx, codec, nullptr) == 0;
    if (opened) {
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) picture(*frame);
        };
        const uint8_t* data = stream.data();
        int left = static_cast<int>(stream.size());
        while (left > 0) {
            const int used =
                av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            left -= used;
            if (pkt->size && avcodec_send_packet(ctx, pkt) == 0) drain();
        }
        av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (pkt->size && avcodec_send_packet(ctx, pkt) == 0) drain();
        avcodec_send_packet(ctx, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return opened;
}

struct HashCheck {
    int pictures = 0;        // decoded
    int planesMatching = 0;  // planes whose MD5 is the one the encoder wrote
    int planesDiffering = 0;
    // `expected` pictures decoded, each of their three planes the encoder's
    // reconstruction.
    bool matches(int expected) const {
        return pictures == expected && planesMatching == 3 * expected && planesDiffering == 0;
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

// Decodes a stream coded with the pictures' MD5 ("hash" 1), the decoder
// checking every decoded picture against the encoder's hash of its
// reconstruction (a picture that differs is not given back).
inline HashCheck decodeCheckingPictureHashes(const std::vector<uint8_t>& stream) {
    HashCheck check;
    detail::g_planesMatching = 0;
    detail::g_planesDiffering = 0;
    const int level = av_log_get_level();
    av_log_set_callback(detail::countHashLines);
    av_log_set_level(AV_LOG_DEBUG);
    decodeHevcStream(
        stream, [&](const AVFrame&) { ++check.pictures; }, AV_EF_CRCCHECK | AV_EF_EXPLODE);
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(level);
    check.planesMatching = detail::g_planesMatching;
    check.planesDiffering = detail::g_planesDiffering;
    return check;
}

}  // namespace orvane_hevcext_tests
