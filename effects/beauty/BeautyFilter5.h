#pragma once
// Beauty filter variant 5, fitted to the device: at the high level a
// guided-filter detail layer blended by linear light (loop-free passes
// when the shading language lacks loops), at the normal level a 5 x 5
// per-channel guided filter, at the low level only a conversion or a copy.
// No whitening; the form is chosen once, at the first frame.

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class BeautyFilter5 : public BaseFilter {
public:
    BeautyFilter5();
    static BaseFilter* createBeautyFilter5() { return new BeautyFilter5; }
    static void destroyBeautyFilter5(BaseFilter* f) { DestroyAs<BeautyFilter5>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;
    int deviceLevel() const { return level_; }
    bool loops() const { return loops_; }

private:
    // One form per device level; the frame data are not read. The viewport
    // and the full-screen quad are set by the caller.
    void applyYUV_DeviceLevel_0(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug);
    void applyYUV_DeviceLevel_1(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out);
    void applyYUV_DeviceLevel_2(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out);
    void applyRGBA_DeviceLevel_0(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug);
    void applyRGBA_DeviceLevel_1(_SF_FrameData* frameData, Texture* in, Texture* out);
    void applyRGBA_DeviceLevel_2(_SF_FrameData* frameData, Texture* in, Texture* out);
    // Level 0 from `guide` (luma in red) and `colour` (the frame in RGB).
    void level0(Texture* guide, Texture* colour, Texture* out, Texture* debug);
    // Level 1 on the frame in RGB.
    void level1(Texture* colour, Texture* out);
    // The frame in RGB in a pooled texture of the output's size.
    Texture* frameInRGB(Texture* y, Texture* uv, Texture* out);

    int opacity_, whiteness_, gaussSize_, radius_, step_, eps_, strength_, param0_, param1_, skinBlurSize_;
    bool loops_ = true;
    int level_ = 0;
    Program* toYuv_ = nullptr;
    Program* guided0_ = nullptr;
    Program* guided1_ = nullptr;
    Program* gauss0_ = nullptr;
    Program* gauss1_ = nullptr;
    Program* fast0_ = nullptr;
    Program* fast1_ = nullptr;
    Program* fast2_ = nullptr;
};

}  // namespace SaffraFilter
