#pragma once
// Temporal noise filter ("Denoise"): every pixel's luma runs through its own
// one-dimensional Kalman filter whose state (noise estimate, error
// variance, gain, estimate) lives in a float texture; the output keeps the
// frame's own chroma. NV12 frames go in directly, RGBA frames are split
// into luma and chroma first.

#include <memory>

#include "effects/beauty/DestroyAs.h"
#include "effects/engine/BaseFilter.h"

namespace SaffraFilter {

class Program;

class Denoise : public BaseFilter {
public:
    Denoise();
    ~Denoise() override;
    static BaseFilter* createDenoise() { return new Denoise; }
    static void destroyDenoise(BaseFilter* f) { DestroyAs<Denoise>(f); }
    // The process noise of every pixel's filter.
    static constexpr float kProcessNoise = 0.015f;

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void tearDown() override;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;

private:
    // Filters the luma source into `shown` (grey, the estimate).
    void filterLuma(Texture* luma, Texture* shown, int width, int height);
    void releaseState();

    Program* init_ = nullptr;
    Program* update_ = nullptr;
    Program* show_ = nullptr;
    Program* toYuv_ = nullptr;
    Program* toUv_ = nullptr;
    // The state after the last frame is `state_[current_]`.
    std::unique_ptr<Texture> state_[2];
    int current_ = 0;
};

}  // namespace SaffraFilter
