// File players made through the facade over the engine's own file player:
// argument mapping, events on the main thread, refusals before a file was
// opened, and callbacks that find their player gone.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/tests/WavTestFiles.h"
#include "media/engine/base/tests/LogCapture.h"
#include "testing/TempDir.h"

using namespace facade_test;

namespace {

class PlayerEvents : public VoltaneAudioFilePlayerDelegate {
public:
    void onAudioFilePlayEndOfPlayer(VoltaneAudioFilePlayer&) override { add("end"); }
    void onAudioFilePlayError(VoltaneAudioFilePlayer&, int32_t code) override { add("error:" + std::to_string(code)); }
    void onAudioFilePlaying(VoltaneAudioFilePlayer&) override { add("playing"); }
    void onAudioFileStop(VoltaneAudioFilePlayer&) override { add("stop"); }
    void onAudioFileSeekComplete(VoltaneAudioFilePlayer&, int32_t ms) override { add("seek:" + std::to_string(ms)); }
    void onAudioFileVolume(VoltaneAudioFilePlayer&, uint32_t v, uint32_t, uint32_t) override {
        add("volume:" + std::to_string(v));
    }
    std::vector<std::string> events;
    bool onMain = true;

private:
    void add(std::string e) {
        onMain = onMain && platform::DispatchQueue::isMainThread();
        events.push_back(std::move(e));
    }
};

TEST(AudioFilePlayerValues, SemitonesByTable) {
    const std::vector<std::pair<int32_t, float>> rows = {{-6, -2.5f}, {-5, -2.5f}, {3, 1.5f},
                                                         {4, 2.0f},   {5, 2.5f},   {9, 2.5f}};
    for (const auto& [v, f] : rows) EXPECT_FLOAT_EQ(VoltaneAudioFilePlayer::semitoneOf(v), f) << v;
}

TEST_F(FacadeTest, FilePlayerEventsReachTheDelegateOnTheMainThread) {
    auto player = engine->createAudioFilePlayer();
    ASSERT_NE(player->innerPlayer(), nullptr);
    EXPECT_EQ(engine->audioFilePlayerCount(), 1u);
    auto events = std::make_shared<PlayerEvents>();
    player->setPlayerDelegate(events);
    EXPECT_EQ(player->setPlayerLocalVolume(150), -1);
    EXPECT_EQ(player->setPlayerLocalVolume(40), 0);
    EXPECT_EQ(player->setPlayerPublishVolume(101), -1);
    // The engine's own events, raised from its threads.
    void* ctx = player->innerPlayer()->getContext();
    std::thread engineThread([ctx] {
        ZQAudioFilePlayerCallbackHandler(ctx, 4, 0);
        ZQAudioFilePlayerCallbackHandler(ctx, 8, 1500);
        ZQAudioFilePlayerCallbackHandler(ctx, 3, 12);
        ZQAudioFilePlayerCallbackHandler(ctx, 2, 0);
        ZQAudioFilePlayerCallbackHandler(ctx, 99, 0);
        ZQAudioFilePlayerVolumeCallbackHandler(ctx, 70, 10, 100);
    });
    engineThread.join();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return events->events.size() == 5; }, kLong));
    EXPECT_EQ(events->events, (std::vector<std::string>{"playing", "seek:1500", "error:12", "end", "volume:70"}));
    EXPECT_TRUE(events->onMain);
    engine->destroyAudioFilePlayer(player);
    EXPECT_EQ(engine->audioFilePlayerCount(), 0u);
}

// The track choice and the spectrum are the engine's answers: a WAV file's
// one track takes no choice, and the spectrum counts only the values the
// engine wrote (none while no file plays).
TEST_F(FacadeTest, FilePlayerPassesTheEnginesTrackAndSpectrumAnswers) {
    auto player = engine->createAudioFilePlayer();
    ASSERT_NE(player->innerPlayer(), nullptr);
    std::vector<float> spectrum(1000, -1.0f);
    EXPECT_EQ(player->getCurrentSpectrum(spectrum.data(), 1000), 0);
    EXPECT_EQ(spectrum[0], -1.0f);

    orvane::testing::TempDir dir("facade-file-player");
    std::vector<int16_t> tone(44100 * 2);  // 1 s of 44.1 kHz stereo
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i / 2) / 44100));
    enginetest::writeWav(dir / "tone.wav", 44100, 2, tone);
    player->open((dir / "tone.wav").string());
    player->innerQueue()->sync([] {});
    EXPECT_EQ(player->getAudioTrackCount(), 1);
    EXPECT_EQ(player->selectAudioTrack(0), -1);

    engine->destroyAudioFilePlayer(player);
}

