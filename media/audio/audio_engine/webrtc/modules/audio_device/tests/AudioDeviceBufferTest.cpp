#include <gtest/gtest.h>

#include <vector>

#include "media/audio/audio_engine/base/testing/EngineLogCapture.h"
#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceBuffer.h"

namespace {

using zqwebrtc::AudioDeviceBuffer;

struct RecordingTransport : zqwebrtc::AudioTransport {
    std::vector<int16_t> lastBlock;
    uint32_t nSamples = 0, rate = 0, delay = 0, micLevel = 0;
    uint8_t bytes = 0, channels = 0;
    uint32_t answerMicLevel = 77;
    int32_t RecordedDataIsAvailable(const void* s, uint32_t n, uint8_t b, uint8_t c, uint32_t r, uint32_t d, int32_t,
                                    uint32_t mic, bool, uint32_t& newMic) override {
        const int16_t* p = static_cast<const int16_t*>(s);
        lastBlock.assign(p, p + n * c);
        nSamples = n;
        bytes = b;
        channels = c;
        rate = r;
        delay = d;
        micLevel = mic;
        newMic = answerMicLevel;
        return 0;
    }
    int32_t NeedMorePlayData(uint32_t n, uint8_t, uint8_t c, uint32_t, void* out, uint32_t& produced, int64_t* e,
                             int64_t* t) override {
        EXPECT_EQ(*e, -1);
        EXPECT_EQ(*t, -1);
        auto* s = static_cast<int16_t*>(out);
        for (uint32_t i = 0; i < n * c; ++i) s[i] = 1234;
        produced = n;
        return 0;
    }
};

TEST(AudioDeviceBuffer, CaptureBlockReachesTheTransportWithItsFormatAndDelay) {
    AudioDeviceBuffer buf;
    RecordingTransport t;
    buf.RegisterAudioCallback(&t);
    buf.SetRecordingSampleRate(48000);
    buf.SetRecordingChannels(2);
    std::vector<int16_t> block(960);
    for (int i = 0; i < 960; ++i) block[i] = static_cast<int16_t>(i);
    buf.SetVQEData(30, 20, 0);
    buf.SetCurrentMicLevel(5);
    ASSERT_EQ(buf.SetRecordedBuffer(block.data(), 480), 0);
    EXPECT_EQ(buf.DeliverRecordedData(), 0);
    EXPECT_EQ(t.nSamples, 480u);
    EXPECT_EQ(t.bytes, 4);
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.rate, 48000u);
    EXPECT_EQ(t.delay, 50u);
    EXPECT_EQ(t.micLevel, 5u);
    EXPECT_EQ(t.lastBlock, block);
    EXPECT_EQ(buf.NewMicLevel(), 77u);
    // An oversize block is refused.
    std::vector<int16_t> big(2000);
    EXPECT_EQ(buf.SetRecordedBuffer(big.data(), 961), -1);
}

TEST(AudioDeviceBuffer, ChannelSelection) {
    AudioDeviceBuffer buf;
    buf.SetRecordingSampleRate(48000);
    buf.SetRecordingChannels(1);
    EXPECT_EQ(buf.SetRecordingChannel(AudioDeviceBuffer::kChannelRight), -1);
    AudioDeviceBuffer::ChannelType c;
    buf.RecordingChannel(c);
    EXPECT_EQ(c, AudioDeviceBuffer::kChannelBoth);
    buf.SetRecordingChannels(2);
    ASSERT_EQ(buf.SetRecordingChannel(AudioDeviceBuffer::kChannelRight), 0);
    std::vector<int16_t> block(960);
    for (int i = 0; i < 480; ++i) {
        block[2 * i] = 1;
        block[2 * i + 1] = static_cast<int16_t>(i);
    }
    ASSERT_EQ(buf.SetRecordedBuffer(block.data(), 480), 0);
    const int16_t* rec = reinterpret_cast<const int16_t*>(buf.GetRecordedBuffer());
    for (int i = 0; i < 480; i += 37) EXPECT_EQ(rec[i], i);
}

TEST(AudioDeviceBuffer, HighDelayWarningsAreRateLimited) {
    auto& log = audiotest::EngineLogCapture::instance();
    AudioDeviceBuffer buf;
    log.clear();
    buf.SetVQEData(200, 101, 0);
    EXPECT_EQ(log.count("High audio device delay reported (render=200 ms, capture=101 ms)"), 1);
    for (int i = 0; i < 500; ++i) buf.SetVQEData(200, 101, 0);
    EXPECT_EQ(log.count("High audio device delay"), 1);
    buf.SetVQEData(200, 101, 0);  // the 501st call after the warning
    EXPECT_EQ(log.count("High audio device delay"), 2);
    AudioDeviceBuffer quiet;
    log.clear();
    quiet.SetVQEData(150, 150, 0);  // exactly 300 ms never warns
    EXPECT_EQ(log.count("High audio device delay"), 0);
}

TEST(AudioDeviceBuffer, PlayoutWithAndWithoutTransportAndLoopback) {
    AudioDeviceBuffer buf;
    buf.SetPlayoutSampleRate(44100);
    buf.SetPlayoutChannels(2);
    buf.SetRecordingSampleRate(44100);
    buf.SetRecordingChannels(2);
    std::vector<int16_t> out(882, -1);
    // Neither transport nor loopback: nothing produced, the old block again.
    EXPECT_EQ(buf.RequestPlayoutData(441), 0);
    EXPECT_EQ(buf.GetPlayoutData(out.data()), 441);
    RecordingTransport t;
    buf.RegisterAudioCallback(&t);
    EXPECT_EQ(buf.RequestPlayoutData(441), 441);
    EXPECT_EQ(buf.GetPlayoutData(out.data()), 441);
    EXPECT_EQ(out[881], 1234);
    buf.RegisterAudioCallback(nullptr);
    EXPECT_EQ(buf.RequestPlayoutData(441), 0);
    buf.GetPlayoutData(out.data());
    EXPECT_EQ(out[881], 1234);  // previous block handed out again
    // Loopback on: silence plus the looped-back capture.
    EXPECT_TRUE(buf.SetPlayBackModeOn(true));
    EXPECT_EQ(buf.RequestPlayoutData(441), 441);
    buf.GetPlayoutData(out.data());  // learns the playout format
    EXPECT_EQ(out[0], 0);
    std::vector<int16_t> cap(882, 900);
    buf.SetRecordedBuffer(cap.data(), 441);
    buf.DeliverRecordedData();
    EXPECT_EQ(buf.RequestPlayoutData(441), 441);
    buf.GetPlayoutData(out.data());
    EXPECT_EQ(out[100], 900);
}

}  // namespace
