#pragma once
// A frame animation on a plane attached to the tracked camera pose: PNG
// frames or a vector animation (a WebM name yields no picture), an intro
// played once, a loop while tracked and an outro played once after
// tracking is lost; placed by location mode and translation, tinted, and
// blended plainly or through a blend pass.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

// Ext data (83260 bytes); the fields bear the names of their description keys.
struct _SF_TrackPlaneAnimationFilterExtData {
    char pngPathArr[80][1024];
    uint32_t pngPathArrCount;
    int32_t animatorPlayMode;
    int32_t blendMode;
    float opacity;
    uint32_t timeInterval;
    int32_t useNearestPointFilter;
    int32_t colorEnable;
    char svgaFile[256];
    char webmFile[256];
    uint32_t framePartition[3];
    char musicFiles[3][256];
    uint32_t location_mode;
    int32_t designWidth;
    int32_t designHeight;
    float pngHeightWidthRatio;
    uint8_t use_alpha;
    uint8_t padding[3];
};
static_assert(sizeof(_SF_TrackPlaneAnimationFilterExtData) == 83260, "the plane animation block is 83260 bytes");

namespace SaffraFilter {

// The frame of an n-frame animation at filter time t (ms) with ti ms a
// frame: intro a frames once, then a loop, and after tracking ends (at e)
// the outro z frames once; -1 once the outro is over.
int TrackPlaneFrameIndex(uint64_t t, uint32_t ti, uint32_t n, bool tracking, uint32_t intro, uint32_t outro,
                         int32_t playMode, uint64_t trackEnd);

class TrackPlaneAnimationFilterPrivate;

class TrackPlaneAnimationFilter : public BaseFilter {
public:
    TrackPlaneAnimationFilter();
    ~TrackPlaneAnimationFilter() override;
    SF_FILTER_FACTORY(TrackPlaneAnimationFilter)
    unsigned requiredFrameData() const override { return 0; }
    bool isAllowSameInputOutput() const override;
    void restartAnimation() override {}
    void seekAnimation(uint64_t) override {}
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<TrackPlaneAnimationFilterPrivate> d_;
};

}  // namespace SaffraFilter
