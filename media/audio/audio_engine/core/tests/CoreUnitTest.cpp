// The core's pieces without a device: notification fan-out, capture
// consumers, render sources, the record mixer, the core's lifetime and
// profile, and the facade.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioEngine.h"
#include "media/audio/audio_engine/core/AudioNotifyMgr.h"
#include "media/audio/audio_engine/core/AudioPreview.h"
#include "media/audio/audio_engine/core/AudioRecordMixer.h"
#include "media/audio/audio_engine/core/device_manager/AdaptMachineModule.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/tools/file_player/AudioFilePlayerImpl.h"
#include "media/audio/tools/file_player/AudioFilePlayerMgr.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

auto& engineLog() { return audiotest::EngineLogCapture::instance(); }

zqwebrtc::AudioFrame toneFrame(int rate, int channels, int16_t value) {
    zqwebrtc::AudioFrame f;
    std::vector<int16_t> s(static_cast<size_t>(rate / 100 * channels), value);
    f.UpdateFrame(s.data(), rate / 100, rate, channels);
    f.timestamp_ = 77;
    return f;
}

// ------------------------------------------------------------ notification fan-out

struct Listener : IAudioEngineNotify {
    std::vector<std::string>* order;
    std::string name;
    std::function<void()> inside;
    Listener(std::vector<std::string>* o, std::string n) : order(o), name(std::move(n)) {}
    void OnHeadsetPlug(bool) override {
        order->push_back(name);
        if (inside) inside();
    }
};

TEST(AudioNotifyMgrTest, ListenersHearEachEventOnceInTheOrderAdded) {
    AudioNotifyMgr mgr;
    std::vector<std::string> order;
    Listener a(&order, "a"), b(&order, "b");
    mgr.AddAudioNotify(&a);
    mgr.AddAudioNotify(&b);
    mgr.AddAudioNotify(&a);
    mgr.AddAudioNotify(nullptr);
    EXPECT_EQ(mgr.Count(), 2);
    mgr.OnHeadsetPlug(true);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

TEST(AudioNotifyMgrTest, AListenerMayRemoveAnotherFromInsideACallback) {
    AudioNotifyMgr mgr;
    std::vector<std::string> order;
    Listener a(&order, "a"), b(&order, "b"), c(&order, "c");
    a.inside = [&] {
        mgr.RemoveAudioNotify(&b);
        mgr.AddAudioNotify(&c);
    };
    mgr.AddAudioNotify(&a);
    mgr.AddAudioNotify(&b);
    mgr.OnHeadsetPlug(true);
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));  // b left before its turn; c joined after the walk began
    order.clear();
    a.inside = nullptr;
    mgr.OnHeadsetPlug(false);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
}

// ------------------------------------------------------------ capture consumers

struct CaptureSink : IAudioCaptureNotify {
    std::vector<uint32_t> bytes;
    std::vector<uint8_t> frameBytes;
    std::vector<const void*> pointers;
    std::vector<uint32_t> levels;
    void OnCaptureAudioData(const void* d, uint32_t b, uint8_t fb, VADResultKind, uint32_t) override {
        bytes.push_back(b);
        frameBytes.push_back(fb);
        pointers.push_back(d);
    }
    bool OnCaptureVolumeVisual(const uint32_t& level) override {
        levels.push_back(level);
        return true;
    }
};

TEST(CaptureConsumerTest, EachConsumerGetsItsOwnFormat) {
    CAudioCaptureMgr mgr;
    CAudioCapture same(&mgr), narrow(&mgr), wide(&mgr);
    CaptureSink s1, s2, s3;
    same.Open(48000, 2, 16);
    narrow.Open(16000, 1, 16);
    wide.Open(96000, 2, 16);  // above 48 kHz: its buffer is sized for its own rate
    same.Start(&s1);
    narrow.Start(&s2);
    narrow.Start(&s2);
    wide.Start(&s3);
    EXPECT_EQ(mgr.Count(), 3);
    const auto f = toneFrame(48000, 2, 1000);
    engineLog().clear();
    mgr.NotifyAllAudioCapture(f);
    EXPECT_EQ(engineLog().count("rate convert fail"), 0);  // every converted frame fits its buffer
    ASSERT_EQ(s1.bytes.size(), 1u);
    EXPECT_EQ(s1.bytes[0], 1920u);
    EXPECT_EQ(s1.pointers[0], static_cast<const void*>(f.data_));  // unconverted
    ASSERT_EQ(s2.bytes.size(), 1u);
    EXPECT_EQ(s2.bytes[0], 320u);
    EXPECT_EQ(s2.frameBytes[0], 2);
    ASSERT_EQ(s3.bytes.size(), 1u);
    EXPECT_EQ(s3.bytes[0], 3840u);
    narrow.Stop();
    narrow.Stop();
    EXPECT_EQ(mgr.Count(), 2);
}

TEST(CaptureConsumerTest, ASinkMayStopConsumersFromInsideItsCallback) {
    CAudioCaptureMgr mgr;
    CAudioCapture first(&mgr), second(&mgr), third(&mgr);
    struct Stopper : CaptureSink {
        CAudioCapture* victim = nullptr;
        void OnCaptureAudioData(const void* d, uint32_t b, uint8_t fb, VADResultKind v, uint32_t t) override {
            CaptureSink::OnCaptureAudioData(d, b, fb, v, t);
            if (victim) victim->Stop();
        }
    } s1;
    CaptureSink s2, s3;
    first.Open(48000, 2, 16);
    second.Open(48000, 2, 16);
    third.Open(48000, 2, 16);
    first.Start(&s1);
    second.Start(&s2);
    third.Start(&s3);
    s1.victim = &second;
    const auto f = toneFrame(48000, 2, 1000);
    mgr.NotifyAllAudioCapture(f);
    EXPECT_EQ(s1.bytes.size(), 1u);
    EXPECT_TRUE(s2.bytes.empty());   // stopped before its turn
    EXPECT_EQ(s3.bytes.size(), 1u);  // the one after it gets the frame once
    third.Stop();
    s1.victim = &first;  // and a sink may stop its own consumer
    mgr.NotifyAllAudioCapture(f);
    EXPECT_EQ(s1.bytes.size(), 2u);
    EXPECT_TRUE(mgr.IsEmpty());
}

