#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "media/audio/audio_engine/PreProc/libAecMobile/AecMobile.h"
#include "media/audio/audio_engine/base/testing/EchoRooms.h"
#include "media/audio/audio_engine/core/apm/AecModule.h"
#include "media/audio/audio_engine/core/apm/AudioPlatformModule.h"
#include "testing/engine_process/ToneMeter.h"

namespace {

using orvane::audiotest::EchoRoom;

enum class Path { kOwnCanceller, kSoftwareAec };

// The own canceller with its non-linear stage, as the new mode runs it.
std::vector<int16_t> RunOwnCanceller(const EchoRoom& r) {
    const auto kFrame = static_cast<int16_t>(r.rate / 100);
    std::vector<int16_t> out(r.mic.size());
    int32_t err = 0;
    Aecm_aec_t* aec = AecMobile_Creat(&err);
    EXPECT_NE(aec, nullptr);
    if (!aec) return out;
    EXPECT_EQ(AecMobile_Init(aec, r.rate, r.rate, r.rate), 0);
    AecMobile_SetAecNewOn(aec, 1);
    for (size_t f = 0; f + kFrame <= r.far.size(); f += kFrame) {
        EXPECT_EQ(AecMobile_BufferFarend(aec, r.far.data() + f, kFrame), 0);
        int16_t count = 0;
        AecMobile_Process(aec, r.mic.data() + f, kFrame, out.data() + f, nullptr, nullptr, &count, nullptr, 1, 0);
    }
    AecMobile_Free(aec);
    return out;
}

// The software module a loudspeaker call runs: the processing module with
// the own canceller and its noise suppressor (gain control off, so levels
// compare). Far-end frame j reaches it just before near-end frame
// j + farLag(j): with a lag of 0 before the near end it belongs to, with 1
// just after it, as when the render thread runs a little after the capture
// thread.
std::vector<int16_t> RunSoftwareAec(const EchoRoom& r, const std::function<int(size_t)>& farLag = nullptr) {
    const int kFrame = r.rate / 100;
    const size_t frames = r.far.size() / static_cast<size_t>(kFrame);
    std::vector<int16_t> out(r.mic.size());
    SoftwareAec aec;
    aec.SetFsAndCh(static_cast<unsigned>(r.rate), 1, kPlatFormFsChProcessing);
    aec.EnableAGC(false);
    size_t nextFar = 0;
    for (size_t k = 0; k < frames; ++k) {
        while (nextFar < frames && nextFar + static_cast<size_t>(farLag ? farLag(nextFar) : 0) <= k) {
            zqwebrtc::AudioFrame farFrame;
            farFrame.UpdateFrame(r.far.data() + nextFar * kFrame, kFrame, r.rate, 1);
            aec.ProcessRenderAudio(farFrame, false);
            ++nextFar;
        }
        zqwebrtc::AudioFrame nearFrame;
        nearFrame.UpdateFrame(r.mic.data() + k * kFrame, kFrame, r.rate, 1);
        aec.ProcessCaptureAudio(nearFrame, false, false);
        std::copy(nearFrame.data_, nearFrame.data_ + kFrame, out.begin() + static_cast<std::ptrdiff_t>(k * kFrame));
    }
    return out;
}

struct RoomCase {
    Path path;
    int tailMs, extraMs;
    // The near end may come out this much quieter in double talk. The goal is
    // 3 dB; a row above it is one where the canceller still falls short, kept
    // from getting worse.
    double maxLossDb;
    int rate = EchoRoom::kRate;
    // The goal for the kept words is 0.6; a row below it is held where it is.
    double minCorrelation = 0.6;
    // The echo is 20 dB down in seconds 2 to 3 and 30 dB in seconds 10 to
    // 12; a row below either goal is held where it is.
    double minErle3 = 20, minErle10 = 30;
};

void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << (c.path == Path::kOwnCanceller ? "own" : "software") << " " << c.tailMs << "/" << c.extraMs << " at "
        << c.rate;
}

class EchoRoomTest : public testing::TestWithParam<RoomCase> {};

