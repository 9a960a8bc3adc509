#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/coreaudio/AudioConverter.h"

namespace {

AudioStreamBasicDescription pcm(double rate, UInt32 channels, bool isFloat) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = isFloat ? 32 : 16;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = f.mBytesPerPacket = channels * f.mBitsPerChannel / 8;
    f.mFramesPerPacket = 1;
    return f;
}

struct Source {
    std::vector<float> block;  // 44.1 kHz mono float, handed out 100 frames at a time
    double phase = 0;
    int calls = 0;
    bool dry = false;
    static OSStatus proc(AudioConverterRef, UInt32* packets, AudioBufferList* io, AudioStreamPacketDescription**,
                         void* user) {
        auto* s = static_cast<Source*>(user);
        ++s->calls;
        if (s->dry) {
            *packets = 0;
            return 1;  // capture ending
        }
        UInt32 n = std::min<UInt32>(*packets, 100);
        s->block.resize(n);
        for (UInt32 i = 0; i < n; ++i) {
            s->block[i] = static_cast<float>(0.5 * std::sin(s->phase));
            s->phase += 2 * M_PI * 1000.0 / 44100.0;
        }
        io->mBuffers[0].mData = s->block.data();
        io->mBuffers[0].mDataByteSize = n * 4;
        *packets = n;
        return noErr;
    }
};

TEST(CoreAudioConverter, PullsInputUntilTheOutputIsFull) {
    auto in = pcm(44100, 1, true), out = pcm(48000, 2, false);
    AudioConverterRef c = nullptr;
    ASSERT_EQ(AudioConverterNew(&in, &out, &c), noErr);
    Source src;
    std::vector<int16_t> pcmOut;
    for (int block = 0; block < 20; ++block) {
        std::vector<int16_t> buf(960);
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {2, 1920, buf.data()}};
        UInt32 frames = 480;
        ASSERT_EQ(AudioConverterFillComplexBuffer(c, &Source::proc, &src, &frames,
                                                  reinterpret_cast<AudioBufferList*>(&list), nullptr),
                  noErr);
        ASSERT_EQ(frames, 480u);
        pcmOut.insert(pcmOut.end(), buf.begin(), buf.end());
    }
    int16_t peak = 0;
    for (size_t i = 4800; i < pcmOut.size(); i += 2) {
        peak = std::max<int16_t>(peak, pcmOut[i]);
        EXPECT_EQ(pcmOut[i], pcmOut[i + 1]);  // mono widened to both channels
    }
    EXPECT_NEAR(peak, 16384, 600);
    src.dry = true;  // the source ends: the status comes back once kept output is used up
    std::vector<int16_t> buf(96000);
    struct {
        UInt32 n;
        AudioBuffer b;
    } list{1, {2, static_cast<UInt32>(buf.size() * 2), buf.data()}};
    UInt32 frames = 48000;
    OSStatus st = AudioConverterFillComplexBuffer(c, &Source::proc, &src, &frames,
                                                  reinterpret_cast<AudioBufferList*>(&list), nullptr);
    EXPECT_LT(frames, 48000u);  // only what was kept
    EXPECT_EQ(st, frames == 0 ? 1 : noErr);
    frames = 480;
    list.b.mDataByteSize = 1920;
    st = AudioConverterFillComplexBuffer(c, &Source::proc, &src, &frames, reinterpret_cast<AudioBufferList*>(&list),
                                         nullptr);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(st, 1);  // the input procedure's status
    EXPECT_EQ(AudioConverterDispose(c), noErr);
}

TEST(CoreAudioConverter, RefusesFormatsItCannotRead) {
    auto ok = pcm(48000, 2, true);
    auto nonInterleaved = ok;
    nonInterleaved.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
    auto notPcm = ok;
    notPcm.mFormatID = FourCC("aac ");
    AudioConverterRef c = nullptr;
    EXPECT_EQ(AudioConverterNew(&nonInterleaved, &ok, &c), kAudioConverterErr_FormatNotSupported);
    EXPECT_EQ(AudioConverterNew(&ok, &notPcm, &c), kAudioConverterErr_FormatNotSupported);
    EXPECT_EQ(c, nullptr);
}

}  // namespace