// The manager lists each add (a consumer's start adds it once, since a start
// with its sink set does nothing) and a removal takes one entry out; the
// list's emptiness is what the fan-out checks first.
TEST(CaptureConsumerTest, TheManagerListsEachAddAndARemovalTakesOneEntry) {
    CAudioCaptureMgr mgr;
    CAudioCapture c(&mgr);
    mgr.AddAudioCapture(&c);
    mgr.AddAudioCapture(&c);
    EXPECT_EQ(mgr.Count(), 2);
    mgr.RemoveAudioCapture(&c);
    EXPECT_EQ(mgr.Count(), 1);
    EXPECT_FALSE(mgr.IsEmpty());
    mgr.RemoveAudioCapture(&c);
    EXPECT_TRUE(mgr.IsEmpty());
    mgr.RemoveAudioCapture(&c);  // not listed: nothing to take out
    EXPECT_TRUE(mgr.IsEmpty());
}

TEST(CaptureConsumerTest, LevelsAreMeasuredOnlyWithVolumeVisualisation) {
    CAudioCaptureMgr mgr;
    CAudioCapture c(&mgr);
    CaptureSink s;
    c.Open(16000, 1, 16);
    c.Start(&s);
    const auto f = toneFrame(48000, 2, 8000);
    for (int i = 0; i < 30; ++i) mgr.NotifyAllAudioCapture(f);
    EXPECT_TRUE(s.levels.empty());
    mgr.EnableVolumeVisual(true);
    for (int i = 0; i < 30; ++i) mgr.NotifyAllAudioCapture(f);
    EXPECT_FALSE(s.levels.empty());
    EXPECT_GT(s.levels.back(), 0u);
}

// ------------------------------------------------------------ render sources

struct Producer : IAudioRenderNotify {
    unsigned fs, ch;
    int16_t value;
    bool deliver = true;
    int pulls = 0;
    Producer(unsigned f, unsigned c, int16_t v) : fs(f), ch(c), value(v) {}
    bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) override {
        ++pulls;
        if (!deliver) return false;
        std::fill(static_cast<int16_t*>(buffer), static_cast<int16_t*>(buffer) + bytes / 2, value);
        return true;
    }
    void OnRenderAudioFormatChange(unsigned& f, unsigned& c) override {
        f = fs;
        c = ch;
    }
};

// A source of the manager opened mono 16-bit at the producer's rate, with
// the fade-in given in ms, and started on a producer of one sample value.
struct StartedSource {
    CAudioRenderMgr mgr;
    CAudioRender r{&mgr};
    Producer p;
    bool opened;
    StartedSource(unsigned fs, int16_t value, int fadeInMs = 0) : p(fs, 1, value) {
        opened = r.Open(fs, 1, 16, fadeInMs);
        r.Start(&p);
    }
};

TEST(RenderSourceTest, AFadeInRisesOverItsLengthAndMuteSilencesWhileStillPulling) {
    StartedSource source(16000, 10000, 100);  // 100 ms at 16 kHz mono: 3200 bytes
    ASSERT_TRUE(source.opened);
    auto& [mgr, r, p, opened] = source;
    r.Start(&p);
    EXPECT_EQ(mgr.Count(), 1);
    std::vector<int16_t> out(160);
    std::vector<int> peaks;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
        peaks.push_back(*std::max_element(out.begin(), out.end()));
    }
    for (int i = 1; i < 10; ++i) EXPECT_GT(peaks[i], peaks[i - 1]);
    EXPECT_EQ(peaks[10], 10000);
    EXPECT_EQ(peaks[11], 10000);
    r.SetMute(true);
    ASSERT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    EXPECT_EQ(p.pulls, 13);
}

TEST(RenderSourceTest, ConvertsToTheDeviceFormatAndFollowsTheProducersFormat) {
    StartedSource source(16000, 4000);
    auto& [mgr, r, p, opened] = source;
    std::vector<int16_t> out(960);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(mgr.GetAudio(out.data(), 480, 4, 2, 48000, 0));
    EXPECT_NEAR(out[900], 4000, 200);
    EXPECT_EQ(out[900], out[901]);
    p.fs = 48000;
    p.ch = 2;
    ASSERT_TRUE(mgr.GetAudio(out.data(), 480, 4, 2, 48000, 0));
    EXPECT_EQ(r.GetSampleRate(), 48000u);
    EXPECT_EQ(out[0], 4000);
    EXPECT_EQ(mgr.GetMaxAudioRenderSampleRate(), 48000u);
}

// A producer format no converter takes (22,050 Hz: its 10 ms are not whole
// milliseconds for the converter) is still pulled, and the source plays
// silence rather than the producer's samples taken as the device format.
TEST(RenderSourceTest, AProducerFormatNoConverterTakesIsPulledAndPlaysSilence) {
    StartedSource source(22050, 7000);
    auto& [mgr, r, p, opened] = source;
    std::vector<int16_t> out(960, 99);
    EXPECT_TRUE(mgr.GetAudio(out.data(), 480, 4, 2, 48000, 0));
    EXPECT_EQ(p.pulls, 1);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
}

