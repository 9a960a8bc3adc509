#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "effects/engine/BeautyFilter2.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"

// The engine's catalogue of types, registered in this order on every new
// engine. Types whose classes are not part of this build are registered
// under their names with create functions that report them as not
// available and create nothing, so a request for one fails clearly.

namespace SaffraFilter {

namespace {

const char* const kFilterTypes[] = {
    "CopyFilter",
    "MirrorFilter",
    "NV12toRGB",
    "Denoise",
    "BeautyFilter0",
    "BeautyFilter1",
    "BeautyFilter2",
    "BeautyFilter3",
    "BeautyFilter4",
    "BeautyFilter5",
    "BeautyFilter6",
    "BeautyFilter7",
    "BeautyFilter8",
    "BeautyFaceUFilter",
    "FacialMaskFilter",
    "FacialStickerFilter",
    "FaceSegmentFilter",
    "Face2dMaskFilter",
    "Face2dAnimationFilter",
    "BlendAnimationFilter",
    "MattingBlendFilter",
    "MaskBlurFilter",
    "FixedStickersAnimationFilter",
    "DynStickersAnimationFilter",
    "LookUpTableAnimationFilter",
    "EdgeLookUpTableAnimationFilter",
    "Face3dPlaneAnimationFilter",
    "FacialMaskAnimationFilter",
    "TrackPlaneAnimationFilter",
    "TrackTextFilter",
    "Face3dMeshFilter",
    "Face3dPhysicsMeshFilter",
    "FaceSwapFilter",
    "TTPTFaceSwapFilter",
    "MultiFaceSwapFilter",
    "BlendFilter",
    "PaintFilter",
    "SoftGlowFilter",
    "CurveFilter",
    "SelectiveColorFilter",
    "LookUpTableFilter",
    "LookUpTable3DFilter",
    "MaskLookUpTableFilter",
    "BeautyMakeupFilter",
    "BeautyMakeupFilter0",
    "ComiclFaceLiftingFilter",
    "FaceLiftingFilter",
    "FaceLiftingOptFilter",
    "OVFaceLiftingOptFilter",
    "BasicThinFaceFilter",
    "I18nFaceLiftingFilter",
    "FleshyFaceFilter",
    "BigHeadFilter",
    "ZoomFilter",
    "SobelEdgeDetectionFilter",
    "SobelColorEdgeFilter",
    "DirectionalSobelEdgeDetectionFilter",
    "RobertsEdgeDetectionFilter",
    "LaplacianEdgeDetectionFilter",
    "CannyEdgeDetectionFilter",
    "HighLightShadowFilter",
    "HighLightShadowTintFilter",
    "EdgeMaskLookUpTableFilter",
    "SketchFilter",
    "ShakeFilter",
    "RandomShakeFilter",
    "SoulObeFilter",
    "SoulBlendFilter",
    "SoulTrailFilter",
    "PhantomFilter",
    "DivisionFilter",
    "HarrisCornerDetectionFilter",
    "ToonFilter",
    "SmoothToonFilter",
    "FaceRangeBlurFilter",
    "MotionBlurFilter",
    "ZoomBlurFilter",
    "SpiralBlurFilter",
    "TranslationBlurFilter",
    "BokehBlurFilter",
    "UnsharpMaskFilter",
    "DelayPlayFilter",
    "DelayPauseFilter",
    "NoiseTVFilter",
    "DistortionShakeFilter",
    "VibrationFilter",
    "BrowseFilter",
    "ComponentMoveFilter",
    "RandNoiseFilter",
    "RippleFilter",
    "FrameStampFilter",
    "PixellateFilter",
    "PixellatePositionFilter",
    "PolarPixellateFilter",
    "ColorPackingFilter",
    "VignetteFilter",
    "StretchDistortionFilter",
    "GlassSphereFilter",
    "BasketballPhysicsFilter",
    "GameFoodFilter",
    "FaceParticleFilter",
    "ScreenParticleFilter",
    "TrackParticleFilter",
    "TrackParticleSystemFilter",
    "PathParticleFilter",
    "ArParticleFilter",
    "Ar3dfilter",
    "FixedStickersSVGAFilter",
    "MirrorFilter0",
    "PupilSwapFilter",
    "Svga2filter",
    "Text2dFilter",
    "GreycstorationFilter",
    "CustomLuaFilter",
    "CustomGraphics",
};

const char* const kAnimatorTypes[] = {
    "FilterFloatParamAnimator",
    "ViewportsSceneParamAnimator",
    "AudioParamAnimator",
};

const char* const kSceneTypes[] = {
    "ViewportsScene", "SegmentScene", "CloneScene",        "FaceSegmentScene",
    "MultiFaceScene", "GestureScene", "GestureTrackScene", "StampScene",
};

const char* const kGameTypes[] = {
    "EmptyGame", "BasketballGame", "FoodGame", "CustomLuaGame", "PoseMatchGame",
};

const char* const kGraphicsNodeTypes[] = {
    "CacheLastTexNode",
    "FilterNode",
    "GlobalParamNode",
    "MathFourParamFunNode",
    "MathOneParamFunNode",
    "MathOperNode",
    "MathThreeParamFunNode",
    "MeshNode",
    "NodeProgramCodeNode",
    "NodeProgramNode",
    "NumberNode",
    "PathProgramNode",
    "ProgramNode",
    "TexSamplerNode",
    "TransformNode",
};

constexpr size_t kFilterCount = sizeof(kFilterTypes) / sizeof(kFilterTypes[0]);
static_assert(kFilterCount == 115, "115 filter types");
static_assert(sizeof(kAnimatorTypes) / sizeof(kAnimatorTypes[0]) == 3, "3 animator types");
static_assert(sizeof(kSceneTypes) / sizeof(kSceneTypes[0]) == 8, "8 scene types");
static_assert(sizeof(kGameTypes) / sizeof(kGameTypes[0]) == 5, "5 game types");
static_assert(sizeof(kGraphicsNodeTypes) / sizeof(kGraphicsNodeTypes[0]) == 15, "15 graph-node types");

void reportUnavailable(const char* kind, const char* name) {
    _LogError("SaffraFilter", "%s type [%s] is not available in this build", kind, name);
}

template <size_t I>
BaseFilter* unavailableFilter() {
    reportUnavailable("filter", kFilterTypes[I]);
    return nullptr;
}
void destroyNothingFilter(BaseFilter*) {}

template <size_t I>
BaseAnimator* unavailableAnimator() {
    reportUnavailable("animator", kAnimatorTypes[I]);
    return nullptr;
}
void destroyNothingAnimator(BaseAnimator*) {}

template <size_t I>
BaseScene* unavailableScene() {
    reportUnavailable("scene", kSceneTypes[I]);
    return nullptr;
}
void destroyNothingScene(BaseScene*) {}

template <size_t I>
Game* unavailableGame() {
    reportUnavailable("game", kGameTypes[I]);
    return nullptr;
}
void destroyNothingGame(Game*) {}

template <size_t I>
GraphicsNode* unavailableNode(unsigned) {
    reportUnavailable("graphics node", kGraphicsNodeTypes[I]);
    return nullptr;
}

struct Built {
    const char* name;
    FilterCreateFunc create;
    FilterDestroyFunc destroy;
};
const Built kBuiltFilters[] = {
    {"BeautyFilter2", &BeautyFilter2::createBeautyFilter2, &BeautyFilter2::destroyBeautyFilter2},
};

template <size_t... I>
void registerFilters(GraphicsEngine& e, std::index_sequence<I...>) {
    auto one = [&e](const char* name, FilterCreateFunc unavailable) {
        if (auto provided = e.stagedFilter(name)) {
            e.registerFilter(name, provided->createFunc, provided->destroyFunc);
            return;
        }
        for (const auto& b : kBuiltFilters)
            if (std::string(b.name) == name) {
                e.registerFilter(name, b.create, b.destroy);
                return;
            }
        e.registerFilter(name, unavailable, &destroyNothingFilter);
    };
    (one(kFilterTypes[I], &unavailableFilter<I>), ...);
}

// A catalogue name with the providers' type when one was given, else its
// stand-in.
template <class Provided, class Register, class Create, class Destroy>
void registerProvidedOr(const char* name, const std::optional<Provided>& provided, Register reg, Create unavailable,
                        Destroy nothing) {
    if (provided)
        reg(name, provided->createFunc, provided->destroyFunc);
    else
        reg(name, unavailable, nothing);
}

template <size_t... I>
void registerAnimators(GraphicsEngine& e, std::index_sequence<I...>) {
    auto reg = [&e](const char* n, AnimatorCreateFunc c, AnimatorDestroyFunc d) { e.registerAnimator(n, c, d); };
    (registerProvidedOr(kAnimatorTypes[I], e.stagedAnimator(kAnimatorTypes[I]), reg, &unavailableAnimator<I>,
                        &destroyNothingAnimator),
     ...);
}
template <size_t... I>
void registerScenes(GraphicsEngine& e, std::index_sequence<I...>) {
    auto reg = [&e](const char* n, SceneCreateFunc c, SceneDestroyFunc d) { e.registerScene(n, c, d); };
    (registerProvidedOr(kSceneTypes[I], e.stagedScene(kSceneTypes[I]), reg, &unavailableScene<I>, &destroyNothingScene),
     ...);
}
template <size_t... I>
void registerGames(GraphicsEngine& e, std::index_sequence<I...>) {
    auto one = [&e](const char* name, GameCreateFunc unavailable) {
        if (auto provided = e.stagedGame(name))
            e.registerGame(name, provided->createFunc, provided->destroyFunc);
        else if (std::string(name) == "EmptyGame")
            e.registerGame(name, &EmptyGame::createEmptyGame, &EmptyGame::destroyEmptyGame);
        else
            e.registerGame(name, unavailable, &destroyNothingGame);
    };
    (one(kGameTypes[I], &unavailableGame<I>), ...);
}
template <size_t... I>
void registerNodes(GraphicsEngine& e, std::index_sequence<I...>) {
    auto one = [&e](const char* name, GraphicsNodeCreateFunc unavailable) {
        auto provided = e.stagedGraphicsNode(name);
        e.registerGraphicsNode(name, provided ? provided->createFunc : unavailable);
    };
    (one(kGraphicsNodeTypes[I], &unavailableNode<I>), ...);
}

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}
std::vector<CatalogueProvider>& providers() {
    static std::vector<CatalogueProvider> list;
    return list;
}

}  // namespace

