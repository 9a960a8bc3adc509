#pragma once
// Reshapes each tracked face in one draw: narrower cheeks and jaw (thin
// face), upper face sides pulled in along the face's axis (squashed face)
// and bigger eyes, all computed per vertex of a regular grid over the
// output from ten landmarks of the 106-point layout. Every effect at
// intensity 0 draws the grid unwarped.

#include <memory>

#include "effects/beauty/GridWarpFilter.h"

namespace SaffraFilter {

class OVFaceLiftingOptFilterPrivate;

class OVFaceLiftingOptFilter : public GridWarpFilter {
public:
    OVFaceLiftingOptFilter();
    ~OVFaceLiftingOptFilter() override;
    static BaseFilter* createOVFaceLiftingOptFilter() { return new OVFaceLiftingOptFilter; }
    static void destroyOVFaceLiftingOptFilter(BaseFilter* filter);
    void initRenderer() override;

protected:
    bool warpOn() const override { return true; }
    // None while the faces are copied through.
    Program* warpPass() override;
    int gridColumns() const override;
    void setWarpUniforms(Program& pass, const _SF_FaceFrameData& face, int width, int height) override;
    // The debug picture marks the landmarks whether or not the faces are warped.
    bool overlayWhileCopying() const override { return true; }

private:
    std::unique_ptr<OVFaceLiftingOptFilterPrivate> d_;
};

}  // namespace SaffraFilter
