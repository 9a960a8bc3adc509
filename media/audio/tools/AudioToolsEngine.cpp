#include "media/audio/tools/AudioToolsEngine.h"

#include "media/audio/audio_engine/core/AudioEngine.h"

namespace audiotools {

IAudioEngine* OpenToolEngine() {
    IAudioEngine* e = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
    if (e) {
        e->SetAudioProfile(kAudioEngineFeatureLiveBroadcast);
        e->EnableEngine();
    }
    return e;
}

void CloseToolEngine(IAudioEngine*& e) {
    if (!e) return;
    e->DisableEngine();
    e->Destroy();
    e = nullptr;
}

void SetToolEngineLoudspeaker(IAudioEngine* e, bool on) {
    if (e) e->SetLoudspeakerStatus(on);
}

void SetToolEnginePlayback(IAudioEngine* e, bool on) {
    if (e) e->SetPlaybackModeOn(on);
}

}  // namespace audiotools
