#pragma once
// One legacy particle system placed in the world a tracked camera sees:
// the frame's camera matrix is the view and the parameters put the
// emitter at a fixed place in that world, so the particles stay anchored
// while the camera moves.

#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class ParticleSystemOld;
class ArParticleFilterPrivate;

class ArParticleFilter : public BaseFilter {
public:
    ArParticleFilter();
    ~ArParticleFilter() override;
    SF_FILTER_FACTORY(ArParticleFilter)
    bool isAllowSameInputOutput() const override { return true; }
    unsigned requiredFrameData() const override { return 64; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void restartAnimation() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    // Null after tearDown.
    ParticleSystemOld* particleSystem() const;

private:
    std::unique_ptr<ArParticleFilterPrivate> d_;
};

}  // namespace SaffraFilter