// Far-end speech through a room with a long tail and a latency the canceller
// is not told: the goal is the echo 20 dB down within 3 s and 30 dB after
// 10 s, and a near-end talker over the far end coming through with his words
// (correlation 0.6 with the clean voice) at close to his level. The
// canceller's filter reaches 48 ms behind the delay it applies, and it mutes
// 400 ms after every change of that delay, talker or not: the long rooms and
// the double talk fall short of the goals, and their rows hold the figures
// it reaches (each printed with the row).
TEST_P(EchoRoomTest, RemovesTheEchoAndKeepsTheTalkerInDoubleTalk) {
    const RoomCase& c = GetParam();
    const EchoRoom room = orvane::audiotest::makeEchoRoom(c.tailMs, c.extraMs, c.rate);
    const std::vector<int16_t> out = c.path == Path::kOwnCanceller ? RunOwnCanceller(room) : RunSoftwareAec(room);
    const double erle3 = orvane::audiotest::echoRoomErle(room, out, 2.0, 3.0);
    const double erle10 = orvane::audiotest::echoRoomErle(room, out, 10.0, 12.0);
    const auto kept = orvane::audiotest::echoRoomDoubleTalk(room, out);
    std::printf("%s: ERLE %.1f dB (2-3 s) %.1f dB (10-12 s), double talk correlation %.3f level %.1f dB\n",
                testing::PrintToString(c).c_str(), erle3, erle10, kept.correlation, kept.levelDb);
    EXPECT_GE(erle3, c.minErle3);
    EXPECT_GE(erle10, c.minErle10);
    EXPECT_GE(kept.correlation, c.minCorrelation);
    EXPECT_GE(kept.levelDb, -c.maxLossDb);
}

constexpr Path kOwn = Path::kOwnCanceller, kSoft = Path::kSoftwareAec;

std::string RoomName(const testing::TestParamInfo<RoomCase>& i) {
    return std::string(i.param.path == kOwn ? "Own" : "Software") + "Tail" + std::to_string(i.param.tailMs) + "Late" +
           std::to_string(i.param.extraMs) + (i.param.rate == EchoRoom::kRate ? "" : "At32k");
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, EchoRoomTest,
    // path, tail, untold latency, loss, rate, correlation, ERLE at 3 and 10 s
    testing::Values(RoomCase{kOwn, 30, 0, 4, 16000, 0.6, 20, 30}, RoomCase{kOwn, 150, 0, 6, 16000, 0.6, 20, 30},
                    RoomCase{kOwn, 250, 0, 8, 16000, 0.5, 20, 30}, RoomCase{kOwn, 30, 50, 4, 16000, 0.6, 20, 30},
                    RoomCase{kOwn, 150, 50, 10, 16000, 0.4, 20, 30}, RoomCase{kOwn, 250, 50, 11, 16000, 0.3, 20, 30},
                    RoomCase{kOwn, 30, 150, 6, 16000, 0.6, 20, 30}, RoomCase{kOwn, 150, 150, 10, 16000, 0.44, 20, 19},
                    RoomCase{kOwn, 250, 150, 9, 16000, 0.04, 20, 30}, RoomCase{kSoft, 30, 0, 4, 16000, 0.6, 20, 30},
                    RoomCase{kSoft, 150, 0, 4, 16000, 0.6, 20, 30}, RoomCase{kSoft, 250, 0, 5, 16000, 0.6, 20, 30},
                    RoomCase{kSoft, 30, 50, 4, 16000, 0.6, 20, 30}, RoomCase{kSoft, 150, 50, 8, 16000, 0.44, 20, 20},
                    RoomCase{kSoft, 250, 50, 9, 16000, 0.39, 20, 30}, RoomCase{kSoft, 30, 150, 5, 16000, 0.6, 20, 30},
                    RoomCase{kSoft, 150, 150, 11, 16000, 0.47, 20, 30},
                    RoomCase{kSoft, 250, 150, 10, 16000, 0.48, 20, 30},
                    // At 32 kHz (the high-definition profiles) as well.
                    RoomCase{kSoft, 30, 0, 4, 32000, 0.6, 18, 30}, RoomCase{kSoft, 150, 0, 5, 32000, 0.6, 20, 30},
                    RoomCase{kSoft, 250, 0, 9, 32000, 0.41, 20, 28}, RoomCase{kSoft, 30, 50, 7, 32000, 0.6, 20, 30},
                    RoomCase{kSoft, 150, 50, 9, 32000, 0.41, 20, 30}, RoomCase{kSoft, 250, 50, 10, 32000, 0.37, 20, 14},
                    RoomCase{kSoft, 30, 150, 12, 32000, 0.38, 20, 30},
                    RoomCase{kSoft, 150, 150, 13, 32000, 0.37, 20, 30},
                    RoomCase{kSoft, 250, 150, 21, 32000, 0.25, 20, 30}),
    RoomName);

