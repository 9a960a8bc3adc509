// The audio engine wrapper over the real audio engine on the virtual audio
// device: profile conversions, codec facts, volume thresholds, and a voice
// captured, encoded, handed to the media engine's side, pulled back by a
// stream player and played; a file player opened and played to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "media/audio/audio_engine/base/testing/SpeechSignals.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/tests/WavTestFiles.h"
#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/transport/common/utils/AVframe.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

using orvane::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

TEST(AudioProfiles, PublishModesTable) {
    LiveEngineAudioEngine w;
    uint32_t codec = 0, a = 0, b = 0, c = 0, mode = 9;
    w.convertPublishAudioModeToConfigInfo(10, codec, a, b, c, mode);
    EXPECT_EQ(codec, 4294966296u);
    EXPECT_EQ(a + b + c + mode, 0u);
    w.convertPublishAudioModeToConfigInfo(-1, codec, a, b, c, mode);
    EXPECT_EQ(codec, 4294966296u);
    w.convertPublishAudioModeToConfigInfo(7, codec, a, b, c, mode);
    EXPECT_EQ(codec, 38u);
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(b, 1u);
    w.convertPublishAudioModeToConfigInfo(1, codec, a, b, c, mode);
    EXPECT_EQ(codec, 2u);
    EXPECT_EQ(a, 2u);
}

TEST(AudioProfiles, ChannelProfilesWithoutRemoteEntries) {
    LiveEngineAudioEngine w;
    struct Case {
        int32_t channelProfile;
        uint32_t codecId, engineMode, sceneId, vad;
    };
    for (const Case& k : {Case{2, 2, 3, 0, 1}, Case{4, 2, 0, 4, 0}, Case{0, 42, 3, 0, 1}, Case{-3, 2, 3, 0, 1}}) {
        YAudioCodecConfig codec;
        codec.bitRate = 12345;
        YAudioPreProcConfig pre;
        uint32_t mode = 99;
        w.convertAudioProfileToConf(k.channelProfile, 0, 0, 0, codec, pre, mode);
        EXPECT_EQ(codec.codecId, k.codecId) << k.channelProfile;
        EXPECT_EQ(codec.bitRate, 12345u) << "the caller's rate stays";
        EXPECT_EQ(mode, k.engineMode) << k.channelProfile;
        EXPECT_EQ(pre.sceneId, k.sceneId) << k.channelProfile;
        EXPECT_EQ(pre.agc, 1u);
        EXPECT_EQ(pre.vad, k.vad) << k.channelProfile;
    }
    YAudioPreProcConfig seven;
    w.getAudioPreproProfileDefaultConf(7, seven);
    EXPECT_EQ(seven.sceneId, 0u);
    EXPECT_EQ(seven.vad, 1u);
}

TEST(AudioCodecFacts, DurationsRatesAndTheSupportedList) {
    LiveEngineAudioEngine w;
    EXPECT_EQ(w.getAudioFrameDuration(52), 20);
    EXPECT_EQ(w.getAudioFrameDuration(35), 23);  // 1024 samples at 44.1 kHz
    EXPECT_EQ(w.getAudioFrameBitRate(35), 128000u);
    uint32_t ids[19] = {};
    EXPECT_EQ(w.getAllSupportedAudioCodec(ids, 18), 0u);
    EXPECT_EQ(w.getAllSupportedAudioCodec(ids, 19), 19u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[18], 52u);
    EXPECT_TRUE(w.IsSupportCodec(52));
    EXPECT_FALSE(w.IsSupportCodec(2));  // no SILK here
}

// The version the media engine reports for its audio engine (the fifth field
// of its SDK version text) is the audio engine's own, not a placeholder.
TEST(AudioEngineVersion, IsTheAudioEnginesOwnVersionText) {
    EXPECT_STREQ(ILiveEngineAudioEngine::getAudioEngineVersion(), "MAC:10.100.104:525");
    EXPECT_STREQ(LiveEngineAudioEngine::getAudioEngineVersion(), ILiveEngineAudioEngine::getAudioEngineVersion());
}

TEST(SoundEffects, PresetsAndTheVoiceChangerSwitchEachOtherOff) {
    LiveEngineAudioEngine w;
    w.setSoundEffect(0);  // nothing was on: only the voice changer goes off
    EXPECT_FALSE(w.isSoundEffectOn());
    w.setSoundEffect(3);
    EXPECT_TRUE(w.isSoundEffectOn());
    w.setSoundEffect(12);  // outside the presets: the chain stays on as it was
    EXPECT_TRUE(w.isSoundEffectOn());
    w.setVoiceChanger(2);
    EXPECT_FALSE(w.isSoundEffectOn());
    w.setSoundEffect(1);
    EXPECT_TRUE(w.isSoundEffectOn());
    w.setSoundEffect(0);
    EXPECT_FALSE(w.isSoundEffectOn());
}

