// The device path per 10 ms block at 48 kHz stereo: one device cycle runs the
// voice-processing unit's capture (with the client's input callback pulling
// the block) and render (the client's render callback filling it), with and
// without echo cancellation and noise suppression. And the engine's 44.1 kHz
// stereo path on that device, bypassed: the unit converting to it itself, or
// the unit at the device's rate with a converter unit in each direction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace {

// A voice-processing unit on one device both ways.
AudioUnit voiceUnitOn(AudioDeviceID id) {
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioUnit unit = nullptr;
    AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &unit);
    AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 1, &id, sizeof id);
    AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &id, sizeof id);
    return unit;
}

// Interleaved signed 16-bit stereo at a rate.
AudioStreamBasicDescription pcm16Stereo(Float64 rate) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = 16;
    f.mChannelsPerFrame = 2;
    f.mBytesPerFrame = f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    return f;
}

struct Client {
    AudioUnit unit = nullptr;
    std::vector<int16_t> captured;
    double phase = 0;
    static OSStatus input(void* c, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                          UInt32 frames, AudioBufferList*) {
        auto* self = static_cast<Client*>(c);
        self->captured.resize(frames * 2);
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {2, frames * 4, self->captured.data()}};
        return AudioUnitRender(self->unit, flags, ts, bus, frames, reinterpret_cast<AudioBufferList*>(&list));
    }
    static OSStatus render(void* c, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* io) {
        auto* self = static_cast<Client*>(c);
        auto* s = static_cast<int16_t*>(io->mBuffers[0].mData);
        for (UInt32 i = 0; i < frames; ++i) {
            int16_t v = static_cast<int16_t>(6000 * std::sin(self->phase));
            self->phase += 0.06;
            s[2 * i] = s[2 * i + 1] = v;
        }
        return noErr;
    }
};

void BM_VoiceProcessingCycle(benchmark::State& state) {
    const bool processing = state.range(0) != 0;
    coreaudio::HalDeviceConfig cfg;
    cfg.sampleRate = 48000;
    cfg.bufferFrames = 480;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::Manual);
    dev->setCaptureSource(coreaudio::sineSource(300, 0.2, 48000));
    dev->setEchoPath(2400, {0.3f, 0.1f});
    dev->setPlayedLimitSeconds(1);
    Client client;
    client.unit = voiceUnitOn(dev->id());
    const AudioStreamBasicDescription f = pcm16Stereo(48000);
    AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &f, sizeof f);
    AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    AURenderCallbackStruct in{&Client::input, &client}, out{&Client::render, &client};
    AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 1, &in,
                         sizeof in);
    AudioUnitSetProperty(client.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &out, sizeof out);
    UInt32 bypass = processing ? 0 : 1;
    AudioUnitSetProperty(client.unit, kAUVoiceIOProperty_BypassVoiceProcessing, kAudioUnitScope_Global, 0, &bypass,
                         sizeof bypass);
    AudioUnitInitialize(client.unit);
    AudioOutputUnitStart(client.unit);
    dev->runCycles(50);  // warm up
    for (auto _ : state) dev->runCycles(1);
    state.SetItemsProcessed(state.iterations() * 480);
    state.SetLabel(processing ? "echo cancellation and noise suppression" : "bypassed");
    AudioComponentInstanceDispose(client.unit);
    dev->unplug();
}
BENCHMARK(BM_VoiceProcessingCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The engine's side of the converter path: the input callback pulls the
// engine's frames through the capture converter, the unit's render callback
// renders the playout converter, whose callback fills the engine's block.
struct ConvertingClient {
    AudioUnit unit = nullptr, playConverter = nullptr, captureConverter = nullptr;
    bool viaConverters = false;
    std::vector<int16_t> captured;
    Client engine;  // fills 44.1 kHz stereo blocks
    static OSStatus input(void* c, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32 bus,
                          UInt32 frames, AudioBufferList*) {
        auto* self = static_cast<ConvertingClient*>(c);
        const UInt32 pulled = self->viaConverters ? static_cast<UInt32>(frames * (44100.0f / 48000.0f)) : frames;
        self->captured.resize(pulled * 2);
        struct {
            UInt32 n;
            AudioBuffer b;
        } list{1, {2, pulled * 4, self->captured.data()}};
        auto* l = reinterpret_cast<AudioBufferList*>(&list);
        if (!self->viaConverters) return AudioUnitRender(self->unit, flags, ts, bus, frames, l);
        AudioUnitRenderActionFlags cleared = 0;
        return AudioUnitRender(self->captureConverter, &cleared, ts, 0, pulled, l);
    }
    static OSStatus pullPlay(void* c, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, UInt32,
                             UInt32 frames, AudioBufferList* io) {
        return AudioUnitRender(static_cast<ConvertingClient*>(c)->playConverter, flags, ts, 0, frames, io);
    }
};

AudioUnit converterUnit(const AudioStreamBasicDescription& in, const AudioStreamBasicDescription& out) {
    AudioComponentDescription d{kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter,
                                kAudioUnitManufacturer_Apple, 0, 0};
    AudioUnit unit = nullptr;
    AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &unit);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in);
    AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out, sizeof out);
    return unit;
}

