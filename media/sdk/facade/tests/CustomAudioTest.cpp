// The application's own audio: the capture proxy the engine asks about the
// attached sources, the processor bridge, the custom source whose samples
// the engine encodes and publishes (decoded at the media peer's uplink with
// the real codec), and the server-side mixes handed to the bridge.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/transport/common/protocol/Unpack.h"
#include "media/sdk/facade/ZQAudioCaptureProxy.h"
#include "media/sdk/facade/ZQLiveExternalAudioPublisher.h"
#include "media/transport/info/UserInfo.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVoice.h"

using namespace facade_test;
using orvane::testing::waitUntil;
namespace peer = orvane::testing::media;

namespace {

class MicData : public VoltaneDefaultMicDataDelegate {
public:
    void onAudioDataCallback(const std::vector<uint8_t>& data, bool active) override {
        blocks.push_back(data);
        flags.push_back(active);
    }
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<bool> flags;
};

class MicSubclass : public VoltaneDefaultMic {};

// The audio engine opens the microphone copy in the format the proxy reads
// from the default microphone: the one the application set with its data
// delegate.
TEST(AudioCaptureProxy, TheMicrophoneDataComesInTheFormatAskedForWithTheDelegate) {
    ZQAudioCaptureProxy proxy;
    auto delegate = std::make_shared<MicData>();
    auto mic = std::make_shared<VoltaneDefaultMic>();
    struct Case {
        uint32_t rate, channels;
    } cases[] = {{16000, 2}, {44100, 1}, {8000, 1}};
    for (const auto& c : cases) {
        mic->setMicDataDelegate(c.rate, c.channels, delegate);
        EXPECT_TRUE(proxy.isNeedMicData(mic.get()));
        EXPECT_EQ(proxy.getSampleRate(mic.get()), c.rate);
        EXPECT_EQ(proxy.getChannels(mic.get()), c.channels);
        EXPECT_EQ(proxy.getBitDepth(mic.get()), 16u);
    }
}

// The engine's capture thread calls it while the test reads.
class LockedMicData : public VoltaneDefaultMicDataDelegate {
public:
    void onAudioDataCallback(const std::vector<uint8_t>& data, bool) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_bytes += data.size();
    }
    size_t bytes() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_bytes;
    }

private:
    std::mutex m_lock;
    size_t m_bytes = 0;
};

