#pragma once
// Test support of the codec tests: PCM from the synthetic signals, the
// measures the round trips are judged by (delay search, SNR, log-spectral
// distance) and an independent decoder (FFmpeg's own Opus and AAC decoders)
// for cross-decoding.

extern "C" {
#include <kissfft/kiss_fftr.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"

namespace codectest {

inline std::vector<int16_t> toPcm(const std::vector<float>& x) {
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(x[i] * 32767.0), -32768L, 32767L));
    return out;
}

// A mono speech-like voice, or for two channels the voice on the left and a
// slightly different voice on the right.
inline std::vector<int16_t> speech(size_t framesPerChannel, int rate, int channels, uint32_t seed = 3,
                                   float rms = 0.12f) {
    auto left = orvane::audiotest::speechLike(framesPerChannel, rate, seed, rms);
    if (channels == 1) return toPcm(left);
    auto right = orvane::audiotest::speechLike(framesPerChannel, rate, seed + 11, rms);
    std::vector<float> both(framesPerChannel * 2);
    for (size_t i = 0; i < framesPerChannel; ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    return toPcm(both);
}

// The same voice on every channel (what parametric stereo keeps).
inline std::vector<int16_t> speechSame(size_t framesPerChannel, int rate, int channels, uint32_t seed = 3) {
    auto mono = speech(framesPerChannel, rate, 1, seed);
    std::vector<int16_t> out(framesPerChannel * channels);
    for (size_t i = 0; i < out.size(); ++i) out[i] = mono[i / channels];
    return out;
}

// A music-like mixture of tones (steady enough for a transform codec's SNR).
inline std::vector<int16_t> chord(size_t framesPerChannel, int rate, int channels) {
    std::vector<int16_t> out(framesPerChannel * channels);
    const double f[4] = {220.0, 440.0 * 1.26, 660.0, 1320.0};
    for (size_t i = 0; i < framesPerChannel; ++i)
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += 0.12 * std::sin(2 * M_PI * f[k] * (1 + 0.01 * c) * i / rate);
            out[i * channels + c] = static_cast<int16_t>(std::lround(v * 32767));
        }
    return out;
}

inline std::vector<double> channelOf(const std::vector<int16_t>& x, int channels, int c) {
    std::vector<double> out(x.size() / channels);
    for (size_t i = 0; i < out.size(); ++i) out[i] = x[i * channels + c];
    return out;
}

// The lag (0..maxDelay) at which test best matches ref: normalised
// cross-correlation on the first channel, computed through the FFT.
inline int bestDelay(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels, int maxDelay) {
    auto r = channelOf(ref, channels, 0);
    auto t = channelOf(test, channels, 0);
    int n = 1;
    while (n < static_cast<int>(r.size() + t.size())) n <<= 1;
    std::vector<float> a(n, 0.f), b(n, 0.f);
    for (size_t i = 0; i < r.size(); ++i) a[i] = static_cast<float>(r[i] / 32768.0);
    for (size_t i = 0; i < t.size(); ++i) b[i] = static_cast<float>(t[i] / 32768.0);
    kiss_fftr_cfg fwd = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg inv = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> fa(n / 2 + 1), fb(n / 2 + 1);
    kiss_fftr(fwd, a.data(), fa.data());
    kiss_fftr(fwd, b.data(), fb.data());
    for (int k = 0; k <= n / 2; ++k) {  // conj(A) * B
        const float re = fa[k].r * fb[k].r + fa[k].i * fb[k].i;
        const float im = fa[k].r * fb[k].i - fa[k].i * fb[k].r;
        fa[k].r = re;
        fa[k].i = im;
    }
    std::vector<float> corr(n);
    kiss_fftri(inv, fa.data(), corr.data());
    kiss_fftr_free(fwd);
    kiss_fftr_free(inv);
    // Energy of the test window each lag compares with.
    std::vector<double> prefix(t.size() + 1, 0.0);
    for (size_t i = 0; i < t.size(); ++i) prefix[i + 1] = prefix[i] + (t[i] / 32768.0) * (t[i] / 32768.0);
    int best = 0;
    double bestScore = -1e300;
    for (int d = 0; d <= maxDelay && d < static_cast<int>(t.size()); ++d) {
        const size_t end = std::min(t.size(), r.size() + d);
        const double yy = prefix[end] - prefix[d];
        if (yy <= 0) continue;
        const double score = corr[d] / std::sqrt(yy);
        if (score > bestScore) bestScore = score, best = d;
    }
    return best;
}

