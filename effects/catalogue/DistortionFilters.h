#pragma once
// Filters that move pixels and leave their colours alone:
//   MirrorFilter             flips along the axes its two flags name;
//   MirrorFilter0            the middle half of the frame, mirrored about
//                            the centre line;
//   RippleFilter             a ring growing from a centre once per
//                            "Interval", wobbling the pixels it crosses;
//   StretchDistortionFilter  one axis stretched by up to 1.5;
//   ZoomFilter               the frame scaled by Zoom / 2 about the centre;
//   PixellateFilter          square cells over the whole picture;
//   PixellatePositionFilter  square cells inside a centred circle;
//   PolarPixellateFilter     rings and sectors around the centre.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// Ext data of MirrorFilter: 1 mirrors along that axis, anything else not.
struct MirrorExtData {
    int32_t horizontal;
    int32_t vertical;
};
static_assert(sizeof(MirrorExtData) == 8, "the mirror block is 8 bytes");

class MirrorFilterPrivate;
class MirrorFilter : public BaseFilter {
public:
    MirrorFilter();
    ~MirrorFilter() override;
    SF_FILTER_FACTORY(MirrorFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<MirrorFilterPrivate> d_;
};

SF_SHADER_FILTER(MirrorFilter0)
SF_SHADER_FILTER(RippleFilter)
SF_SHADER_FILTER(StretchDistortionFilter)
SF_SHADER_FILTER(PixellateFilter)
SF_SHADER_FILTER(PixellatePositionFilter)
SF_SHADER_FILTER(PolarPixellateFilter)

class ZoomFilterPrivate;
class ZoomFilter : public BaseFilter {
public:
    ZoomFilter();
    ~ZoomFilter() override;
    SF_FILTER_FACTORY(ZoomFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}
    void onApplyParams() override;
    void tearDown() override;

private:
    std::unique_ptr<ZoomFilterPrivate> d_;
};

}  // namespace SaffraFilter
