#pragma once
// Filters that keep earlier frames in textures of their own:
//   DelayPlayFilter  the output lags the input by "DelayTime" frames
//                    (3..30) through a ring of textures; after a rebuild it
//                    shows the rebuild's frame until the ring is full;
//   DelayPauseFilter the output is live for "DelayTime" ms (100..10000)
//                    after the start, then stays on the last live frame.
// Values outside those ranges are clamped to them: the ring needs at least
// one entry and a bounded number of full-size textures.

#include <cstdint>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Texture;

class DelayPlayFilter : public BaseFilter {
public:
    DelayPlayFilter();
    ~DelayPlayFilter() override;
    SF_FILTER_FACTORY(DelayPlayFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void initRenderer() override {}
    void tearDown() override;

private:
    Texture* makeTexture(int width, int height);
    std::vector<Texture*> ring_;
    Texture* first_ = nullptr;
    int delay_;
    bool rebuild_ = true;
    int32_t n_ = 0, width_ = 0, height_ = 0, fill_ = 0, play_ = 0;
};

class DelayPauseFilter : public BaseFilter {
public:
    DelayPauseFilter();
    ~DelayPauseFilter() override;
    SF_FILTER_FACTORY(DelayPauseFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void restartAnimation() override { start_ = 0, delayMs_ = 0, rebuild_ = true; }
    void initRenderer() override {}
    void tearDown() override;

private:
    Texture* capture_ = nullptr;
    int delay_;
    bool rebuild_ = true;
    uint64_t start_ = 0, delayMs_ = 0;
    int32_t width_ = 0, height_ = 0;
};

}  // namespace SaffraFilter
