#pragma once
// A tracked point paints on the video: while the frame reports tracking,
// the pen point (the camera matrix's translation) stamps strokes made from
// a pen image into a canvas that persists from frame to frame, pieces
// between pen positions less than 50 ms apart smoothed through the last
// three positions in time; the canvas is laid over every frame. Erase mode
// removes paint along the stroke.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

// One pen position and the wall-clock time it was seen.
struct Point {
    float x, y;
    uint64_t time;
};

// Ext data (1052 bytes).
struct PaintExtData {
    char penTexturePath[1024];
    uint32_t penRadius;
    float opacity;
    float penColor[4];
    int32_t clearMode;  // 1 erases
};
static_assert(sizeof(PaintExtData) == 1052, "the paint block is 1052 bytes");

class PaintFilterPrivate;
class PaintFilter : public BaseFilter {
public:
    PaintFilter();
    ~PaintFilter() override;
    SF_FILTER_FACTORY(PaintFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override;
    void onApplyParams() override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

private:
    std::unique_ptr<PaintFilterPrivate> d_;
};

}  // namespace SaffraFilter
