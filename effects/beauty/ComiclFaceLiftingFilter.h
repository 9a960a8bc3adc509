#pragma once
// Caricatures ("ComiclFaceLiftingFilter"): "param0" picks one of three
// styles (1: shrunken eyes, a grown face centre, the lower face pushed out;
// 2: many small eye, brow, nose and mouth deformations; 3 and 4: bulging
// cheeks and eyes, the chin drawn up), each one grid warp blended with the
// undistorted mapping by "Intensity". Where the style-2 pass does not build,
// its two halves run as two passes instead.

#include <vector>

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/GridWarpFilter.h"

namespace SaffraFilter {

class ComiclFaceLiftingFilter : public GridWarpFilter {
public:
    ComiclFaceLiftingFilter();
    static BaseFilter* createComiclFaceLiftingFilter() { return new ComiclFaceLiftingFilter; }
    static void destroyComiclFaceLiftingFilter(BaseFilter* f) { DestroyAs<ComiclFaceLiftingFilter>(f); }

    void initRenderer() override;
    void applySingleFace(uint32_t face, const _SF_FaceFrameData& data, Texture* in, Texture* out,
                         Texture* debug) override;
    int style() const;
    bool usesSeparatePasses() const { return separate_; }
    // The move vectors of a style for one face (8, 29 or 6 of them).
    std::vector<Vec2f> moveVectors(int style, const _SF_FaceFrameData& face, int width, int height) const;

protected:
    bool warpOn() const override { return style() != 0; }
    int gridColumns() const override;
    const char* inputSampler() const override { return "uTexture0"; }
    Program* warpPass() override;
    void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) override;
    // The debug picture marks the landmarks the face carries (a 68-point
    // face: 68), though the warp reads the 106-point layout.
    uint32_t overlayPointCount(const _SF_FaceFrameData& face) const override { return LandmarkCount(face); }

private:
    // One step per style: its move vectors and its own uniforms on `pass`,
    // from the aspect-scaled landmarks and the eye distance SL.
    void updateThinfaceRuHuParam(Program& pass, const Vec2f* points, float SL, float aspect);
    void updateThinfaceErKangParam(Program& pass, const Vec2f* points, float SL);
    void updateThinfaceHuLuWaParam(Program& pass, const Vec2f* points, float SL, float aspect, float k);
    static std::vector<Vec2f> ruHuMoves(const Vec2f* points, float SL);
    static std::vector<Vec2f> erKangMoves(const Vec2f* points, float SL);
    static std::vector<Vec2f> huLuWaMoves(const Vec2f* points, float SL, float k);

    int params_[3];
    Program* styles_[4] = {};
    Program* error_ = nullptr;
    Program* halves_[2] = {};
    bool separate_ = false;
};

}  // namespace SaffraFilter