// The level of a source is measured on what it plays, in the device's
// format: a stereo stream pulled into the echo canceller's mono 16 kHz frame
// shows the level the same stream shows where no conversion is needed.
TEST(RenderSourceTest, TheLevelIsMeasuredOnTheDeviceFormat) {
    struct MeteredProducer : Producer {
        using Producer::Producer;
        unsigned level = 0;
        int reports = 0;
        void OnAudioVolumeData(const unsigned& l) override {
            level = l;
            ++reports;
        }
    };
    struct Case {
        unsigned producerFs, producerCh, deviceFs, deviceCh;
    } cases[] = {{48000, 2, 16000, 1}, {48000, 2, 48000, 2}, {16000, 1, 16000, 1}, {16000, 1, 48000, 2}};
    std::vector<unsigned> levels;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.producerFs) + "/" + std::to_string(c.producerCh) + " to " +
                     std::to_string(c.deviceFs) + "/" + std::to_string(c.deviceCh));
        CAudioRenderMgr mgr;
        mgr.EnableVolumeVisual(true);
        auto r = std::make_unique<CAudioRender>(&mgr);
        MeteredProducer p(c.producerFs, c.producerCh, 8000);
        ASSERT_TRUE(r->Open(c.producerFs, c.producerCh, 16, 0));
        r->Start(&p);
        std::vector<int16_t> out(c.deviceFs / 100 * c.deviceCh);
        for (int i = 0; i < 110; ++i)
            ASSERT_TRUE(mgr.GetAudio(out.data(), c.deviceFs / 100, static_cast<uint8_t>(2 * c.deviceCh),
                                     static_cast<uint8_t>(c.deviceCh), c.deviceFs, 0));
        EXPECT_EQ(p.reports, 10);
        EXPECT_GT(p.level, 0u);
        levels.push_back(p.level);
        r->Stop();
    }
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_EQ(levels[i], levels[0]) << "case " << i;
}

// A producer that reports no format for a while (it is between two
// streams) is silent for that while and is heard again once it reports one:
// the source keeps the last good format and keeps asking.
TEST(RenderSourceTest, AProducerThatReportsNoFormatForAWhilePlaysAgainAfterwards) {
    struct Case {
        unsigned fs, ch;
    } gaps[] = {{0, 1}, {16000, 0}, {0, 0}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(std::to_string(gap.fs) + "/" + std::to_string(gap.ch));
        StartedSource source(16000, 5000);
        auto& [mgr, r, p, opened] = source;
        std::vector<int16_t> out(160);
        ASSERT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
        EXPECT_EQ(out[100], 5000);
        p.fs = gap.fs;
        p.ch = gap.ch;
        ASSERT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
        p.fs = 16000;
        p.ch = 1;
        ASSERT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
        EXPECT_EQ(out[100], 5000);
        EXPECT_EQ(r.GetSampleRate(), 16000u);
    }
}

TEST(RenderSourceTest, SourcesThatDeliverNothingMixToSilence) {
    CAudioRenderMgr mgr;
    std::vector<int16_t> out(160, 99);
    EXPECT_FALSE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
    EXPECT_EQ(out[0], 99);
    CAudioRender r(&mgr);
    Producer p(16000, 1, 5);
    p.deliver = false;
    r.Open(16000, 1, 16, 0);
    r.Start(&p);
    EXPECT_TRUE(mgr.GetAudio(out.data(), 160, 2, 1, 16000, 0));
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    r.Stop();
    r.Stop();
    EXPECT_TRUE(mgr.IsEmpty());
}

// ------------------------------------------------------------ record mixer

zqwebrtc::AudioFrame* heapFrame(int rate, int channels, int16_t value) {
    auto* f = new zqwebrtc::AudioFrame(toneFrame(rate, channels, value));
    return f;
}

TEST(RecordMixerTest, ModesDecideWhetherOuterAudioReplacesOrJoinsTheMicrophone) {
    AudioRecordMixer m;
    auto mic = toneFrame(44100, 2, 1000);
    // Off: nothing changes and pushes are refused.
    auto* f = heapFrame(44100, 2, 3000);
    EXPECT_FALSE(m.PushAudioFrame(f, 0, 1));
    delete f;
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 1000);
    // Replace without a source: silence; add without a source: the microphone.
    m.SetMixerMode(1);
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 0);
    mic = toneFrame(44100, 2, 1000);
    m.SetMixerMode(2);
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 1000);
    // Replace with one source: its samples.
    m.SetMixerMode(1);
    ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 3000), 0, 5));
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 3000);
    EXPECT_EQ(mic.vad_activity_, zqwebrtc::AudioFrame::kVadActive);
    // Add with two sources: microphone plus both.
    mic = toneFrame(44100, 2, 1000);
    m.SetMixerMode(2);
    ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 3000), 0, 5));
    ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 2000), 0, 6));
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 6000);
    EXPECT_TRUE(m.FlushOuterAudioData(5));
    EXPECT_FALSE(m.FlushOuterAudioData(42));
    m.SetMixerMode(0);
    EXPECT_EQ(m.PointCount(), 0u);
}

TEST(RecordMixerTest, SourcesAreMixedInTheCaptureFormatAndRawPushesAreHeard) {
    AudioRecordMixer m;
    m.SetMixerMode(1);
    // A 44.1 kHz stereo source into a 48 kHz mono capture frame.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 3000), 0, 1));
    auto mic = toneFrame(48000, 1, 1000);
    for (int i = 0; i < 5; ++i) {
        mic = toneFrame(48000, 1, 1000);
        m.GetMixedAudioFrame(mic);
    }
    EXPECT_EQ(mic.sample_rate_hz_, 48000);
    EXPECT_EQ(mic.num_channels_, 1);
    EXPECT_NEAR(mic.data_[300], 3000, 100);
    // Raw pushed PCM reaches the capture one frame per pass; a burst pushed
    // ahead of it waits whole in the queue, the first frame first.
    m.PushAudioFrame(toneFrame(16000, 1, 2500));
    for (int i = 1; i < 300; ++i) m.PushAudioFrame(toneFrame(16000, 1, 500));
    EXPECT_EQ(m.Size(), 300u);
    std::vector<int16_t> heard;
    for (int i = 0; i < 6; ++i) {
        mic = toneFrame(48000, 1, 1000);
        m.GetMixedAudioFrame(mic);
        heard.push_back(mic.data_[300]);
    }
    EXPECT_NEAR(heard[0], 2500, 150);
    EXPECT_NEAR(heard[5], 500, 50);
    EXPECT_EQ(m.Size(), 294u);
}

