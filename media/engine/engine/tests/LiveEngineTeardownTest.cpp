// Stopping the media engine while a received voice is being played: the
// stream's player pulls a frame through the transport every 10 ms on the
// render thread, and the engine stops the transport while that goes on. A
// second engine in a process of its own talks in the room throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "media/transport/engine/ITransEngine.h"
#include "media/transport/info/UserInfo.h"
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
constexpr uint32_t kHere = 8181, kSpeaker = 8282;
constexpr int kRounds = 5;

// The speaker's bursts play on the device: its player pulls their frames
// through the transport.
bool hearsTheSpeaker(coreaudio::VirtualAudioDevice& dev) {
    const ToneReading r = measureLoudWindows(dev.played(), 2, 48000, 48000);
    return r.frames > 0 && std::fabs(r.frequency - 1500) < 30 && r.rms[0] > 0.02;
}

// Holds the render thread in the first play-data notification raised
// after it is armed: the player's pull is then still running in the audio
// engine's callback.
struct HeldPull {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false, held = false, released = false;
};
HeldPull g_pull;

void holdingCallback(ZQNotification* n) {
    NotificationSink::callback(n);
    if (n->type != kZQNotifyAudioPlayData) return;
    std::unique_lock<std::mutex> g(g_pull.lock);
    if (!g_pull.armed) return;
    g_pull.armed = false;
    g_pull.held = true;
    g_pull.changed.notify_all();
    g_pull.changed.wait_for(g, std::chrono::seconds(60), [] { return g_pull.released; });
}

class LiveEngineTeardown : public enginetest::LiveEngineTransport {
protected:
    void TearDown() override {
        speaker.stop(std::chrono::seconds(30));
        LiveEngineTransport::TearDown();
    }

    // The other member, speaking 1500-Hz bursts in channel 500, and this
    // engine subscribed to him at the relay; the device keeps 5 s of what
    // it played.
    void startTheSpeaker(coreaudio::VirtualAudioDevice& dev) {
        dev.setPlayedLimitSeconds(5);
        const std::string ready =
            speaker.start(ORVANE_ENGINE_PROCESS,
                          {"--ap-port", std::to_string(ap.port()), "--uid", std::to_string(kSpeaker), "--channel",
                           "500", "--bursts", "1500", "0.1", "400", "1000"},
                          kWait);
        ASSERT_EQ(ready, "ready 0");
        relay.subscribe(kHere, kSpeaker);
    }

    // Joined to channel 500 and publishing, with the speaker's voice played
    // and heard on the device.
    void joinAndHearTheSpeaker(coreaudio::VirtualAudioDevice& dev) {
        ASSERT_EQ(joinAndPublish(*engine, "500", kHere, kWait), 0u);
        playVoiceOf(*engine, kSpeaker);
        ASSERT_TRUE(waitUntil([&] { return hearsTheSpeaker(dev); }, kWait)) << relay.forwarded() << " relayed";
    }

    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    EngineProcess speaker;
};

TEST_F(LiveEngineTeardown, StoppingWhileAVoiceIsPulledLeavesNoPullInTheTransport) {
    auto dev = enginetest::defaultVirtualDevice("Teardown device");
    ASSERT_NO_FATAL_FAILURE(startTheSpeaker(*dev));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dev->clearPlayed();
        ASSERT_NO_FATAL_FAILURE(joinAndHearTheSpeaker(*dev));

        // Stopped with the voice still played: no leave, no unsubscribe.
        engine->deInitSDK();
        EXPECT_EQ(UserInfo::instance(), nullptr) << "the transport did not stop";
        // The transport object stays and starts again in the next round.
        EXPECT_NE(ITransEngine::instance(), nullptr);
    }
    EXPECT_EQ(speaker.stop(std::chrono::seconds(30)), 0);
    dev->unplug();
    proxy.stop();  // no packet may reach the peers below once they go
}

// The transport is stopped right after the audio and video engines, also
// while a call of the audio engine is still running: a pull held in the
// application's play-data notification does not hold the stop up. Let go,
// it ends without the transport, and the engine joins and plays again.
TEST_F(LiveEngineTeardown, TheTransportStopsWhileAPullIsStillInTheEngine) {
    auto dev = enginetest::defaultVirtualDevice("Teardown device");
    ASSERT_NO_FATAL_FAILURE(startTheSpeaker(*dev));
    engine->setNotificationCallBack(&holdingCallback);

    ASSERT_EQ(joinAndPublish(*engine, "500", kHere, kWait), 0u);
    engine->enableAudioDataIndication(true);
    playVoiceOf(*engine, kSpeaker);
    ASSERT_TRUE(waitUntil([&] { return hearsTheSpeaker(*dev); }, kWait)) << relay.forwarded() << " relayed";
    {
        std::lock_guard<std::mutex> g(g_pull.lock);
        g_pull.armed = true;
    }
    ASSERT_TRUE(waitUntil(
        [] {
            std::lock_guard<std::mutex> g(g_pull.lock);
            return g_pull.held;
        },
        kWait));

    std::thread stopper([&] { engine->deInitSDK(); });
    const bool stoppedWhileHeld = waitUntil([] { return UserInfo::instance() == nullptr; }, std::chrono::seconds(20));
    {
        std::lock_guard<std::mutex> g(g_pull.lock);
        g_pull.released = true;
    }
    g_pull.changed.notify_all();
    stopper.join();
    EXPECT_TRUE(stoppedWhileHeld) << "the transport's stop waited for the running pull";
    EXPECT_EQ(UserInfo::instance(), nullptr);

    dev->clearPlayed();
    ASSERT_EQ(joinAndPublish(*engine, "500", kHere, kWait), 0u);
    playVoiceOf(*engine, kSpeaker);
    EXPECT_TRUE(waitUntil([&] { return hearsTheSpeaker(*dev); }, kWait)) << relay.forwarded() << " relayed";
    engine->deInitSDK();
    EXPECT_EQ(speaker.stop(std::chrono::seconds(30)), 0);
    dev->unplug();
    proxy.stop();
}

// Released while a received voice still plays, with no de-initialisation
// before: the transport's threads still ask the audio engine about every
// packet they receive (frame lengths and durations) and the player still
// pulls. The transport ends before the audio and video engines go, so no
// question meets an engine being deleted (the thread sanitizer's build
// sees the race otherwise); a new engine then joins and plays.
TEST_F(LiveEngineTeardown, ReleasedWhileAVoiceIsPlayedTheTransportEndsBeforeTheEngines) {
    auto dev = enginetest::defaultVirtualDevice("Teardown device");
    ASSERT_NO_FATAL_FAILURE(startTheSpeaker(*dev));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dev->clearPlayed();
        engine = ILiveEngine::instance();
        engine->setNotificationCallBack(&NotificationSink::callback);
        ASSERT_NO_FATAL_FAILURE(joinAndHearTheSpeaker(*dev));

        ILiveEngine::releaseLiveEngine();
        EXPECT_EQ(UserInfo::instance(), nullptr) << "the transport did not stop";
        EXPECT_EQ(ITransEngine::instance(), nullptr) << "the transport was not released";
    }
    engine = ILiveEngine::instance();
    EXPECT_EQ(speaker.stop(std::chrono::seconds(30)), 0);
    dev->unplug();
    proxy.stop();
}

}  // namespace
