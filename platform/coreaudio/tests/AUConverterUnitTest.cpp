#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/coreaudio/AudioUnit.h"

namespace {

AudioStreamBasicDescription pcm(double rate, UInt32 channels, bool isFloat, bool planar) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | kAudioFormatFlagIsPacked |
                     (planar ? kAudioFormatFlagIsNonInterleaved : 0);
    f.mBitsPerChannel = isFloat ? 32 : 16;
    f.mChannelsPerFrame = channels;
    f.mBytesPerFrame = f.mBytesPerPacket = (planar ? 1 : channels) * f.mBitsPerChannel / 8;
    f.mFramesPerPacket = 1;
    return f;
}

bool isFloat(const AudioStreamBasicDescription& f) { return f.mFormatFlags & kAudioFormatFlagIsFloat; }
bool isPlanar(const AudioStreamBasicDescription& f) { return f.mFormatFlags & kAudioFormatFlagIsNonInterleaved; }

// Writes or reads sample (frame, channel) of a buffer list in a format.
void put(AudioBufferList* io, const AudioStreamBasicDescription& f, UInt32 frame, UInt32 ch, double v) {
    const bool planar = isPlanar(f);
    AudioBuffer& b = io->mBuffers[planar ? ch : 0];
    const size_t i = planar ? frame : static_cast<size_t>(frame) * f.mChannelsPerFrame + ch;
    if (isFloat(f))
        static_cast<float*>(b.mData)[i] = static_cast<float>(v);
    else
        static_cast<int16_t*>(b.mData)[i] = static_cast<int16_t>(std::lround(v * 32767));
}
double get(const AudioBufferList* io, const AudioStreamBasicDescription& f, UInt32 frame, UInt32 ch) {
    const bool planar = isPlanar(f);
    const AudioBuffer& b = io->mBuffers[planar ? ch : 0];
    const size_t i = planar ? frame : static_cast<size_t>(frame) * f.mChannelsPerFrame + ch;
    return isFloat(f) ? static_cast<const float*>(b.mData)[i] : static_cast<const int16_t*>(b.mData)[i] / 32768.0;
}

// The converter's input: a tone on every channel, phase continuous across pulls.
struct Tone {
    AudioStreamBasicDescription format;
    double frequency, amplitude;
    uint64_t frames = 0;
    static OSStatus render(void* c, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 bus, UInt32 n,
                           AudioBufferList* io) {
        auto* t = static_cast<Tone*>(c);
        if (bus != 0) return kAudioUnitErr_InvalidElement;
        for (UInt32 i = 0; i < n; ++i) {
            const double v = t->amplitude * std::sin(2 * M_PI * t->frequency * static_cast<double>(t->frames + i) /
                                                     t->format.mSampleRate);
            for (UInt32 c2 = 0; c2 < t->format.mChannelsPerFrame; ++c2) put(io, t->format, i, c2, v);
        }
        t->frames += n;
        return noErr;
    }
};

AudioUnit newConverter(const AudioStreamBasicDescription& in, const AudioStreamBasicDescription& out) {
    AudioComponentDescription d{kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter,
                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent comp = AudioComponentFindNext(nullptr, &d);
    AudioUnit unit = nullptr;
    if (!comp || AudioComponentInstanceNew(comp, &unit) != noErr) return nullptr;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in),
              noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out, sizeof out),
              noErr);
    return unit;
}

// Buffers for `frames` frames of a format, as a buffer list.
struct Buffers {
    std::vector<uint8_t> list, data;
    Buffers(const AudioStreamBasicDescription& f, UInt32 frames) {
        const UInt32 n = isPlanar(f) ? f.mChannelsPerFrame : 1;
        const size_t bytes = static_cast<size_t>(frames) * f.mBytesPerFrame;
        list.assign(offsetof(AudioBufferList, mBuffers) + n * sizeof(AudioBuffer), 0);
        data.assign(bytes * n, 0);
        auto* l = get();
        l->mNumberBuffers = n;
        for (UInt32 b = 0; b < n; ++b)
            l->mBuffers[b] = {isPlanar(f) ? 1 : f.mChannelsPerFrame, static_cast<UInt32>(bytes),
                              data.data() + b * bytes};
    }
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(list.data()); }
};

// Renders `total` output frames in slices; per channel, the samples.
std::vector<std::vector<double>> renderAll(AudioUnit unit, const AudioStreamBasicDescription& out, UInt32 total,
                                           UInt32 slice) {
    std::vector<std::vector<double>> ch(out.mChannelsPerFrame);
    for (UInt32 done = 0; done < total; done += slice) {
        Buffers b(out, slice);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts{};
        const OSStatus st = AudioUnitRender(unit, &flags, &ts, 0, slice, b.get());
        EXPECT_EQ(st, noErr);
        if (st != noErr) break;
        for (UInt32 c = 0; c < out.mChannelsPerFrame; ++c)
            for (UInt32 i = 0; i < slice; ++i) ch[c].push_back(get(b.get(), out, i, c));
    }
    return ch;
}