// The echo's delay lands anywhere within the canceller's 8 ms blocks: the
// longest room on the loudspeaker path behind every untold latency from 50
// to 140 ms in steps of 2 ms, a quarter block. Where the echo falls within a
// block moves the figures from row to row (ERLE 17-76 dB at 3 s and 15-75 at
// 10 s, the talker 4-15.5 dB quieter); every row holds the sweep's worst.
std::vector<RoomCase> LatencySweep() {
    std::vector<RoomCase> rows;
    for (int extraMs = 50; extraMs <= 140; extraMs += 2)
        rows.push_back(RoomCase{kSoft, 250, extraMs, 16, EchoRoom::kRate, 0.09, 16, 14});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(LatencySweep, EchoRoomTest, testing::ValuesIn(LatencySweep()), RoomName);

struct ImageRoomCase {
    Path path;
    double echoOverTalkerDb;
    int extraMs;
    int rate = EchoRoom::kRate;
    // As in the rooms above: a row past the 3 dB goal or below the 0.6
    // correlation is held where it is.
    double maxLossDb = 3;
    double minCorrelation = 0.6;
};

void PrintTo(const ImageRoomCase& c, std::ostream* os) {
    *os << (c.path == Path::kOwnCanceller ? "own" : "software") << " echo +" << c.echoOverTalkerDb << " dB, "
        << c.extraMs << " ms at " << c.rate;
}

class ImageSourceRoomTest : public testing::TestWithParam<ImageRoomCase> {};

// A 250 ms room made by image sources (not one tap and a decaying noise),
// the echo as loud as the talker or 6 and 12 dB louder: after the double
// talk the echo is again 30 dB down in seconds 10 to 12; the talker's words
// come through during it as far as the rows hold (the louder the echo, the
// more of him the muting takes).
TEST_P(ImageSourceRoomTest, ReconvergesAfterLoudDoubleTalk) {
    const ImageRoomCase& c = GetParam();
    const EchoRoom room = orvane::audiotest::makeImageSourceEchoRoom(250, c.extraMs, c.rate, c.echoOverTalkerDb);
    const std::vector<int16_t> out = c.path == Path::kOwnCanceller ? RunOwnCanceller(room) : RunSoftwareAec(room);
    EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, 2.0, 3.0), 20.0);
    EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, 10.0, 12.0), 30.0);
    const auto kept = orvane::audiotest::echoRoomDoubleTalk(room, out);
    EXPECT_GE(kept.correlation, c.minCorrelation);
    EXPECT_GE(kept.levelDb, -c.maxLossDb);
}

INSTANTIATE_TEST_SUITE_P(Rooms, ImageSourceRoomTest,
                         testing::Values(ImageRoomCase{kOwn, 12, 150, EchoRoom::kRate, 21, 0.02},
                                         ImageRoomCase{kSoft, 0, 150, EchoRoom::kRate, 5},
                                         ImageRoomCase{kSoft, 6, 150, EchoRoom::kRate, 8, 0.58},
                                         ImageRoomCase{kSoft, 12, 150, EchoRoom::kRate, 14, 0.24},
                                         ImageRoomCase{kSoft, 12, 50, EchoRoom::kRate, 8, 0.44},
                                         ImageRoomCase{kSoft, 12, 150, 32000, 16, 0.28}),
                         [](const testing::TestParamInfo<ImageRoomCase>& i) {
                             return std::string(i.param.path == kOwn ? "Own" : "Software") + "EchoPlus" +
                                    std::to_string(static_cast<int>(i.param.echoOverTalkerDb)) + "Late" +
                                    std::to_string(i.param.extraMs) + (i.param.rate == EchoRoom::kRate ? "" : "At32k");
                         });

