#pragma once
// The optimised face-lifting filter ("FaceLiftingOptFilter"): fourteen
// per-vertex deformations of the international family's grid (thin, small
// and squashed face, forehead height and width, eyes grown or shrunk, eye
// spacing, thin and long nose, mouth size and position, chin, eye rotation,
// nose bridge) with its own uniform slots.

#include "effects/beauty/DestroyAs.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"

namespace SaffraFilter {

class FaceLiftingOptFilter : public I18nFaceLiftingFilter {
public:
    FaceLiftingOptFilter();
    static BaseFilter* createFaceLiftingOptFilter() { return new FaceLiftingOptFilter; }
    static void destroyFaceLiftingOptFilter(BaseFilter* f) { DestroyAs<FaceLiftingOptFilter>(f); }

protected:
    // The forehead points, then the fourteen stages in order.
    void updateFaceLiftingPassParam(float d) override;

private:
    // The thin-face step is the international filter's (same slots and
    // parameter indices).
    void updateSmallFaceParam(float d);
    void updateSquashedFaceParam(float d);
    void updateForeheadParam(float d);
    void updateWideForeheadParam(float d);
    void updateBSEyeParam(float d);
    void updateEyeOffsetParam(float d);
    void updatethinNoseParam(float d);
    void updatelongNoseParam(float d);
    void updatemouthParam(float d);
    void updatemouthMoveParam(float d);
    void updatechinParam(float d);
    void updateRotateEyeParam(float d);
    void updatethinNoseBridgeParam(float d);
};

}  // namespace SaffraFilter