TEST(AudioVolumes, ThresholdsReportCrossingsOnce) {
    ZQRuntimeStatics s;
    EXPECT_FALSE(s.updateVolume(10, 50, 10, 1));
    EXPECT_TRUE(s.updateVolume(60, 50, 10, 2));
    EXPECT_FALSE(s.updateVolume(70, 50, 10, 3));
    EXPECT_TRUE(s.updateVolume(5, 50, 10, 4));
    EXPECT_FALSE(s.updateVolume(3, 50, 10, 5));
    ZQRuntimeStatics off;
    EXPECT_FALSE(off.updateVolume(90, 0, 0, 1));
}

// The media engine's side for the loop: keeps the encoded frames and hands
// them back, one per pull, as the transport would.
class LoopEngine : public ILiveEngineAudioEngineCallBack {
public:
    int32_t onAudioEncodedData(const uint8_t* data, uint32_t length, uint32_t codecId, uint32_t, uint32_t,
                               uint32_t captureTimestamp, bool, uint32_t bitRate) override {
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({std::vector<uint8_t>(data, data + length), codecId, captureTimestamp});
        ++encoded;
        lastCodec = codecId;
        lastBitRate = bitRate;
        return 0;
    }
    int32_t onPullAudioFrameToFillPlayBuffer(AVframe* frame, bool, bool&, double, double, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++pulls;
        if (frames.empty() || frame->dataSize < frames.front().bytes.size()) return 0;
        const Frame f = std::move(frames.front());
        frames.pop_front();
        std::memcpy(frame->data, f.bytes.data(), f.bytes.size());
        frame->dataSize = static_cast<uint32_t>(f.bytes.size());
        frame->mediaKind = 1;
        frame->codecType = f.codec;
        frame->captureStamp = f.stamp;
        frame->frameId = ++index;
        return 0;
    }
    int32_t onAudioCaptureVolume(uint32_t, uint32_t, uint32_t) override {
        ++captureVolumes;
        return 0;
    }
    int32_t onAudioPlayVolume(std::map<uint32_t, ZQVolumeInfo>& v) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++playVolumes;
        lastPlayVolume = v;
        return 0;
    }
    struct Frame {
        std::vector<uint8_t> bytes;
        uint32_t codec;
        uint32_t stamp;
    };
    std::mutex mutex;
    std::deque<Frame> frames;
    std::atomic<int> encoded{0}, pulls{0}, captureVolumes{0}, playVolumes{0};
    uint32_t lastCodec = 0, lastBitRate = 0, index = 0;
    std::map<uint32_t, ZQVolumeInfo> lastPlayVolume;
};

void noRelease(void*) {}

// The played stream every row here asks for, by its sender.
YStreamInfo voiceStream(uint32_t uid) {
    YStreamInfo stream;
    stream.appId = 15;
    stream.streamName = "voice";
    stream.uid = uid;
    return stream;
}