// Every leave closes and forgets the file players, also one that finds no
// room to leave.
TEST_F(FacadeTest, LeavingClosesAndForgetsEveryFilePlayer) {
    LogCapture log(LOG_DEBUG);
    auto first = engine->createAudioFilePlayer();
    auto second = engine->createAudioFilePlayer();
    ASSERT_EQ(engine->audioFilePlayerCount(), 2u);
    EXPECT_EQ(engine->leaveRoom(), -2);  // no room joined
    EXPECT_EQ(engine->audioFilePlayerCount(), 0u);
    ASSERT_TRUE(log.flush());
    for (const auto* p : {first.get(), second.get()}) {
        char line[96];
        std::snprintf(line, sizeof line, "audiofileplayer close self = %p", static_cast<const void*>(p));
        EXPECT_TRUE(log.contains(line)) << line;
    }
    // The players' last tasks hold the bridge; they end before the test does,
    // so nothing of the engine runs on their threads while the program exits.
    // The leave's work on the main queue holds the players until it has run.
    platform::drainMainQueue();
    for (auto* p : {&first, &second}) {
        auto queue = (*p)->innerQueue();
        p->reset();
        queue->sync([] {});
    }
}

// A player the application still holds when the engine is destroyed keeps
// the media engine until it goes itself; destroying its engine-side player
// then makes no media engine anew (on the player's own thread, beside the
// next one the application makes).
TEST_F(FacadeTest, AFilePlayerOutlivingTheEngineMakesNoMediaEngineWhenItGoes) {
    auto player = engine->createAudioFilePlayer();
    ASSERT_NE(player->innerPlayer(), nullptr);
    auto queue = player->innerQueue();
    engine.reset();
    VoltaneEngine::destroyEngine();
    platform::drainMainQueue();
    player.reset();
    queue->sync([] {});  // the engine-side player is destroyed on the player's queue
    EXPECT_EQ(LiveServiceChannel::instance(), nullptr) << "a media engine was made anew";
    EXPECT_EQ(CAudioCore::Peek(), nullptr) << "an audio core was made anew";
}

// Holds a queue with a block that waits until release(), to see what is
// queued behind it.
class HeldQueue {
public:
    explicit HeldQueue(const std::shared_ptr<platform::DispatchQueue>& queue) {
        queue->async([this] {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return released_; });
        });
    }
    void release() {
        {
            std::lock_guard<std::mutex> l(m_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool released_ = false;
};

TEST_F(FacadeTest, FilePlayerRefusesStopAndRemoteSeekBeforeItsFileAndCallbacksFindItGone) {
    auto player = engine->createAudioFilePlayer();
    ASSERT_NE(player->innerPlayer(), nullptr);
    HeldQueue held(player->innerQueue());
    player->stop();  // no file yet: nothing
    player->open(std::string("https://example.invalid/a.mp3"));
    player->seek(10);  // remote file: nothing
    EXPECT_EQ(player->filePath().value_or(""), "https://example.invalid/a.mp3");
    auto events = std::make_shared<PlayerEvents>();
    player->setPlayerDelegate(events);
    void* ctx = player->innerPlayer()->getContext();
    auto queue = player->innerQueue();
    engine->destroyAudioFilePlayer(player);
    player.reset();  // the wrapper is gone; the engine's player still waits on the queue
    ZQAudioFilePlayerCallbackHandler(ctx, 4, 0);
    ZQAudioFilePlayerVolumeCallbackHandler(ctx, 70, 10, 100);
    platform::drainMainQueue();
    EXPECT_TRUE(events->events.empty());
    held.release();
    queue->sync([] {});  // the engine's player is destroyed before the engine
}

// A player let go just before the engine is destroyed (a speaker test, then
// quitting) still destroys its engine-side player on its queue; the engine
// waits for that before it goes.
TEST_F(FacadeTest, TheEngineGoesOnlyAfterThePlayersLetGoAreDestroyed) {
    auto player = engine->createAudioFilePlayer();
    ASSERT_NE(player->innerPlayer(), nullptr);
    HeldQueue held(player->innerQueue());
    auto queue = player->innerQueue();
    engine->destroyAudioFilePlayer(player);
    player.reset();
    EXPECT_EQ(VoltaneAudioFilePlayer::playersBeingDestroyed(), 1);
    engine.reset();
    // The queue is let go only while the engine is being destroyed.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });
    VoltaneEngine::destroyEngine();
    EXPECT_EQ(VoltaneAudioFilePlayer::playersBeingDestroyed(), 0);
    releaser.join();
    queue->sync([] {});
}

}  // namespace
