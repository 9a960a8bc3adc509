// One program holding every library of the effects catalogue: the image
// filters, the catalogue, beauty, face, particle, graph, scripted and game
// types all register on one engine and every filter name of the catalogue
// makes a filter.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/catalogue/CatalogueFilters.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/FaceFilters.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/games/GameFilters.h"
#include "effects/nodegraph/GraphNodes.h"
#include "effects/particles/ParticleSystemRendererNodeLegacy.h"
#include "effects/render/tests/GLTest.h"
#include "effects/rendertree/ParamAnimators.h"
#include "effects/script/scripted/CustomLuaFilter.h"
#include "effects/script/scripted/CustomLuaGame.h"

using namespace SaffraFilter;

namespace {

class WholeCatalogue : public effects_test::GLTest {};

TEST_F(WholeCatalogue, EveryLibraryRegistersAndEveryBuiltNameMakesAFilter) {
    RegisterImageEffectFilters();
    RegisterCatalogueFilters();
    RegisterBeautyFilters();
    RegisterFaceFilters();
    RegisterGraphNodes();
    RegisterParticleSystems();
    RegisterParamAnimators();
    RegisterGameFilters();
    RegisterCustomLuaFilter();
    RegisterCustomLuaGame();
    unsigned ctx = 0;
    engine_test::LogCapture log;
    ASSERT_EQ(SF_CreateContext(&ctx), SF_Result_Success);
    GraphicsEngine* engine = GetGraphicsEngine();
    const unsigned n = engine->getFilterTypeNum();
    std::vector<std::vector<char>> storage(n, std::vector<char>(256));
    std::vector<char*> names(n);
    for (unsigned i = 0; i < n; ++i) names[i] = storage[i].data();
    engine->getAllFilterType(names.data());

    // The engine's start registers every name once, the libraries' types in
    // the place of the stand-ins: nothing is dropped and registered again.
    for (const char* kind : {"Filter", "Animator", "Scene", "Game", "GraphicsNode"})
        EXPECT_EQ(log.count(std::string("unregister") + kind + " ["), 0u) << kind;
    EXPECT_EQ(log.count("has been registered"), 0u);
    for (char* name : names) EXPECT_EQ(log.count(std::string("registerFilter [") + name + "] success!"), 1u) << name;
    EXPECT_EQ(log.count("registerFilter ["), n);

    std::set<std::string> unavailable;
    for (char* name : names) {
        const FilterRegInfo* info = engine->getFilterRegInfo(name);
        ASSERT_NE(info, nullptr) << name;
        BaseFilter* f = info->createFunc();
        if (f == nullptr) {
            unavailable.insert(name);
            continue;
        }
        info->destroyFunc(f);
    }
    EXPECT_EQ(unavailable, std::set<std::string>{});
    EXPECT_EQ(SF_DestroyContext(ctx), SF_Result_Success);
}

}  // namespace
