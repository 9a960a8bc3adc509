#pragma once
// DivisionFilter ("DivisionFilter"): the frame four times in a 2x2 grid of
// half-size tiles, sliding like a puzzle: in turn the lower row, the left
// column, the upper row and the right column move by one tile while a
// fifth tile enters to fill the gap. One cycle of the four slides takes
// "DivisionInterval" ms divided by the 2D animation speed.

#include <cstdint>

#include "effects/engine/BaseFilter.h"
#include "effects/filters/FilterSupport.h"

namespace SaffraFilter {

class Program;
class Texture;

enum DivisionDirection : int32_t { None = 0, Left2Right = 1, Top2Down = 2, Right2Left = 3, Down2Top = 4 };

class DivisionFilter : public BaseFilter {
public:
    DivisionFilter();
    ~DivisionFilter() override;
    SF_FILTER_FACTORY(DivisionFilter)
    unsigned requiredFrameData() const override { return 0; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void restartAnimation() override {}
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override { projectionDirty_ = true; }

    DivisionDirection leg() const { return leg_; }
    float offset() const { return offset_; }
    // Centre of quad i (pixels from the output's middle).
    void quadCentre(int i, float* x, float* y) const;

private:
    static constexpr int kQuads = 5;
    void setupBuffers();
    void updateQuadDataWithDirection(int width, int height, float phase);
    void updateQuadDatas(DivisionDirection leg);
    void placeQuad(int i, float cx, float cy);
    void updateLeft2RightQuadDatas();
    void updateTop2DownQuadDatas();
    void updateRight2LeftQuadDatas();
    void updateDown2TopQuadDatas();
    void draw();

    DivisionDirection leg_ = None;
    Program* program_ = nullptr;
    int interval_;
    int32_t width_ = 0, height_ = 0;
    float projection_[16] = {};
    bool projectionDirty_ = true;
    float vertices_[kQuads * 4 * 10] = {};
    uint16_t indices_[kQuads * 6] = {};
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    float offset_ = 0, phase_ = 0;
    float halfTileW_ = 0, halfTileH_ = 0;
};

}  // namespace SaffraFilter
