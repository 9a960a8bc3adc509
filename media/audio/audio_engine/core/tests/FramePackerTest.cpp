// The frame packer and the stream channel's send side: frame cutting, the
// encode thread, talk-spurt restarts, multi-source pushes, start failures
// and stopping while the sink calls back into the channel.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioChannel.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioFramePacker.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMonitor.h"
#include "media/audio/audio_engine/core/tests/EngineTestSupport.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::waitUntil;
using namespace std::chrono_literals;

std::vector<char> tone(size_t samplesPerChannel, int channels, double amplitude = 0.3) {
    std::vector<int16_t> s(samplesPerChannel * static_cast<size_t>(channels));
    for (size_t i = 0; i < samplesPerChannel; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 440.0 * i / 48000));
    std::vector<char> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

struct Sink : IAudioFramePackerNotify {
    std::mutex lock;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> ssrcs;
    std::vector<VADResultKind> vads;
    std::vector<std::vector<uint8_t>> frames;
    std::function<void()> onFrame;
    void OnPackAudioFrame(const uint8_t* data, uint32_t bytes, VADResultKind vad, uint32_t, uint8_t ssrc) override {
        {
            std::lock_guard<std::mutex> g(lock);
            sizes.push_back(bytes);
            frames.emplace_back(data, data + bytes);
            ssrcs.push_back(ssrc);
            vads.push_back(vad);
        }
        if (onFrame) onFrame();
    }
    size_t count() {
        std::lock_guard<std::mutex> g(lock);
        return sizes.size();
    }
    // The packer's thread may deliver more while a test reads: every read
    // takes the lock (a push_back can move the vector under a bare index).
    template <class T>
    T first(const std::vector<T>& of) {
        std::lock_guard<std::mutex> g(lock);
        return of.at(0);
    }
};

TEST(FramePackerTest, OpusAt48kHzStereoCutsOneTwentyMillisecondBlockPerDelivery) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    EXPECT_EQ(packer.GetPcmFrameSize(), 3840u);
    const auto ten = tone(480, 2);
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 100, kVadActive);
    EXPECT_TRUE(waitUntil([&] { return packer.QueuedBlocks() == 0; }));
    EXPECT_EQ(sink.count(), 0u);  // half a frame
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 110, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    EXPECT_GT(sink.first(sink.sizes), 10u);
    // A delivery of three frames gives one block; the other two wait, and
    // each later delivery cuts one of them.
    const auto sixty = tone(2880, 2);
    packer.PushPcmData(sixty.data(), static_cast<uint32_t>(sixty.size()), 120, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return packer.QueuedBlocks() == 0; }));
    EXPECT_EQ(sink.count(), 2u);
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 130, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 3; }));
    EXPECT_TRUE(waitUntil([&] { return packer.QueuedBlocks() == 0; }));
    EXPECT_EQ(sink.count(), 3u);
    packer.Stop();
    EXPECT_FALSE(packer.IsStarted());
}

// The threads of this process named as the packer names its encoder thread.
int encoderThreads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "ZQ_Aud_FramePac") ++n;
    }
    return n;
}

// The encoder thread comes with the start and goes with the stop, whether
// or not a whole frame came in between.
TEST(FramePackerTest, TheEncoderThreadLivesFromStartToStop) {
    Sink sink;  // outlives the packer, whose thread calls it
    const int before = encoderThreads();
    const auto ten = tone(480, 2);
    CAudioFramePacker packer;
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    // The thread names itself once it runs; the stop joins it.
    EXPECT_TRUE(waitUntil([&] { return encoderThreads() == before + 1; }));
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 100, kVadActive);  // half a frame
    packer.Stop();
    EXPECT_EQ(encoderThreads(), before);
    // Started again, it encodes again on a thread of its own.
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    EXPECT_TRUE(waitUntil([&] { return encoderThreads() == before + 1; }));
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 120, kVadActive);
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 130, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    packer.Stop();
    EXPECT_EQ(encoderThreads(), before);
}

