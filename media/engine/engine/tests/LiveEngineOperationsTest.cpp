// The engine's thin operations over the real transport: the capture, view
// and screen calls reach the video engine (a recording one: the media SDK's
// video engine does not run in this program) and answer without one; the
// audio frame observer and effect calls reach the audio engine wrapper only
// between initSDK and deInitSDK; the log callback gets the lines and the
// log file none of them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "media/sdk/facade/VoltaneVideoFrameObservers.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngineAudioExternalProcessor.h"
#include "media/engine/engine/tests/LiveEngineTransportFixture.h"
#include "media/transport/engine/ITransEngine.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using enginetest::kLong;
using enginetest::LiveEngineTransport;
using orvane::testing::waitUntil;

namespace {

// Keeps what the engine asked of it; everything else does nothing.
class RecordingVideoEngine : public ILiveEngineVideoEngine {
public:
    static std::mutex mutex;
    static std::vector<std::string> calls;
    static void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }

    void init() override {}
    bool startVideoEngine() override { return true; }
    bool stopVideoEngine() override { return true; }
    void setVideoEngineCallBack(ILiveEngineVideoEngineCallBack*) override {}
    int32_t stopEncodeVideo() override { return 0; }
    int32_t stopPreview() override { return 0; }
    void stopAndRecoverVideoEncode(bool stop) override { note(stop ? "encode stop" : "encode recover"); }
    void onDynamicBitrate(uint32_t) override {}
    void onRequestIFrame() override {}
    void setLowDelayMode(bool) override {}
    void setPublisherPtsAdjustVal(uint32_t) override {}
    int32_t onVideoStreamArrive(const YStreamInfo&, uint64_t) override { return 0; }
    int32_t onVideoStreamStop(const YStreamInfo&, uint64_t) override { return 0; }
    bool queryOnlyDecoded(uint32_t) override { return false; }
    int32_t stopPlarIvoduStream(const char* key) override {
        note(std::string("stop ") + key);
        return 0;
    }
    int32_t startEncodeVideo(YPublishVideoConfig&, bool) override { return 0; }
    uint32_t updatePublishVideoConfig(YPublishVideoConfig&, bool) override { return 0; }
    int32_t startPreview(void*, uint32_t, uint32_t) override { return 0; }
    int32_t setPreviewRenderMode(uint32_t) override { return 0; }
    int32_t startCapture() override { return 0; }
    int32_t stopCapture() override { return 0; }
    int32_t startPlarIvoduStream(const char* key, void*, uint32_t) override {
        note(std::string("start ") + key);
        return 0;
    }
    // The hardware-decode switch a decoder change asks for (-1: none).
    static int32_t decodeSwitch;
    int32_t updatePlarIvoduStream(const char*, uint64_t, uint32_t, bool) override { return decodeSwitch; }
    bool getPublishRuntimeInfo(ZQNotificationPublishRunTimeInfo&, uint32_t) override { return false; }
    bool getPlayRuntimeInfo(std::vector<ZQNotificationPlayRunTimeInfo>&, uint32_t) override { return false; }
    bool getPlayStreamResolutionInfo(ZQNotificationResolutionChange&, uint64_t) override { return false; }
    uint32_t getAnchorStatvoStatInfo(char*, uint32_t&, uint64_t) override { return 0; }
    uint32_t getAudienceStatvoStatInfo(char*, uint32_t*, uint64_t) override { return 0; }

    void setPubFaceBeautyLevel(float level) override { note("beauty " + std::to_string(level)); }
    void changeScreenLiveMode(bool on, void* view) override {
        note(std::string("screen live ") + (on ? "on " : "off ") + (view ? "view" : "none"));
    }
    void setLocalVideoMirrorMode(uint32_t mode) override { note("mirror " + std::to_string(mode)); }
    int32_t setLocalVideoView(void* view) override {
        note(std::string("local view ") + (view ? "view" : "none"));
        return 7;
    }
    void setPlarIvoduViewScaleMode(void* view, uint32_t mode) override {
        note(std::string("scale ") + (view ? "view " : "none ") + std::to_string(mode));
    }
    void setVideoFrameObserver(const std::string& key,
                               const std::shared_ptr<VoltaneVideoDecodeFrameObserver>& observer) override {
        note("frame observer " + key + (observer ? " set" : " removed"));
    }
};
std::mutex RecordingVideoEngine::mutex;
std::vector<std::string> RecordingVideoEngine::calls;
int32_t RecordingVideoEngine::decodeSwitch = -1;

