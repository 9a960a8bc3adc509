#pragma once
// Single-pass skin smoothing and brightening ("BeautyFaceUFilter"): an
// edge-preserving mean of green over a ring of taps (high devices) or a
// 3 x 3 neighbourhood (normal devices), its high-pass shaped and used to
// lift the smooth part; low devices copy. The device level is read once.

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class BeautyFaceUFilter : public BaseFilter {
public:
    BeautyFaceUFilter();
    static BaseFilter* createBeautyFaceUFilter() { return new BeautyFaceUFilter; }
    static void destroyBeautyFaceUFilter(BaseFilter* f) { DestroyAs<BeautyFaceUFilter>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    int deviceLevel() const { return level_; }

private:
    // One pass per device level into the output; the viewport and the
    // full-screen quad are set by the caller.
    void applyRGBA_DeviceLevel_0(_SF_FrameData* frameData, Texture* in, Texture* out);
    void applyRGBA_DeviceLevel_1(_SF_FrameData* frameData, Texture* in, Texture* out);
    void applyRGBA_DeviceLevel_2(_SF_FrameData* frameData, Texture* in, Texture* out);

    int strength_, xa_, ya_;
    int level_ = 0;
    Program* high_ = nullptr;
    Program* normal_ = nullptr;
};

}  // namespace SaffraFilter
