#pragma once
// A catalogue filter that draws a model bundle, whose nodes may carry
// particle systems, over the frame and moves it along a tracked point: the
// effect's recorded track in fixed 40 ms steps when it has one, else the
// frame's camera matrix and tracking switch. Its ext data is the model path
// and the tint switch.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class RendererTreeNode;

struct TrackParticleSystemFilterExtData {
    char modelPath[1024];
    int32_t colorEnable;
};
static_assert(sizeof(TrackParticleSystemFilterExtData) == 1028);

class TrackParticleSystemFilter : public BaseFilter {
public:
    TrackParticleSystemFilter();
    ~TrackParticleSystemFilter() override;
    static BaseFilter* createTrackParticleSystemFilter();
    static void destroyTrackParticleSystemFilter(BaseFilter* filter);

    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override { return true; }
    void initRenderer() override {}
    void onApplyParams() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void restartAnimation() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    RendererTreeNode* model() const;
    uint64_t lastTrackTimestamp() const;

private:
    void trackStep(uint64_t ts, uint64_t length, bool restarted);
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace SaffraFilter