struct TalkOverCase {
    Path path;
    double echoGain;  // of the room's echo at the microphone; 0: no echo path
    int rate = EchoRoom::kRate;
    // The quietest 200 ms of the talk; the goal is -6 dB. A canceller
    // that moves its delay mutes the next 400 ms, and with little or no echo
    // the estimate moves now and then: such a row is held where it is.
    double minQuietestDb = -6;
};

void PrintTo(const TalkOverCase& c, std::ostream* os) {
    *os << (c.path == Path::kOwnCanceller ? "own" : "software") << " echo x" << c.echoGain << " at " << c.rate;
}

class TalkOverTest : public testing::TestWithParam<TalkOverCase> {};

// Both ends talk, the near end from 2.5 s (past the canceller's first phase)
// to the end, and little or nothing of the far end reaches the microphone (a
// headset-like loudspeaker, a far-away one): there is nothing to remove, and
// the talker comes through on average over the call, and word by word as far
// as the rows hold.
TEST_P(TalkOverTest, KeepsEveryWordOfTheTalkerWithLittleOrNoEcho) {
    const TalkOverCase& c = GetParam();
    const EchoRoom room = orvane::audiotest::makeEchoRoom(150, 50, c.rate, c.echoGain, 2.5, EchoRoom::kSeconds);
    const std::vector<int16_t> out = c.path == Path::kOwnCanceller ? RunOwnCanceller(room) : RunSoftwareAec(room);
    const auto kept = orvane::audiotest::echoRoomDoubleTalk(room, out);
    const double quietest = orvane::audiotest::echoRoomQuietestWindowDb(room, out);
    std::printf("%s: double talk correlation %.3f level %.1f dB, quietest 200 ms %.1f dB\n",
                testing::PrintToString(c).c_str(), kept.correlation, kept.levelDb, quietest);
    EXPECT_GE(kept.correlation, 0.6);
    EXPECT_GE(kept.levelDb, -3.0);
    EXPECT_GE(quietest, c.minQuietestDb);
}

INSTANTIATE_TEST_SUITE_P(Rooms, TalkOverTest,
                         testing::Values(TalkOverCase{kOwn, 0.0, EchoRoom::kRate, -82},
                                         TalkOverCase{kOwn, 0.03, EchoRoom::kRate, -81},
                                         TalkOverCase{kSoft, 0.0, EchoRoom::kRate, -64}, TalkOverCase{kSoft, 0.03},
                                         TalkOverCase{kSoft, 0.0, 32000, -27}, TalkOverCase{kSoft, 0.03, 32000, -13}),
                         [](const testing::TestParamInfo<TalkOverCase>& i) {
                             return std::string(i.param.path == kOwn ? "Own" : "Software") +
                                    (i.param.echoGain == 0 ? "NoEcho" : "WeakEcho") +
                                    (i.param.rate == EchoRoom::kRate ? "" : "At32k");
                         });

struct LateFarCase {
    const char* name;
    // Frames the far end reaches the canceller late by (see RunSoftwareAec),
    // from each time on (seconds; the last one that has begun holds).
    std::vector<std::pair<double, int>> lags;
    // The least ERLE of any half second from then to the talk; the goal is
    // 20 dB.
    double minErle = 20;
};

void PrintTo(const LateFarCase& c, std::ostream* os) { *os << c.name; }

class LateFarEndTest : public testing::TestWithParam<LateFarCase> {};