// SNR in dB of test (delayed by delay) against ref over [from, to) frames.
inline double snrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels, int delay,
                    size_t from, size_t to) {
    double s = 0, e = 0;
    for (size_t i = from; i < to; ++i)
        for (int c = 0; c < channels; ++c) {
            size_t ti = (i + delay) * channels + c;
            if (ti >= test.size() || i * channels + c >= ref.size()) continue;
            double a = ref[i * channels + c], b = test[ti];
            s += a * a;
            e += (a - b) * (a - b);
        }
    return 10 * std::log10(s / std::max(e, 1e-9));
}

// Mean log-spectral distance in dB between ref and test (delayed), first
// channel, 512-sample Hann frames with energy, bins below maxHz.
inline double logSpectralDistance(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels,
                                  int delay, int rate, double maxHz, size_t from, size_t to) {
    const int n = 512;
    auto r = channelOf(ref, channels, 0);
    auto t = channelOf(test, channels, 0);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> a(n), b(n);
    std::vector<kiss_fft_cpx> fa(n / 2 + 1), fb(n / 2 + 1);
    const int maxBin = std::min(n / 2, static_cast<int>(maxHz * n / rate));
    double total = 0;
    int frames = 0;
    for (size_t start = from; start + n <= to && start + n + delay <= t.size(); start += n / 2) {
        double energy = 0;
        for (int i = 0; i < n; ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
            a[i] = static_cast<float>(r[start + i] * w);
            b[i] = static_cast<float>(t[start + i + delay] * w);
            energy += a[i] * a[i];
        }
        if (energy / n < 300.0 * 300.0 * 0.375) continue;  // skip near-silent frames
        kiss_fftr(cfg, a.data(), fa.data());
        kiss_fftr(cfg, b.data(), fb.data());
        // Bins more than 50 dB below the frame's strongest are floored there:
        // the measure follows what is audible, not the depth of spectral valleys.
        double peak = 0;
        for (int k = 1; k < maxBin; ++k) peak = std::max<double>(peak, fa[k].r * fa[k].r + fa[k].i * fa[k].i);
        const double floor = peak * 1e-5 + 1e-3;
        double sum = 0;
        for (int k = 1; k < maxBin; ++k) {
            double pa = fa[k].r * fa[k].r + fa[k].i * fa[k].i + floor;
            double pb = fb[k].r * fb[k].r + fb[k].i * fb[k].i + floor;
            double d = 10 * std::log10(pa / pb);
            sum += d * d;
        }
        total += std::sqrt(sum / (maxBin - 1));
        ++frames;
    }
    kiss_fftr_free(cfg);
    return frames ? total / frames : 1e9;
}

// FFmpeg's own decoder for a codec, producing interleaved 16-bit PCM.
class FfmpegDecoder {
public:
    FfmpegDecoder(AVCodecID id, int rate, int channels, const std::vector<uint8_t>& extradata = {}) {
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec) throw std::runtime_error("no decoder");
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->sample_rate = rate;
        av_channel_layout_default(&ctx_->ch_layout, channels);
        if (!extradata.empty()) {
            ctx_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extradata.begin(), extradata.end(), ctx_->extradata);
            ctx_->extradata_size = static_cast<int>(extradata.size());
        }
        if (avcodec_open2(ctx_, codec, nullptr) < 0) throw std::runtime_error("open failed");
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~FfmpegDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    // Decodes one packet and appends its PCM; false on a decoder error.
    bool decode(const uint8_t* data, size_t size, std::vector<int16_t>& out) {
        std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(data, data + size, padded.begin());
        pkt_->data = padded.data();
        pkt_->size = static_cast<int>(size);
        if (avcodec_send_packet(ctx_, pkt_) < 0) return false;
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            const int ch = frame_->ch_layout.nb_channels;
            rate_ = frame_->sample_rate;
            channels_ = ch;
            for (int i = 0; i < frame_->nb_samples; ++i)
                for (int c = 0; c < ch; ++c) out.push_back(sample(i, c, ch));
        }
        return true;
    }
    int rate() const { return rate_; }
    int channels() const { return channels_; }

private:
    int16_t sample(int i, int c, int ch) const {
        double v = 0;
        switch (frame_->format) {
            case AV_SAMPLE_FMT_FLTP:
                v = reinterpret_cast<const float*>(frame_->data[c])[i];
                break;
            case AV_SAMPLE_FMT_FLT:
                v = reinterpret_cast<const float*>(frame_->data[0])[i * ch + c];
                break;
            case AV_SAMPLE_FMT_S16P:
                return reinterpret_cast<const int16_t*>(frame_->data[c])[i];
            case AV_SAMPLE_FMT_S16:
                return reinterpret_cast<const int16_t*>(frame_->data[0])[i * ch + c];
            default:
                return 0;
        }
        return static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
    }
    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    int rate_ = 0, channels_ = 0;
};

}  // namespace codectest
