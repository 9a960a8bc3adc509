#pragma once
// A stamp (a logo, badge or small animation; PNG frames or an SVGA
// animation) against one corner of the frame. A layout mode says how its
// size and distance from the corner are given (pixels, fractions, a width
// ratio or an area ratio), a location mode which corner; size and
// distances are live parameters.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// How the stamp's distances and size are given: 0 pixels, 1 fractions of
// 500 and a width ratio, 2 fractions of 500 and the image's pixels, 3
// pixels and a width ratio, 4 fractions of 500 and an area ratio.
enum _SF_LayoutMode : uint32_t {
    SF_LayoutMode_Pixels = 0,
    SF_LayoutMode_ScaledWidthRatio = 1,
    SF_LayoutMode_ScaledPixels = 2,
    SF_LayoutMode_PixelsWidthRatio = 3,
    SF_LayoutMode_ScaledAreaRatio = 4,
};
// The corner, as (x, y) ends of the output: 0 far x, far y; 1 far x, near
// y; 2 near x, far y; 3 near x, near y.
enum _SF_LocationMode : uint32_t {
    SF_LocationMode_FarFar = 0,
    SF_LocationMode_FarNear = 1,
    SF_LocationMode_NearFar = 2,
    SF_LocationMode_NearNear = 3,
};

// Ext data (82204 bytes).
struct FrameStampExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    uint32_t locationMode;
    uint32_t timeInterval;
    uint32_t layoutMode;
    char svgaFile[256];
    int32_t blendMode;
    float opacity;
    int32_t SvgaUseCustomTimeInterval;
};
static_assert(sizeof(FrameStampExtData) == 82204, "the corner stamp block is 82204 bytes");

struct FrameStampParams {
    float xOffset = 50, yOffset = 50, scale = 1, widthRatio = 0.1f, areaRatio = 0.01f;
    bool operator==(const FrameStampParams&) const = default;
};

// The stamp's corners (x0, y0), (x1, y0), (x0, y1), (x1, y1) in device
// coordinates for a tw x th image on a W x H output; false (the corners
// stay as they were) for a mode outside its table or an empty size.
bool FrameStampCorners(uint32_t layoutMode, uint32_t locationMode, int W, int H, int tw, int th,
                       const FrameStampParams& p, Vec2f out[4]);

class FrameStampFilterPrivate;

class FrameStampFilter : public BaseFilter {
public:
    FrameStampFilter();
    ~FrameStampFilter() override;
    SF_FILTER_FACTORY(FrameStampFilter)
    bool isAllowSameInputOutput() const override;
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    // The quad's corners for the given modes, output size and frame image;
    // a null image is logged and leaves them as they are.
    void setSubPoints(uint32_t layoutMode, uint32_t locationMode, int W, int H, Texture* frame);

private:
    std::unique_ptr<FrameStampFilterPrivate> d_;
};

}  // namespace SaffraFilter