class NoFrames : public liveengine::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(liveengine::AudioFrame&) override { return true; }
    bool onPlaybackAudioFrame(liveengine::AudioFrame&) override { return true; }
};

}  // namespace

TEST_F(LiveEngineTransport, ViewAndScreenCallsReachTheVideoEngine) {
    int view = 0;
    struct Observer : VoltaneVideoDecodeFrameObserver {
        void onVideoDecodeFrame(const platform::CVPixelBufferRef&, uint64_t, const std::string&) override {}
    };
    auto observer = std::make_shared<Observer>();
    // Without a video engine: the fixed answers, nothing else.
    EXPECT_EQ(engine->setLocalVideoView(&view), -1);
    EXPECT_EQ(engine->setPlayerViewScaleMode(&view, 2), 0);
    EXPECT_TRUE(engine->setVideoFrameObserver("15_cam", observer));
    engine->setPubFaceBeautyLevel(0.5f);
    engine->changeScreenLiveMode(true, &view);
    engine->setLocalVideoMirrorMode(1);
    engine->stopAndRecoverVideoEncode(true);

    RecordingVideoEngine::calls.clear();
    ILiveEngineVideoEngine::setFactory([] { return new RecordingVideoEngine; });
    engine->initSDK(15, 3, info);
    engine->setPubFaceBeautyLevel(0.5f);
    engine->changeScreenLiveMode(true, &view);
    engine->changeScreenLiveMode(false, nullptr);
    engine->setLocalVideoMirrorMode(2);
    engine->stopAndRecoverVideoEncode(true);
    engine->stopAndRecoverVideoEncode(false);
    EXPECT_EQ(engine->setLocalVideoView(&view), 7) << "the video engine's answer";
    EXPECT_EQ(engine->setPlayerViewScaleMode(&view, 3), 0);
    EXPECT_TRUE(engine->setVideoFrameObserver("15_cam", observer));
    EXPECT_TRUE(engine->setVideoFrameObserver("15_cam", nullptr));
    engine->deInitSDK();
    ILiveEngineVideoEngine::setFactory(nullptr);

    const std::vector<std::string> expected = {"beauty 0.500000",
                                               "screen live on view",
                                               "screen live off none",
                                               "mirror 2",
                                               "encode stop",
                                               "encode recover",
                                               "local view view",
                                               "scale view 3",
                                               "frame observer 15_cam set",
                                               "frame observer 15_cam removed"};
    std::lock_guard<std::mutex> lock(RecordingVideoEngine::mutex);
    EXPECT_EQ(RecordingVideoEngine::calls, expected);
}

