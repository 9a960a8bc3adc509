// Stream players pulled by the render manager directly (no device): real
// Opus frames from a scripted jitter buffer, concealment, gap concealment,
// frames without payload, discards and acceleration.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/core/AudioChannel.h"
#include "media/audio/audio_engine/core/AudioCore.h"
#include "media/audio/audio_engine/core/AudioFramePlayer.h"
#include "media/audio/audio_engine/core/tests/EngineTestSupport.h"
#include "media/audio/audiocodec/processor/AudioProcessor.h"

namespace {

using enginetest::EncodedFrame;

class FramePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        audiotest::EngineLogCapture::instance().clear();
        channel = static_cast<CAudioChannel*>(IAudioChannel::Create());
        frames = enginetest::EncodeTone(52, 60, 1000, 0.3);
        ASSERT_EQ(frames.size(), 60u);
    }
    void TearDown() override { channel->Destroy(); }
    CAudioFramePlayer* start(unsigned id) {
        net.Subscribe(id);
        EXPECT_TRUE(channel->StartPlay(&net, id, 44100, 2));
        return channel->player(id);
    }
    // One 10 ms device pull at 48 kHz stereo; the RMS of what was mixed.
    double pull() {
        int16_t buf[960];
        std::fill(std::begin(buf), std::end(buf), int16_t{1234});
        EXPECT_TRUE(CAudioCore::Instance()->GetAudioRenderMgr()->GetAudio(buf, 480, 4, 2, 48000, 0));
        double s = 0;
        for (int16_t v : buf) s += double(v) * v;
        return std::sqrt(s / 960) / 32768;
    }
    void feed(unsigned id, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) net.Push(id, frames[i]);
    }

    CAudioChannel* channel = nullptr;
    enginetest::LoopNetwork net;
    std::vector<EncodedFrame> frames;
};

TEST_F(FramePlayerTest, BeforeTheFirstFrameTheSourcePlaysSilenceInTheStartFormat) {
    CAudioFramePlayer* p = start(1);
    EXPECT_DOUBLE_EQ(pull(), 0.0);
    EXPECT_EQ(p->SampleRate(), 44100u);
    EXPECT_EQ(p->Channels(), 2u);
}

TEST_F(FramePlayerTest, ThreeMissingFramesAreConcealedAndFadedThenTheNextFrameFadesIn) {
    CAudioFramePlayer* p = start(1);
    feed(1, 0, 10);
    std::vector<double> levels;
    for (int i = 0; i < 30; ++i) levels.push_back(pull());
    EXPECT_EQ(p->statistics().failplc, 3u);
    EXPECT_EQ(p->LossCount(), 3u);
    // While frames were there the tone played at its level; the concealed
    // tail fades out and then the source falls silent.
    EXPECT_NEAR(levels[12], 0.3 / std::sqrt(2.0), 0.05);
    EXPECT_LT(levels.back(), 1e-6);
    EXPECT_GT(p->statistics().failnoplc, 0u);
    // The next frame decodes, is faded in and ends the concealment.
    feed(1, 10, 20);
    for (int i = 0; i < 6; ++i) pull();
    EXPECT_EQ(p->LossCount(), 0u);
    EXPECT_EQ(p->statistics().clip, 1u);
    EXPECT_EQ(audiotest::EngineLogCapture::instance().count("Clip streamId=1"), 1);
    EXPECT_NEAR(pull(), 0.3 / std::sqrt(2.0), 0.06);
}

struct GapCase {
    const char* name;
    uint32_t indexStep;  // index of the next frame minus the last one
    uint32_t tsStep;     // capture time step in ms
    uint32_t concealed;
};