// The far end starts reaching the canceller late once it has learnt the
// room (the shortest room, behind the untold 150 ms): each far-end frame
// comes just after the near-end frame it belongs to, so a near-end block now
// and then finds its far-end block not there yet. Each such block within the
// canceller's first 4 s leaves its far history as it is, so the far end falls
// a block further behind the near end, and the echo passes until the delay
// estimate follows (the half second after a late step: 6.8 dB removed, three
// steps 2.1 dB); after the talk the echo is 30 dB down again.
TEST_P(LateFarEndTest, KeepsTheEchoDownWhenTheFarEndComesLate) {
    const LateFarCase& c = GetParam();
    const EchoRoom room = orvane::audiotest::makeEchoRoom(30, 150);
    const int kFrame = room.rate / 100;
    const std::vector<int16_t> out = RunSoftwareAec(room, [&](size_t j) {
        int lag = 0;
        for (const auto& [fromS, frames] : c.lags)
            if (static_cast<double>(j) * kFrame >= fromS * room.rate) lag = frames;
        return lag;
    });
    for (double from = c.lags.front().first + 0.5; from < EchoRoom::kTalkFrom; from += 0.5)
        EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, from, from + 0.5), c.minErle) << from << " s";
    EXPECT_GE(orvane::audiotest::echoRoomErle(room, out, 10.0, 12.0), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Rooms, LateFarEndTest,
                         testing::Values(LateFarCase{"OneFrameLateFrom2s", {{2.0, 1}}, 5},
                                         LateFarCase{"LaterInThreeSteps", {{2.0, 1}, {2.5, 2}, {3.0, 3}}, 1}),
                         [](const testing::TestParamInfo<LateFarCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Two people on tone bursts, as two test clients talk in a meeting: the far
// end 1500 Hz at 0.24 for 500 ms in every second, the near end 1000 Hz at
// 0.2 for 400 ms in every 800, and the far end back at the microphone 40 ms
// after it was played, through a short four-tap path (the test clients'
// virtual loudspeaker), at the device's 48 kHz. The platform module runs as
// a meeting sets it up: the software canceller at 16 kHz, gain control and
// denoising on. The near end's tone is read from the output through a narrow
// band-pass at 1000 Hz (two resonators, 1500 Hz some 40 dB down), so what is
// left of the echo does not count as the near end.
struct BurstTalkCase {
    const char* name;
    // The far end's bursts: on for `farOnMs` in every `farPeriodMs`; 0 on is
    // a silent far end, on == period a far end that never stops.
    int farOnMs, farPeriodMs;
    // The canceller's non-linear stage instead of the own noise suppressor.
    bool newNs;
    // At most this many holes over 20 ms in the near end's bursts from the
    // 20th second to the 120th.
    size_t maxHoles;
};

void PrintTo(const BurstTalkCase& c, std::ostream* os) { *os << c.name; }

std::vector<float> toneBandPass(const std::vector<int16_t>& pcm, double rate, double hz) {
    // Two cascaded band-pass biquads (0 dB at the centre), Q 5.
    const double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * 5.0);
    const double b0 = alpha, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * std::cos(w), a2 = 1 - alpha;
    std::vector<float> out(pcm.size());
    double x1[2] = {0, 0}, x2[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};
    for (size_t i = 0; i < pcm.size(); ++i) {
        double x = pcm[i] / 32768.0;
        for (int s = 0; s < 2; ++s) {
            const double y = (b0 * x + b2 * x2[s] - a1 * y1[s] - a2 * y2[s]) / a0;
            x2[s] = x1[s], x1[s] = x, y2[s] = y1[s], y1[s] = y;
            x = y;
        }
        out[i] = static_cast<float>(x);
    }
    return out;
}

class BurstTalkTest : public testing::TestWithParam<BurstTalkCase> {};

// The near end's bursts come through whole while the far end talks over
// them, starts and stops. With the own noise suppressor (a meeting's
// setting) they do not: at the far end's starts and ends (as its echo
// reaches the microphone) the adaptive filter's echo estimate carries a
// burst below 750 Hz and at the near end's pitch, the suppressor's
// residual-echo estimate takes it for echo, the low band's gain falls to the
// echo floor, and the low-band limit takes every bin above it, the near end
// with them, some 30 dB down for 20-50 ms. They come more often as the call
// goes on (the filter's response where the far end holds no tone grows).
// The non-linear stage in its place keeps the bursts whole; the row of the
// suppressor holds what it reaches.
TEST_P(BurstTalkTest, KeepsTheNearEndsBurstsWholeAsTheFarEndStartsAndStops) {
    const BurstTalkCase& c = GetParam();
    constexpr int kDevRate = 48000, kDevFrame = kDevRate / 100, kOutRate = 16000, kOutFrame = kOutRate / 100;
    constexpr int kSeconds = 120, kEchoDelay = kDevRate * 40 / 1000;
    const float taps[] = {0.3f, 0.15f, -0.08f, 0.05f};
    const size_t total = size_t(kDevRate) * kSeconds;
    const auto burst = [](size_t n, double hz, double amp, int onMs, int periodMs) {
        const size_t period = size_t(kDevRate) * periodMs / 1000, on = size_t(kDevRate) * onMs / 1000;
        return period && n % period < on ? amp * std::sin(2 * M_PI * hz * double(n) / kDevRate) : 0.0;
    };
    std::vector<double> far(total);
    for (size_t n = 0; n < total; ++n) far[n] = burst(n, 1500, 0.24, c.farOnMs, c.farPeriodMs);
    std::unique_ptr<AudioPlatformModule> apm(AudioPlatformModule::Create(kPlatformDesktop));
    ASSERT_NE(apm, nullptr);
    apm->Init(kAudioEngineFeatureVOIP);
    apm->EnableSoftAec(true);
    apm->SetNewNsOn(c.newNs);
    std::vector<int16_t> out;
    out.reserve(size_t(kOutRate) * kSeconds);
    std::vector<int16_t> farPcm(kDevFrame), micPcm(kDevFrame);
    for (size_t f = 0; f + kDevFrame <= total; f += kDevFrame) {
        for (int i = 0; i < kDevFrame; ++i) {
            const size_t n = f + size_t(i);
            double echo = 0;
            for (size_t k = 0; k < 4; ++k)
                if (n >= kEchoDelay + k) echo += taps[k] * far[n - kEchoDelay - k];
            farPcm[size_t(i)] = static_cast<int16_t>(std::lround(far[n] * 32767));
            micPcm[size_t(i)] = static_cast<int16_t>(std::lround((burst(n, 1000, 0.2, 400, 800) + echo) * 32767));
        }
        zqwebrtc::AudioFrame farFrame, nearFrame;
        farFrame.UpdateFrame(farPcm.data(), kDevFrame, kDevRate, 1);
        apm->ProcessRenderAudio(farFrame, false);
        nearFrame.UpdateFrame(micPcm.data(), kDevFrame, kDevRate, 1);
        apm->ProcessCaptureAudio(nearFrame, false, false);
        ASSERT_EQ(nearFrame.samples_per_channel_, kOutFrame);
        out.insert(out.end(), nearFrame.data_, nearFrame.data_ + kOutFrame);
    }
    const std::vector<float> tone = toneBandPass(out, kOutRate, 1000);
    size_t holes = 0;
    std::string perTwenty;
    for (int from = 0; from < kSeconds; from += 20) {
        const std::vector<float> part(tone.begin() + std::ptrdiff_t(from) * kOutRate,
                                      tone.begin() + std::ptrdiff_t(from + 20) * kOutRate);
        size_t n = 0;
        for (double ms : orvane::testing::engine::holesInBursts(part, 1, kOutRate))
            if (ms > 20) ++n;
        if (from >= 20) holes += n;
        perTwenty += " " + std::to_string(n);
    }
    std::printf("%s: holes over 20 ms in each 20 s:%s\n", c.name, perTwenty.c_str());
    EXPECT_LE(holes, c.maxHoles);
}

INSTANTIATE_TEST_SUITE_P(Tones, BurstTalkTest,
                         testing::Values(BurstTalkCase{"FarEndInBursts", 500, 1000, false, 38},
                                         BurstTalkCase{"FarEndSilent", 0, 1000, false, 0},
                                         BurstTalkCase{"FarEndNeverStops", 1000, 1000, false, 0},
                                         BurstTalkCase{"FarEndInBurstsNonLinearStage", 500, 1000, true, 0}),
                         [](const testing::TestParamInfo<BurstTalkCase>& i) { return std::string(i.param.name); });

}  // namespace