TEST(AudioLoop, SilkConfigurationEncodesOpusAndTheStreamPlaysBack) {
    auto dev = enginetest::defaultVirtualDevice("Engine loop device");
    // Speech, not a steady tone: the loop plays what it captures, and the
    // echo canceller rightly takes a tone that the loudspeaker plays while
    // the microphone hears the same one for echo.
    auto voice = std::make_shared<std::vector<float>>(orvane::audiotest::speechLike(48000 * 4, 48000, 5, 0.2f));
    dev->setCaptureSource([voice](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
        for (UInt32 f = 0; f < frames; ++f)
            for (UInt32 c = 0; c < channels; ++c) out[f * channels + c] = (*voice)[(index + f) % voice->size()];
    });
    dev->setPlayedLimitSeconds(3);

    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        w.setCaptureVolumeInterval(200, 0, 0);
        w.setPlayVolumeInterval(200, 0, 0);
        YAudioCodecConfig silk;
        silk.codecId = 2;
        silk.bitRate = 24000;
        EXPECT_EQ(w.startCapture(silk, {}, 1), 0) << "nothing attached: logged, nothing started";
        EXPECT_FALSE(w.isCapturing());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        ASSERT_EQ(w.startCapture(silk, {}, 1), 0);
        ASSERT_TRUE(w.isCapturing());
        EXPECT_EQ(w.codecConfig().codecId, 52u);
        EXPECT_EQ(w.codecConfig().sampleRate, 16000u);
        EXPECT_EQ(w.startCapture(silk, {}, 1), 0);  // a second start changes nothing

        const YStreamInfo stream = voiceStream(4242);
        w.startPlayRuntimeStatics(stream);
        w.startPlayAudio(stream);
        ASSERT_TRUE(waitUntil([&] { return media.encoded >= 50 && media.pulls >= 50; }, 20s));
        {
            std::lock_guard<std::mutex> lock(media.mutex);
            EXPECT_EQ(media.lastCodec, 52u);
            EXPECT_EQ(media.lastBitRate, 24000u);
        }
        ASSERT_TRUE(waitUntil([&] { return media.captureVolumes >= 1 && media.playVolumes >= 1; }, 20s));
        {
            std::lock_guard<std::mutex> lock(media.mutex);
            EXPECT_EQ(media.lastPlayVolume.count(4242u), 1u);
        }
        std::vector<ZQNotificationPlayRunTimeInfo> play;
        ASSERT_TRUE(waitUntil([&] { return w.getPlayRuntimeInfo(play, 1000); }, 10s));
        EXPECT_EQ(play[0].stream.uid, 4242u);
        EXPECT_GT(play[0].info.fps, 0u);
        ZQNotificationPublishRunTimeInfo publish;
        EXPECT_TRUE(w.getPublishRuntimeInfo(publish, 1000));
        EXPECT_GT(publish.info.bitrate, 0u);

        // The decoded stream reaches the device.
        dev->clearPlayed();
        ASSERT_TRUE(waitUntil([&] { return dev->played().size() >= 48000; }, 20s));
        const std::vector<float> played = dev->played();
        double energy = 0;
        for (float s : played) energy += double(s) * s;
        EXPECT_GT(std::sqrt(energy / played.size()), 0.01);

        EXPECT_EQ(w.stopCapture(), 0);
        EXPECT_EQ(w.stopCapture(), 0);
        EXPECT_FALSE(w.isCapturing());
        w.stopPlayRuntimeStatics(stream);
        w.stopPlayAudio(stream);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

// A start whose encoder cannot be made is refused and leaves nothing
// captured behind: the next start with a codec that exists really captures
// and encodes, instead of answering "already capturing" with no packer.
TEST(AudioCapture, AFailedStartIsRefusedAndTheNextStartCaptures) {
    auto dev = enginetest::defaultVirtualDevice("Failed start device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.3, 48000));
    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        // Opus has no 44.1 kHz mode: its encoder cannot be made.
        YAudioCodecConfig impossible;
        impossible.codecId = 52;
        impossible.bitRate = 32000;
        impossible.sampleRate = 44100;
        impossible.channels = 1;
        EXPECT_EQ(w.startCapture(impossible, {}, 1), ILiveEngineAudioEngine::kErrorPackerFailed);
        EXPECT_FALSE(w.isCapturing());

        YAudioCodecConfig opus;
        opus.codecId = 52;
        opus.bitRate = 32000;
        opus.sampleRate = 48000;
        opus.channels = 1;
        ASSERT_EQ(w.startCapture(opus, {}, 1), 0);
        EXPECT_TRUE(w.isCapturing());
        EXPECT_TRUE(waitUntil([&] { return media.encoded >= 10; }, 20s)) << "a start that only looks started";
        {
            std::lock_guard<std::mutex> lock(media.mutex);
            EXPECT_EQ(media.lastCodec, 52u);
        }
        EXPECT_EQ(w.stopCapture(), 0);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

TEST(AudioFilePlayer, OpenPlayToTheEndAndLooping) {
    auto dev = enginetest::defaultVirtualDevice("File player device");

    orvane::testing::TempDir dir("engine-file-player");
    std::vector<int16_t> tone(44100 * 2 * 3 / 10);  // 0.3 s of 44.1 kHz stereo
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i / 2) / 44100));
    const auto wav = dir / "tone.wav";
    enginetest::writeWav(wav, 44100, 2, tone);

    enginetest::PlayerRecorder rec;
    {
        LiveEngineAudioEngine engine;
        ASSERT_TRUE(engine.startAudioEngine());
        ILiveEngineAudioFilePlayer* player = engine.createAudioFilePlayer(&rec, &enginetest::PlayerRecorder::onState,
                                                                          &enginetest::PlayerRecorder::onVolume);
        EXPECT_EQ(player->getContext(), &rec);
        EXPECT_FALSE(player->open((dir / "missing.wav").c_str()));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& [e, v] : rec.snapshot())
                    if (e == 3 && v < 0) return true;
                return false;
            },
            10s));
        ASSERT_TRUE(player->open(wav.c_str()));
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& [e, v] : rec.snapshot())
                    if (e == 3 && v == 0) return true;
                return false;
            },
            10s));
        EXPECT_NEAR(player->getTotalPlayTime(), 300u, 30u);
        player->play();
        ASSERT_TRUE(waitUntil([&] { return rec.saw(4); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return rec.saw(2); }, 20s));
        EXPECT_EQ(player->setLooping(-2), -1);
        EXPECT_EQ(player->setLooping(-1), 0);
        EXPECT_EQ(player->setLooping(0), 0);
        engine.destroyAudioFilePlayer(player);
        engine.stopAudioEngine();
    }
    dev->unplug();
}

}  // namespace