// The subscription holds one entry per stream name: of an audio and a video
// stream of one name the first in the set (the audio one) is held and no view
// starts; removing either name removes that entry, and only a video stream
// given to stop stops a view.
TEST_F(LiveEngineTransport, TheSubscriptionHoldsOneEntryPerStreamName) {
    RecordingVideoEngine::calls.clear();
    ILiveEngineVideoEngine::setFactory([] { return new RecordingVideoEngine; });
    engine->initSDK(15, 3, info);
    auto stream = [](bool video) {
        YStreamInfo s;
        s.appId = 15;
        s.streamName = "cam";
        s.uid = 7;
        s.bVideo = video;
        return s;
    };
    struct Step {
        bool start;
        std::set<YStreamInfo> streams;
        std::vector<std::string> calls;  // what the video engine was asked
    };
    const std::vector<Step> steps = {
        {true, {stream(false), stream(true)}, {}},
        {true, {stream(true)}, {}},
        {false, {stream(false)}, {}},
        {true, {stream(true)}, {"start 15_cam"}},
        {false, {stream(true)}, {"stop 15_cam"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        std::set<YStreamInfo> streams = steps[i].streams;
        std::set<YGroupInfo> groups;
        {
            std::lock_guard<std::mutex> lock(RecordingVideoEngine::mutex);
            RecordingVideoEngine::calls.clear();
        }
        if (steps[i].start) {
            engine->startPlayStreams(streams, groups);
        } else {
            engine->stopPlayStreams(streams, groups);
        }
        std::lock_guard<std::mutex> lock(RecordingVideoEngine::mutex);
        EXPECT_EQ(RecordingVideoEngine::calls, steps[i].calls) << "step " << i;
    }
    engine->deInitSDK();
    ILiveEngineVideoEngine::setFactory(nullptr);
}

// A decoder change sets the switch the video engine asks for: H.264's
// setting 302 for codec type 1 and HEVC's 316 for any other type, the other
// setting untouched.
TEST_F(LiveEngineTransport, ADecoderChangeSetsTheSettingOfItsCodecType) {
    ILiveEngineVideoEngine::setFactory([] { return new RecordingVideoEngine; });
    engine->initSDK(15, 3, info);
    ITransEngine* trans = ITransEngine::instance();
    ASSERT_NE(trans, nullptr);
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 302}, {0, 316}, {2, 316}, {2000, 316}, {1, 302}};
    for (const auto& [codec, key] : cases) {
        const uint32_t other = key == 302 ? 316 : 302;
        const uint32_t was = trans->getAppConfigValue(key, 0), otherWas = trans->getAppConfigValue(other, 0);
        RecordingVideoEngine::decodeSwitch = was == 1 ? 0 : 1;
        engine->notifrIvoduDecoderChange(uint64_t{7} << 32 | 3, codec, true);
        EXPECT_TRUE(waitUntil([&] { return trans->getAppConfigValue(key, 0) == (was == 1 ? 0u : 1u); }, kLong))
            << "codec " << codec;
        EXPECT_EQ(trans->getAppConfigValue(other, 0), otherWas) << "codec " << codec;
    }
    RecordingVideoEngine::decodeSwitch = -1;
    engine->deInitSDK();
    ILiveEngineVideoEngine::setFactory(nullptr);
}

// The audio frame observer and the effect and processor calls need the
// audio engine wrapper: before initSDK and after deInitSDK they do nothing
// (and the observer is refused), in between they are taken.
// The render notices name the engine's application, whatever they held.
TEST_F(LiveEngineTransport, RenderNoticesCarryTheApplicationId) {
    engine->initSDK(15, 3, info);
    std::vector<VideoRenderNotify> notices(2);
    notices[0].userGroupid = 99;
    notices[0].streamId = notices[1].streamId = (uint64_t(4242) << 32) | 7;
    static_cast<LiveEngine*>(engine)->onVideoRenderedFrames(notices);
    EXPECT_EQ(notices[0].userGroupid, 15u);
    EXPECT_EQ(notices[1].userGroupid, 15u);
    engine->deInitSDK();
}

TEST_F(LiveEngineTransport, AudioFrameObserverNeedsTheAudioEngine) {
    NoFrames observer;
    float gains[11] = {};
    EXPECT_FALSE(engine->registerAudioFrameObserver(&observer));
    engine->EnableEqualizer(true);
    engine->SetEqGains(gains, true);
    engine->SetLimitParam(LimiterParam{});
    engine->setRecordingAudioFrameParameters(16000, 1, 1, 160);
    engine->setExternalAudioProcessor(static_cast<void*>(nullptr));

    engine->initSDK(15, 3, info);
    EXPECT_TRUE(engine->registerAudioFrameObserver(&observer));
    engine->EnableEqualizer(true);
    engine->SetEqGains(gains, true);
    engine->EnableEqualizer(false);
    EXPECT_TRUE(engine->registerAudioFrameObserver(static_cast<void*>(nullptr)));
    engine->deInitSDK();
    EXPECT_FALSE(engine->registerAudioFrameObserver(&observer));
}