// A stopped publish releases its encoder: the next publish, with the same
// settings or others, makes one of its own and is coded as the first one.
TEST(FramePackerTest, EveryPublishMakesItsOwnEncoder) {
    auto& log = audiotest::EngineLogCapture::instance();
    const std::string made = "AudioProcessor: Create";
    const auto quiet = std::vector<char>(960 * 2 * 2, 0);
    auto publish = [&](IAudioChannel* channel, int bitrate) {
        Sink sink;
        EXPECT_TRUE(channel->StartPacker(&sink, 52, bitrate, 48000, 2, 0));
        for (uint32_t i = 0; i < 6; ++i)
            channel->PushPcmData(quiet.data(), static_cast<uint32_t>(quiet.size()), 100 + 20 * i, kVadActive);
        EXPECT_TRUE(waitUntil([&] { return sink.count() == 6; }));
        channel->StopPacker();
        std::lock_guard<std::mutex> g(sink.lock);
        return sink.frames;
    };
    auto* channel = IAudioChannel::Create();
    log.clear();
    const auto first = publish(channel, 64000);
    EXPECT_EQ(log.count(made), 1);
    EXPECT_EQ(publish(channel, 64000), first);
    EXPECT_EQ(log.count(made), 2);
    publish(channel, 32000);
    EXPECT_EQ(log.count(made), 3);
    channel->Destroy();
}

// RMS (full scale 1) of the last of the sink's Opus frames, decoded.
double decodedLevel(Sink& sink) {
    AudioStreamFormat coded = FormatFromRawCodecId(52), pcm = FormatFromRawCodecId(-1);
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    AudioProcessor* dec = nullptr;
    if (AudioProcessor::Create(coded, pcm, dec) != 0) return -1;
    std::vector<int16_t> out(16384);  // the 32 KB a decoder is given
    double rms = 0;
    std::lock_guard<std::mutex> g(sink.lock);
    for (auto& f : sink.frames) {
        int in = static_cast<int>(f.size()), outLen = static_cast<int>(out.size() * 2);
        if (dec->ProcessData(f.data(), in, reinterpret_cast<uint8_t*>(out.data()), outLen, 0, 0) != 0) outLen = 0;
        double s = 0;
        for (int i = 0; i < outLen / 2; ++i) s += double(out[static_cast<size_t>(i)]) * out[static_cast<size_t>(i)];
        rms = outLen > 0 ? std::sqrt(s / (outLen / 2)) / 32768 : 0;
    }
    AudioProcessor::Release(dec);
    return rms;
}

