#pragma once
// The standard beauty filter: smooths skin and brightens it.
//
// RGBA frames: a self-guided filter on green gives a detail layer around
// mid-grey (hard-light sharpened), a separable Gaussian blurs it, and the
// blurred layer is linear-light blended onto the frame at 32 %, whitened
// per channel and mixed with the input by "Opacity".
// NV12 frames: a local mean and variance smoothing; flat areas take the
// local mean, edges keep the frame.
//
// On a software GL renderer (Mesa's llvmpipe and the like) the RGBA chain
// runs on the processor instead (BeautyCpuRenderer): the input is read
// back, filtered and uploaded into the output, the same picture within a
// level or two at a small part of the cost.

#include <memory>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/BeautyCpuRenderer.h"

namespace SaffraFilter {

class Program;

class BeautyFilter2 : public BaseFilter {
public:
    BeautyFilter2();
    ~BeautyFilter2() override;

    static BaseFilter* createBeautyFilter2();
    static void destroyBeautyFilter2(BaseFilter* filter);

    // Where the RGBA chain runs: as the GL renderer suggests (the processor
    // for a software one), or forced, for tests and benchmarks comparing the
    // two. Process-wide; read by each filter at its first frame.
    enum class Renderer { Automatic, Gpu, Cpu };
    static void setRenderer(Renderer renderer);
    static Renderer renderer();
    // Whether this filter's RGBA frames are computed on the processor
    // (decided at its first frame).
    bool rendersOnCpu() const { return onCpu_; }

    unsigned requiredFrameData() const override { return 0; }
    void initRenderer() override;
    void tearDown() override;

    using BaseFilter::applyRGBA;
    using BaseFilter::applyYUV;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void applyYUV(_SF_FrameData* frameData, Texture* y, Texture* uv, Texture* out, Texture* debug) override;

private:
    void ensureWorkTextures(int width, int height);
    void releaseWorkTextures();
    // The RGBA chain on the processor; false (nothing done) when the
    // textures do not allow it.
    bool applyOnCpu(Texture* in, Texture* out);

    Program* blur0_ = nullptr;
    Program* blur1_ = nullptr;
    Program* blur2_ = nullptr;
    Program* guided0_ = nullptr;
    Program* guided1_ = nullptr;
    Program* gauss0_ = nullptr;
    Program* gauss1_ = nullptr;
    Program* copy_ = nullptr;
    Texture* a_ = nullptr;
    Texture* b_ = nullptr;
    bool onCpu_ = false;
    BeautyCpuRenderer cpu_;
    std::vector<std::uint8_t> cpuIn_, cpuOut_;
    int opacity_, whiteness_, gaussSize_, radius_, step_, eps_, strength_, param0_, param1_, skinBlurSize_,
        softenLevel_;
};

}  // namespace SaffraFilter