TEST(RecordMixerTest, EverySourceIsHeardInEveryPassHoweverManyThereAre) {
    AudioRecordMixer m;
    m.SetMixerMode(1);
    constexpr int kSources = 12;
    for (int pass = 0; pass < 3; ++pass)
        for (int id = 1; id <= kSources; ++id) ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 100), 0, id));
    for (int pass = 0; pass < 3; ++pass) {
        auto mic = toneFrame(44100, 2, 1000);
        m.GetMixedAudioFrame(mic);
        EXPECT_EQ(mic.data_[0], 100 * kSources) << "pass " << pass;
    }
    // Every queue ran dry: nothing stays behind to pile up.
    auto mic = toneFrame(44100, 2, 1000);
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(mic.data_[0], 0);
}

TEST(RecordMixerTest, ANewSourceWaitsOutTheKaraokeDelayCompensation) {
    AudioRecordMixer m;
    m.SetMixerMode(1);
    struct Case {
        int ms;
        int silentFrames;
    } cases[] = {{95, 9}, {9, 0}};
    for (const Case& c : cases) {
        CAudioCore::Instance()->SetPlayerMixerCompValue(c.ms);
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 3000), 0, 40 + c.ms));
        int silent = 0;
        for (int i = 0; i < 12; ++i) {
            auto mic = toneFrame(44100, 2, 1000);
            m.GetMixedAudioFrame(mic);
            if (mic.data_[0] == 0) ++silent;
        }
        EXPECT_EQ(silent, c.silentFrames) << c.ms << " ms";
    }
    CAudioCore::Instance()->SetPlayerMixerCompValue(0);
}

uint32_t gFakeTick = 10000;
uint32_t fakeTick() { return gFakeTick; }

TEST(RecordMixerTest, ASourceSilentForMoreThanTwoSecondsIsRemoved) {
    SetTickSourceForTesting(&fakeTick);
    AudioRecordMixer m;
    m.SetMixerMode(2);
    ASSERT_TRUE(m.PushAudioFrame(heapFrame(44100, 2, 3000), 0, 1));
    auto mic = toneFrame(44100, 2, 0);
    m.GetMixedAudioFrame(mic);
    gFakeTick += 2000;
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(m.PointCount(), 1u);
    gFakeTick += 1;
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(m.PointCount(), 0u);
    SetTickSourceForTesting(nullptr);
}

// A capture frame the upsampling cannot convert (three channels: no
// converter takes them) is still handed on as 44.1 kHz stereo, its samples
// as they were; only the log line tells of the failure.
TEST(RecordMixerTest, ACaptureFrameTheUpsamplingCannotConvertIsMarkedAndLogged) {
    AudioRecordMixer m;
    m.SetAudioProfile(kAudioEngineFeatureLiveBroadcast);
    m.SetMixerMode(2);
    auto mic = toneFrame(48000, 3, 1000);
    const std::vector<int16_t> before(mic.data_, mic.data_ + 882);
    engineLog().clear();
    m.GetMixedAudioFrame(mic);
    EXPECT_EQ(engineLog().count("rate convert failed in DoCaptureUpsample"), 1);
    EXPECT_EQ(mic.sample_rate_hz_, 44100);
    EXPECT_EQ(mic.num_channels_, 2);
    EXPECT_EQ(mic.samples_per_channel_, 441);
    EXPECT_EQ(std::vector<int16_t>(mic.data_, mic.data_ + 882), before);
    // A frame that converts is upsampled and keeps its signal.
    auto good = toneFrame(16000, 1, 1000);
    m.GetMixedAudioFrame(good);
    EXPECT_EQ(good.sample_rate_hz_, 44100);
    EXPECT_NEAR(good.data_[600], 1000, 60);
}

TEST(RecordMixerTest, ARawFrameNoConverterServesIsSilenceAndSaysSo) {
    struct Case {
        int channels;  // of the pushed frame; three channels no converter takes
        int16_t heard;
        int nullLines;
    } cases[] = {{1, 2500, 0}, {3, 0, 1}};
    for (const Case& c : cases) {
        AudioRecordMixer m;
        m.SetMixerMode(1);
        m.PushAudioFrame(toneFrame(16000, c.channels, 2500));
        ASSERT_EQ(m.Size(), 1u);
        auto out = toneFrame(16000, 1, 1000);
        engineLog().clear();
        EXPECT_TRUE(m.GetResampledFrame(out));
        EXPECT_EQ(out.data_[80], c.heard) << c.channels << " channels";
        EXPECT_EQ(engineLog().count("error, convert is null...."), c.nullLines) << c.channels << " channels";
        EXPECT_EQ(engineLog().count("rate convert failed in GetResampledFrame"), 0) << c.channels << " channels";
        EXPECT_EQ(m.Size(), 0u);
    }
}

// ------------------------------------------------------------ core and facade

TEST(AudioCoreTest, ReferencesCountUpAndDownAndAStrayReleaseGoesBelowZero) {
    ASSERT_TRUE(CAudioCore::IsNULL());
    engineLog().clear();
    IAudioEngine* a = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    IAudioEngine* b = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(engineLog().count("CAudioCore:AddRef, ms_refCount=1"), 1);
    EXPECT_EQ(engineLog().count("CAudioCore:AddRef, ms_refCount=2"), 1);
    a->SetAudioProfile(kAudioEngineFeatureLiveBroadcast);
    EXPECT_EQ(b->CurAudioProfile(), kAudioEngineFeatureLiveBroadcast);  // one core behind both
    a->Destroy();
    EXPECT_FALSE(CAudioCore::IsNULL());
    b->Destroy();
    EXPECT_TRUE(CAudioCore::IsNULL());
    EXPECT_EQ(engineLog().count("CAudioCore:Release, ms_refCount=0"), 1);
    // A release without a reference takes the count below 0 and frees
    // nothing; the next reference brings it back to 0 and makes no core.
    CAudioCore::Release();
    EXPECT_EQ(engineLog().count("CAudioCore:Release, ms_refCount=-1"), 1);
    EXPECT_EQ(CAudioCore::RefCount(), -1);
    EXPECT_FALSE(CAudioCore::IsNULL());
    CAudioCore::AddRef();
    EXPECT_EQ(engineLog().count("CAudioCore:AddRef, ms_refCount=0"), 1);
    EXPECT_EQ(CAudioCore::Peek(), nullptr);
    EXPECT_TRUE(CAudioCore::IsNULL());
}