TEST(AudioCaptureProxy, OnlyTheDefaultMicrophoneItselfIsTheEnginesMicrophone) {
    ZQAudioCaptureProxy proxy;
    auto delegate = std::make_shared<MicData>();
    auto mic = std::make_shared<VoltaneDefaultMic>();
    auto subclass = std::make_shared<MicSubclass>();
    mic->setMicDataDelegate(delegate);
    subclass->setMicDataDelegate(delegate);
    auto ext = std::make_shared<VoltaneExtAudio>();
    auto external = std::make_shared<ZQLiveExternalMic>();
    struct Case {
        std::shared_ptr<VoltaneAudioCaptureProtocol> capture;
        bool defaultMic;
        const char* name;
    } cases[] = {{mic, true, "default mic"},
                 {subclass, false, "subclass of the default mic"},
                 {ext, false, "custom source"},
                 {external, false, "external mic"}};
    const uint8_t pcm[4] = {1, 2, 3, 4};
    for (const auto& c : cases) {
        void* capture = c.capture.get();
        EXPECT_EQ(proxy.isDefaultMic(capture), c.defaultMic) << c.name;
        EXPECT_EQ(proxy.isNeedMicData(capture), c.defaultMic) << c.name;
        EXPECT_TRUE(proxy.isExternalSource(capture)) << c.name;
        proxy.onCaptureData(capture, pcm, sizeof pcm, 2, kVadActive);
    }
    // Only the default microphone's samples reached the delegate.
    ASSERT_EQ(delegate->blocks.size(), 1u);
    EXPECT_EQ(delegate->blocks[0], (std::vector<uint8_t>{1, 2, 3, 4}));

    // Voice is active exactly for the detector's first kind.
    delegate->blocks.clear();
    delegate->flags.clear();
    for (VADResultKind kind : {kVadActive, kVadPassive, kVadUnknown, kVadActiveFade})
        proxy.onCaptureData(mic.get(), pcm, 2, 2, kind);
    EXPECT_EQ(delegate->flags, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(delegate->blocks[0], (std::vector<uint8_t>{1, 2}));

    // Without a delegate the microphone's samples are nobody's.
    mic->setMicDataDelegate(nullptr);
    EXPECT_FALSE(proxy.isNeedMicData(mic.get()));
    proxy.onCaptureData(mic.get(), pcm, 2, 2, kVadActive);
    EXPECT_EQ(delegate->blocks.size(), 4u);
}

TEST(AudioCaptureProxy, StartingACustomSourceGivesItAPublisherBoundToTheEngine) {
    ZQAudioCaptureProxy proxy;
    auto ext = std::make_shared<VoltaneExtAudio>();
    ext->setSampleRate(16000);
    ext->setChannelsPerFrame(2);
    EXPECT_EQ(proxy.getSampleRate(ext.get()), 16000u);
    EXPECT_EQ(proxy.getChannels(ext.get()), 2u);
    EXPECT_EQ(proxy.getBitDepth(ext.get()), 16u);
    EXPECT_EQ(ext->publisher(), nullptr);
    auto* engine = reinterpret_cast<ILiveEngineAudioEngine*>(uintptr_t{0x1000});  // only compared, never called
    proxy.startCapture(engine, ext.get());
    auto publisher = std::dynamic_pointer_cast<ZQLiveExternalAudioPublisher>(ext->publisher());
    ASSERT_NE(publisher, nullptr);
    EXPECT_EQ(publisher->owner(), engine);
    EXPECT_EQ(publisher->capture(), ext);
    // The source keeps its publisher, the publisher only refers to the source.
    std::weak_ptr<VoltaneExtAudio> weakSource = ext;
    proxy.stopCapture(ext.get());
    EXPECT_EQ(ext->publisher(), nullptr);
    ext.reset();
    EXPECT_TRUE(weakSource.expired());
    EXPECT_EQ(publisher->capture(), nullptr);
}

// What the application pushes reaches only a started source's publisher,
// and the push answers yes in every case.
TEST(CustomAudioSource, APcmPushAnswersYesAndReachesOnlyAStartedPublisher) {
    struct Recorder : VoltaneAudioPublisherProtocol {
        void pushCaptureData(const std::vector<uint8_t>&, uint32_t) override {}
        void pushExtAudioData(uint32_t id, const VoltaneAudioSampleBuffer& pcm) override {
            pushes.emplace_back(id, pcm.data);
        }
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pushes;
    };
    auto ext = std::make_shared<VoltaneExtAudio>();
    auto recorder = std::make_shared<Recorder>();
    VoltaneAudioSampleBuffer pcm;
    pcm.data = {1, 2, 3, 4};
    EXPECT_TRUE(ext->pushPcmData(5, pcm));  // not started
    ext->startCapture(recorder);
    EXPECT_TRUE(ext->pushPcmData(6, pcm));
    ext->stopCapture();
    EXPECT_TRUE(ext->pushPcmData(7, pcm));
    ASSERT_EQ(recorder->pushes.size(), 1u);
    EXPECT_EQ(recorder->pushes[0].first, 6u);
    EXPECT_EQ(recorder->pushes[0].second, pcm.data);
    // The application's id for its pushes is kept with the source.
    EXPECT_EQ(ext->pcmId(), 0u);
    ext->setPcmId(6);
    EXPECT_EQ(ext->pcmId(), 6u);
}

class Processor : public liveengine::IExternalAudioProcessor {
public:
    void onAudioCaptureStart() override { calls.push_back("captureStart"); }
    void onAudioCaptureData(void* data, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits) override {
        calls.push_back("capture:" + args(data, length, rate, channels, bits));
    }
    void onAudioCaptureStop() override { calls.push_back("captureStop"); }
    void onAudioRenderStart() override { calls.push_back("renderStart"); }
    void onAudioRenderData(void* data, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits) override {
        calls.push_back("render:" + args(data, length, rate, channels, bits));
    }
    void onAudioRenderStop() override { calls.push_back("renderStop"); }
    static std::string args(void* data, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return std::to_string(*static_cast<int16_t*>(data)) + "," + std::to_string(a) + "," + std::to_string(b) + "," +
               std::to_string(c) + "," + std::to_string(d);
    }
    std::vector<std::string> calls;
};

class Observer : public liveengine::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(liveengine::AudioFrame& f) override { return seen("record", f); }
    bool onPlaybackAudioFrame(liveengine::AudioFrame& f) override { return seen("playback", f); }
    bool seen(const std::string& kind, liveengine::AudioFrame& f) {
        frames.push_back(kind + ":" + std::to_string(f.type) + "," + std::to_string(f.samples) + "," +
                         std::to_string(f.bytesPerSample) + "," + std::to_string(f.channels) + "," +
                         std::to_string(f.samplesPerSec) + "," + std::to_string(f.renderTimeMs) + "," +
                         std::to_string(f.avsyncType));
        buffers.push_back(f.buffer);
        return true;
    }
    std::vector<std::string> frames;
    std::vector<void*> buffers;
};

