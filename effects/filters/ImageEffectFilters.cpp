#include "effects/filters/ImageEffectFilters.h"

#include "effects/engine/GraphicsEngine.h"
#include "effects/filters/BlendFilter.h"
#include "effects/filters/CurveFilter.h"
#include "effects/filters/DelayFilters.h"
#include "effects/filters/DivisionFilter.h"
#include "effects/filters/EdgeDetectionFilters.h"
#include "effects/filters/GreycstorationFilter.h"
#include "effects/filters/LookUpTableAnimationFilter.h"
#include "effects/filters/LookUpTableFilter.h"
#include "effects/filters/MotionFilters.h"
#include "effects/filters/ToneFilters.h"

namespace SaffraFilter {

namespace {

struct Entry {
    const char* name;
    FilterCreateFunc create;
    FilterDestroyFunc destroy;
};

#define SF_ENTRY(Class) \
    { #Class, &Class::create##Class, &Class::destroy##Class }
const Entry kFilters[] = {
    SF_ENTRY(CopyFilter),
    SF_ENTRY(LookUpTableAnimationFilter),
    SF_ENTRY(EdgeLookUpTableAnimationFilter),
    SF_ENTRY(BlendFilter),
    SF_ENTRY(CurveFilter),
    SF_ENTRY(LookUpTableFilter),
    SF_ENTRY(LookUpTable3DFilter),
    SF_ENTRY(DirectionalSobelEdgeDetectionFilter),
    SF_ENTRY(LaplacianEdgeDetectionFilter),
    SF_ENTRY(CannyEdgeDetectionFilter),
    SF_ENTRY(HighLightShadowFilter),
    SF_ENTRY(HighLightShadowTintFilter),
    SF_ENTRY(EdgeMaskLookUpTableFilter),
    SF_ENTRY(DivisionFilter),
    SF_ENTRY(HarrisCornerDetectionFilter),
    SF_ENTRY(BokehBlurFilter),
    SF_ENTRY(DelayPlayFilter),
    SF_ENTRY(DelayPauseFilter),
    SF_ENTRY(DistortionShakeFilter),
    SF_ENTRY(BrowseFilter),
    SF_ENTRY(ComponentMoveFilter),
    SF_ENTRY(ColorPackingFilter),
    SF_ENTRY(GlassSphereFilter),
    SF_ENTRY(GreycstorationFilter),
};
#undef SF_ENTRY

void provide(GraphicsEngine& engine) {
    for (const Entry& e : kFilters) engine.replaceFilter(e.name, e.create, e.destroy);
}

}  // namespace

void RegisterImageEffectFilters() {
    ProvideFilterPasses();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
