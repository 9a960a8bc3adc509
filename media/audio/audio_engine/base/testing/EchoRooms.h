#pragma once
// Synthetic echo rooms for the echo-cancellation tests and benchmarks: 12 s of
// far-end speech through a loudspeaker-to-microphone latency of 40 ms plus an
// extra latency the canceller is not told, then a room whose diffuse tail
// decays 60 dB over its length; a quiet room floor; a near-end talker during
// seconds 6 to 9 (double talk). The measures: ERLE over a window (echo in
// over what is left of it) and, in double talk, how well the output keeps
// the clean near end (correlation and level at the best lag).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"

namespace orvane::audiotest {

struct EchoRoom {
    static constexpr int kRate = 16000, kSeconds = 12, kBulkMs = 40;
    static constexpr double kTalkFrom = 6.0, kTalkTo = 9.0;
    int rate = kRate;
    double talkFrom = kTalkFrom, talkTo = kTalkTo;  // seconds of the near-end talker
    std::vector<int16_t> far, echo, talker, mic;
};

// The room after the latency: direct sound, then diffuse noise decaying
// 60 dB over the tail, drawn from `rng`.
inline std::vector<double> echoRoomImpulse(int tailMs, int rate, std::mt19937& rng) {
    const size_t tail = static_cast<size_t>(tailMs) * rate / 1000;
    std::vector<double> h(tail, 0.0);
    std::normal_distribution<double> g(0, 1);
    h[0] = 0.5;
    for (size_t k = 1; k < tail; ++k) h[k] = 0.25 * g(rng) * std::pow(10.0, -3.0 * k / tail) * 0.3;
    return h;
}

// The rooms' own draw of it.
inline std::vector<double> echoRoomImpulse(int tailMs, int rate = EchoRoom::kRate) {
    std::mt19937 rng(11);
    return echoRoomImpulse(tailMs, rate, rng);
}

// The far end's speech, and what of it reaches the microphone through the
// room `h` after `bulk` samples.
inline std::vector<int16_t> echoRoomFarEnd(size_t n, int rate) {
    const auto speech = speechLike(n, rate, 7, 0.15f);
    std::vector<int16_t> far(n);
    for (size_t i = 0; i < n; ++i) far[i] = static_cast<int16_t>(std::lround(std::clamp(speech[i], -1.f, 1.f) * 32767));
    return far;
}

inline std::vector<double> echoThroughRoom(const std::vector<int16_t>& far, const std::vector<double>& h, size_t bulk) {
    const size_t n = far.size();
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i + bulk < n; ++i) {
        if (far[i] == 0) continue;
        const double x = far[i];
        double* out = y.data() + i + bulk;
        const size_t taps = std::min(h.size(), n - i - bulk);
        for (size_t k = 0; k < taps; ++k) out[k] += x * h[k];
    }
    return y;
}

// The echo reaches the microphone `echoGain` times as loud as the room makes
// it (0: no echo path at all); the talker speaks from `talkFrom` to `talkTo`.
inline EchoRoom makeEchoRoom(int tailMs, int extraMs, int rate = EchoRoom::kRate, double echoGain = 1.0,
                             double talkFrom = EchoRoom::kTalkFrom, double talkTo = EchoRoom::kTalkTo) {
    const size_t n = static_cast<size_t>(rate) * EchoRoom::kSeconds;
    EchoRoom r;
    r.rate = rate;
    r.talkFrom = talkFrom, r.talkTo = talkTo;
    r.far = echoRoomFarEnd(n, rate);
    const size_t bulk = static_cast<size_t>(EchoRoom::kBulkMs + extraMs) * rate / 1000;
    std::mt19937 rng(11);
    const std::vector<double> y = echoThroughRoom(r.far, echoRoomImpulse(tailMs, rate, rng), bulk);
    r.echo.resize(n);
    std::normal_distribution<double> floorNoise(0, 3.0);  // about -80 dBFS
    for (size_t i = 0; i < n; ++i)
        r.echo[i] = static_cast<int16_t>(std::lround(std::clamp(echoGain * y[i] + floorNoise(rng), -32768.0, 32767.0)));
    const auto voice = speechLike(n, rate, 23, 0.08f);
    r.talker.assign(n, 0);
    r.mic = r.echo;
    for (size_t i = static_cast<size_t>(talkFrom * rate); i < std::min(n, static_cast<size_t>(talkTo * rate)); ++i) {
        r.talker[i] = static_cast<int16_t>(std::lround(std::clamp(voice[i], -1.f, 1.f) * 32767));
        r.mic[i] = static_cast<int16_t>(std::clamp(int(r.mic[i]) + r.talker[i], -32768, 32767));
    }
    return r;
}