// Destroy frees the core whatever the count, and the count stays: the
// engine objects still holding it release their references later, and only
// the last of them frees a core made in the meantime.
TEST(AudioCoreTest, DestroyFreesTheCoreAndKeepsTheCountOfItsHolders) {
    ASSERT_TRUE(CAudioCore::IsNULL());
    IAudioEngine* a = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    IAudioEngine* b = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    CAudioCore::Destroy();
    EXPECT_EQ(CAudioCore::Peek(), nullptr);
    EXPECT_EQ(CAudioCore::RefCount(), 2);
    EXPECT_FALSE(CAudioCore::IsNULL());
    EXPECT_EQ(a->EnableEngine(), 0);  // a new core behind the old holders
    EXPECT_EQ(a->DisableEngine(), 0);
    ASSERT_NE(CAudioCore::Peek(), nullptr);
    IAudioEngine* c = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(CAudioCore::RefCount(), 3);
    a->Destroy();
    b->Destroy();
    EXPECT_NE(CAudioCore::Peek(), nullptr);  // still held by c
    EXPECT_FALSE(CAudioCore::IsNULL());
    c->Destroy();
    EXPECT_EQ(CAudioCore::Peek(), nullptr);
    EXPECT_TRUE(CAudioCore::IsNULL());
}

TEST(AudioCoreTest, EngineObjectsComeAndGoFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i) {
                IAudioEngine* e = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
                e->IsEngineEnabled();
                e->Destroy();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(CAudioCore::RefCount(), 0);
    EXPECT_TRUE(CAudioCore::IsNULL());
}

TEST(AudioCoreTest, ProfilesSettingsAndDecisions) {
    CAudioCore* core = CAudioCore::Instance();
    engineLog().clear();
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    engineLog().clear();
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    EXPECT_EQ(engineLog().count("set profile"), 0);
    const bool aec[] = {true, true, false, false, true, false};
    for (int p = 0; p <= 5; ++p) {
        core->SetAudioProfile(static_cast<AudioEngineFeature_t>(p));
        EXPECT_EQ(core->IsHardWareAecOn(), aec[p]) << p;
    }
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->SetVirtualMicVolume(50);
    EXPECT_EQ(core->GetVirtualMicVolume(), 50);
    // The scale is read back times 100 and cut toward zero: 0.29 held in
    // single precision is 0.28999999..., which reads back as 28.
    const struct {
        uint32_t set;
        int read;
    } volumes[] = {{29, 28}, {57, 56}, {58, 57}, {113, 112}, {0, 0}, {100, 100}, {25, 25}};
    for (const auto& v : volumes) {
        core->SetVirtualMicVolume(v.set);
        EXPECT_EQ(core->GetVirtualMicVolume(), v.read) << v.set;
    }
    core->SetVirtualMicVolume(100);
    EXPECT_FALSE(core->IsLinkMicMode());  // neither consumer nor source
    // Without a recording device outer PCM is not taken.
    char pcm[1764] = {};
    EXPECT_FALSE(core->PushOuterAudioData(pcm, sizeof pcm, 44100, 2, 0));
}

// A file-player manager stays while its players are only stopped; what
// counts for the accompaniment decisions is whether it holds a player.
TEST(AudioCoreTest, AccompanimentDecisionsFollowThePlayersNotTheManager) {
    CAudioCore* core = CAudioCore::Instance();
    CaptureSink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(44100, 2, 16);
    consumer->Start(&sink);
    core->SetAudioProfile(kAudioEngineFeatureLiveBroadcast);
    core->SetAudioSourceType(kAudioSourceMix);
    ASSERT_TRUE(AudioFilePlayerMgr::IsNULL());
    AudioFilePlayerMgr* mgr = AudioFilePlayerMgr::Instance();  // its endpoint is the one render source
    ASSERT_EQ(core->GetAudioRenderMgr()->Count(), 1);
    AudioFilePlayerImpl player;
    struct Case {
        bool registered;
        bool linkMic, kalaok;
    };
    for (const Case c : {Case{false, true, false}, Case{true, false, true}, Case{false, true, false}}) {
        if (c.registered)
            AudioFilePlayerMgr::Register(&player);
        else
            AudioFilePlayerMgr::Unregister(&player);
        ASSERT_EQ(mgr->IsEmpty(), !c.registered);
        EXPECT_EQ(core->IsLinkMicMode(), c.linkMic) << c.registered;
        EXPECT_EQ(core->IsKalaokMode(), c.kalaok) << c.registered;
    }
    AudioFilePlayerMgr::Destroy();
    core->SetAudioSourceType(kAudioSourceOff);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
}

TEST(AudioCoreTest, VoipProfilesPassBlocksOnlyWhileBothDevicesAreActive) {
    // The core alone, without a device manager: no device reports activity.
    CAudioCore* core = CAudioCore::Instance();
    CaptureSink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 2, 16);
    consumer->Start(&sink);
    core->EnableAudioProcessingModule(false);
    std::vector<int16_t> block(960, 500);
    uint32_t level = 0;
    for (AudioEngineFeature_t p : {kAudioEngineFeatureVOIP, kAudioEngineFeatureHDVOIP}) {
        core->SetAudioProfile(p);
        core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    }
    EXPECT_TRUE(sink.bytes.empty());
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(sink.bytes.size(), 1u);
    EXPECT_EQ(sink.bytes[0], 1920u);
    // Muted, the consumers get silence of the processed format.
    core->SetMicMute(true);
    core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(sink.pointers.size(), 2u);
    EXPECT_EQ(static_cast<const int16_t*>(sink.pointers[1])[10], 0);
    core->SetMicMute(false);
    // The render side in VOIP without both devices hands the raw mix (here
    // silence) straight to the device.
    core->SetAudioProfile(kAudioEngineFeatureVOIP);
    std::vector<int16_t> play(960, 77);
    uint32_t out = 0;
    core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    EXPECT_EQ(out, 480u);
    EXPECT_EQ(play[5], 0);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->EnableAudioProcessingModule(true);
}