namespace {
class SpectrumSink : public ILiveEngineAudioEngineCallBack {
public:
    int32_t onAudioEncodedData(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool,
                               uint32_t) override {
        return 0;
    }
    int32_t onPullAudioFrameToFillPlayBuffer(AVframe*, bool, bool&, double, double, uint32_t) override { return 0; }
    void onAudioRenderSpectrumData(uint8_t*, int32_t length) override {
        std::lock_guard<std::mutex> lock(mutex);
        lengths.push_back(length);
    }
    bool sawLength(int32_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lengths.begin(), lengths.end(), n) != lengths.end();
    }
    std::mutex mutex;
    std::vector<int32_t> lengths;
};
}  // namespace

// The play spectrum switched on reaches the media engine's side with the
// number of bands asked for, and a new number takes effect; no bands asked
// for is still reported, as an empty spectrum.
TEST(AudioSpectrum, ThePlaySpectrumReportsTheBandsAskedFor) {
    auto dev = enginetest::defaultVirtualDevice("Spectrum device");
    SpectrumSink sink;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&sink);
        ASSERT_TRUE(w.startAudioEngine());
        // A played stream keeps the playout running (silence: nothing to pull).
        const YStreamInfo stream = voiceStream(7);
        w.startPlayAudio(stream);
        w.SetRenderSpectrumLen(16);
        w.SetRenderSpectrumUpdateIntervalMS(50);
        w.EnableRenderSpectrum(true);
        ASSERT_TRUE(waitUntil([&] { return sink.sawLength(16); }, 20s));
        w.SetRenderSpectrumLen(24);
        ASSERT_TRUE(waitUntil([&] { return sink.sawLength(24); }, 20s));
        w.SetRenderSpectrumLen(0);
        EXPECT_TRUE(waitUntil([&] { return sink.sawLength(0); }, 20s));
        w.EnableRenderSpectrum(false);
        w.stopPlayAudio(stream);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

namespace {

// Sees the processed capture and the played signal, as the application's
// audio frame observer does, and keeps the level of recent capture blocks.
class FrameObserver : public liveengine::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(liveengine::AudioFrame& f) override {
        const auto* s = static_cast<const int16_t*>(f.buffer);
        double energy = 0;
        for (uint32_t i = 0; i < f.samples; ++i) energy += double(s[i]) * s[i];
        std::lock_guard<std::mutex> lock(mutex);
        levels.push_back(f.samples ? std::sqrt(energy / f.samples) : 0);
        lastRate = f.samplesPerSec;
        lastChannels = f.channels;
        lastSamples = f.samples;
        ++records;
        return true;
    }
    bool onPlaybackAudioFrame(liveengine::AudioFrame& f) override {
        std::lock_guard<std::mutex> lock(mutex);
        lastPlaybackRate = f.samplesPerSec;
        ++playbacks;
        return true;
    }
    // The mean level of `count` capture blocks that arrive after this call.
    double levelOfNext(size_t count) {
        size_t start;
        {
            std::lock_guard<std::mutex> lock(mutex);
            start = levels.size();
        }
        if (!waitUntil(
                [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return levels.size() >= start + count;
                },
                20s))
            return -1;
        std::lock_guard<std::mutex> lock(mutex);
        double sum = 0;
        for (size_t i = start; i < start + count; ++i) sum += levels[i];
        return sum / double(count);
    }
    int recordCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
    int playbackCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return playbacks;
    }
    std::mutex mutex;
    std::vector<double> levels;
    uint32_t lastRate = 0, lastChannels = 0, lastSamples = 0, lastPlaybackRate = 0;
    int records = 0, playbacks = 0;
};

