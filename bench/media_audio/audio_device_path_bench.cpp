// The device path per 10 ms block at 48 kHz stereo: one device cycle runs the
// voice-processing unit's capture (with the client's input callback pulling
// the block) and render (the client's render callback filling it), with and
// without echo cancellation and noise suppression.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/AudioUnit.h"
#include "platform/coreaudio/VirtualAudioDevice.h"

namespace {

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
    AudioComponentDescription d{kAudioUnitType_Output, kAudioUnitSubType_VoiceProcessingIO,
                                kAudioUnitManufacturer_Apple, 0, 0};
    Client client;
    AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &d), &client.unit);
    AudioDeviceID id = dev->id();
    AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 1, &id,
                         sizeof id);
    AudioUnitSetProperty(client.unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &id,
                         sizeof id);
    AudioStreamBasicDescription f{};
    f.mSampleRate = 48000;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = 16;
    f.mChannelsPerFrame = 2;
    f.mBytesPerFrame = f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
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

}  // namespace
