#include "media/audio/audio_engine/core/device_manager/PeripheralsListener.h"

#include "media/audio/audio_engine/base/EngineLog.h"
#include "media/audio/audio_engine/core/device_manager/AudioDeviceMgr.h"
#include "media/audio/audio_engine/core/device_manager/DeviceProcessor.h"

PeripheralsListener* PeripheralsListener::Create(PlatFormID platform, CAudioDeviceMgr* mgr) {
    if (platform == kPlatformDesktop) return new PeripheralsListenerIos(mgr);
    return nullptr;
}

void PeripheralsListener::EnablePlayBack(bool enable) {
    if (playbackEnabled_.exchange(enable) != enable)
        OutputDebugInfo("PeripheralsListener(%u): EnablePlayBack %d", LogTag(this), enable);
}

void PeripheralsListenerIos::Process() {
    HandleLoudSpeakerStatus();
    PlayBackProcess();
}

void PeripheralsListenerIos::HandleLoudSpeakerStatus() {
    const bool headset = mgr_->GetHeadSetMode();
    const int requested = requestedLoudspeaker_.load();
    const int applied = appliedLoudspeaker_.load();
    if (requested == applied) return;
    if (headset || bluetooth_.load()) return;  // pending until they are gone
    OutputDebugInfo("PeripheralsListenerIos(%u): HandleLoudSpeakerStatus: now=%d, pre=%d, sys=%d, headset=%d.",
                    LogTag(this), requested, applied, requested, headset ? 1 : 0);
    if (DeviceProcessor* p = mgr_->GetDeviceProcessor()) {
        p->SetLoudspeakerStatus(requested != 0);
        p->SetSpeakerChange(true);
    }
    appliedLoudspeaker_ = requested;
}

void PeripheralsListenerIos::PlayBackProcess() {
    const bool enabled = playbackEnabled_.load();
    if (enabled == playbackApplied_.load()) return;
    OutputDebugInfo("PeripheralsListenerIos(%u): PlayBackProcess: %d, reg_val = %d, headsetMode: %d.", LogTag(this),
                    enabled, playbackApplied_.load(), mgr_->GetHeadSetMode() ? 1 : 0);
    if (DeviceProcessor* p = mgr_->GetDeviceProcessor()) p->SetPlayBackOn(enabled);
    playbackApplied_ = enabled;
}