TEST(AudioExternalProcessorBridge, PassesBothPathsToTheProcessorAndTheObserverWhileSet) {
    VoltaneAudioExternalProcessor bridge;
    int16_t pcm[4] = {-7, 0, 0, 0};
    // Nothing set: every call is a no-op and the observer's hooks say so.
    bridge.onCaptureStart();
    bridge.onCaptureData(pcm, 8, 16000, 1, 16);
    bridge.onRenderStop();
    EXPECT_FALSE(bridge.onCaptureProcessData(pcm, 4, 2, 1, 16000));
    EXPECT_FALSE(bridge.onRenderProcessData(pcm, 4, 2, 1, 16000));

    Processor processor;
    Observer observer;
    bridge.setExternalAudioProcessor(&processor);
    bridge.registerAudioFrameObserver(&observer);
    bridge.onCaptureStart();
    bridge.onCaptureData(pcm, 8, 16000, 1, 16);
    bridge.onCaptureStop();
    bridge.onRenderStart();
    bridge.onRenderData(pcm, 8, 48000, 2, 16);
    bridge.onRenderStop();
    EXPECT_EQ(processor.calls, (std::vector<std::string>{"captureStart", "capture:-7,8,16000,1,16", "captureStop",
                                                         "renderStart", "render:-7,8,48000,2,16", "renderStop"}));
    EXPECT_TRUE(bridge.onCaptureProcessData(pcm, 4, 2, 1, 16000));
    EXPECT_TRUE(bridge.onRenderProcessData(pcm, 2, 2, 2, 48000));
    EXPECT_EQ(observer.frames, (std::vector<std::string>{"record:0,4,2,1,16000,0,0", "playback:0,2,2,2,48000,0,0"}));
    EXPECT_EQ(observer.buffers, (std::vector<void*>{pcm, pcm}));

    bridge.setExternalAudioProcessor(nullptr);
    bridge.registerAudioFrameObserver(nullptr);
    bridge.onCaptureData(pcm, 8, 16000, 1, 16);
    EXPECT_FALSE(bridge.onCaptureProcessData(pcm, 4, 2, 1, 16000));
    EXPECT_EQ(processor.calls.size(), 6u);
    EXPECT_EQ(observer.frames.size(), 2u);
}

// ---- over the real engine ----

constexpr double kToneHz = 1000;
constexpr double kMicHz = 440;
constexpr int kRate = 48000;

std::vector<float> decodeUplink(const std::vector<peer::UplinkAudioSeen>& packets, std::string& error) {
    return peer::decodeUplinkVoice(packets, std::nullopt, error);
}

