// Two media engines in one room on the loopback media peer: this process's
// engine and one in a process of its own (the engine is one per process).
// Each captures tone bursts (400 ms every second, at a talker's level; 1 kHz
// here, 1.5 kHz there) on its virtual device and publishes them as its
// voice; the media peer relays each voice to the other's session, and each
// engine's render pull plays the other's tone on its device: the other's
// frequency, a clean tone, the level sent, nothing before subscribing, and
// still while both talk at once. A steady tone would not do: the voice
// processing of the capture takes a tone that never stops for noise and
// pulls it down. One tone for both would not do either: the echo canceller
// of a device that plays the other's tone while capturing the same tone
// takes its own voice for echo once the two coincide, and removes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "testing/WaitUntil.h"
#include "testing/engine_process/EngineCall.h"
#include "testing/engine_process/EngineProcess.h"
#include "testing/engine_process/ToneMeter.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

using orvane::testing::waitUntil;
using namespace orvane::testing::engine;

namespace {

constexpr auto kWait = std::chrono::seconds(60);
constexpr double kRate = 48000;
constexpr double kAmplitude = 0.1;
constexpr uint32_t kHere = 8181, kThere = 8282;
constexpr double kHereHz = 1000, kThereHz = 1500;

ToneReading parseTone(const std::string& line) {
    ToneReading r;
    std::istringstream in(line);
    std::string word;
    in >> word >> r.frames >> r.frequency >> r.rms[0] >> r.rms[1] >> r.toneShare;
    return word == "tone" ? r : ToneReading{};
}

// A clean tone of `hz`. The figures are medians over the loud 10 ms windows,
// so that a few windows concealed or stretched by the receiver (it catches
// up after a late frame, more so on a loaded machine or under a sanitizer)
// do not decide; 1 % holds the rest, and a wrong sample rate anywhere on
// the road (44.1 against 48 kHz is 9 %) does not pass. At least 150 ms of
// it (bursts rather than clicks), within 6 dB of the level sent: the
// capture's gain control and noise suppression take a few dB off a tone
// (about 2 dB here once settled, more while the first bursts fade in).
bool isTheTone(const ToneReading& r, double hz) {
    const double sentRms = kAmplitude / std::sqrt(2.0);
    return r.frames >= size_t(kRate * 0.15) && std::fabs(r.frequency - hz) < hz / 100 && r.rms[0] > sentRms / 2;
}

// The tone and nothing else in the window. Waited for rather than read once:
// on a loaded machine the virtual device's own thread is sometimes starved
// and a window of bursts arrives chopped (a share of 0.7) although the
// engine delivered them whole; a road that chops or dirties every window
// still fails.
bool isTheCleanTone(const ToneReading& r, double hz) {
    return isTheTone(r, hz) && r.toneShare > 0.95 && std::fabs(r.rms[1] - r.rms[0]) <= 0.05 * r.rms[0];
}

class TwoEngineCall : public enginetest::LiveEngineTransport {
protected:
    void TearDown() override {
        other.stop(std::chrono::seconds(30));
        LiveEngineTransport::TearDown();
    }

    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    EngineProcess other;
};

TEST_F(TwoEngineCall, EachEnginePlaysTheOthersTone) {
    auto dev = enginetest::defaultVirtualDevice("Two-engine call device");
    dev->setPlayedLimitSeconds(120);
    // Held by the device's capture source: the device's own thread may still
    // draw from it after a failed check has ended the test body.
    auto bursts = std::make_shared<ToneBursts>(kHereHz, kAmplitude, kRate, 400, 1000);
    dev->setCaptureSource([bursts](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        bursts->fill(out, frames, channels, index);
    });

    ASSERT_EQ(joinAndPublish(*engine, "500", kHere, kWait), 0u);

    const std::string ready =
        other.start(ORVANE_ENGINE_PROCESS,
                    {"--ap-port", std::to_string(ap.port()), "--uid", std::to_string(kThere), "--channel", "500",
                     "--bursts", std::to_string(kThereHz), std::to_string(kAmplitude), "400", "1000"},
                    kWait);
    ASSERT_EQ(ready, "ready 0");
    ASSERT_TRUE(waitUntil([&] { return relay.knows(kHere) && relay.knows(kThere); }, kWait));

    // Both publish, nobody listens yet: both devices play silence.
    const size_t published = uplink.audio().size();
    ASSERT_TRUE(waitUntil(
        [&] {
            std::set<uint32_t> publishers;
            const auto seen = uplink.audio();
            for (size_t i = published; i < seen.size(); ++i) publishers.insert(seen[i].uid);
            return publishers.count(kHere) && publishers.count(kThere);
        },
        kWait));
    EXPECT_LT(measureTone(dev->played(), 2, kRate, 24000).rms[0], 0.001);
    EXPECT_LT(parseTone(other.command("tone 2000", kWait)).rms[0], 0.001);

    relay.subscribe(kThere, kHere);
    relay.subscribe(kHere, kThere);
    playVoiceOf(*engine, kThere);
    ASSERT_EQ(other.command("play " + std::to_string(kHere), kWait), "ok");

    // Here -> there, read by the other process from what its device played;
    // there -> here, read from this device. Each over the loud windows of
    // the last three seconds.
    ToneReading there, here;
    ASSERT_TRUE(
        waitUntil([&] { return isTheCleanTone(there = parseTone(other.command("tone 3000", kWait)), kHereHz); }, kWait))
        << there.frequency << " Hz, rms " << there.rms[0] << ", share " << there.toneShare;
    // Both talk at once over there: its bursts are moved to start when this
    // side's bursts play on its device (the road's latency after they were
    // sent), the double talk an echo canceller meets at its hardest. Its
    // voice must still come through, read here from what played after that.
    std::vector<Clock::time_point> sentHere;
    std::vector<double> latencies;
    ASSERT_TRUE(waitUntil(
        [&] {
            sentHere = bursts->sent();
            latencies = burstLatenciesMs(sentHere, parseTimes(other.command("heard", kWait)));
            return latencies.size() >= 4;
        },
        kWait));
    const auto latency = std::chrono::microseconds(int64_t(latencies.back() * 1000));
    const size_t alignedAt = dev->played().size() / 2;
    ASSERT_EQ(other.command("align " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                          (sentHere.back() + latency).time_since_epoch())
                                                          .count()),
                            kWait),
              "ok");
    // The echo canceller over there has two seconds to learn the double talk
    // before the readings count.
    const size_t settled = alignedAt + size_t(2 * kRate);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<float> played = dev->played();
            const size_t frames = played.size() / 2;
            if (frames < settled + size_t(kRate)) return false;
            here = measureLoudWindows(played, 2, kRate, std::min<size_t>(frames - settled, 144000));
            return isTheCleanTone(here, kThereHz);
        },
        kWait))
        << here.frequency << " Hz, rms " << here.rms[0] << ", share " << here.toneShare;

    std::printf("there heard %.1f Hz rms %.4f share %.3f; here heard %.1f Hz rms %.4f share %.3f\n", there.frequency,
                there.rms[0], there.toneShare, here.frequency, here.rms[0], here.toneShare);
    // Clean, on both channels alike, and nothing on the road raised it.
    const double sentRms = kAmplitude / std::sqrt(2.0);
    for (const ToneReading* r : {&there, &here}) {
        EXPECT_GT(r->toneShare, 0.95);
        EXPECT_NEAR(r->rms[1], r->rms[0], 0.05 * r->rms[0]);
        EXPECT_LT(20 * std::log10(r->rms[0] / sentRms), 3.0) << r->rms[0];
    }

    EXPECT_EQ(other.stop(std::chrono::seconds(30)), 0);
    leaveCall(*engine);
    dev->unplug();
    proxy.stop();  // no packet may reach the peers below once they go
}

}  // namespace
