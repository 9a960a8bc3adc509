#pragma once
// The common base of the processing module's components: one core instance
// (handle) per channel or channel pair, created when the component is
// enabled, re-initialised when the module's formats change, and configured
// with the component's settings.

#include <vector>

#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingDefines.h"
#include "media/audio/audio_engine/webrtc/system_wrappers/SystemWrappers.h"

namespace zqwebrtc {

class ProcessingComponent {
public:
    ProcessingComponent() = default;
    virtual ~ProcessingComponent() = default;
    ProcessingComponent(const ProcessingComponent&) = delete;
    ProcessingComponent& operator=(const ProcessingComponent&) = delete;

    virtual int Initialize();
    virtual void SetExtraOptions() {}
    virtual int Destroy();
    int Configure();

    bool is_component_enabled() const { return enabled_; }
    int num_handles() const { return numHandles_; }

protected:
    int EnableComponent(bool enable);
    void* handle(int index) const { return handles_[index]; }

    virtual void* CreateHandle() const = 0;
    virtual int InitializeHandle(void* handle) const = 0;
    virtual int ConfigureHandle(void* handle) const = 0;
    virtual void DestroyHandle(void* handle) const = 0;
    virtual int num_handles_required() const = 0;
    virtual int GetHandleError(void* handle) const = 0;

private:
    std::vector<void*> handles_;
    int numHandles_ = 0;
    bool initialized_ = false;
    bool enabled_ = false;
};

}  // namespace zqwebrtc
