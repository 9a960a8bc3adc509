#pragma once
// CurveFilter ("CurveFilter"): a 256-entry tone curve per red, green and
// blue, followed by a master curve on all three, applied through a 256x1
// RGB texture built from the four tables. The key points the tables were
// made from travel with them and are kept, not evaluated.

#include <cstdint>
#include <string>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

struct CurveFilterRecord {
    uint8_t redLUT[256];
    uint8_t greenLUT[256];
    uint8_t blueLUT[256];
    uint8_t rgbLUT[256];
    int32_t redKeyPoints[512];
    int32_t greenKeyPoints[512];
    int32_t blueKeyPoints[512];
    int32_t rgbKeyPoints[512];
    uint32_t redKeyPointsCount;
    uint32_t greenKeyPointsCount;
    uint32_t blueKeyPointsCount;
    uint32_t rgbKeyPointsCount;
};
static_assert(sizeof(CurveFilterRecord) == 9232, "the curve record is 9232 bytes");

class CurveFilter : public BaseFilter {
public:
    CurveFilter();
    ~CurveFilter() override;
    SF_FILTER_FACTORY(CurveFilter)

    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    // The curve texture stays with the filter until it is destroyed.
    void tearDown() override { BaseFilter::tearDown(); }
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    void build();

    Program* program_ = nullptr;
    Texture* curve_ = nullptr;
    CurveFilterRecord record_{};
    bool rebuild_ = true;
};

}  // namespace SaffraFilter
