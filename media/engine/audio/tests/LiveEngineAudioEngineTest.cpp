// The audio engine wrapper over the real audio engine on the virtual audio
// device: profile conversions, codec facts, volume thresholds, and a sine
// captured, encoded, handed to the media engine's side, pulled back by a
// stream player and played; a file player opened and played to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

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

TEST(AudioLoop, SilkConfigurationEncodesOpusAndTheStreamPlaysBack) {
    auto dev = enginetest::defaultVirtualDevice("Engine loop device");
    dev->setCaptureSource(coreaudio::sineSource(1000, 0.3, 48000));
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
        EXPECT_EQ(w.startCapture(silk, {}, 1), ILiveEngineAudioEngine::kErrorNoCapture) << "nothing attached: refused";
        EXPECT_FALSE(w.isCapturing());
        int marker = 0;
        w.attachCapture(&marker, &noRelease);
        ASSERT_EQ(w.startCapture(silk, {}, 1), 0);
        ASSERT_TRUE(w.isCapturing());
        EXPECT_EQ(w.codecConfig().codecId, 52u);
        EXPECT_EQ(w.codecConfig().sampleRate, 16000u);
        EXPECT_EQ(w.startCapture(silk, {}, 1), 0);  // a second start changes nothing

        YStreamInfo stream;
        stream.appId = 15;
        stream.streamName = "voice";
        stream.uid = 4242;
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
        ILiveEngineAudioFilePlayer* player =
            engine.createAudioFilePlayer(&rec, &enginetest::PlayerRecorder::onState, &enginetest::PlayerRecorder::onVolume);
        EXPECT_EQ(player->getContext(), &rec);
        EXPECT_FALSE(player->open((dir / "missing.wav").c_str()));
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& [e, v] : rec.snapshot())
                if (e == 3 && v < 0) return true;
            return false;
        }, 10s));
        ASSERT_TRUE(player->open(wav.c_str()));
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& [e, v] : rec.snapshot())
                if (e == 3 && v == 0) return true;
            return false;
        }, 10s));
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
// number of bands asked for, and a new number takes effect.
TEST(AudioSpectrum, ThePlaySpectrumReportsTheBandsAskedFor) {
    auto dev = enginetest::defaultVirtualDevice("Spectrum device");
    SpectrumSink sink;
    {
        LiveEngineAudioEngine w;
        w.setAudioEngineCallBack(&sink);
        ASSERT_TRUE(w.startAudioEngine());
        // A played stream keeps the playout running (silence: nothing to pull).
        YStreamInfo stream;
        stream.appId = 15;
        stream.streamName = "voice";
        stream.uid = 7;
        w.startPlayAudio(stream);
        w.SetRenderSpectrumLen(16);
        w.SetRenderSpectrumUpdateIntervalMS(50);
        w.EnableRenderSpectrum(true);
        ASSERT_TRUE(waitUntil([&] { return sink.sawLength(16); }, 20s));
        w.SetRenderSpectrumLen(24);
        ASSERT_TRUE(waitUntil([&] { return sink.sawLength(24); }, 20s));
        w.EnableRenderSpectrum(false);
        w.stopPlayAudio(stream);
        w.setAudioEngineCallBack(nullptr);
        EXPECT_TRUE(w.stopAudioEngine());
    }
    dev->unplug();
}