TEST(AudioCoreTest, PlayoutSpectrumIsNotifiedEveryIntervalOfBlocks) {
    CAudioCore* core = CAudioCore::Instance();
    struct L : IAudioEngineNotify {
        std::vector<int> counts;
        void OnAudioRenderSpectrumData(float*, int count) override { counts.push_back(count); }
    } l;
    core->AddAudioEngineNotify(&l);
    std::vector<int16_t> play(960);
    uint32_t out = 0;
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i) core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    };
    core->SetRenderSpectrumUpdateIntervalMS(30);
    blocks(6);
    EXPECT_TRUE(l.counts.empty());  // off
    core->EnableRenderSpectrum(true);
    blocks(9);
    EXPECT_EQ(l.counts, (std::vector<int>{256, 256, 256}));  // every third block
    core->SetRenderSpectrumLen(512);
    blocks(3);
    EXPECT_EQ(l.counts.back(), 512);
    l.counts.clear();
    core->SetRenderSpectrumUpdateIntervalMS(9);
    blocks(10);
    EXPECT_TRUE(l.counts.empty());
    core->EnableRenderSpectrum(false);
    core->SetRenderSpectrumUpdateIntervalMS(30);
    core->SetRenderSpectrumLen(256);
    core->RemoveAudioEngineNotify(&l);
}

// The playout delay the device reports goes with the pull to every source,
// as the mix's flags.
TEST(AudioCoreTest, ThePullHandsThePlayoutDelayToTheSources) {
    CAudioCore* core = CAudioCore::Instance();
    struct Source : IAudioRenderNotify {
        std::vector<uint16_t> flags;
        bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t f) override {
            flags.push_back(f);
            std::memset(buffer, 0, bytes);
            return true;
        }
        void OnRenderAudioFormatChange(unsigned& f, unsigned& c) override {
            f = 48000;
            c = 2;
        }
    } source;
    CAudioRender* render = core->CreateAudioRender();
    ASSERT_TRUE(render->Open(48000, 2, 16, 0));
    render->Start(&source);
    std::vector<int16_t> mix(960);
    for (uint16_t delay : {uint16_t{0}, uint16_t{37}, uint16_t{120}})
        EXPECT_TRUE(core->GetAudio(mix.data(), 480, 4, 2, 48000, delay));
    EXPECT_EQ(source.flags, (std::vector<uint16_t>{0, 37, 120}));
    render->Stop();
    render->Destroy();
}

// The mix is pulled in the software canceller's format only while something
// is captured; in between it is pulled in the device's own format. When the
// canceller's format comes back, its conversion to the device starts from
// the block now playing, not from the filter state of the earlier stretch.
TEST(AudioCoreTest, TheRenderConversionStartsAfreshWhenTheCancellersFormatReturns) {
    CAudioCore* core = CAudioCore::Instance();
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->EnableAudioProcessingModule(true);
    struct Level : IAudioRenderNotify {
        int16_t value = 0;
        bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t, uint16_t) override {
            std::fill_n(static_cast<int16_t*>(buffer), bytes / 2, value);
            return true;
        }
        void OnRenderAudioFormatChange(unsigned& f, unsigned& c) override {
            f = 48000;
            c = 2;
        }
    } source;
    CAudioRender* render = core->CreateAudioRender();
    ASSERT_TRUE(render->Open(48000, 2, 16, 0));
    render->Start(&source);
    CaptureSink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 2, 16);
    std::vector<int16_t> mic(960, 0), play(960);
    uint32_t level = 0, out = 0;
    auto capturing = [&] {
        consumer->Start(&sink);
        // The capture path puts the software canceller in place.
        core->RecordedDataIsAvailable(mic.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    };
    auto pull = [&](int n) {
        for (int i = 0; i < n; ++i) core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    };
    capturing();
    ASSERT_TRUE(core->IsUseSoftAec());
    source.value = 8000;
    pull(10);
    EXPECT_NEAR(play[500], 8000, 64);
    consumer->Stop();
    ASSERT_FALSE(core->IsUseSoftAec());
    source.value = -8000;
    pull(10);
    EXPECT_EQ(play[500], -8000);
    capturing();
    pull(1);
    int worst = 0;
    for (int16_t s : play) worst = std::max(worst, std::abs(s + 8000));
    EXPECT_LT(worst, 64) << "the first block still carries the level played before";
    consumer->Stop();
    render->Stop();
    render->Destroy();
}

TEST(AudioCoreTest, AnExternalProcessorSeesAndChangesBothPathsInItsFormat) {
    CAudioCore* core = CAudioCore::Instance();
    struct Proc : IExternalAudioProcessor {
        int captureStarts = 0, renderStarts = 0;
        std::vector<unsigned> captureBytes, renderBytes;
        void OnCaptureStart() override { ++captureStarts; }
        void OnRenderStart() override { ++renderStarts; }
        void OnCaptureData(void* pcm, unsigned bytes, unsigned, unsigned, unsigned bits) override {
            EXPECT_EQ(bits, 16u);
            captureBytes.push_back(bytes);
            std::memset(pcm, 0, bytes);  // its changes go on down the path
        }
        void OnRenderData(void*, unsigned bytes, unsigned, unsigned, unsigned) override {
            renderBytes.push_back(bytes);
        }
    } proc;
    core->OnCaptureStart();
    core->SetExternalCaptureParameter(16000, 1);
    core->SetExternalRenderParameter(0, 0);
    core->SetExternalAudioProcessor(&proc);
    EXPECT_EQ(proc.captureStarts, 1);  // installed mid-call, it learns that capture runs
    EXPECT_EQ(proc.renderStarts, 0);
    CaptureSink sink;
    std::unique_ptr<CAudioCapture> consumer(core->CreateAudioCapture());
    consumer->Open(48000, 2, 16);
    consumer->Start(&sink);
    core->EnableAudioProcessingModule(false);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    std::vector<int16_t> block(960, 3000);
    uint32_t level = 0;
    core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(proc.captureBytes, (std::vector<unsigned>{320}));
    ASSERT_EQ(sink.pointers.size(), 1u);
    EXPECT_EQ(static_cast<const int16_t*>(sink.pointers[0])[100], 0);
    std::vector<int16_t> play(960);
    uint32_t out = 0;
    core->NeedMorePlayData(480, 4, 2, 48000, play.data(), out, nullptr, nullptr);
    EXPECT_EQ(proc.renderBytes, (std::vector<unsigned>{1920}));  // the device format
    engineLog().clear();
    core->SetExternalCaptureParameter(16000, 1);
    EXPECT_EQ(engineLog().count("SetExternalCaptureParameter"), 0);
    core->SetExternalAudioProcessor(nullptr);
    core->OnCaptureStop();
    core->SetExternalCaptureParameter(0, 0);
    core->EnableAudioProcessingModule(true);
}