void AddCatalogueProvider(CatalogueProvider provider) {
    if (provider == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(providerMutex());
        auto& list = providers();
        if (std::find(list.begin(), list.end(), provider) != list.end()) return;
        list.push_back(provider);
    }
    // The live engine changes only under the interface lock.
    EffectApiLock();
    if (GraphicsEngine* engine = GetGraphicsEngine()) provider(*engine);
    EffectApiUnlock();
}

void GraphicsEngine::replaceFilter(const char* name, FilterCreateFunc create, FilterDestroyFunc destroy) {
    if (name == nullptr || create == nullptr || destroy == nullptr) return;
    if (d_->filters.staging()) {
        d_->filters.stage(name, FilterRegInfo{{}, create, destroy});
        return;
    }
    d_->filters.remove(name);
    registerFilter(name, create, destroy);
}

void GraphicsEngine::replaceGraphicsNode(const char* name, GraphicsNodeCreateFunc create) {
    if (name == nullptr || create == nullptr) return;
    if (d_->nodes.staging()) {
        d_->nodes.stage(name, GraphicsNodeRegInfo{{}, create});
        return;
    }
    d_->nodes.remove(name);
    registerGraphicsNode(name, create);
}

void GraphicsEngine::replaceGame(const char* name, GameCreateFunc create, GameDestroyFunc destroy) {
    if (name == nullptr || create == nullptr || destroy == nullptr) return;
    if (d_->games.staging()) {
        d_->games.stage(name, GameRegInfo{{}, create, destroy});
        return;
    }
    d_->games.remove(name);
    registerGame(name, create, destroy);
}