// The audio saver is the wrapper's: it opens its file at once and says
// whether it could; without the wrapper nothing is saved.
TEST_F(LiveEngineTransport, AudioSaverReportsWhetherItsFileOpened) {
    orvane::testing::TempDir dir;
    std::string path = (dir.path() / "saved.audio").string();
    std::string nowhere = (dir.path() / "missing" / "saved.audio").string();
    EXPECT_FALSE(engine->startAudioSaver(path, 0, 1)) << "no audio engine before initSDK";
    EXPECT_FALSE(engine->stopAudioSaver());
    EXPECT_FALSE(std::filesystem::exists(path));

    engine->initSDK(15, 3, info);
    EXPECT_FALSE(engine->startAudioSaver(nowhere, 0, 1)) << "a directory that does not exist";
    EXPECT_TRUE(engine->startAudioSaver(path, 0, 1));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(engine->stopAudioSaver());
    engine->deInitSDK();
    EXPECT_FALSE(engine->stopAudioSaver());
}

namespace {

// The real wrapper, with a microphone-volume call that stays inside (the
// engine's lock held around it) until the test opens the gate, and a file
// player release that notes when it ran.
class GatedAudioEngine : public LiveEngineAudioEngine {
public:
    static std::mutex mutex;
    static std::condition_variable changed;
    static bool inside, open, released;

    bool setMicVolume(uint32_t volume) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [] { return open; });
        }
        return LiveEngineAudioEngine::setMicVolume(volume);
    }
    void destroyAudioFilePlayer(ILiveEngineAudioFilePlayer* player) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        LiveEngineAudioEngine::destroyAudioFilePlayer(player);
    }
};
std::mutex GatedAudioEngine::mutex;
std::condition_variable GatedAudioEngine::changed;
bool GatedAudioEngine::inside = false;
bool GatedAudioEngine::open = false;
bool GatedAudioEngine::released = false;

}  // namespace

// A file player is released under the engine's lock, like every call that
// reaches the wrapper: deInitSDK deletes the wrapper under that lock, and a
// player queue releasing its player beside it must not reach a wrapper that
// is going away. While another call holds the lock the release waits.
TEST_F(LiveEngineTransport, AFilePlayerIsReleasedUnderTheEngineLock) {
    ILiveEngineAudioEngine::setFactory([]() -> ILiveEngineAudioEngine* { return new GatedAudioEngine; });
    engine->initSDK(15, 3, info);
    ILiveEngineAudioFilePlayer* player = engine->createAudioFilePlayer(nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);

    std::thread holder([&] { engine->setMicVolume(40); });
    std::thread releaser;
    {
        std::unique_lock<std::mutex> lock(GatedAudioEngine::mutex);
        GatedAudioEngine::changed.wait(lock, [] { return GatedAudioEngine::inside; });
        lock.unlock();
        releaser = std::thread([&] { engine->destroyAudioFilePlayer(player); });
        lock.lock();
        // A release that does not wait for the lock runs at once; give it
        // the chance before the holder lets the lock go.
        EXPECT_FALSE(GatedAudioEngine::changed.wait_for(lock, std::chrono::milliseconds(300), [] {
            return GatedAudioEngine::released;
        })) << "the player was released while another call held the engine lock";
        GatedAudioEngine::open = true;
        GatedAudioEngine::changed.notify_all();
    }
    holder.join();
    releaser.join();
    EXPECT_TRUE(GatedAudioEngine::released);
    engine->deInitSDK();
    LiveEngineAudioEngine::install();
}

namespace {

// A short silent 44.1 kHz stereo WAV file.
void writeSilentWav(const std::string& path) {
    const uint32_t dataBytes = 4410 * 4;
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(char(v));
        b.push_back(char(v >> 8));
    };
    b.append("RIFF");
    u32(36 + dataBytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    b.append("data");
    u32(dataBytes);
    b.append(dataBytes, '\0');
    std::ofstream(path, std::ios::binary) << b;
}

// How many of this process's descriptors are open on the file.
int descriptorsOn(const std::filesystem::path& file) {
    int n = 0;
    std::error_code ec;
    const auto target = std::filesystem::canonical(file, ec);
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code rc;
        const auto link = std::filesystem::read_symlink(it->path(), rc);
        if (!rc && link == target) ++n;
    }
    return n;
}

}  // namespace