void BM_EngineFormatCycle(benchmark::State& state) {
    coreaudio::HalDeviceConfig cfg;
    cfg.sampleRate = 48000;
    cfg.bufferFrames = 480;
    auto dev = coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::Manual);
    dev->setCaptureSource(coreaudio::sineSource(300, 0.2, 48000));
    dev->setPlayedLimitSeconds(1);
    ConvertingClient client;
    client.viaConverters = state.range(0) != 0;
    client.unit = voiceUnitOn(dev->id());
    const AudioStreamBasicDescription engine = pcm16Stereo(44100);
    AURenderCallbackStruct in{&ConvertingClient::input, &client};
    AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 1, &in,
                         sizeof in);
    AURenderCallbackStruct fill{&Client::render, &client.engine};
    if (!client.viaConverters) {
        AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &engine,
                             sizeof engine);
        AudioUnitSetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &engine,
                             sizeof engine);
        AudioUnitSetProperty(client.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &fill,
                             sizeof fill);
    } else {
        AudioStreamBasicDescription unitFormat{};
        UInt32 size = sizeof unitFormat;
        AudioUnitGetProperty(client.unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &unitFormat,
                             &size);
        client.playConverter = converterUnit(engine, unitFormat);
        AudioUnitSetProperty(client.playConverter, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                             &fill, sizeof fill);
        AURenderCallbackStruct pull{&ConvertingClient::pullPlay, &client};
        AudioUnitSetProperty(client.unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &pull,
                             sizeof pull);
        client.captureConverter = converterUnit(unitFormat, engine);
        AudioUnitConnection link{client.unit, 1, 0};
        AudioUnitSetProperty(client.captureConverter, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                             &link, sizeof link);
        AudioUnitInitialize(client.playConverter);
        AudioUnitInitialize(client.captureConverter);
    }
    UInt32 bypass = 1;
    AudioUnitSetProperty(client.unit, kAUVoiceIOProperty_BypassVoiceProcessing, kAudioUnitScope_Global, 0, &bypass,
                         sizeof bypass);
    AudioUnitInitialize(client.unit);
    AudioOutputUnitStart(client.unit);
    dev->runCycles(50);  // warm up
    for (auto _ : state) dev->runCycles(1);
    state.SetItemsProcessed(state.iterations() * 480);
    state.SetLabel(client.viaConverters ? "unit at 48 kHz, converter units" : "unit converting to 44.1 kHz");
    AudioComponentInstanceDispose(client.unit);
    if (client.playConverter) AudioComponentInstanceDispose(client.playConverter);
    if (client.captureConverter) AudioComponentInstanceDispose(client.captureConverter);
    dev->unplug();
}
BENCHMARK(BM_EngineFormatCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
