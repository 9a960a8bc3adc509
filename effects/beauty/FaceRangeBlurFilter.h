#pragma once
// Blurs the frame around each tracked face while a circle centred on the
// face stays sharp, with a power-law transition between the two: a
// separable 9-tap Gaussian mixed back with its own input inside the radius.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

class Program;
class LandmarkOverlay;

class FaceRangeBlurFilter : public BaseFaceFilter {
public:
    FaceRangeBlurFilter();
    ~FaceRangeBlurFilter() override;
    static BaseFilter* createFaceRangeBlurFilter() { return new FaceRangeBlurFilter; }
    static void destroyFaceRangeBlurFilter(BaseFilter* f) { DestroyAs<FaceRangeBlurFilter>(f); }

    void initRenderer() override;
    void tearDown() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;

private:
    int radius_, pow_, texelOffset_;
    Program* blur_ = nullptr;
    std::unique_ptr<LandmarkOverlay> overlay_;
};

}  // namespace SaffraFilter