class CountingProcessor : public liveengine::IExternalAudioProcessor {
public:
    void onAudioCaptureData(void*, uint32_t length, uint32_t rate, uint32_t, uint32_t bits) override {
        captureBytes += length;
        captureRate = rate;
        captureBits = bits;
    }
    void onAudioRenderData(void*, uint32_t length, uint32_t, uint32_t, uint32_t) override { renderBytes += length; }
    std::atomic<uint64_t> captureBytes{0}, renderBytes{0};
    std::atomic<uint32_t> captureRate{0}, captureBits{0};
};

// The application's observer and processor on both paths, 16 kHz mono in
// 10-ms blocks.
void hook(LiveEngineAudioEngine& w, FrameObserver& observer, CountingProcessor& processor) {
    w.setPlaybackAudioFrameParameters(16000, 1, kExternalProcessReceive, 160);
    w.setRecordingAudioFrameParameters(16000, 1, kExternalProcessReceive, 160);
    w.registerAudioFrameObserver(&observer);
    w.setExternalAudioProcessor(static_cast<void*>(&processor));
}

YAudioCodecConfig opusMono() {
    YAudioCodecConfig opus;
    opus.codecId = 52;
    opus.bitRate = 32000;
    opus.sampleRate = 48000;
    opus.channels = 1;
    return opus;
}

}  // namespace

