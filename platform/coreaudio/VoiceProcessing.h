#pragma once
// The voice-processing unit's echo canceller, noise suppressor, high-pass
// filter and gain control, set up in one place so that everything that
// measures the unit runs exactly what the unit runs.

#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace coreaudio {

// A processing chain as the voice-processing unit configures it; `agc`
// switches the adaptive digital gain control.
std::unique_ptr<webrtc::AudioProcessing> createVoiceProcessing(bool agc);

}  // namespace coreaudio