// A shoebox room by the image-source method: a loudspeaker and a microphone
// 0.25 m apart in a 5 x 4 x 3 m room whose walls reflect alike, their
// absorption from Sabine's formula for a reverberation time of `rt60Ms`.
// Every image source within the time is summed at its delay (linear
// interpolation between samples) with 1/distance and one wall factor per
// reflection; the response is scaled so that its direct sound is 0.5, as in
// the rooms above, and cut at `rt60Ms`.
inline std::vector<double> imageSourceImpulse(int rt60Ms, int rate) {
    const double L[3] = {5.0, 4.0, 3.0}, src[3] = {1.6, 1.9, 1.1}, mic[3] = {1.8, 2.05, 1.1};
    const double c = 343.0, t60 = rt60Ms / 1000.0;
    const double volume = L[0] * L[1] * L[2], surface = 2 * (L[0] * L[1] + L[0] * L[2] + L[1] * L[2]);
    const double alpha = std::min(0.99, 0.161 * volume / (surface * t60));
    const double beta = std::sqrt(1 - alpha);
    const size_t n = static_cast<size_t>(rt60Ms) * static_cast<size_t>(rate) / 1000;
    std::vector<double> h(n + 2, 0.0);
    const double reach = c * t60;
    int most[3];
    for (int a = 0; a < 3; ++a) most[a] = static_cast<int>(std::ceil(reach / (2 * L[a]))) + 1;
    double direct = 0;
    for (int nx = -most[0]; nx <= most[0]; ++nx)
        for (int ny = -most[1]; ny <= most[1]; ++ny)
            for (int nz = -most[2]; nz <= most[2]; ++nz)
                for (int q = 0; q < 8; ++q) {
                    const int qs[3] = {q & 1, (q >> 1) & 1, (q >> 2) & 1}, ns[3] = {nx, ny, nz};
                    double d2 = 0;
                    int reflections = 0;
                    for (int a = 0; a < 3; ++a) {
                        const double image = (1 - 2 * qs[a]) * src[a] + 2 * ns[a] * L[a];
                        d2 += (image - mic[a]) * (image - mic[a]);
                        reflections += std::abs(ns[a] - qs[a]) + std::abs(ns[a]);
                    }
                    const double d = std::sqrt(d2), at = d / c * rate;
                    if (at >= static_cast<double>(n)) continue;
                    const double g = std::pow(beta, reflections) / d;
                    if (reflections == 0) direct = g;
                    const size_t k = static_cast<size_t>(at);
                    const double frac = at - static_cast<double>(k);
                    h[k] += g * (1 - frac);
                    h[k + 1] += g * frac;
                }
    h.resize(n);
    for (double& v : h) v *= 0.5 / direct;
    return h;
}

// The echo room of `makeEchoRoom` on an image-source room, with the near-end
// talker's level set against the echo: the echo `echoOverTalkerDb` louder
// than the talker over the talk (0, +6, +12 dB), everything scaled down
// together when the microphone would clip.
inline EchoRoom makeImageSourceEchoRoom(int rt60Ms, int extraMs, int rate, double echoOverTalkerDb,
                                        double talkFrom = EchoRoom::kTalkFrom, double talkTo = EchoRoom::kTalkTo) {
    const size_t n = static_cast<size_t>(rate) * EchoRoom::kSeconds;
    EchoRoom r;
    r.rate = rate;
    r.talkFrom = talkFrom, r.talkTo = talkTo;
    const std::vector<int16_t> far = echoRoomFarEnd(n, rate);
    const size_t bulk = static_cast<size_t>(EchoRoom::kBulkMs + extraMs) * rate / 1000;
    const std::vector<double> y = echoThroughRoom(far, imageSourceImpulse(rt60Ms, rate), bulk);
    const auto voiceF = speechLike(n, rate, 23, 0.08f);
    std::vector<double> voice(n, 0.0);
    const size_t t0 = static_cast<size_t>(talkFrom * rate), t1 = std::min(n, static_cast<size_t>(talkTo * rate));
    double ee = 0, vv = 0;
    for (size_t i = t0; i < t1; ++i) {
        voice[i] = std::clamp(voiceF[i], -1.f, 1.f) * 32767.0;
        ee += y[i] * y[i], vv += voice[i] * voice[i];
    }
    const double talkerGain = std::sqrt(ee / (vv + 1)) * std::pow(10.0, -echoOverTalkerDb / 20);
    double peak = 1;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(y[i] + talkerGain * voice[i]));
    const double scale = std::min(1.0, 30000.0 / peak);
    std::mt19937 rng(11);
    std::normal_distribution<double> floorNoise(0, 3.0);  // about -80 dBFS
    r.far.resize(n), r.echo.resize(n), r.talker.resize(n), r.mic.resize(n);
    for (size_t i = 0; i < n; ++i) {
        r.far[i] = static_cast<int16_t>(std::lround(far[i] * scale));
        r.echo[i] = static_cast<int16_t>(std::lround(std::clamp(y[i] * scale + floorNoise(rng), -32768.0, 32767.0)));
        r.talker[i] = static_cast<int16_t>(std::lround(talkerGain * voice[i] * scale));
        r.mic[i] = static_cast<int16_t>(std::clamp(int(r.echo[i]) + r.talker[i], -32768, 32767));
    }
    return r;
}