// The effect setters reach the capture chain's real stages: each one,
// switched on with its settings, changes the level of what is captured as
// the observer sees it (each stage on a wrapper of its own).
TEST(AudioEffects, EachStageChangesTheCapturedSignal) {
    auto dev = enginetest::defaultVirtualDevice("Effects device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.1, 48000));
    struct Case {
        const char* name;
        std::function<void(LiveEngineAudioEngine&)> apply;
        double lowest, highest;  // of the level against the plain one
    };
    const Case cases[] = {
        {"equaliser +12 dB",
         [](LiveEngineAudioEngine& w) {
             w.EnableEqualizer(true);
             float gains[11] = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             w.SetEqGains(gains, false);  // the pre-amplifier comes first all the same
         },
         2.0, 100},
        {"limiter at -30 dB",
         [](LiveEngineAudioEngine& w) {
             w.EnableLimiter(true);
             w.SetLimitParam(LimiterParam{-30, -30, 0, 50, 0, 1, 1, 0, 1});
         },
         0, 0.6},
        {"compressor at -40 dB, ratio 2",
         [](LiveEngineAudioEngine& w) {
             w.EnableCompressor(true);
             w.SetCompressorParam(
                 ZQCprParam{.threshold = -40, .makeupGain = 12, .ratio = 2, .knee = 0, .release = 100, .attack = 1});
         },
         0, 0.8},
    };
    for (const Case& c : cases) {
        LoopEngine media;
        FrameObserver observer;
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        w.setRecordingAudioFrameParameters(48000, 1, kExternalProcessReceive, 480);
        EXPECT_TRUE(w.registerAudioFrameObserver(&observer));
        ASSERT_EQ(w.startCapture(opusMono(), {}, 1), 0);
        observer.levelOfNext(30);  // settling
        const double base = observer.levelOfNext(50);
        ASSERT_GT(base, 100.0) << "the sine reaches the observer";
        {
            std::lock_guard<std::mutex> lock(observer.mutex);
            EXPECT_EQ(observer.lastRate, 48000u);
            EXPECT_EQ(observer.lastChannels, 1u);
            EXPECT_EQ(observer.lastSamples, 480u);
        }
        c.apply(w);
        observer.levelOfNext(30);
        const double level = observer.levelOfNext(50);
        EXPECT_GE(level / base, c.lowest) << c.name;
        EXPECT_LE(level / base, c.highest) << c.name;
        EXPECT_TRUE(w.registerAudioFrameObserver(static_cast<void*>(nullptr)));
        EXPECT_EQ(w.stopCapture(), 0);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

// The observer sees the played signal in the playback format asked for, the
// external processor both paths; once removed neither sees anything more.
TEST(AudioExternalProcessing, ObserverAndProcessorSeeBothPathsUntilRemoved) {
    auto dev = enginetest::defaultVirtualDevice("External processing device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.25, 48000));
    LoopEngine media;
    FrameObserver observer;
    CountingProcessor processor;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        hook(w, observer, processor);
        w.setExternalAudioProcessor(static_cast<void**>(nullptr));  // the older form changes nothing
        ASSERT_EQ(w.startCapture(opusMono(), {}, 1), 0);
        const YStreamInfo stream = voiceStream(77);
        w.startPlayAudio(stream);
        ASSERT_TRUE(waitUntil([&] { return observer.playbackCount() >= 20 && observer.recordCount() >= 20; }, 20s));
        {
            std::lock_guard<std::mutex> lock(observer.mutex);
            EXPECT_EQ(observer.lastPlaybackRate, 16000u);
            EXPECT_EQ(observer.lastRate, 16000u);
        }
        ASSERT_TRUE(waitUntil([&] { return processor.captureBytes > 0 && processor.renderBytes > 0; }, 20s));
        EXPECT_EQ(processor.captureBits, 16u);

        w.registerAudioFrameObserver(static_cast<void*>(nullptr));
        w.setExternalAudioProcessor(static_cast<void*>(nullptr));
        const int records = observer.recordCount(), playbacks = observer.playbackCount();
        const uint64_t captured = processor.captureBytes, rendered = processor.renderBytes;
        // Half a second more of the device running in both directions.
        dev->clearPlayed();
        ASSERT_TRUE(waitUntil([&] { return dev->played().size() >= 48000; }, 20s));
        EXPECT_EQ(observer.recordCount(), records);
        EXPECT_EQ(observer.playbackCount(), playbacks);
        EXPECT_EQ(processor.captureBytes.load(), captured);
        EXPECT_EQ(processor.renderBytes.load(), rendered);

        w.stopPlayAudio(stream);
        EXPECT_EQ(w.stopCapture(), 0);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

namespace {

// The media SDK's capture proxy as far as the wrapper asks it: the
// attached object is the microphone with a data owner, or an outside
// source that pushes its own samples.
class ScriptedCaptureProxy : public ILiveEngineAudioCapture {
public:
    struct State {
        bool defaultMic = true;
        bool needMicData = false;
        std::atomic<uint64_t> micBytes{0};
        std::atomic<int> activeBlocks{0};
        std::atomic<uint32_t> bytesPerSample{0};
        std::atomic<ILiveEngineAudioEngine*> startedWith{nullptr};
        std::atomic<int> stops{0};
    };
    explicit ScriptedCaptureProxy(State& s) : m_s(s) {}
    bool isDefaultMic(void*) override { return m_s.defaultMic; }
    bool isNeedMicData(void*) override { return m_s.defaultMic && m_s.needMicData; }
    void startCapture(ILiveEngineAudioEngine* engine, void*) override { m_s.startedWith = engine; }
    void stopCapture(void*) override { ++m_s.stops; }
    uint32_t getSampleRate(void*) override { return 16000; }
    uint32_t getChannels(void*) override { return 1; }
    uint32_t getBitDepth(void*) override { return 16; }
    void onCaptureData(void*, const void*, uint32_t length, uint8_t bytesPerSample, VADResultKind vad) override {
        m_s.micBytes += length;
        m_s.bytesPerSample = bytesPerSample;
        if (vad == kVadActive) ++m_s.activeBlocks;
    }
    bool isExternalSource(void*) override { return true; }

private:
    State& m_s;
};

struct ProxyInstalled {
    explicit ProxyInstalled(ScriptedCaptureProxy::State& s) {
        ILiveEngineAudioCapture::setFactory([&s] { return new ScriptedCaptureProxy(s); });
    }
    ~ProxyInstalled() { ILiveEngineAudioCapture::setFactory(nullptr); }
};

}  // namespace

namespace {

// The wrapper on the media side, its microphone attached and capturing.
::testing::AssertionResult capturing(LiveEngineAudioEngine& w, LoopEngine& media, int& marker) {
    w.setAudioEngineCallBack(&media);
    if (!w.startAudioEngine()) return ::testing::AssertionFailure() << "the engine did not start";
    w.attachCapture(&marker, &noRelease);
    if (const int32_t r = w.startCapture(opusMono(), {}, 1); r != 0)
        return ::testing::AssertionFailure() << "the capture start gave " << r;
    return ::testing::AssertionSuccess();
}

}  // namespace

// A microphone whose owner wants its samples gets them in the owner's
// format while capturing, and no more after the stop.
TEST(AudioCaptureProxy, MicrophoneSamplesReachTheCaptureOwner) {
    auto dev = enginetest::defaultVirtualDevice("Mic data device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.25, 48000));
    ScriptedCaptureProxy::State state;
    state.needMicData = true;
    ProxyInstalled installed(state);
    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        int marker = 0;
        ASSERT_TRUE(capturing(w, media, marker));
        ASSERT_TRUE(waitUntil([&] { return state.micBytes >= 16000 * 2 && media.encoded >= 10; }, 20s))
            << "a second of 16 kHz mono, and the microphone still encoded";
        EXPECT_EQ(state.bytesPerSample.load(), 2u);
        EXPECT_EQ(state.startedWith.load(), nullptr) << "the microphone is not an outside source";
        EXPECT_EQ(w.stopCapture(), 0);
        const uint64_t bytes = state.micBytes;
        dev->clearPlayed();
        ASSERT_TRUE(waitUntil([&] { return dev->played().size() >= 48000; }, 20s));
        EXPECT_EQ(state.micBytes.load(), bytes);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

// An outside source is started with the wrapper to push to, its samples in
// the format it names are encoded, and the stop reaches it.
TEST(AudioCaptureProxy, AnOutsideSourceIsStartedPushesAndIsStopped) {
    auto dev = enginetest::defaultVirtualDevice("Outside source device");
    ScriptedCaptureProxy::State state;
    state.defaultMic = false;
    ProxyInstalled installed(state);
    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        int marker = 0;
        ASSERT_TRUE(capturing(w, media, marker));
        ASSERT_EQ(state.startedWith.load(), &w);
        // 16 kHz mono sine blocks of 10 ms, pushed until frames come out.
        std::vector<int16_t> block(160);
        uint32_t n = 0, stamp = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int16_t& s : block) s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * (n++) / 16000.0));
                w.pushCaptureSample(&marker, reinterpret_cast<uint8_t*>(block.data()), 320, stamp += 10);
                return media.encoded >= 20;
            },
            20s, 10ms));
        EXPECT_EQ(w.stopCapture(), 0);
        EXPECT_EQ(state.stops.load(), 1);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}

// A wrapper released while its microphone capture for a data owner runs (the
// media engine goes while publishing) ends that capture before its parts go:
// the capture thread is still delivering blocks to the owner through the
// capture proxy, which is released with the wrapper.
TEST(AudioCaptureProxy, ReleasingTheWrapperWhileCapturingEndsTheMicrophoneCapture) {
    auto dev = enginetest::defaultVirtualDevice("Mic data release device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.25, 48000));
    ScriptedCaptureProxy::State state;
    state.needMicData = true;
    ProxyInstalled installed(state);
    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        int marker = 0;
        ASSERT_TRUE(capturing(w, media, marker));
        ASSERT_TRUE(waitUntil([&] { return state.micBytes >= 16000 * 2; }, 20s));
        w.setAudioEngineCallBack(nullptr);
    }
    EXPECT_GE(state.micBytes.load(), 16000u * 2);
    dev->unplug();
}

// The audio engine's core outlives a wrapper while another one holds it. A
// wrapper released with the application's observer and processor still set
// leaves no hook of the core pointing at it: the running device goes on,
// and neither of them hears anything more.
TEST(AudioExternalProcessing, AReleasedWrapperLeavesNoHookInTheSharedEngine) {
    auto dev = enginetest::defaultVirtualDevice("Shared engine device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.25, 48000));
    FrameObserver observer;
    CountingProcessor processor;
    LiveEngineAudioEngine other;
    ASSERT_TRUE(other.startAudioEngine());
    const YStreamInfo stream = voiceStream(78);
    {
        LiveEngineAudioEngine w;
        ASSERT_TRUE(w.startAudioEngine());
        hook(w, observer, processor);
        w.startPlayAudio(stream);
        ASSERT_TRUE(waitUntil([&] { return observer.playbackCount() >= 20 && processor.renderBytes > 0; }, 20s));
        w.stopPlayAudio(stream);
    }
    const int playbacks = observer.playbackCount();
    const uint64_t rendered = processor.renderBytes;
    other.startPlayAudio(stream);
    dev->clearPlayed();
    ASSERT_TRUE(waitUntil([&] { return dev->played().size() >= 48000; }, 20s));
    EXPECT_EQ(observer.playbackCount(), playbacks);
    EXPECT_EQ(processor.renderBytes.load(), rendered);
    other.stopPlayAudio(stream);
    EXPECT_TRUE(other.stopAudioEngine());
    dev->unplug();
}

namespace {

// Whether the device records now (the engine's own device manager decides).
bool deviceRecords() {
    bool recording = false;
    if (CAudioDeviceMgr* mgr = CAudioCore::Instance()->GetAudioDeviceMgr())
        mgr->WithAudioDevice([&](zqwebrtc::AudioDeviceModule* d) { recording = d->Recording(); });
    return recording;
}

// The longest run of played frames (first channel) below the level, in ms.
double longestSilenceMs(const std::vector<float>& played, unsigned channels, float level) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < played.size(); i += channels) {
        run = std::fabs(played[i]) < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / 48.0;
}

}  // namespace

// A voice plays while the person turns his microphone on and, a second and a
// half later, off again. Each switch moves the device and the pull format
// (the echo canceller's 16 kHz mono while he talks, the device's format
// otherwise; mono playout with the microphone, stereo without), so the
// sources and the render path make new converters and the device restarts;
// none of the converters may cut silence into the voice he hears.
TEST(AudioLoop, TurningTheMicrophoneOnAndOffCutsNoSilenceIntoAPlayingVoice) {
    auto dev = enginetest::defaultVirtualDevice("Microphone switch device");
    dev->setCaptureSource(coreaudio::sineSource(440, 0.25, 48000));
    dev->setPlayedLimitSeconds(12);
    LoopEngine media;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&media);
        ASSERT_TRUE(w.startAudioEngine());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        // Nine seconds of a steady tone to play back, longer than the row.
        ASSERT_EQ(w.startCapture(opusMono(), {}, 1), 0);
        ASSERT_TRUE(waitUntil([&] { return media.encoded >= 450; }, 30s));
        EXPECT_EQ(w.stopCapture(), 0);
        dev->setCaptureSource(coreaudio::sineSource(1000, 0.0, 48000));
        const YStreamInfo stream = voiceStream(4242);
        w.startPlayAudio(stream);
        const auto playedFor = [&](double seconds) {
            return waitUntil([&] { return dev->played().size() >= static_cast<size_t>(seconds * 48000 * 2); }, 20s,
                             20ms);
        };
        // Past the stream's start and its fade-in.
        dev->clearPlayed();
        ASSERT_TRUE(playedFor(1.0));
        dev->clearPlayed();
        ASSERT_TRUE(playedFor(0.5));
        // Where each switch lands in what was played, in frames: a switch's
        // silence falls between its call and the device's answer, or soon
        // after (a load elsewhere that starves the device is not looked for).
        const auto playedFrames = [&] { return dev->played().size() / 2; };
        const size_t onAsked = playedFrames();
        ASSERT_EQ(w.startCapture(opusMono(), {}, 1), 0);
        ASSERT_TRUE(waitUntil(deviceRecords, 10s)) << "the microphone never started";
        const size_t onDone = playedFrames();
        ASSERT_TRUE(playedFor(2.0));
        const size_t offAsked = playedFrames();
        EXPECT_EQ(w.stopCapture(), 0);
        ASSERT_TRUE(waitUntil([] { return !deviceRecords(); }, 10s)) << "the device kept recording";
        const size_t offDone = playedFrames();
        ASSERT_TRUE(playedFor(3.5));
        const std::vector<float> played = dev->played();
        const auto around = [&](size_t from, size_t to) {
            const size_t begin = 2 * (from > 4800 ? from - 4800 : 0);
            const size_t end = std::min(played.size(), 2 * (to + 48000));
            return std::vector<float>(played.begin() + std::ptrdiff_t(begin), played.begin() + std::ptrdiff_t(end));
        };
        // Three samples of 16 bits: the tone, even after the processing that
        // captured it, never stays this low for more than a sample or two.
        // At each switch the device restarts playout, and on a slow machine
        // the unit may play one of the engine's silent 10-ms blocks before
        // the voice's next one (at the end, while it still records, one or
        // more), but never more than the switch took. Nothing of the
        // converters may add to whole blocks.
        const auto holdsAtTheSwitch = [&](size_t asked, size_t done, const char* which) {
            const double silence = longestSilenceMs(around(asked, done), 2, 1e-4f);
            const double switchMs = static_cast<double>(done - asked) / 48.0;
            EXPECT_LE(silence, switchMs + 10.5) << "at the microphone's " << which << ", beyond the switch's time";
            EXPECT_LT(std::fmod(silence + 1.5, 10.0) - 1.5, 3.0)
                << "at the microphone's " << which << ", beyond whole blocks: " << silence << " ms";
        };
        holdsAtTheSwitch(onAsked, onDone, "start");
        holdsAtTheSwitch(offAsked, offDone, "end");
        w.stopPlayAudio(stream);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}
