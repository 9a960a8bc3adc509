#pragma once
// Lays an animated sticker (a PNG frame sequence or an SVGA animation)
// over the frame at a fixed place on the screen: anchored by a fraction of
// the output that differs between portrait and landscape, shrunk to stay
// on screen, optionally shown in one orientation only, drawn with alpha or
// through a blend pass.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// Ext data (82484 bytes).
struct FixedStickersExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    int32_t imageWidth;
    int32_t imageHeight;
    float portraitOffset[2];
    float landscapeOffset[2];
    int32_t blendMode;
    float opacity;
    uint32_t timeInterval;
    int32_t triggers;
    int32_t fixedFrame;
    char svgaFile[256];
    char webmFile[256];
    int32_t SvgaUseCustomTimeInterval;
};
static_assert(sizeof(FixedStickersExtData) == 82484, "the fixed sticker block is 82484 bytes");

// The sticker's corners as FullScreenCorners places its image.
bool FixedStickerCorners(const FixedStickersExtData& e, int W, int H, float corners[4][2]);

class FixedStickersAnimationFilterPrivate;

class FixedStickersAnimationFilter : public BaseFilter {
public:
    FixedStickersAnimationFilter();
    ~FixedStickersAnimationFilter() override;
    SF_FILTER_FACTORY(FixedStickersAnimationFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override {}
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<FixedStickersAnimationFilterPrivate> d_;
};

}  // namespace SaffraFilter
