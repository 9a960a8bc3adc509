#include "effects/catalogue/CatalogueFilters.h"

#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/CataloguePasses.h"
#include "effects/catalogue/CatalogueTextPasses.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/DistortionFilters.h"
#include "effects/catalogue/EdgeFilters.h"
#include "effects/catalogue/MultiFaceScene.h"
#include "effects/catalogue/MultiFaceSwapFilter.h"
#include "effects/catalogue/OVFaceLiftingOptFilter.h"
#include "effects/catalogue/PaintFilter.h"
#include "effects/catalogue/PoseMatchGame.h"
#include "effects/catalogue/PupilSwapFilter.h"
#include "effects/catalogue/SegmentScene.h"
#include "effects/catalogue/ShakeFilters.h"
#include "effects/catalogue/StampScene.h"
#include "effects/catalogue/Svga2Filter.h"
#include "effects/catalogue/TTPTFaceSwapFilter.h"
#include "effects/catalogue/Text2dFilter.h"
#include "effects/catalogue/TrackPlaneAnimationFilter.h"
#include "effects/catalogue/TrackTextFilter.h"
#include "effects/catalogue/ViewportsScene.h"
#include "effects/engine/GraphicsEngine.h"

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
    SF_ENTRY(MaskBlurFilter),
    SF_ENTRY(MotionBlurFilter),
    SF_ENTRY(SpiralBlurFilter),
    SF_ENTRY(ZoomBlurFilter),
    SF_ENTRY(TranslationBlurFilter),
    SF_ENTRY(UnsharpMaskFilter),
    SF_ENTRY(SoftGlowFilter),
    SF_ENTRY(RobertsEdgeDetectionFilter),
    SF_ENTRY(SobelEdgeDetectionFilter),
    SF_ENTRY(SobelColorEdgeFilter),
    SF_ENTRY(SketchFilter),
    SF_ENTRY(ToonFilter),
    SF_ENTRY(SmoothToonFilter),
    SF_ENTRY(MaskLookUpTableFilter),
    SF_ENTRY(MattingBlendFilter),
    SF_ENTRY(NoiseTVFilter),
    {"NV12toRGB", &NV12toRGBFilter::createNV12toRGBFilter, &NV12toRGBFilter::destroyNV12toRGBFilter},
    SF_ENTRY(RandNoiseFilter),
    SF_ENTRY(SelectiveColorFilter),
    SF_ENTRY(VignetteFilter),
    SF_ENTRY(MirrorFilter),
    SF_ENTRY(MirrorFilter0),
    SF_ENTRY(RippleFilter),
    SF_ENTRY(StretchDistortionFilter),
    SF_ENTRY(ZoomFilter),
    SF_ENTRY(PixellateFilter),
    SF_ENTRY(PixellatePositionFilter),
    SF_ENTRY(PolarPixellateFilter),
    SF_ENTRY(ShakeFilter),
    SF_ENTRY(RandomShakeFilter),
    SF_ENTRY(VibrationFilter),
    SF_ENTRY(PhantomFilter),
    SF_ENTRY(SoulBlendFilter),
    SF_ENTRY(SoulObeFilter),
    SF_ENTRY(SoulTrailFilter),
    SF_ENTRY(PaintFilter),
    SF_ENTRY(OVFaceLiftingOptFilter),
    SF_ENTRY(PupilSwapFilter),
    SF_ENTRY(MultiFaceSwapFilter),
    SF_ENTRY(TTPTFaceSwapFilter),
    SF_ENTRY(TrackPlaneAnimationFilter),
    SF_ENTRY(Text2dFilter),
    SF_ENTRY(TrackTextFilter),
    {"Svga2filter", &Svga2Filter::createSvga2Filter, &Svga2Filter::destroySvga2Filter},
};
#undef SF_ENTRY

void provide(GraphicsEngine& engine) {
    for (const Entry& e : kFilters) engine.replaceFilter(e.name, e.create, e.destroy);
    engine.replaceGame("PoseMatchGame", &PoseMatchGame::createPoseMatchGame, &PoseMatchGame::destroyPoseMatchGame);
    engine.replaceScene("ViewportsScene", &ViewportsScene::createViewportsScene,
                        &ViewportsScene::destroyViewportsScene);
    engine.replaceScene("MultiFaceScene", &MultiFaceScene::createMultiFaceScene,
                        &MultiFaceScene::destroyMultiFaceScene);
    engine.replaceScene("StampScene", &StampScene::createStampScene, &StampScene::destroyStampScene);
    engine.replaceScene("SegmentScene", &SegmentScene::createSegmentScene, &SegmentScene::destroySegmentScene);
    engine.replaceAnimator("ViewportsSceneParamAnimator",
                           &ViewportsSceneParamAnimator::createViewportsSceneParamAnimator,
                           &ViewportsSceneParamAnimator::destroyViewportsSceneParamAnimator);
}

}  // namespace

void RegisterCatalogueFilters() {
    ProvideCataloguePasses();
    ProvideCatalogueTextPasses();
    ProvideSegmentScenePasses();
    AddCatalogueProvider(&provide);
}

}  // namespace SaffraFilter
