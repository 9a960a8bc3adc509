#pragma once
// Decodes a whole HEVC elementary stream with libavcodec, handing each
// decoded picture to `picture` in output order; false when the decoder does
// not open.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane_hevcext_tests {

inline bool decodeHevcStream(const std::vector<uint8_t>& stream, const std::function<void(const AVFrame&)>& picture) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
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

}  // namespace orvane_hevcext_tests