void GraphicsEngine::replaceScene(const char* name, SceneCreateFunc create, SceneDestroyFunc destroy) {
    if (name == nullptr || create == nullptr || destroy == nullptr) return;
    if (d_->scenes.staging()) {
        d_->scenes.stage(name, SceneRegInfo{{}, create, destroy});
        return;
    }
    d_->scenes.remove(name);
    registerScene(name, create, destroy);
}

void GraphicsEngine::replaceAnimator(const char* name, AnimatorCreateFunc create, AnimatorDestroyFunc destroy) {
    if (name == nullptr || create == nullptr || destroy == nullptr) return;
    if (d_->animators.staging()) {
        d_->animators.stage(name, AnimatorRegInfo{{}, create, destroy});
        return;
    }
    d_->animators.remove(name);
    registerAnimator(name, create, destroy);
}

void GraphicsEngine::registerCatalogue() {
    std::vector<CatalogueProvider> list;
    {
        std::lock_guard<std::mutex> lock(providerMutex());
        list = providers();
    }
    d_->filters.beginStaging();
    d_->animators.beginStaging();
    d_->scenes.beginStaging();
    d_->games.beginStaging();
    d_->nodes.beginStaging();
    for (CatalogueProvider provider : list) provider(*this);
    registerFilters(*this, std::make_index_sequence<kFilterCount>());
    registerAnimators(*this, std::make_index_sequence<3>());
    registerScenes(*this, std::make_index_sequence<8>());
    registerGames(*this, std::make_index_sequence<5>());
    registerNodes(*this, std::make_index_sequence<15>());
    d_->filters.endStaging();
    d_->animators.endStaging();
    d_->scenes.endStaging();
    d_->games.endStaging();
    d_->nodes.endStaging();
}

}  // namespace SaffraFilter
