#pragma once
// An animated sticker (a PNG frame sequence or an SVGA animation) drawn as
// one rectangle whose centre and opacity are live parameters, so a script
// or the host can move it about the frame. Its size follows a design
// resolution (the same fraction of the frame at any output size); an
// optional 2:3 clip fits it to what a 2:3 portrait screen shows.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// Ext data (82260 bytes).
struct DynStickersExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t designWidth;
    int32_t designHeight;
    int32_t blendMode;
    float opacity;
    uint32_t timeInterval;
    int32_t fixedFrame;
    int32_t holdLastFrame;
    int32_t customTexCoords;
    float texCoords[8];
    int32_t clip2x3;
    char svgaFile[256];
    int32_t SvgaUseCustomTimeInterval;
};
static_assert(sizeof(DynStickersExtData) == 82260, "the positioned sticker block is 82260 bytes");

// The sticker's vertices (top-left, top-right, bottom-right, bottom-left)
// in normalised device coordinates on a W x H output, centred at
// (ox W, oy H), with the 2:3 clip against the configured screen size
// (sw, sh; either 0 means none is known) when the record asks for it.
// False (nothing to draw) for an empty output or design size.
bool DynStickerVertices(const DynStickersExtData& e, float ox, float oy, int W, int H, int sw, int sh, Vec2f out[4]);

class DynStickersAnimationFilterPrivate;

class DynStickersAnimationFilter : public BaseFilter {
public:
    DynStickersAnimationFilter();
    ~DynStickersAnimationFilter() override;
    SF_FILTER_FACTORY(DynStickersAnimationFilter)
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
    std::unique_ptr<DynStickersAnimationFilterPrivate> d_;
};

}  // namespace SaffraFilter
