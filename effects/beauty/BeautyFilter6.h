#pragma once
// Beauty filter variant 6: a box blur at half resolution, the local
// variance of the frame against it, and a mix of frame and blur gated by
// that variance (flat areas take the blur, edges keep the frame).

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class BeautyFilter6 : public BaseFilter {
public:
    BeautyFilter6();
    static BaseFilter* createBeautyFilter6() { return new BeautyFilter6; }
    static void destroyBeautyFilter6(BaseFilter* f) { DestroyAs<BeautyFilter6>(f); }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;

private:
    int params_[5];
    Program* blur_ = nullptr;
    Program* var_ = nullptr;
    Program* blend_ = nullptr;
};

}  // namespace SaffraFilter
