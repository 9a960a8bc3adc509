#include "media/audio/audio_engine/webrtc/modules/audio_device/mac/AudioDeviceUtilityMac.h"

namespace zqwebrtc {

AudioDeviceUtilityMac::AudioDeviceUtilityMac(int32_t id)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {
    WEBRTC_TRACE(kTraceMemory, kTraceAudioDevice, id_, "%s created", "AudioDeviceUtilityMac");
}

AudioDeviceUtilityMac::~AudioDeviceUtilityMac() {
    WEBRTC_TRACE(kTraceMemory, kTraceAudioDevice, id_, "%s destroyed", "~AudioDeviceUtilityMac");
    critSect_->Enter();
    critSect_->Leave();
}

int32_t AudioDeviceUtilityMac::Init() {
    WEBRTC_TRACE(kTraceStateInfo, kTraceAudioDevice, id_, "  OS info: %s", "OS X");
    return 0;
}

}  // namespace zqwebrtc
