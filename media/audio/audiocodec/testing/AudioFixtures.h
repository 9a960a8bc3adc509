#pragma once
// Test fixtures of audio files, made by the tests themselves: WAV with the
// canonical header, and MP3, ADTS AAC and M4A encoded by FFmpeg's own
// encoders and muxers (independent of the codecs under test). An M4A may
// carry a video track in front of its audio tracks.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace audiofixtures {

inline std::vector<uint8_t> wavBytes(const std::vector<int16_t>& pcm, int rate, int channels) {
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> out(44 + data);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(out.data(), "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(channels));
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * channels * 2));
    put16(32, static_cast<uint16_t>(channels * 2));
    put16(34, 16);
    std::memcpy(out.data() + 36, "data", 4);
    put32(40, data);
    if (data > 0) std::memcpy(out.data() + 44, pcm.data(), data);
    return out;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    writeFile(path, wavBytes(pcm, rate, channels));
}

struct AudioTrack {
    std::vector<int16_t> pcm;
    int rate = 44100;
    int channels = 2;
};

// Encodes the tracks with codec (MP3, AAC, ALAC or 16-bit PCM) into a
// container ("mp3", "adts", "ipod", "mp4", "aiff", "caf"); withVideo puts a small video track
// first (MP4 only); movflags go to the MP4 muxer ("empty_moov" writes every
// track's description even when the track has no samples).
inline void encodeFile(const std::string& path, const char* container, AVCodecID codecId,
                       const std::vector<AudioTrack>& tracks, bool withVideo = false, int bitRate = 128000,
                       const char* movflags = nullptr) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, container, path.c_str()) < 0) throw std::runtime_error("muxer");
    struct Enc {
        AVCodecContext* ctx;
        AVStream* st;
        const AudioTrack* track;
        size_t pos = 0;
        int64_t pts = 0;
    };
    std::vector<Enc> encs;
    AVStream* video = nullptr;
    if (withVideo) {
        video = avformat_new_stream(fmt, nullptr);
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        video->codecpar->width = 16;
        video->codecpar->height = 16;
        video->time_base = AVRational{1, 10};
    }
    for (const AudioTrack& t : tracks) {
        const AVCodec* codec = avcodec_find_encoder(codecId);
        if (!codec) throw std::runtime_error("encoder");
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_rate = t.rate;
        av_channel_layout_default(&ctx->ch_layout, t.channels);
        ctx->bit_rate = bitRate;
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16P || *f == AV_SAMPLE_FMT_S16) ctx->sample_fmt = *f;
        ctx->time_base = AVRational{1, t.rate};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("open encoder");
        AVStream* st = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(st->codecpar, ctx);
        st->time_base = ctx->time_base;
        encs.push_back({ctx, st, &t});
    }
    if (!(fmt->oformat->flags & AVFMT_NOFILE) && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        throw std::runtime_error("open output");
    AVDictionary* options = nullptr;
    if (movflags) av_dict_set(&options, "movflags", movflags, 0);
    const int header = avformat_write_header(fmt, &options);
    av_dict_free(&options);
    if (header < 0) throw std::runtime_error("header");
    AVPacket* pkt = av_packet_alloc();
    if (video) {
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
            av_new_packet(pkt, static_cast<int>(jpeg.size()));
            std::memcpy(pkt->data, jpeg.data(), jpeg.size());
            pkt->stream_index = video->index;
            pkt->pts = pkt->dts = av_rescale_q(i, AVRational{1, 10}, video->time_base);
            pkt->duration = av_rescale_q(1, AVRational{1, 10}, video->time_base);
            pkt->flags |= AV_PKT_FLAG_KEY;
            av_interleaved_write_frame(fmt, pkt);
        }
    }
    AVFrame* frame = av_frame_alloc();
    for (Enc& e : encs) {
        const int ch = e.track->channels;
        const size_t total = e.track->pcm.size() / ch;
        auto drain = [&] {
            while (avcodec_receive_packet(e.ctx, pkt) == 0) {
                av_packet_rescale_ts(pkt, e.ctx->time_base, e.st->time_base);
                pkt->stream_index = e.st->index;
                av_interleaved_write_frame(fmt, pkt);
            }
        };
        while (e.pos < total) {
            const int n =
                static_cast<int>(std::min<size_t>(e.ctx->frame_size > 0 ? e.ctx->frame_size : 1024, total - e.pos));
            frame->nb_samples = n;
            frame->format = e.ctx->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &e.ctx->ch_layout);
            frame->sample_rate = e.ctx->sample_rate;
            av_frame_get_buffer(frame, 0);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < ch; ++c) {
                    const int16_t s = e.track->pcm[(e.pos + i) * ch + c];
                    if (e.ctx->sample_fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(frame->data[c])[i] = s / 32768.f;
                    else if (e.ctx->sample_fmt == AV_SAMPLE_FMT_S16P)
                        reinterpret_cast<int16_t*>(frame->data[c])[i] = s;
                    else
                        reinterpret_cast<int16_t*>(frame->data[0])[i * ch + c] = s;
                }
            frame->pts = e.pts;
            e.pts += n;
            e.pos += n;
            avcodec_send_frame(e.ctx, frame);
            av_frame_unref(frame);
            drain();
        }
        avcodec_send_frame(e.ctx, nullptr);
        drain();
    }
    av_write_trailer(fmt);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (Enc& e : encs) avcodec_free_context(&e.ctx);
    if (!(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
}

// A steady tone of a frequency (mono or the same on every channel).
inline std::vector<int16_t> tone(int frames, int rate, int channels, double hz, double amplitude = 0.3) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// The strongest frequency of a mono or interleaved block (first channel),
// by a scan of candidate frequencies: enough to tell tracks apart.
inline double dominantHz(const int16_t* pcm, int frames, int channels, int rate, double from = 100, double to = 4000,
                         double step = 10) {
    double best = 0, bestPower = -1;
    for (double f = from; f <= to; f += step) {
        double re = 0, im = 0;
        for (int i = 0; i < frames; ++i) {
            const double s = pcm[static_cast<size_t>(i) * channels];
            re += s * std::cos(2 * M_PI * f * i / rate);
            im += s * std::sin(2 * M_PI * f * i / rate);
        }
        const double p = re * re + im * im;
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

}  // namespace audiofixtures
