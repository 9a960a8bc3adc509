#include "media/audio/audio_engine/webrtc/modules/audio_processing/ProcessingComponent.h"

namespace zqwebrtc {

int ProcessingComponent::EnableComponent(bool enable) {
    if (enable && !enabled_) {
        enabled_ = true;
        const int err = Initialize();
        if (err != kNoError) {
            enabled_ = false;
            return err;
        }
    } else if (!enable) {
        enabled_ = false;
    }
    return kNoError;
}

int ProcessingComponent::Initialize() {
    if (!enabled_) return kNoError;
    numHandles_ = num_handles_required();
    if (numHandles_ > static_cast<int>(handles_.size())) handles_.resize(numHandles_, nullptr);
    for (int i = 0; i < numHandles_; ++i) {
        if (!handles_[i]) {
            handles_[i] = CreateHandle();
            if (!handles_[i]) return kCreationFailedError;
        }
        if (InitializeHandle(handles_[i]) != kNoError) return GetHandleError(handles_[i]);
    }
    initialized_ = true;
    return Configure();
}

int ProcessingComponent::Configure() {
    if (!initialized_) return kNoError;
    for (int i = 0; i < numHandles_; ++i)
        if (ConfigureHandle(handles_[i]) != kNoError) return GetHandleError(handles_[i]);
    return kNoError;
}

int ProcessingComponent::Destroy() {
    for (int i = static_cast<int>(handles_.size()) - 1; i >= 0; --i)
        if (handles_[i]) DestroyHandle(handles_[i]);
    handles_.clear();
    numHandles_ = 0;
    initialized_ = false;
    return kNoError;
}

}  // namespace zqwebrtc
