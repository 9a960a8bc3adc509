#pragma once
// Filters that move or bend the picture, one pass each:
//   BokehBlurFilter       sharp circle in the middle, blending into a
//                         Gaussian-blurred copy towards the edges;
//   BrowseFilter          vertical scroll with wrap-around, one turn per
//                         "Interval" (ext data: the browse mode, int32);
//   ComponentMoveFilter   red and blue slide apart and back (ext data: the
//                         variable mode, int32);
//   DistortionShakeFilter a horizontal wave for "ShakeTime" ms after every
//                         "Interval" ms of calm;
//   GlassSphereFilter     a refracting glass ball, black outside it.
// Animation follows the filter time (milliseconds since the filter's start).

#include <cstdint>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

class BokehBlurFilter : public BaseFilter {
public:
    BokehBlurFilter();
    SF_FILTER_FACTORY(BokehBlurFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* blur_ = nullptr;
    Program* range_ = nullptr;
    int blurRadius_, clearRadius_, pow_;
};

// Filters whose ext data is one int32 mode, kept in "ext_data" under a key.
class ModeFilter : public BaseFilter {
public:
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    int32_t mode() const { return mode_; }

protected:
    int32_t mode_ = 0;
};

class BrowseFilter : public ModeFilter {
public:
    BrowseFilter();
    SF_FILTER_FACTORY(BrowseFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    Program* program_ = nullptr;
    int interval_;
};

class ComponentMoveFilter : public ModeFilter {
public:
    ComponentMoveFilter();
    SF_FILTER_FACTORY(ComponentMoveFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    Program* program_ = nullptr;
    int interval_, xOffset_, yOffset_;
};

class DistortionShakeFilter : public BaseFilter {
public:
    DistortionShakeFilter();
    SF_FILTER_FACTORY(DistortionShakeFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void restartAnimation() override { interval_ = 0, cycleStart_ = 0; }
    void initRenderer() override;

private:
    Program* program_ = nullptr;
    int intervalParam_, shakeTime_, amplitude_;
    uint64_t interval_ = 0;
    uint64_t cycleStart_ = 0;
};

class GlassSphereFilter : public BaseFilter {
public:
    GlassSphereFilter();
    SF_FILTER_FACTORY(GlassSphereFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* program_ = nullptr;
    int radius_, refractiveIndex_;
};

}  // namespace SaffraFilter