TEST(AudioCoreTest, CaptureTapsGiveABlocksPcmBeforeItsLevel) {
    CAudioCore* core = CAudioCore::Instance();
    struct L : IAudioEngineNotify {
        std::vector<std::string> events;
        std::vector<unsigned> bytes;
        void OnAudioCapturePcmData(char*, unsigned b, unsigned, unsigned) override {
            events.push_back("pcm");
            bytes.push_back(b);
        }
        void OnAudioCapturePcmDataVolume(unsigned) override { events.push_back("level"); }
    } l;
    core->AddAudioEngineNotify(&l);
    core->SetAudioProfile(kAudioEngineFeatureCommon);
    core->EnableAudioProcessingModule(false);
    core->EnableCapturePcmDataCallBack(true, 16000, 1);
    core->EnableCaptureVolumeCallBack(true);
    std::vector<int16_t> block(960, 3000);
    uint32_t level = 0;
    // The level meter answers on the eleventh block.
    for (int i = 0; i < 11; ++i) core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    ASSERT_EQ(l.events.size(), 12u);
    EXPECT_EQ(l.events[10], "pcm");
    EXPECT_EQ(l.events[11], "level");
    EXPECT_EQ(l.bytes[0], 320u);  // 10 ms of 16 kHz mono
    core->EnableCapturePcmDataCallBack(true, -1, -1);
    core->RecordedDataIsAvailable(block.data(), 480, 4, 2, 48000, 0, 0, 0, false, level);
    EXPECT_EQ(l.bytes.back(), 1920u);  // the capture format itself
    core->EnableCapturePcmDataCallBack(false, 8000, 1);
    core->EnableCaptureVolumeCallBack(false);
    core->EnableAudioProcessingModule(true);
    core->RemoveAudioEngineNotify(&l);
}

TEST(AudioCoreTest, DeviceEventsReachTheListeners) {
    CAudioCore* core = CAudioCore::Instance();
    struct L : IAudioEngineNotify {
        std::vector<int> captureErrors;
        int interrupts = 0;
        void OnAudioCaptureError(AudioDeviceErrorType e) override { captureErrors.push_back(e); }
        void OnInterruptStatus(bool) override { ++interrupts; }
    } l;
    core->AddAudioEngineNotify(&l);
    core->OnRecordPermission(true);
    core->OnRecordPermission(false);
    EXPECT_FALSE(core->IsRecErrorOccured());
    core->OnCaptureError();
    EXPECT_TRUE(core->IsRecErrorOccured());
    EXPECT_EQ(l.captureErrors, (std::vector<int>{2, 0}));
    core->OnAudioInterruption(true);
    EXPECT_TRUE(core->IsInterrupted());
    EXPECT_EQ(l.interrupts, 1);
    core->Reset();
    EXPECT_FALSE(core->IsRecErrorOccured());
    core->NotifyAppCommonEvent(kAppBackground);
    EXPECT_TRUE(core->IsInBackground());
    core->NotifyAppCommonEvent(kAppForeground);
    EXPECT_FALSE(core->IsInBackground());
    core->OnAudioInterruption(false);
    core->RemoveAudioEngineNotify(&l);
}

TEST(AudioEngineFacadeTest, DeviceSlotsReportWhatHappened) {
    struct Spy : PreProcessingControl {
        std::vector<unsigned> resets;
        bool ResetPreProc(unsigned h) override {
            resets.push_back(h);
            return true;
        }
        bool NotifySpeekerRouting() override { return true; }
    } spy;
    CAudioCore* core = CAudioCore::Instance();
    core->SetPreProcessingControl(&spy);
    // A device manager whose device is not up yet.
    auto mgr = std::make_unique<CAudioDeviceMgr>(core, core, zqwebrtc::AudioDeviceModule::kDummyAudio);
    core->SetAudioDeviceMgr(mgr.get());
    IAudioEngine* e = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    e->ResetPreProc();
    EXPECT_EQ(spy.resets, (std::vector<unsigned>{40}));
    core->SetPreProcessingControl(nullptr);
    EXPECT_TRUE(e->SetMicrophoneVolume(10));
    EXPECT_EQ(e->GetSpeakerVolume(), 0);
    // The routing and playback slots hand their request on and answer true,
    // before the device is up as after.
    EXPECT_TRUE(e->SetLoudspeakerStatus(true));
    EXPECT_TRUE(e->SetPlaybackModeOn(true));
    EXPECT_TRUE(e->SetPlayBackVolume(50));
    EXPECT_TRUE(e->SetBuildInMicLocation(1));
    mgr->Init();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return mgr->GetAudioDevice() != nullptr; }));
    EXPECT_TRUE(e->SetLoudspeakerStatus(false));
    EXPECT_TRUE(e->SetPlaybackModeOn(false));
    EXPECT_TRUE(e->SetPlayBackVolume(50));
    EXPECT_TRUE(e->SetBuildInMicLocation(1));
    core->SetAudioDeviceMgr(nullptr);
    mgr.reset();
    // Without a device manager there is nobody to hand them to; still true.
    EXPECT_TRUE(e->SetLoudspeakerStatus(true));
    EXPECT_TRUE(e->SetPlayBackVolume(50));
    // A saver whose file cannot be opened is not started.
    EXPECT_FALSE(e->StartAudioSaver("/nonexistent/x.aac", kAudioSaverCapture, kAudioSaverAppend));
    // Slots of parts this build does not make report failure.
    EXPECT_FALSE(e->StartKaraokeScore(nullptr));
    IAudioPreview* preview = e->CreateAudioPreview();
    ASSERT_NE(preview, nullptr);
    preview->Destroy();
    // The scorer choice is process-wide: the slot returns the value it replaced.
    const bool was = e->EnableKaraokeScoreEx(true);
    EXPECT_TRUE(e->EnableKaraokeScoreEx(was));
    e->Destroy();
}

