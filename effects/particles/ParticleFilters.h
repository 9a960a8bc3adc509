#pragma once
// Catalogue filters that draw a legacy particle system over the frame:
// PathParticleFilter at the tracked or picked point projected into the
// frame camera's space, in world space and facing the camera, so that a
// moving point leaves a trail, simulated in fixed 1/24 s steps;
// ScreenParticleFilter at a place its parameters give, in a perspective
// view; TrackParticleFilter at the tracked point in an orthographic view,
// emitting while tracking is on, simulated in fixed 1/30 s steps between
// filter timestamps, with an optional tint. Their ext data selects one
// particle setting at a time; their archive holds the whole particle file.

#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/particles/ParticleParams.h"

namespace SaffraFilter {

class ParticleSystemOld;

// What both filters share: the particle system, the stored setting, the
// placement parameters and the last timestamp.
class ParticleFilterBase : public BaseFilter {
public:
    ~ParticleFilterBase() override;
    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override { return true; }
    void initRenderer() override;
    void restartAnimation() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    ParticleSystemOld* particleSystem() const;
    struct State;

protected:
    explicit ParticleFilterBase(bool track);
    std::unique_ptr<State> d_;
};

class PathParticleFilter : public ParticleFilterBase {
public:
    PathParticleFilter();
    static BaseFilter* createPathParticleFilter();
    static void destroyPathParticleFilter(BaseFilter* filter);
    void onApplyParams() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    // The system goes with the filter's GL resources; a fresh, empty one
    // takes its place so that the filter can be prepared again.
    void tearDown() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
};

class ScreenParticleFilter : public ParticleFilterBase {
public:
    ScreenParticleFilter();
    static BaseFilter* createScreenParticleFilter();
    static void destroyScreenParticleFilter(BaseFilter* filter);
    void onApplyParams() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
};

class TrackParticleFilter : public ParticleFilterBase {
public:
    TrackParticleFilter();
    static BaseFilter* createTrackParticleFilter();
    static void destroyTrackParticleFilter(BaseFilter* filter);
    void onApplyParams() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void restartAnimation() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
};

}  // namespace SaffraFilter
