// Echo cancellation on synthetic rooms: far-end speech through a room with
// an exponentially decaying tail (30, 150 or 250 ms to -60 dB) behind a
// loudspeaker-to-microphone latency of 40 ms plus 0, 50 or 150 ms that the
// canceller is not told, and a near-end talker during seconds 6 to 9
// (double talk). Reported per case: ERLE (echo in over residual out) in the
// third second and in seconds 10 to 12, and in double talk the correlation
// of the output with the clean near end and its level against it. For the
// engine's own canceller alone and for the engine's software processing
// path that holds it (SoftwareAec, as a loudspeaker call runs it). A figure,
// not a speed: one iteration each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "media/audio/audio_engine/base/testing/SpeechSignals.h"

namespace {

constexpr int kRate = 16000, kBlock = 160, kSeconds = 12;
constexpr int kBulkMs = 40;  // loudspeaker-to-microphone path besides the room
constexpr double kTalkFrom = 6.0, kTalkTo = 9.0;

struct Room {
  std::vector<int16_t> far, echo, talker, mic;
};

Room makeRoom(int tailMs, int extraMs) {
  const size_t n = static_cast<size_t>(kRate) * kSeconds;
  auto speech = orvane::audiotest::speechLike(n, kRate, 7, 0.15f);
  Room r;
  r.far.resize(n);
  for (size_t i = 0; i < n; ++i) r.far[i] = static_cast<int16_t>(std::lround(std::clamp(speech[i], -1.f, 1.f) * 32767));
  // Direct sound, then diffuse noise decaying 60 dB over the tail.
  const size_t bulk = static_cast<size_t>(kBulkMs + extraMs) * kRate / 1000, tail = static_cast<size_t>(tailMs) * kRate / 1000;
  std::vector<double> h(bulk + tail, 0.0);
  std::mt19937 rng(11);
  std::normal_distribution<double> g(0, 1);
  h[bulk] = 0.5;
  for (size_t k = 1; k < tail; ++k) h[bulk + k] = 0.25 * g(rng) * std::pow(10.0, -3.0 * k / tail) * 0.3;
  std::vector<double> y(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    if (r.far[i] == 0) continue;
    const double x = r.far[i];
    for (size_t k = 0; k < h.size() && i + k < n; ++k) y[i + k] += x * h[k];
  }
  r.echo.resize(n);
  std::normal_distribution<double> floorNoise(0, 3.0);  // a quiet room, about -80 dBFS
  for (size_t i = 0; i < n; ++i)
    r.echo[i] = static_cast<int16_t>(std::lround(std::clamp(y[i] + floorNoise(rng), -32768.0, 32767.0)));
  auto voice = orvane::audiotest::speechLike(n, kRate, 23, 0.08f);
  r.talker.assign(n, 0);
  r.mic = r.echo;
  for (size_t i = static_cast<size_t>(kTalkFrom * kRate); i < static_cast<size_t>(kTalkTo * kRate); ++i) {
    r.talker[i] = static_cast<int16_t>(std::lround(std::clamp(voice[i], -1.f, 1.f) * 32767));
    r.mic[i] = static_cast<int16_t>(std::clamp(int(r.mic[i]) + r.talker[i], -32768, 32767));
  }
  return r;
}

double erle(const std::vector<int16_t>& in, const std::vector<int16_t>& out, double fromS, double toS) {
  double a = 0, b = 0;
  for (size_t i = static_cast<size_t>(fromS * kRate); i < static_cast<size_t>(toS * kRate) && i < out.size(); ++i) {
    a += double(in[i]) * in[i];
    b += double(out[i]) * out[i];
  }
  return 10 * std::log10((a + 1) / (b + 1));
}

void report(benchmark::State& state, const Room& r, const std::vector<int16_t>& out) {
  state.counters["ERLE_3s_dB"] = erle(r.echo, out, 2.0, 3.0);
  state.counters["ERLE_10s_dB"] = erle(r.echo, out, 10.0, 12.0);
  // Double talk: the output against the clean near end (after its first
  // half second), at the lag that matches best within 40 ms.
  const size_t from = static_cast<size_t>((kTalkFrom + 0.5) * kRate), to = static_cast<size_t>(kTalkTo * kRate);
  double best = -1, level = 0;
  for (size_t lag = 0; lag <= 640; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < to; ++i) {
      const double x = r.talker[i], y = out[i + lag];
      xy += x * y, xx += x * x, yy += y * y;
    }
    const double c = xy / std::sqrt(xx * yy + 1);
    if (c > best) best = c, level = 10 * std::log10((yy + 1) / (xx + 1));
  }
  state.counters["DT_corr"] = best;
  state.counters["DT_level_dB"] = level;
}

void OwnCanceller(benchmark::State& state) {
  const Room r = makeRoom(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<int16_t> out(r.echo.size());
  for (auto _ : state) {
    int32_t err = 0;
    Aecm_aec_t* aec = AecMobile_Creat(&err);
    AecMobile_Init(aec, kRate, kRate, kRate);
    AecMobile_SetAecNewOn(aec, 1);
    for (size_t f = 0; f + kBlock <= r.far.size(); f += kBlock) {
      AecMobile_BufferFarend(aec, r.far.data() + f, kBlock);
      int16_t count = 0;
      AecMobile_Process(aec, r.mic.data() + f, kBlock, out.data() + f, nullptr, nullptr, &count, nullptr, 1, 0);
    }
    AecMobile_Free(aec);
  }
  report(state, r, out);
}

void SoftwarePath(benchmark::State& state) {
  const Room r = makeRoom(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<int16_t> out(r.echo.size());
  for (auto _ : state) {
    SoftwareAec aec;
    aec.SetFsAndCh(kRate, 1, kPlatFormFsChProcessing);
    // Its denoising switch is the whole pre-processing component's (the
    // canceller with it): left on, as a call runs it.
    aec.EnableAGC(false);
    for (size_t f = 0; f + kBlock <= r.far.size(); f += kBlock) {
      zqwebrtc::AudioFrame farFrame, nearFrame;
      farFrame.UpdateFrame(r.far.data() + f, kBlock, kRate, 1);
      aec.ProcessRenderAudio(farFrame, false);
      nearFrame.UpdateFrame(r.mic.data() + f, kBlock, kRate, 1);
      aec.ProcessCaptureAudio(nearFrame, false, false);
      std::copy(nearFrame.data_, nearFrame.data_ + kBlock, out.begin() + static_cast<std::ptrdiff_t>(f));
    }
  }
  report(state, r, out);
}

}  // namespace

BENCHMARK(OwnCanceller)
    ->ArgsProduct({{30, 150, 250}, {0, 50, 150}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwarePath)
    ->ArgsProduct({{30, 150, 250}, {0, 50, 150}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
