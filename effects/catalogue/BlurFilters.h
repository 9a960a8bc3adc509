#pragma once
// Filters that blur the frame or build on a blurred copy of it:
//   MaskBlurFilter         separable Gaussian at half resolution, upscaled;
//   MotionBlurFilter       nine taps along a direction ("Angle" 0: along y);
//   SpiralBlurFilter       samples on circles around the centre, turning one
//                          way and back, sharp inside "Radius";
//   ZoomBlurFilter         nine taps towards the centre;
//   TranslationBlurFilter  separable nine-tap blur except a fading
//                          horizontal band;
//   UnsharpMaskFilter      the frame pushed away from its box blur;
//   SoftGlowFilter         a blurred copy through a 64 x 64 colour table,
//                          blended back (screen, warm overlay, soft light).
// Sampling steps below one are raised to one, so no pass loops on a zero
// step.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

SF_SHADER_FILTER(MaskBlurFilter)
SF_SHADER_FILTER(MotionBlurFilter)
SF_SHADER_FILTER(SpiralBlurFilter)
SF_SHADER_FILTER(ZoomBlurFilter)
SF_SHADER_FILTER(TranslationBlurFilter)
SF_SHADER_FILTER(UnsharpMaskFilter)

// Ext data: the colour table's path (1024 bytes) and the blend mode.
struct SoftGlowExtData {
    char LUTPath[1024];
    uint32_t blendMode;
};
static_assert(sizeof(SoftGlowExtData) == 1028, "the soft glow block is 1028 bytes");

class SoftGlowFilterPrivate;
class SoftGlowFilter : public BaseFilter {
public:
    SoftGlowFilter();
    ~SoftGlowFilter() override;
    SF_FILTER_FACTORY(SoftGlowFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;
    bool hasTable() const;

private:
    std::unique_ptr<SoftGlowFilterPrivate> d_;
};

}  // namespace SaffraFilter
