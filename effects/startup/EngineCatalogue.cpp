#include "effects/startup/EngineCatalogue.h"

#include "effects/beauty/BeautyFilters.h"
#include "effects/catalogue/CatalogueFilters.h"
#include "effects/face/FaceFilters.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/games/GameFilters.h"
#include "effects/nodegraph/GraphNodes.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/rendertree/ParamAnimators.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "effects/script/scripted/CustomLuaGame.h"

namespace SaffraFilter {

void RegisterEngineCatalogue() {
    RegisterImageEffectFilters();
    RegisterBeautyFilters();
    RegisterGraphNodes();
    RegisterParamAnimators();
    RegisterParticleSystems();
    RegisterCatalogueFilters();
    RegisterFaceFilters();
    RegisterGameFilters();
    RegisterCustomLuaFilter();
    RegisterCustomLuaGame();
}

}  // namespace SaffraFilter
