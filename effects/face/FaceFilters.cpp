#include "effects/face/FaceFilters.h"

#include "effects/catalogue/CataloguePasses.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/face/Ar3DFilter.h"
#include "effects/face/ArParticleFilter.h"
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/CloneScene.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face2dAnimationFilter.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/Face3dPhysicsMeshFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/FaceParticleFilter.h"
#include "effects/face/FaceSegmentFilter.h"
#include "effects/face/FaceSegmentScene.h"
#include "effects/face/FaceSwapFilter.h"
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/FixedStickersSVGAFilter.h"
#include "effects/face/FrameStampFilter.h"
#include "effects/face/GestureScene.h"
#include "effects/face/GestureTrackScene.h"

namespace SaffraFilter {

namespace {

void provide(GraphicsEngine& engine) {
#define SF_ENTRY(Class) engine.replaceFilter(#Class, &Class::create##Class, &Class::destroy##Class)
    SF_ENTRY(FacialStickerFilter);
    SF_ENTRY(FacialMaskFilter);
    SF_ENTRY(FacialMaskAnimationFilter);
    SF_ENTRY(Face2dMaskFilter);
    SF_ENTRY(Face2dAnimationFilter);
    SF_ENTRY(FaceSwapFilter);
    SF_ENTRY(FaceSegmentFilter);
    SF_ENTRY(Face3dPlaneAnimationFilter);
    SF_ENTRY(Face3dMeshFilter);
    SF_ENTRY(Face3dPhysicsMeshFilter);
    engine.replaceFilter("Ar3dfilter", &Ar3DFilter::createAr3DFilter, &Ar3DFilter::destroyAr3DFilter);
    SF_ENTRY(FaceParticleFilter);
    SF_ENTRY(ArParticleFilter);
    SF_ENTRY(FixedStickersSVGAFilter);
    SF_ENTRY(FixedStickersAnimationFilter);
    SF_ENTRY(DynStickersAnimationFilter);
    SF_ENTRY(FrameStampFilter);
    SF_ENTRY(BlendAnimationFilter);
#undef SF_ENTRY
    engine.replaceScene("CloneScene", &CloneScene::createCloneScene, &CloneScene::destroyCloneScene);
    engine.replaceScene("FaceSegmentScene", &FaceSegmentScene::createFaceSegmentScene,
                        &FaceSegmentScene::destroyFaceSegmentScene);
    engine.replaceScene("GestureScene", &GestureScene::createGestureScene, &GestureScene::destroyGestureScene);
    engine.replaceScene("GestureTrackScene", &GestureTrackScene::createGestureTrackScene,
                        &GestureTrackScene::destroyGestureTrackScene);
}

}  // namespace

void RegisterFaceFilters() {
    // The blend, region-blur and region-blend passes the filters draw with.
    ProvideCataloguePasses();
    ProvideCloneScenePasses();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