// Frequency from the zero crossings and peak level from the RMS, past the
// converter's first slices.
void measure(const std::vector<double>& x, double rate, size_t skip, double* frequency, double* level) {
    int crossings = 0;
    double energy = 0;
    size_t first = 0, last = 0;
    for (size_t i = skip + 1; i < x.size(); ++i) {
        energy += x[i] * x[i];
        if ((x[i - 1] < 0) != (x[i] < 0)) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    *frequency = crossings > 1 ? (crossings - 1) / 2.0 * rate / static_cast<double>(last - first) : 0;
    *level = std::sqrt(2 * energy / static_cast<double>(x.size() - skip - 1));
}

struct FormatPair {
    const char* name;
    AudioStreamBasicDescription in, out;
};

// A tone through the converter keeps its frequency and level whatever the
// two formats are, on every output channel, and the input it pulls follows
// the rate ratio.
TEST(AUConverterUnit, AToneKeepsItsFrequencyAndLevelBetweenFormats) {
    const FormatPair pairs[] = {
        {"44.1 kHz stereo float to 48 kHz mono 16-bit", pcm(44100, 2, true, false), pcm(48000, 1, false, false)},
        {"48 kHz mono 16-bit to 44.1 kHz stereo 16-bit", pcm(48000, 1, false, false), pcm(44100, 2, false, false)},
        {"16 kHz mono 16-bit to 48 kHz stereo planar float", pcm(16000, 1, false, false), pcm(48000, 2, true, true)},
        {"48 kHz stereo planar float to 44.1 kHz stereo 16-bit", pcm(48000, 2, true, true),
         pcm(44100, 2, false, false)},
        {"48 kHz stereo 16-bit to 48 kHz stereo float", pcm(48000, 2, false, false), pcm(48000, 2, true, false)},
        {"44.1 kHz stereo 16-bit to 44.1 kHz mono 16-bit", pcm(44100, 2, false, false), pcm(44100, 1, false, false)},
    };
    const double frequency = 1000, amplitude = 0.5;
    for (const FormatPair& p : pairs) {
        SCOPED_TRACE(p.name);
        AudioUnit unit = newConverter(p.in, p.out);
        ASSERT_NE(unit, nullptr);
        Tone tone{p.in, frequency, amplitude};
        AURenderCallbackStruct cb{&Tone::render, &tone};
        ASSERT_EQ(
            AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb),
            noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        const UInt32 slice = 512, total = static_cast<UInt32>(p.out.mSampleRate / 2) / slice * slice;
        const auto ch = renderAll(unit, p.out, total, slice);
        for (UInt32 c = 0; c < p.out.mChannelsPerFrame; ++c) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            double f = 0, level = 0;
            measure(ch[c], p.out.mSampleRate, 2048, &f, &level);
            EXPECT_NEAR(f, frequency, 5.0);
            EXPECT_NEAR(level, amplitude, 0.02);
        }
        const double expectedIn = total * p.in.mSampleRate / p.out.mSampleRate;
        EXPECT_NEAR(static_cast<double>(tone.frames), expectedIn, slice * p.in.mSampleRate / p.out.mSampleRate + 1);
        AudioUnitUninitialize(unit);
        AudioComponentInstanceDispose(unit);
    }
}

// A converter whose input element is connected to another unit's output
// pulls through that unit: two converters in a row give the tone back.
TEST(AUConverterUnit, AConnectedInputPullsFromTheSourceUnit) {
    const auto device = pcm(48000, 1, true, false), engine = pcm(44100, 2, false, false);
    AudioUnit first = newConverter(device, engine), second = newConverter(engine, device);
    ASSERT_TRUE(first && second);
    Tone tone{device, 440, 0.4};
    AURenderCallbackStruct cb{&Tone::render, &tone};
    ASSERT_EQ(
        AudioUnitSetProperty(first, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb),
        noErr);
    AudioUnitConnection link{first, 0, 0};
    ASSERT_EQ(
        AudioUnitSetProperty(second, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &link, sizeof link),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(first), noErr);
    ASSERT_EQ(AudioUnitInitialize(second), noErr);
    const auto ch = renderAll(second, device, 24000, 480);
    double f = 0, level = 0;
    measure(ch[0], 48000, 4096, &f, &level);
    EXPECT_NEAR(f, 440, 3.0);
    EXPECT_NEAR(level, 0.4, 0.02);
    EXPECT_GT(tone.frames, 23000u);
    AudioComponentInstanceDispose(second);
    AudioComponentInstanceDispose(first);
}

// The slice limit: a render above it is refused, it can be raised up to the
// largest slice while uninitialised, and formats stay fixed while
// initialised; without a source a render has nothing to pull.
TEST(AUConverterUnit, SlicesFormatsAndSourcesFollowTheUnitsState) {
    const auto f = pcm(48000, 2, false, false);
    AudioUnit unit = newConverter(f, f);
    ASSERT_NE(unit, nullptr);
    UInt32 max = 0, size = sizeof max;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &max, &size),
        noErr);
    EXPECT_EQ(max, 1156u);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    Buffers b(f, 4096);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 480, b.get()), kAudioUnitErr_NoConnection);
    Tone tone{f, 1000, 0.5};
    AURenderCallbackStruct cb{&Tone::render, &tone};
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb),
        noErr);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 1157, b.get()), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 1156, b.get()), noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f),
              kAudioUnitErr_Initialized);
    UInt32 want = 4096;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &want, 4),
              kAudioUnitErr_Initialized);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &want, 4),
              noErr);
    UInt32 tooMany = 4097;
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &tooMany, 4),
        kAudioUnitErr_InvalidPropertyValue);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 4096, b.get()), noErr);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 480, nullptr), kAudioUnitErr_InvalidParameter);
    AudioComponentInstanceDispose(unit);
}

}  // namespace
