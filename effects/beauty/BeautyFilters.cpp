#include "effects/beauty/BeautyFilters.h"

#include "effects/beauty/BasicThinFaceFilter.h"
#include "effects/beauty/BeautyFaceUFilter.h"
#include "effects/beauty/BeautyFilter0.h"
#include "effects/beauty/BeautyFilter1.h"
#include "effects/beauty/BeautyFilter3.h"
#include "effects/beauty/BeautyFilter5.h"
#include "effects/beauty/BeautyFilter6.h"
#include "effects/beauty/BeautyMakeupFilter.h"
#include "effects/beauty/BigHeadFilter.h"
#include "effects/beauty/ComiclFaceLiftingFilter.h"
#include "effects/beauty/SkinMapBeauty.h"
#include "effects/beauty/Denoise.h"
#include "effects/beauty/FaceLiftingFilter.h"
#include "effects/beauty/FaceLiftingOptFilter.h"
#include "effects/beauty/FaceRangeBlurFilter.h"
#include "effects/beauty/FleshyFaceFilter.h"
#include "effects/beauty/I18nFaceLiftingFilter.h"
#include "effects/engine/GraphicsEngine.h"

namespace SaffraFilter {

namespace {

struct Entry {
    const char* name;
    FilterCreateFunc create;
    FilterDestroyFunc destroy;
};

#define SF_ENTRY(type) \
    { #type, &type::create##type, &type::destroy##type }
const Entry kFilters[] = {
    {"BeautyFilter0", &BeautyFilter0::createBeautyFilter0, &BeautyFilter0::destroyBeautyFilter0},
    {"BeautyFilter1", &BeautyFilter1::createBeautyFilter1, &BeautyFilter1::destroyBeautyFilter1},
    {"BeautyFilter3", &BeautyFilter3::createBeautyFilter3, &BeautyFilter3::destroyBeautyFilter3},
    {"BeautyFilter4", &BeautyFilter4::createBeautyFilter4, &BeautyFilter4::destroyBeautyFilter4},
    {"BeautyFilter5", &BeautyFilter5::createBeautyFilter5, &BeautyFilter5::destroyBeautyFilter5},
    {"BeautyFilter6", &BeautyFilter6::createBeautyFilter6, &BeautyFilter6::destroyBeautyFilter6},
    {"BeautyFilter7", &BeautyFilter7::createBeautyFilter7, &BeautyFilter7::destroyBeautyFilter7},
    {"BeautyFilter8", &BeautyFilter8::createBeautyFilter8, &BeautyFilter8::destroyBeautyFilter8},
    SF_ENTRY(BasicThinFaceFilter),
    SF_ENTRY(BeautyFaceUFilter),
    SF_ENTRY(BeautyMakeupFilter),
    SF_ENTRY(BeautyMakeupFilter0),
    SF_ENTRY(BigHeadFilter),
    SF_ENTRY(ComiclFaceLiftingFilter),
    SF_ENTRY(Denoise),
    SF_ENTRY(FaceLiftingFilter),
    SF_ENTRY(FaceLiftingOptFilter),
    SF_ENTRY(FaceRangeBlurFilter),
    SF_ENTRY(FleshyFaceFilter),
    SF_ENTRY(I18nFaceLiftingFilter),
};
#undef SF_ENTRY

void provide(GraphicsEngine& engine) {
    for (const Entry& e : kFilters) engine.replaceFilter(e.name, e.create, e.destroy);
}

}  // namespace

void RegisterBeautyFilters() {
    ProvideBeautyPasses();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