TEST(AudioEngineFacadeTest, TheClassicReverbRecordReachesTheEffectModule) {
    IAudioEngine* e = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    e->EnableReverb(true);
    engineLog().clear();
    ZQReverbParam p{};
    e->SetReverbParam(p);
    EXPECT_EQ(engineLog().count("CAudioDspProcessor::SetReverbParam"), 1);
    e->EnableReverb(false);
    e->Destroy();
}

TEST(EntryPointsTest, EvidenceFilesWithoutADecoderLeaveAnEmptyOutput) {
    orvane::testing::TempDir dir;
    dir.write("log_farend.enc", std::string{'\x03', '\0', 'a', 'b', 'c'});
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The evidence codec is missing on this platform: the PCM file of the
    // pair that opened is created and stays empty; the missing pairs get none.
    EXPECT_EQ(DecodeLogAECFile(), 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "log_farend.pcm"));
    EXPECT_EQ(std::filesystem::file_size(dir / "log_farend.pcm"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "log_nearend.pcm"));
    std::filesystem::current_path(before);
}

TEST(EntryPointsTest, AdaptationValuesReachWhatTheEngineReadsWhenEnabled) {
    int values[14] = {3, 7, 0, 3, -127, 0, 1, 3, -127, 0, 1, 0, 0, 0};
    SetAudioAdaptationConfig(values, 14);
    AudioAdaptationParam param;
    AdaptMachineModule().FindAdaptationParam(param, kAudioEngineFeatureCommon);
    EXPECT_EQ(param.useJavaInputOpenslesOutput, 1);  // the eleventh value
    AdaptMachineModule::ResetToBuiltIn();
}

TEST(EntryPointsTest, CodecLookupsFollowTheProcessorFactory) {
    EXPECT_TRUE(ZQAudio::IsSupportCodec(52));
    EXPECT_FALSE(ZQAudio::IsSupportCodec(56));
    const AudioStreamFormat f = ZQAudio::GetAudioFormat(55);
    EXPECT_EQ(f.codecType, 2048);
    EXPECT_EQ(f.frameSize, 2048);
    EXPECT_EQ(ZQAudio::GetAudioFormat(999).codecId, -1);
}

}  // namespace

// A core destroyed while its own preview runs frees the preview with it; the
// preview's engine object, released inside that teardown, does not free the
// core a second time. A new engine object then gets a new core.
TEST(AudioCoreTest, ACoreDestroyedWhileItsPreviewRunsIsFreedOnce) {
    ASSERT_TRUE(CAudioCore::IsNULL());
    IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    engine->StartAudioPreview();
    engine->Destroy();  // the preview's own engine object keeps the core
    ASSERT_FALSE(CAudioCore::IsNULL());
    engineLog().clear();
    CAudioCore::Destroy();
    EXPECT_EQ(engineLog().count("CAudioPreview("), 2);  // stopped and destroyed
    EXPECT_EQ(engineLog().count("~CAudioCore  end...."), 1);
    EXPECT_TRUE(CAudioCore::IsNULL());
    EXPECT_EQ(CAudioCore::Peek(), nullptr);
    IAudioEngine* next = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(next->EnableEngine(), 0);
    EXPECT_EQ(next->DisableEngine(), 0);
    next->Destroy();
    EXPECT_TRUE(CAudioCore::IsNULL());
}

namespace {

// The lines the core's teardown logs; at() is the place of the first line
// holding a text (size() where none does).
struct TeardownLog {
    std::vector<std::string> lines;
    long at(const std::string& text) const {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    }
    long size() const { return static_cast<long>(lines.size()); }
};
TeardownLog DestroyTheCore() {
    engineLog().clear();
    CAudioCore::Destroy();
    return {engineLog().lines()};
}

}  // namespace

// The karaoke scorer goes with the core before the device manager: its
// capture consumer leaves first, then the manager's thread ends.
TEST(AudioCoreTest, TeardownFreesTheKaraokeScorerBeforeTheDeviceManager) {
    ASSERT_TRUE(CAudioCore::IsNULL());
    CAudioCore::AddRef();
    CAudioCore::Instance()->EnableKaraokeScore(true);
    const TeardownLog log = DestroyTheCore();
    const auto scorer = log.at("capture destroy"), device = log.at("release thread."),
               end = log.at("~CAudioCore  end....");
    ASSERT_LT(end, log.size());
    EXPECT_LT(scorer, device);
    EXPECT_LT(device, end);
    CAudioCore::Release();  // the reference taken above; the core is gone already
    EXPECT_TRUE(CAudioCore::IsNULL());
}

// The core's teardown tells the device manager to uninitialise before it
// lets the file players' manager go, and frees its preview only after the
// device manager.
TEST(AudioCoreTest, TeardownLetsThePlayersGoBeforeTheDeviceManagerAndThePreviewAfterIt) {
    ASSERT_TRUE(CAudioCore::IsNULL());
    IAudioEngine* engine = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    engine->StartAudioPreview();
    AudioFilePlayerMgr::Instance();
    engine->Destroy();
    const TeardownLog log = DestroyTheCore();
    const auto players = log.at("Destroy FilePlayerMgr"), device = log.at("release thread."),
               preview = log.at("StopPreview."), end = log.at("~CAudioCore  end....");
    ASSERT_LT(end, log.size());
    EXPECT_LT(players, device);
    EXPECT_LT(device, preview);
    EXPECT_LT(preview, end);
    EXPECT_TRUE(AudioFilePlayerMgr::IsNULL());
}
