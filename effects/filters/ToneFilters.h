#pragma once
// Single-pass filters without state between frames:
//   HighLightShadowFilter     lifts shadows and pulls down highlights by a
//                             luminance tone curve, keeping hue;
//   HighLightShadowTintFilter tints dark areas red and bright ones blue;
//   ColorPackingFilter        packs the first channel of three diagonal
//                             neighbours into red, green and blue;
//   CopyFilter                copies the input.

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

class HighLightShadowFilter : public BaseFilter {
public:
    HighLightShadowFilter();
    SF_FILTER_FACTORY(HighLightShadowFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* program_ = nullptr;
    int shadows_, highlights_;
};

class HighLightShadowTintFilter : public BaseFilter {
public:
    HighLightShadowTintFilter();
    SF_FILTER_FACTORY(HighLightShadowTintFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* program_ = nullptr;
    int shadowTint_, highlightTint_;
};

class ColorPackingFilter : public BaseFilter {
public:
    ColorPackingFilter();
    SF_FILTER_FACTORY(ColorPackingFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;

private:
    Program* program_ = nullptr;
    int texelWidth_, texelHeight_;
};

class CopyFilter : public BaseFilter {
public:
    SF_FILTER_FACTORY(CopyFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}
};

}  // namespace SaffraFilter
