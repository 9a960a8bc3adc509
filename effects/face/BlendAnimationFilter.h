#pragma once
// A full-frame animation (falling snow, a light leak) played over the
// whole image and mixed in by plain alpha or one of the blend passes. The
// frames come from a PNG sequence in a texture sheet or from an SVGA
// animation; a named WebM video has no decoder here, so the frame passes
// through. A parameter scales the playback speed.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// Ext data (82456 bytes).
struct BlendAnimationExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    int32_t blendMode;
    float opacity;
    uint32_t timeInterval;
    int32_t isMirror;
    char svgaFile[256];
    char webmFile[256];
    int32_t SvgaUseCustomTimeInterval;
};
static_assert(sizeof(BlendAnimationExtData) == 82456, "the full-frame animation block is 82456 bytes");

class BlendAnimationFilterPrivate;

class BlendAnimationFilter : public BaseFilter {
public:
    BlendAnimationFilter();
    ~BlendAnimationFilter() override;
    SF_FILTER_FACTORY(BlendAnimationFilter)
    bool isAllowSameInputOutput() const override;
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void restartAnimation() override {}
    void seekAnimation(uint64_t) override {}
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<BlendAnimationFilterPrivate> d_;
};

}  // namespace SaffraFilter