TEST(FramePackerTest, ThePackerVolumeScalesWhatIsEncoded) {
    const auto twenty = tone(960, 2, 0.4);
    double level[2] = {};
    const uint32_t volumes[2] = {100, 25};
    for (int v = 0; v < 2; ++v) {
        Sink sink;
        CAudioFramePacker packer;
        ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
        ASSERT_TRUE(packer.SetVolume(volumes[v]));
        for (int i = 0; i < 10; ++i)
            packer.PushPcmData(twenty.data(), static_cast<uint32_t>(twenty.size()), static_cast<uint32_t>(i),
                               kVadActive);
        ASSERT_TRUE(waitUntil([&] { return sink.count() == 10; }));
        packer.Stop();
        level[v] = decodedLevel(sink);
    }
    EXPECT_NEAR(level[0], 0.4 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(level[1], level[0] / 4, level[0] * 0.05);
}

TEST(FramePackerTest, TheEncoderReportsToTheDeviceMonitor) {
    CAudioCore* core = CAudioCore::Instance();
    auto mgr = std::make_unique<CAudioDeviceMgr>(core, core, zqwebrtc::AudioDeviceModule::kDummyAudio);
    core->SetAudioDeviceMgr(mgr.get());
    {
        Sink sink;
        CAudioFramePacker packer;
        ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
        const auto twenty = tone(960, 2);
        packer.PushPcmData(twenty.data(), static_cast<uint32_t>(twenty.size()), 1, kVadActive);
        packer.PushPcmData(twenty.data(), static_cast<uint32_t>(twenty.size()), 21, kVadActive);
        // The sink's lock orders the encoder's counting before the read below.
        ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
        char* text = nullptr;
        int length = 0;
        ASSERT_TRUE(mgr->GetDeviceMonitor()->GetAudioCaptureAndEncodeStatvoStatInfo(text, length));
        const std::string t(text, static_cast<size_t>(length));
        EXPECT_NE(t.find("&dra9=52"), std::string::npos) << t;
        EXPECT_NE(t.find("&dra11=2"), std::string::npos) << t;
        packer.Stop();
    }
    core->SetAudioDeviceMgr(nullptr);
}

// Only a notify already set refuses a start: a start without one succeeds
// and sends nothing, and the next start gives the packer its notify.
TEST(FramePackerTest, StartRefusesOnlyWhileANotifyIsSet) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    const auto twenty = tone(960, 2);
    ASSERT_TRUE(packer.Start(nullptr, 52, 64000, 48000, 2, 0));
    EXPECT_FALSE(packer.IsStarted());
    EXPECT_EQ(packer.GetPcmFrameSize(), 3840u);
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    EXPECT_FALSE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    packer.PushPcmData(twenty.data(), static_cast<uint32_t>(twenty.size()), 100, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    EXPECT_GT(sink.first(sink.sizes), 10u);
    packer.Stop();
}

TEST(FramePackerTest, AStartWithoutAnEncoderFails) {
    // No SILK codec exists on this platform: the packer refuses to start.
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    EXPECT_FALSE(packer.Start(&sink, 2, 0, 16000, 1, 0));
    EXPECT_FALSE(packer.IsStarted());
    auto* channel = IAudioChannel::Create();
    EXPECT_FALSE(channel->StartPacker(&sink, 2, 0, 16000, 1, 0));
    channel->StopPacker();
    EXPECT_TRUE(channel->StartPacker(&sink, 52, 64000, 48000, 2, 0));
    EXPECT_FALSE(channel->StartPacker(&sink, 52, 64000, 48000, 2, 0));  // one packer at a time
    channel->Destroy();
}

// Codec presets of the remote configuration give the rate and channel
// count of the codecs that take the caller's format (Opus and universal
// AAC): one no encoder takes fails the start, and the packer starts with a
// good format afterwards.
TEST(FramePackerTest, AFormatNoEncoderTakesFailsTheStart) {
    struct Case {
        int codecId, sampleRate, channels;
    } cases[] = {
        {52, 48000, 100000000}, {52, 48000, 0}, {54, -48000, 2},     {52, 2000000, 2},
        {55, 44100, 9},         {55, 7999, 2},  {55, 2147483647, 1},
    };
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codecId) + ": " + std::to_string(c.sampleRate) + " Hz, " +
                     std::to_string(c.channels) + " channels");
        EXPECT_FALSE(packer.Start(&sink, c.codecId, 64000, c.sampleRate, c.channels, 2));
        EXPECT_FALSE(packer.IsStarted());
    }
    EXPECT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    packer.Stop();
}

TEST(FramePackerTest, ATalkSpurtRestartsTheSsrcAndDropsTheUnsentBlocks) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    packer.EnableVad(true);
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    const uint8_t first = packer.GetSSRC();
    const auto ten = tone(480, 2);
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 100, kVadPassive);
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 110, kVadActive);
    EXPECT_EQ(packer.GetSSRC(), static_cast<uint8_t>(first + 1));
    // The passive half frame went with the restart: one more delivery makes the first block.
    packer.PushPcmData(ten.data(), static_cast<uint32_t>(ten.size()), 120, kVadActive);
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    EXPECT_EQ(sink.first(sink.ssrcs), static_cast<uint8_t>(first + 1));
}

TEST(FramePackerTest, PushedSourcesWaitForSixHundredMilliseconds) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    const auto ten = tone(441, 2);  // 10 ms at 44.1 kHz stereo
    uint32_t ts = 1000;
    for (int i = 0; i < 60; ++i, ts += 10)
        packer.PushPcmData(0, ten.data(), static_cast<uint32_t>(ten.size()), 44100, 2, ts);
    EXPECT_TRUE(waitUntil([&] { return packer.QueuedBlocks() == 0; }));
    EXPECT_EQ(sink.count(), 0u);  // 30 frames held
    for (int i = 0; i < 4; ++i, ts += 10)
        packer.PushPcmData(0, ten.data(), static_cast<uint32_t>(ten.size()), 44100, 2, ts);
    ASSERT_TRUE(waitUntil([&] { return sink.count() >= 1; }));
    EXPECT_EQ(sink.first(sink.vads), kVadActive);
}