// Echo in over output between two times (seconds), in dB.
inline double echoRoomErle(const EchoRoom& r, const std::vector<int16_t>& out, double fromS, double toS) {
    double a = 0, b = 0;
    const size_t to = std::min(static_cast<size_t>(toS * r.rate), out.size());
    for (size_t i = static_cast<size_t>(fromS * r.rate); i < to; ++i) {
        a += double(r.echo[i]) * r.echo[i];
        b += double(out[i]) * out[i];
    }
    return 10 * std::log10((a + 1) / (b + 1));
}

struct DoubleTalkKept {
    double correlation, levelDb;  // level of the output against the clean near end
    size_t lag = 0;               // samples the output lags the clean near end by
};

// The output against the clean near end after its first half second, at the
// lag (up to 40 ms, in steps of 1/16 ms) that matches best.
inline DoubleTalkKept echoRoomDoubleTalk(const EchoRoom& r, const std::vector<int16_t>& out) {
    const size_t from = static_cast<size_t>((r.talkFrom + 0.5) * r.rate);
    const size_t step = static_cast<size_t>(r.rate / 16000), maxLag = static_cast<size_t>(r.rate / 25);
    const size_t to = std::min(static_cast<size_t>(r.talkTo * r.rate), out.size() - maxLag);
    DoubleTalkKept best{-1, 0};
    for (size_t lag = 0; lag <= maxLag; lag += step) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < to; ++i) {
            const double x = r.talker[i], y = out[i + lag];
            xy += x * y, xx += x * x, yy += y * y;
        }
        const double c = xy / std::sqrt(xx * yy + 1);
        if (c > best.correlation) best = {c, 10 * std::log10((yy + 1) / (xx + 1)), lag};
    }
    return best;
}

// The quietest window of the talker's speech in the output: over windows of
// `windowS` seconds (at the best lag) where the clean near end is within
// 6 dB of the talker's own level, the lowest output level against the clean
// one, in dB. A talker muted for a word shows as a deep drop here, which a
// level over the whole talk would average away.
inline double echoRoomQuietestWindowDb(const EchoRoom& r, const std::vector<int16_t>& out, double windowS = 0.2) {
    const DoubleTalkKept kept = echoRoomDoubleTalk(r, out);
    const size_t from = static_cast<size_t>((r.talkFrom + 0.5) * r.rate);
    const size_t to = std::min(static_cast<size_t>(r.talkTo * r.rate), out.size() - kept.lag);
    const size_t w = static_cast<size_t>(windowS * r.rate);
    double talk = 0;
    for (size_t i = from; i < to; ++i) talk += double(r.talker[i]) * r.talker[i];
    const double perWindow = talk / static_cast<double>(std::max<size_t>(to - from, 1)) * static_cast<double>(w);
    double worst = 100;
    for (size_t s = from; s + w <= to; s += w) {
        double xx = 0, yy = 0;
        for (size_t i = s; i < s + w; ++i) {
            xx += double(r.talker[i]) * r.talker[i];
            yy += double(out[i + kept.lag]) * out[i + kept.lag];
        }
        if (xx < perWindow / 4) continue;
        worst = std::min(worst, 10 * std::log10((yy + 1) / (xx + 1)));
    }
    return worst;
}

}  // namespace orvane::audiotest
