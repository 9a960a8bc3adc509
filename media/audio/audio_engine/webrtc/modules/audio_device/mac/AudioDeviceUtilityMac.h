#pragma once
// The platform utility the device module creates beside the desktop back ends.

#include <memory>

#include "media/audio/audio_engine/webrtc/modules/audio_device/AudioDeviceGeneric.h"

namespace zqwebrtc {

class AudioDeviceUtilityMac final : public AudioDeviceUtility {
public:
    explicit AudioDeviceUtilityMac(int32_t id);
    ~AudioDeviceUtilityMac() override;
    int32_t Init() override;

private:
    std::unique_ptr<CriticalSectionWrapper> critSect_;
    int32_t id_;
};

}  // namespace zqwebrtc