// Players the application still holds when the SDK goes down are released
// after the audio engine wrapper has gone: each release must still close the
// player and its file. A player kept alive would hold its descriptor for the
// rest of the process, one per release, until opening anything fails.
TEST_F(LiveEngineTransport, PlayersReleasedAfterDeInitCloseTheirFiles) {
    orvane::testing::TempDir dir;
    const std::filesystem::path song = dir.path() / "song.wav";
    writeSilentWav(song.string());
    constexpr int kPlayers = 40;
    engine->initSDK(15, 3, info);
    std::vector<ILiveEngineAudioFilePlayer*> players;
    for (int i = 0; i < kPlayers; ++i) {
        ILiveEngineAudioFilePlayer* p = engine->createAudioFilePlayer(nullptr, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->open(song.c_str()));
        players.push_back(p);
    }
    ASSERT_EQ(descriptorsOn(song), kPlayers) << "each open player holds its file";
    engine->deInitSDK();
    for (ILiveEngineAudioFilePlayer* p : players) engine->destroyAudioFilePlayer(p);
    EXPECT_EQ(descriptorsOn(song), 0);
}

// Before initSDK there is no audio engine wrapper to take a capture: the
// capture goes back to its owner at once through its release function, and
// nothing reaches a wrapper that does not exist.
TEST_F(LiveEngineTransport, ACaptureAttachedBeforeInitGoesBackToItsOwner) {
    int releases = 0;
    engine->attachAudioCapture(&releases, [](void* capture) { ++*static_cast<int*>(capture); });
    EXPECT_EQ(releases, 1);
}

namespace {
std::mutex g_lineMutex;
std::vector<std::string> g_lines;
void keepLine(LogLevel, LogModule, const char* text) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    g_lines.push_back(text);
}
bool sawLine(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(g_lineMutex);
    for (const std::string& l : g_lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}
std::string filesText(const std::string& dir) {
    std::string all;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        closedir(d);
    }
    return all;
}
}  // namespace

// With a callback set every line goes to it and none to the log directory;
// without one the lines go to the file. The engine's own log hook hands a
// line to the callback given with the settings, and to nobody once removed.
TEST(LiveEngineLog, CallbackTakesTheLinesInsteadOfTheFile) {
    orvane::testing::TempDir dir;
    LiveEngineLogger::instance();  // the logger's thread starts with its first use
    ASSERT_TRUE(waitUntil([] { return LiveEngineLogger::s_bReady.load(); }));
    auto flush = [] {
        LiveEngineLogger* logger = LiveEngineLogger::instance();
        return waitUntil(
            [&] {
                if (logger->pendingCount() == 0) return true;
                logger->wakeUp();
                return false;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5));
    };
    ILiveEngine::setLogInfo(true, LOG_DEBUG, dir.path().string(), &keepLine);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ysdk$$", "line for the callback %d", 1);
    ASSERT_TRUE(waitUntil([] { return sawLine("line for the callback 1"); }, std::chrono::seconds(10)));
    LiveEngine::logCallback(LOG_WARN, LOG_MODULE_SDK, "handed on directly");
    EXPECT_TRUE(sawLine("handed on directly"));
    EXPECT_EQ(filesText(dir.path().string()).find("line for the callback"), std::string::npos);

    ILiveEngine::setLogInfo(true, LOG_DEBUG, dir.path().string(), nullptr);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, "ysdk$$", "line for the file %d", 2);
    ASSERT_TRUE(flush());
    ASSERT_TRUE(
        waitUntil([&] { return filesText(dir.path().string()).find("line for the file 2") != std::string::npos; },
                  std::chrono::seconds(10)));
    EXPECT_FALSE(sawLine("line for the file 2"));
    LiveEngine::logCallback(LOG_WARN, LOG_MODULE_SDK, "nobody takes this");
    EXPECT_FALSE(sawLine("nobody takes this"));
    ILiveEngine::setLogInfo(false, LOG_DEBUG, "", nullptr);
}
