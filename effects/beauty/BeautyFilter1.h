#pragma once
// Beauty filter variant 1 (NV12 frames; RGBA frames pass unchanged): skin
// detected from the chroma plane and averaged over the last three frames,
// a guided filter whose window follows the skin score applied to the luma,
// the frame converted, whitened on skin by a log curve, then a levels
// lookup table and a colour matrix over the whole frame.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

class ColorLevel;
class ColorMatrix;

namespace SaffraFilter {

class Program;

class BeautyFilter1 : public BaseFilter {
public:
    BeautyFilter1();
    ~BeautyFilter1() override;
    static BaseFilter* createBeautyFilter1() { return new BeautyFilter1; }
    static void destroyBeautyFilter1(BaseFilter* f) { DestroyAs<BeautyFilter1>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void onApplyParams() override;
    void tearDown() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;
    int ringIndex() const { return ring_; }

private:
    int params_[19];
    Program* passes_[7] = {};
    std::unique_ptr<Texture> w0_, w1_, masks_[3], lut_;
    int ring_ = 0;
    std::unique_ptr<ColorLevel> level_;
    std::unique_ptr<ColorMatrix> matrix_;
};

}  // namespace SaffraFilter