// Power of one frequency relative to the block's total power (Goertzel).
double toneShare(const std::vector<float>& x, double freq) {
    if (x.empty()) return 0;
    const double w = 2 * M_PI * freq / kRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return total > 0 ? 2 * power / (double(x.size()) * total) : 0;
}

class CustomAudioLoopback : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
        engine->setRoomConfig(1, 1);
    }
    void joinTheRoom() {
        // The audio settings the application gives (they keep the voice
        // codec, Opus, that the uplink is decoded with).
        engine->setAudioConfig(0, 1, 0);
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        room.listStreams("500", 4242, {{"15_bob_a", 7, 2, "bob"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
        // As the application switches the microphone: the audio engine on,
        // which hands the settings to the publication, then muted.
        ASSERT_EQ(engine->enableAudioEngine(), 0);
        ASSERT_EQ(engine->stopLocalAudioStream(true), 0);
    }
};

enum class PushForm { RawSamples, LittleEndianBuffer, BigEndianBuffer };

TEST_F(CustomAudioLoopback, TheCustomSourcesSamplesAreWhatTheRoomReceives) {
    // The engine's audio engine asks the facade's proxy about its sources.
    std::unique_ptr<ILiveEngineAudioCapture> made(ILiveEngineAudioCapture::createAudioCapture());
    EXPECT_NE(dynamic_cast<ZQAudioCaptureProxy*>(made.get()), nullptr);
    std::unique_ptr<ILiveEngineAudioExternalProcessor> bridge(
        ILiveEngineAudioExternalProcessor::createAudioExternalProcessor());
    EXPECT_NE(dynamic_cast<VoltaneAudioExternalProcessor*>(bridge.get()), nullptr);

    // The machine's microphone hears another tone: it must not be published.
    auto device = enginetest::defaultVirtualDevice("Custom audio device");
    device->setCaptureSource(coreaudio::sineSource(kMicHz, 0.3, kRate));
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    joinTheRoom();

    const struct {
        PushForm form;
        const char* name;
    } cases[] = {{PushForm::RawSamples, "raw samples"},
                 {PushForm::LittleEndianBuffer, "little-endian sample buffer"},
                 {PushForm::BigEndianBuffer, "big-endian sample buffer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->enableCustomAudioSource(kRate, 1);
        ASSERT_NE(engine->extAudio(), nullptr);
        EXPECT_EQ(engine->extAudio()->publisher(), nullptr);  // not started before the publication
        ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
        ASSERT_TRUE(waitUntil([&] { return engine->extAudio()->publisher() != nullptr; }, kLong));
        const size_t before = uplink.audio().size();

        // The application's source runs at its own pace, 10 ms a block.
        std::atomic<bool> running{true};
        std::thread source([&] {
            std::vector<int16_t> block(kRate / 100);
            uint64_t n = 0;
            while (running) {
                for (auto& s : block)
                    s = int16_t(std::lround(9000 * std::sin(2 * M_PI * kToneHz * double(n++) / kRate)));
                if (c.form == PushForm::RawSamples) {
                    engine->pushCustomAudioRawData(block.data(), int64_t(block.size()), double(n));
                } else {
                    VoltaneAudioSampleBuffer buffer;
                    buffer.sampleRate = kRate;
                    buffer.channelsPerFrame = 1;
                    const bool big = c.form == PushForm::BigEndianBuffer;
                    buffer.formatFlags = big ? kVoltaneAudioFormatFlagIsBigEndian : 0;
                    for (int16_t s : block) {
                        const auto u = static_cast<uint16_t>(s);
                        const uint8_t lo = uint8_t(u & 0xFF), hi = uint8_t(u >> 8);
                        buffer.data.push_back(big ? hi : lo);
                        buffer.data.push_back(big ? lo : hi);
                    }
                    engine->pushCustomAudioSampleBuffer(buffer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const bool enough = waitUntil([&] { return uplink.audio().size() >= before + 40; }, kLong);
        running = false;
        source.join();
        ASSERT_TRUE(enough);
        EXPECT_EQ(engine->stopLocalAudioStream(true), 0);
        EXPECT_EQ(engine->extAudio()->publisher(), nullptr);  // the engine stopped the source

        auto all = uplink.audio();
        std::vector<peer::UplinkAudioSeen> mine(all.begin() + long(before), all.end());
        std::string error;
        std::vector<float> pcm = decodeUplink(mine, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_GT(pcm.size(), size_t(kRate / 2));
        // The codec's start-up and the first blocks are left out.
        std::vector<float> steady(pcm.begin() + kRate / 5, pcm.end());
        // A clean tone: samples with their bytes swapped (or the microphone
        // mixed in) would spread its power.
        EXPECT_GT(toneShare(steady, kToneHz), 0.9);
        EXPECT_LT(toneShare(steady, kMicHz), 0.05);
    }
}

// Disabling the custom source gives the room the microphone again, and the
// microphone's data delegate gets its samples as the engine captures them.
TEST_F(CustomAudioLoopback, TheMicrophoneIsPublishedAgainOnceTheCustomSourceIsDisabled) {
    auto device = enginetest::defaultVirtualDevice("Custom audio device");
    device->setCaptureSource(coreaudio::sineSource(kMicHz, 0.3, kRate));
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    joinTheRoom();
    auto micData = std::make_shared<LockedMicData>();
    engine->getPublisher()->getDefaultMic()->setMicDataDelegate(micData);
    engine->enableCustomAudioSource(kRate, 1);
    engine->disableCustomAudioSource();
    ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
    ASSERT_TRUE(waitUntil([&] { return uplink.audio().size() >= 40; }, kLong));
    EXPECT_EQ(engine->extAudio()->publisher(), nullptr);  // never started
    EXPECT_TRUE(waitUntil([&] { return micData->bytes() > 0; }, kLong));
    EXPECT_EQ(engine->stopLocalAudioStream(true), 0);

    std::string error;
    std::vector<float> pcm = decodeUplink(uplink.audio(), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(pcm.size(), size_t(kRate / 2));
    std::vector<float> steady(pcm.begin() + kRate / 5, pcm.end());
    // The capture chain's processing leaves the tone less pure than the
    // custom source's, but it is the microphone's and not the custom one's.
    EXPECT_GT(toneShare(steady, kMicHz), 0.3);
    EXPECT_LT(toneShare(steady, kToneHz), 0.05);
}

// Blocks of 10 ms, as the engine cuts them, in the format the application
// asked for: 16 kHz stereo is 160 frames of two 16-bit samples.
TEST_F(CustomAudioLoopback, TheMicrophonesDataDelegateGetsTheFormatItAskedFor) {
    auto device = enginetest::defaultVirtualDevice("Custom audio device");
    device->setCaptureSource(coreaudio::sineSource(kMicHz, 0.3, kRate));
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    joinTheRoom();
    struct Sizes : VoltaneDefaultMicDataDelegate {
        void onAudioDataCallback(const std::vector<uint8_t>& data, bool) override {
            std::lock_guard<std::mutex> g(lock);
            sizes.push_back(data.size());
        }
        std::vector<size_t> snapshot() {
            std::lock_guard<std::mutex> g(lock);
            return sizes;
        }
        std::mutex lock;
        std::vector<size_t> sizes;
    };
    auto sizes = std::make_shared<Sizes>();
    engine->getPublisher()->getDefaultMic()->setMicDataDelegate(16000, 2, sizes);
    ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
    ASSERT_TRUE(waitUntil([&] { return sizes->snapshot().size() >= 10; }, kLong));
    EXPECT_EQ(engine->stopLocalAudioStream(true), 0);
    for (size_t n : sizes->snapshot()) EXPECT_EQ(n, 160u * 2u * 2u);
}

// The engine keeps the source it is capturing from while it captures: a
// new custom source enabled meanwhile does not take that one away, and
// stopping the publication stops the source the engine started.
TEST_F(CustomAudioLoopback, ACustomSourceReplacedWhilePublishingIsStillStoppedByTheEngine) {
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    joinTheRoom();
    engine->enableCustomAudioSource(kRate, 1);
    std::weak_ptr<VoltaneExtAudio> first = engine->extAudio();
    ASSERT_EQ(engine->stopLocalAudioStream(false), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto s = first.lock();
            return s && s->publisher() != nullptr;
        },
        kLong));
    engine->enableCustomAudioSource(16000, 1);
    EXPECT_NE(engine->extAudio(), first.lock());
    EXPECT_EQ(engine->stopLocalAudioStream(true), 0);
    auto started = first.lock();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->publisher(), nullptr);
    EXPECT_EQ(engine->extAudio()->publisher(), nullptr);
}

TEST_F(CustomAudioLoopback, TheFacadePassesTheExternalProcessorAndFramePartsToTheBridge) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    auto processor = std::make_shared<VoltaneExternalAudioProcessor>();
    EXPECT_EQ(engine->setExternalAudioProcessor(processor), 0);
    EXPECT_EQ(api->coreAudioProcessor()->object(), processor);
    EXPECT_EQ(engine->setExternalAudioProcessor(nullptr), 0);
    EXPECT_EQ(api->coreAudioProcessor()->object(), nullptr);
    EXPECT_EQ(engine->setRecordingAudioFrameParametersWithSampleRate(16000, 1, 1, 160), 0);
    EXPECT_EQ(engine->setPlaybackAudioFrameParametersWithSampleRate(48000, 2, 3, 480), 0);
}

TEST_F(CustomAudioLoopback, TranscodingTasksReachTheBridgeWithTheirUsers) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    LiveTranscoding mix;
    for (const char* uid : {"u1", "u2"}) {
        auto user = std::make_shared<TranscodingUserObj>();
        user->uid = uid;
        user->roomId = "r1";
        user->layoutW = 320;
        user->layoutH = 180;
        ASSERT_EQ(mix.addUser(user), 0);
    }
    mix.setTransCodingMode(2);
    ASSERT_EQ(engine->setLiveTranscodingTask("mix1", mix), 0);
    EXPECT_NE(api->querySubscribedStreams("u1@r1"), nullptr);
    EXPECT_NE(api->querySubscribedStreams("u2@r1"), nullptr);
    EXPECT_EQ(engine->addPublishTranscodingStreamUrl("mix1", "rtmp://127.0.0.1/mix"), 0);

    // A layout without u2: u2 is no longer mixed.
    ASSERT_EQ(mix.removeUserWithUid("u2"), 0);
    ASSERT_EQ(engine->setLiveTranscodingTask("mix1", mix), 0);
    EXPECT_NE(api->querySubscribedStreams("u1@r1"), nullptr);
    EXPECT_EQ(api->querySubscribedStreams("u2@r1"), nullptr);

    EXPECT_EQ(engine->setLiveTranscodingTask("bad id!", mix), -2);
    ASSERT_EQ(engine->removeLiveTranscodingTask("mix1"), 0);
    EXPECT_EQ(api->querySubscribedStreams("u1@r1"), nullptr);
    EXPECT_EQ(engine->removeLiveTranscodingTask("unknown"), -3);
}

// A mixed user's streams are found in the room's stream list as it comes:
// each of his streams is handed to the engine's query subscription once, so
// that the mix can be fed with them.
TEST_F(CustomAudioLoopback, TheStreamsOfAMixedUserGoToTheQuerySubscription) {
    auto api = VoltaneAPI::sharedInstance();
    ASSERT_NE(api, nullptr);
    LiveTranscoding mix;
    auto bob = std::make_shared<TranscodingUserObj>();
    bob->uid = "bob";
    bob->roomId = "500";
    ASSERT_EQ(mix.addUser(bob), 0);
    ASSERT_EQ(engine->setLiveTranscodingTask("mix1", mix), 0);
    LogCapture log(LOG_DEBUG);
    joinTheRoom();
    const std::set<std::string>* names = api->querySubscribedStreams("bob@500");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(*names, std::set<std::string>{"15_bob_a"});
    EXPECT_TRUE(log.waitFor("setQuerySubscribeStream, streamSize=1"));
}

}  // namespace
