#pragma once
// Base of the face filters that warp the frame through a regular grid: per
// face the output is cleared and the grid drawn with the filter's pass,
// whose vertex stage moves each vertex's texture coordinate; the filter
// gives the pass's uniforms and the grid's column count. A filter whose
// warp is off copies the face through.

#include <memory>

#include "effects/beauty/GridMesh.h"
#include "effects/engine/BaseFaceFilter.h"

namespace SaffraFilter {

class Program;
class LandmarkOverlay;

class GridWarpFilter : public BaseFaceFilter {
public:
    ~GridWarpFilter() override;
    void initRenderer() override;
    void tearDown() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;
    const GridMesh* grid() const { return grid_.get(); }

protected:
    GridWarpFilter(const char* pass, int columns, int rows);
    virtual bool warpOn() const = 0;
    virtual int gridColumns() const = 0;
    // The pass this face is drawn with (the one named at construction).
    virtual Program* warpPass() { return warp_; }
    // The sampler the pass reads the input with.
    virtual const char* inputSampler() const { return "uInputImageTexture"; }
    // The pass is current with the input bound to inputSampler().
    virtual void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) = 0;
    // Clears the target and draws the grid over it with the pass reading
    // the source; the debug overlay when asked for.
    void drawWarp(Program& pass, Texture* source, Texture* target, const _SF_FaceFrameData& face);
    void drawOverlay(const _SF_FaceFrameData& face, Texture* in, Texture* debug);
    // How many of the face's landmarks the debug picture marks: all 106 of
    // the record, or only those the face carries.
    virtual uint32_t overlayPointCount(const _SF_FaceFrameData&) const { return SF_MAX_FACE_POINTS; }
    // Whether a face copied through with the warp off still gets its
    // landmarks marked in the debug picture.
    virtual bool overlayWhileCopying() const { return false; }

private:
    const char* passName_;
    Program* warp_ = nullptr;
    std::unique_ptr<GridMesh> grid_;
    std::unique_ptr<LandmarkOverlay> overlay_;
};

}  // namespace SaffraFilter
