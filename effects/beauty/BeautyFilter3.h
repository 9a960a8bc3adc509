#pragma once
// Beauty filter variant 3 (NV12 frames; RGBA frames pass unchanged): a
// range-weighted blur over two rings of samples in RGB, its high-pass
// layer blurred by a 5-tap Gaussian and blended back, a log whitening
// curve and a gamma.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class BeautyFilter3 : public BaseFilter {
public:
    BeautyFilter3();
    ~BeautyFilter3() override;
    static BaseFilter* createBeautyFilter3() { return new BeautyFilter3; }
    static void destroyBeautyFilter3(BaseFilter* f) { DestroyAs<BeautyFilter3>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void tearDown() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;

private:
    int params_[9];
    Program* stages_[4] = {};
    Program* copy_ = nullptr;
    std::unique_ptr<Texture> w0_, w1_;
};

}  // namespace SaffraFilter