TEST(FramePackerTest, OpeningTheCaptureTwiceOpensOneConsumer) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    const int before = CAudioCore::Instance()->GetAudioCaptureMgr()->Count();
    packer.OpenCapture();
    packer.OpenCapture();
    EXPECT_EQ(CAudioFramePacker::PackingCount(), 1);
    packer.CloseCapture();
    packer.OpenCapture();
    EXPECT_EQ(CAudioFramePacker::PackingCount(), 1);
    EXPECT_EQ(CAudioCore::Instance()->GetAudioCaptureMgr()->Count(), before + 1);
    packer.Stop();
    EXPECT_EQ(CAudioFramePacker::PackingCount(), 0);
    EXPECT_EQ(CAudioCore::Instance()->GetAudioCaptureMgr()->Count(), before);
}

// The stop holds the packer lock until the encoder thread has ended: a packer
// call from another thread while the encoder is still inside its sink waits
// for the stop to finish, and then finds no packer.
TEST(FramePackerTest, APackerCallDuringTheStopWaitsForTheEncoderToEnd) {
    auto* channel = IAudioChannel::Create();
    Sink sink;
    std::promise<void> entered;
    std::atomic<bool> once{false}, release{false};
    sink.onFrame = [&] {
        if (!once.exchange(true)) entered.set_value();
        while (!release) std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(channel->StartPacker(&sink, 52, 64000, 48000, 2, 0));
    const auto sixty = tone(2880, 2);
    for (uint32_t ts = 1; ts <= 4; ++ts)
        channel->PushPcmData(sixty.data(), static_cast<uint32_t>(sixty.size()), ts, kVadActive);
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] { channel->StopPacker(); });
    // Until the stop has the lock a call still finds the packer (true); once
    // it has, the call waits.
    bool waited = false;
    for (int tries = 0; tries < 100 && !waited; ++tries) {
        auto call = std::async(std::launch::async, [&] { return channel->SetVolume(80); });
        if (call.wait_for(200ms) != std::future_status::ready) {
            waited = true;
            release = true;
            EXPECT_FALSE(call.get()) << "the stop ended with the packer gone";
        } else if (!call.get()) {
            break;  // no packer while its encoder still ran
        }
    }
    release = true;
    EXPECT_TRUE(waited);
    EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
    channel->Destroy();
}

// The channel's end deletes its packer and players; it makes no stop call
// of its own, so only the channel's destroy line is logged.
TEST(FramePackerTest, DestroyingAChannelLogsOnlyItsDestroy) {
    auto& log = audiotest::EngineLogCapture::instance();
    Sink sink;  // outlives the packer, whose thread calls it
    auto* channel = IAudioChannel::Create();
    ASSERT_TRUE(channel->StartPacker(&sink, 52, 64000, 48000, 2, 0));
    log.clear();
    channel->Destroy();
    EXPECT_EQ(log.count("): Destroy..."), 1);
    EXPECT_EQ(log.count("StopPacker..."), 0);
}

// The queue of blocks has no bound: while the encoder falls behind every
// block waits, and all of them are encoded once it catches up.
TEST(FramePackerTest, BlocksQueuedWhileTheEncoderFallsBehindAreAllEncoded) {
    Sink sink;  // outlives the packer, whose thread calls it
    CAudioFramePacker packer;
    std::promise<void> release;
    auto gate = release.get_future().share();
    sink.onFrame = [gate] { gate.wait(); };  // an encoder that falls behind
    ASSERT_TRUE(packer.Start(&sink, 52, 64000, 48000, 2, 0));
    const auto twenty = tone(960, 2);
    for (int i = 0; i < 200; ++i)
        packer.PushPcmData(twenty.data(), static_cast<uint32_t>(twenty.size()), static_cast<uint32_t>(i), kVadActive);
    EXPECT_GE(packer.QueuedBlocks(), 199u);  // at most one in the encoder's hands
    release.set_value();
    EXPECT_TRUE(waitUntil([&] { return sink.count() == 200; }));
    packer.Stop();
}

}  // namespace
