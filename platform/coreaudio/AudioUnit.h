#pragma once
// Audio units: the voice-processing I/O unit. It runs an input and an output
// device (by default the system's), converts between the devices' formats
// and its client formats (16-bit interleaved PCM, 44.1 kHz stereo unless the
// client sets others), and on the capture path cancels the echo of what it
// plays, suppresses noise and optionally controls gain (webrtc-audio-
// processing, with the render path as the echo reference). The client's
// input callback is told how many frames are ready and pulls them with
// AudioUnitRender on element 1; its render callback fills what the device
// plays. Both callbacks run on the device's I/O thread. Until the client
// sets its formats they are the devices' rates and channels in 16-bit
// samples, and its slices are at least a device cycle long.
//
// The format converter unit (type format converter, subtype AUConverter)
// converts rate, channels, sample format and interleaving between the
// formats of its input and output element 0; rendering its output pulls its
// input from a render callback or from a connected unit's output element.
// It takes slices of at most its maximum frames per slice (at most 4096).

#include "platform/coreaudio/CoreAudioTypes.h"

AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* desc);
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              const void* data, UInt32 dataSize);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                              void* outData, UInt32* ioDataSize);
OSStatus AudioUnitInitialize(AudioUnit unit);
OSStatus AudioUnitUninitialize(AudioUnit unit);
OSStatus AudioOutputUnitStart(AudioUnit unit);
OSStatus AudioOutputUnitStop(AudioUnit unit);
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                         UInt32 outputBusNumber, UInt32 numberFrames, AudioBufferList* ioData);

// Voice-processing switches of the unit (global scope, UInt32 0 or 1).
constexpr AudioUnitPropertyID kAUVoiceIOProperty_VoiceProcessingEnableAGC = 2101;

namespace coreaudio {
// Statistics of a voice-processing unit, for tests and diagnostics.
struct VoiceProcessingStats {
    uint64_t captureChunks = 0;   // 10 ms chunks processed on the capture path
    uint64_t renderChunks = 0;    // 10 ms chunks fed as echo reference
    uint64_t captureDropped = 0;  // client frames dropped because nobody pulled them
    int lastDelayMs = 0;          // delay handed to the echo canceller
};
VoiceProcessingStats voiceProcessingStats(AudioUnit unit);
// Every capture render of the unit answers error until noErr is given again.
void failCaptureRenderForTesting(AudioUnit unit, OSStatus error);
}  // namespace coreaudio