class GapTest : public FramePlayerTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(GapTest, GapsOfOneToThreeFramesWithin199MsAreConcealed) {
    const GapCase c = GetParam();
    CAudioFramePlayer* p = start(2);
    feed(2, 0, 5);
    EncodedFrame next = frames[5];
    next.index = frames[4].index + c.indexStep;
    next.captureTs = frames[4].captureTs + c.tsStep;
    net.Push(2, next);
    for (int i = 0; i < 16; ++i) pull();
    EXPECT_EQ(p->statistics().gapplc, c.concealed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Gaps, GapTest,
                         ::testing::Values(GapCase{"next frame", 1, 20, 0}, GapCase{"one lost", 2, 40, 1},
                                           GapCase{"three lost", 4, 80, 3}, GapCase{"four lost", 5, 100, 0},
                                           GapCase{"200 ms late", 2, 200, 0}, GapCase{"199 ms", 2, 199, 1},
                                           GapCase{"index backwards", 0xFFFFFFFEu, 20, 0}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(FramePlayerTest, AFrameWithoutPayloadInsertsTwentyMillisecondsOfSilence) {
    CAudioFramePlayer* p = start(3);
    feed(3, 0, 4);
    EncodedFrame empty = frames[4];
    empty.bytes.clear();
    empty.noPayload = true;
    net.Push(3, empty);
    feed(3, 5, 12);
    std::vector<double> levels;
    for (int i = 0; i < 14; ++i) levels.push_back(pull());
    EXPECT_EQ(p->statistics().fake, 1u);
    EXPECT_EQ(p->statistics().gapplc, 0u);
    // Two pulls of silence sit between the tone before and after.
    const int silent = static_cast<int>(std::count_if(levels.begin(), levels.end(), [](double l) { return l < 0.01; }));
    EXPECT_GE(silent, 2);
    EXPECT_LE(silent, 3);
}

TEST_F(FramePlayerTest, ADiscardedFrameAdvancesTheIndexWithoutAGap) {
    CAudioFramePlayer* p = start(4);
    feed(4, 0, 4);
    EncodedFrame d = frames[4];
    d.discard = true;
    net.Push(4, d);
    feed(4, 5, 12);
    for (int i = 0; i < 12; ++i) pull();
    EXPECT_EQ(p->statistics().discard, 1u);
    EXPECT_EQ(p->statistics().gapplc, 0u);
}

// However many discarded frames lead the jitter buffer, one fill takes them
// all and plays the first frame that decodes.
TEST_F(FramePlayerTest, ALongRunOfDiscardedFramesIsTakenInOneFill) {
    CAudioFramePlayer* p = start(9);
    for (int i = 0; i < 100; ++i) {
        EncodedFrame d = frames[0];
        d.discard = true;
        net.Push(9, d);
    }
    feed(9, 0, 6);
    EXPECT_GT(pull(), 0.01);
    EXPECT_EQ(p->statistics().discard, 100u);
}

TEST_F(FramePlayerTest, UndecodableFramesAreDroppedAndCounted) {
    CAudioFramePlayer* p = start(5);
    EncodedFrame unknown = frames[1];
    unknown.codec = 99;  // no codec of that id
    net.Push(5, unknown);
    for (int i = 0; i < 4; ++i) EXPECT_LT(pull(), 1e-6);
    EXPECT_EQ(p->statistics().nodecoder, 1u);
    EXPECT_EQ(p->statistics().suss, 0u);
}

// AAC's 1024-sample frames at 48 kHz mono leave part of a frame pending while
// the jitter buffer asks for faster playout (acceleration takes 30 ms at a
// time). When the jitter buffer then runs dry with less than 10 ms left, the
// rest of the play buffer goes after the pending audio, and the concealment
// after both: the next read starts with the end of the decoded stream.
TEST_F(FramePlayerTest, AtALossThePlayBuffersRestGoesAfterThePendingAudio) {
    const std::vector<EncodedFrame> aac = enginetest::EncodeTone(42, 80, 997, 0.3);
    ASSERT_EQ(aac.size(), 80u);
    CAudioFramePlayer* p = start(10);
    net.SetAccelerate(true, 0);
    std::vector<uint8_t> out;
    auto read = [&] {  // 10 ms, as the render source asks for it
        unsigned fs = 0, ch = 0;
        p->OnRenderAudioFormatChange(fs, ch);
        out.assign(fs / 100 * ch * 2, 0);
        p->OnRenderAudioData(out.data(), static_cast<unsigned>(out.size()), 2, 0);
    };
    size_t fed = 0;
    uint32_t pending = 0, rest = 0;
    for (int i = 0; i < 300; ++i) {
        pending = p->PendingBytes();
        rest = p->GetBufferSize() - pending;
        if (p->statistics().suss > 2 && pending > 0 && rest > 0 && pending + rest < 960) break;
        while (net.Queued(10) < 2 && fed < aac.size()) net.Push(10, aac[fed++]);
        read();
    }
    ASSERT_TRUE(pending > 0 && rest > 0 && pending + rest < 960) << pending << " " << rest;
    ASSERT_EQ(p->statistics().failplc, 0u);
    const size_t taken = fed - net.Queued(10);
    net.Clear(10);
    read();
    ASSERT_EQ(p->statistics().failplc, 1u);
    ASSERT_GE(out.size(), pending + rest);

    // The same frames through a decoder of their own.
    AudioStreamFormat pcm = FormatFromRawCodecId(-1);
    const AudioStreamFormat coded = FormatFromRawCodecId(42);
    pcm.sampleRate = coded.sampleRate;
    pcm.channel = coded.channel;
    AudioProcessor* dec = nullptr;
    ASSERT_EQ(AudioProcessor::Create(coded, pcm, dec), 0);
    std::vector<uint8_t> decoded;
    std::vector<uint8_t> block(32768);
    for (size_t i = 0; i < taken; ++i) {
        int inLen = static_cast<int>(aac[i].bytes.size()), outLen = static_cast<int>(block.size());
        ASSERT_EQ(dec->ProcessData(aac[i].bytes.data(), inLen, block.data(), outLen, 10, 0), 0);
        decoded.insert(decoded.end(), block.begin(), block.begin() + outLen);
    }
    AudioProcessor::Release(dec);
    ASSERT_GE(decoded.size(), pending);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + pending, decoded.end() - pending));
}

TEST_F(FramePlayerTest, AccelerationShortensABacklog) {
    auto consumed = [&](unsigned id, bool accelerate) {
        start(id);
        feed(id, 0, 60);
        net.SetAccelerate(accelerate, 3);
        for (int i = 0; i < 80; ++i) pull();
        const size_t left = net.Queued(id);
        channel->StopPlay(id);
        return 60 - left;
    };
    const size_t normal = consumed(6, false);
    const size_t faster = consumed(7, true);
    EXPECT_GE(normal, 40u);
    EXPECT_GT(faster, normal) << "normal " << normal << " accelerated " << faster;
    EXPECT_GT(net.AcceleratedMs(), 0.0);
}

TEST_F(FramePlayerTest, VolumeAndStopReachTheMix) {
    start(8);
    feed(8, 0, 30);
    for (int i = 0; i < 4; ++i) pull();
    const double full = pull();
    ASSERT_TRUE(channel->SetPlayVolume(8, 50));
    pull();
    EXPECT_NEAR(pull(), full / 2, full * 0.1);
    EXPECT_TRUE(channel->IsPlayStarted(8));
    channel->StopPlay(8);
    EXPECT_FALSE(channel->IsPlayStarted(8));
    EXPECT_FALSE(channel->SetPlayVolume(8, 100));
    int16_t buf[960] = {7};
    EXPECT_FALSE(CAudioCore::Instance()->GetAudioRenderMgr()->GetAudio(buf, 480, 4, 2, 48000, 0));
    EXPECT_EQ(buf[0], 7);  // untouched without sources
}

// Only a notify already set refuses a start; a player started without one
// registers its source and plays nothing (it has nobody to pull from).
TEST_F(FramePlayerTest, StartRefusesOnlyWhileANotifyIsSet) {
    CAudioFramePlayer player;
    EXPECT_TRUE(player.Start(nullptr, 3, 16000, 1));
    EXPECT_TRUE(player.IsPlayStarted());
    EXPECT_LT(pull(), 1e-6);
    EXPECT_TRUE(player.Start(&net, 3, 16000, 1));
    EXPECT_FALSE(player.Start(&net, 3, 16000, 1));
    player.Stop();
    EXPECT_FALSE(player.IsPlayStarted());
}

TEST_F(FramePlayerTest, StartingAStreamTwiceKeepsItsPlayer) {
    CAudioFramePlayer* p = start(9);
    EXPECT_TRUE(channel->StartPlay(&net, 9, 16000, 1));
    EXPECT_EQ(channel->player(9), p);
    EXPECT_EQ(CAudioFramePlayer::PlayingCount(), 1);
}

// The control thread places the voice while the render thread makes the
// positioner on its first block: the last position given wins, and (under the
// thread sanitizer) the two threads never touch the position unordered.
TEST_F(FramePlayerTest, APositionGivenWhileTheRenderThreadMakesThePositionerIsKept) {
    CAudioFramePlayer* p = start(11);
    CAudioCore::Instance()->EnableSoundPositionIndication(true);
    std::vector<int16_t> block(960);
    auto process = [&] {  // one 10 ms 48 kHz stereo block, the same on both sides
        for (size_t i = 0; i < 480; ++i) block[2 * i] = block[2 * i + 1] = int16_t(8000 * std::sin(i * 0.131));
        p->OnRenderPostProcess(block.data(), 1920, 2, 48000);
    };
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; !done.load(std::memory_order_relaxed) || i < 200; ++i) {
            p->SetRemoteVoicePosition(-90, 0);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
        p->SetRemoteVoicePosition(90, 0);
    });
    while (calls.load(std::memory_order_relaxed) < 20) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) process();
    done = true;
    control.join();
    for (int i = 0; i < 60; ++i) process();
    double l = 0, r = 0;
    for (size_t i = 0; i < 480; ++i) {
        l += double(block[2 * i]) * block[2 * i];
        r += double(block[2 * i + 1]) * block[2 * i + 1];
    }
    CAudioCore::Instance()->EnableSoundPositionIndication(false);
    EXPECT_GT(10 * std::log10(r / std::max(l, 1.0)), 6.0) << "placed on the right by the last call";
}

}  // namespace
