// One program holding every library of the effects catalogue: the image
// filters, the catalogue, beauty, face, particle, graph, scripted and game
// types all register on one engine and every filter name of the catalogue
// makes a filter; the records of the filters that name files are kept as
// they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "effects/beauty/BeautyFilters.h"
#include "effects/catalogue/BlurFilters.h"
#include "effects/catalogue/CatalogueFilters.h"
#include "effects/catalogue/ColourFilters.h"
#include "effects/catalogue/MultiFaceScene.h"
#include "effects/catalogue/MultiFaceSwapFilter.h"
#include "effects/catalogue/PaintFilter.h"
#include "effects/catalogue/PupilSwapFilter.h"
#include "effects/catalogue/StampScene.h"
#include "effects/catalogue/TTPTFaceSwapFilter.h"
#include "effects/catalogue/TrackPlaneAnimationFilter.h"
#include "effects/engine/BaseFilter.h"
#include "effects/engine/ContextEffects.h"
#include "effects/engine/Effect.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/Face3dPhysicsMeshFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/FaceFilters.h"
#include "effects/face/FaceSegmentScene.h"
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/FixedStickersSVGAFilter.h"
#include "effects/face/FrameStampFilter.h"
#include "effects/face/GestureScene.h"
#include "effects/face/GestureTrackScene.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/filters/ImageEffectFilters.h"
#include "effects/games/BasketballPhysicsFilter.h"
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

// A text field filled to its last byte, with no terminator.
template <size_t N>
void Fill(char (&field)[N], char c) {
    memset(field, c, N);
}
template <size_t M, size_t N>
void Fill(char (&fields)[M][N], char c) {
    memset(fields, c, M * N);
}

// One kind of record: the filter or scene type that takes it, its size, and
// what fills its path fields (and sets the counts that make a frame read
// them).
struct RecordRow {
    const char* type;
    bool scene;
    size_t size;
    std::function<void(void*)> fill;
};

template <typename Record, typename F>
RecordRow FilterRecord(const char* type, F fill) {
    return {type, false, sizeof(Record), [fill](void* p) { fill(*static_cast<Record*>(p)); }};
}
template <typename Record, typename F>
RecordRow SceneRecord(const char* type, F fill) {
    return {type, true, sizeof(Record), [fill](void* p) { fill(*static_cast<Record*>(p)); }};
}

class WholeCatalogueRecords : public face_test::FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterGameFilters();
        // A hand as well as the face, for the gesture scenes.
        frame_->gestureDataArr.gestureCount = 1;
        frame_->gestureDataArr.gestureArr[0] = {static_cast<_SF_GestureType>(0), 0.5f, 0.5f, 0.2f, 0.2f};
    }
};

// A record whose paths fill their fields to the last byte, with no
// terminator, comes back from the filter byte for byte, and the frames
// drawn with it (which load what the paths name) read no further than the
// fields: the address-sanitized build runs this too.
TEST_F(WholeCatalogueRecords, PathsFillingTheirFieldsAreKeptAsGivenAndReadWithinThem) {
    const RecordRow rows[] = {
        FilterRecord<FixedStickersSVGAExtData>("FixedStickersSVGAFilter",
                                               [](auto& e) {
                                                   Fill(e.svgaFile, 's');
                                                   e.fixedFrameIdx = -1;
                                               }),
        FilterRecord<Face3dPhysicsMeshExtData>("Face3dPhysicsMeshFilter",
                                               [](auto& e) {
                                                   Fill(e.texturePaths, 't');
                                                   Fill(e.face_path, 'f');
                                                   Fill(e.cookie_path, 'c');
                                               }),
        FilterRecord<Face3dMeshExtData>("Face3dMeshFilter",
                                        [](auto& e) {
                                            Fill(e.meshPath, 'm');
                                            Fill(e.texturePath, 't');
                                        }),
        FilterRecord<Face2dMaskExtData>("Face2dMaskFilter", [](auto& e) { Fill(e.faceMaskPath, 'm'); }),
        FilterRecord<Face3dPlaneAnimationExtData>("Face3dPlaneAnimationFilter",
                                                  [](auto& e) {
                                                      Fill(e.pngPathArr, 'p');
                                                      Fill(e.svgaFile, 's');
                                                      Fill(e.webmFile, 'w');
                                                      e.pngPathArrCount = 2;
                                                      e.fixedFrame = -1;
                                                  }),
        FilterRecord<FixedStickersExtData>("FixedStickersAnimationFilter",
                                           [](auto& e) {
                                               Fill(e.pngPathArr, 'p');
                                               Fill(e.svgaFile, 's');
                                               Fill(e.webmFile, 'w');
                                               e.pngPathArrCount = 2;
                                               e.fixedFrame = -1;
                                           }),
        FilterRecord<FacialStickerExtData>("FacialStickerFilter", [](auto& e) { Fill(e.maskPath, 'm'); }),
        FilterRecord<BlendAnimationExtData>("BlendAnimationFilter",
                                            [](auto& e) {
                                                Fill(e.pngPathArr, 'p');
                                                Fill(e.svgaFile, 's');
                                                Fill(e.webmFile, 'w');
                                                e.pngPathArrCount = 2;
                                            }),
        FilterRecord<FacialMaskExtData>("FacialMaskFilter",
                                        [](auto& e) {
                                            Fill(e.maskPath, 'm');
                                            Fill(e.weightMapPath, 'w');
                                            e.isSeamlessBlend = 1;
                                        }),
        {"FaceSegmentFilter", false, 1024, [](void* p) { memset(p, 'w', 1024); }},
        FilterRecord<DynStickersExtData>("DynStickersAnimationFilter",
                                         [](auto& e) {
                                             Fill(e.pngPathArr, 'p');
                                             Fill(e.svgaFile, 's');
                                             e.pngPathArrCount = 2;
                                             e.fixedFrame = -1;
                                             e.holdLastFrame = 0;
                                         }),
        FilterRecord<FacialMaskAnimationExtData>("FacialMaskAnimationFilter",
                                                 [](auto& e) {
                                                     Fill(e.maskPngArr, 'p');
                                                     Fill(e.weightMapPath, 'w');
                                                     e.maskPngArrCount = 2;
                                                     e.isSeamlessBlend = 1;
                                                 }),
        FilterRecord<FrameStampExtData>("FrameStampFilter",
                                        [](auto& e) {
                                            Fill(e.pngPathArr, 'p');
                                            Fill(e.svgaFile, 's');
                                            e.pngPathArrCount = 2;
                                        }),
        FilterRecord<MultiFaceSwapExtData>("MultiFaceSwapFilter", [](auto& e) { Fill(e.maskPath, 'm'); }),
        FilterRecord<PaintExtData>("PaintFilter", [](auto& e) { Fill(e.penTexturePath, 'p'); }),
        FilterRecord<TTPTFaceSwapExtData>("TTPTFaceSwapFilter",
                                          [](auto& e) {
                                              Fill(e.facePath, 'f');
                                              Fill(e.maskPath, 'm');
                                          }),
        FilterRecord<PupilSwapExtData>("PupilSwapFilter",
                                       [](auto& e) {
                                           Fill(e.leftPupilPath, 'l');
                                           Fill(e.rightPupilPath, 'r');
                                           Fill(e.maskPath, 'm');
                                       }),
        FilterRecord<SoftGlowExtData>("SoftGlowFilter", [](auto& e) { Fill(e.LUTPath, 'l'); }),
        FilterRecord<_SF_TrackPlaneAnimationFilterExtData>("TrackPlaneAnimationFilter",
                                                           [](auto& e) {
                                                               Fill(e.pngPathArr, 'p');
                                                               Fill(e.svgaFile, 's');
                                                               Fill(e.webmFile, 'w');
                                                               Fill(e.musicFiles, 'm');
                                                               e.pngPathArrCount = 2;
                                                           }),
        FilterRecord<_SF_MattingBlendFilterExtData>("MattingBlendFilter",
                                                    [](auto& e) {
                                                        Fill(e.pngPathArr, 'p');
                                                        e.pngPathArrCount = 2;
                                                    }),
        FilterRecord<MaskLookUpTableExtData>("MaskLookUpTableFilter",
                                             [](auto& e) {
                                                 Fill(e.lutPath, 'l');
                                                 Fill(e.maskPath, 'm');
                                             }),
        FilterRecord<NoiseTVExtData>("NoiseTVFilter", [](auto& e) { Fill(e.noisePngPath, 'n'); }),
        // The filter takes the three model paths of a record (not the ball
        // texture), compared with its own before they are copied.
        FilterRecord<BasketballExtData>("BasketballPhysicsFilter",
                                        [](auto& e) {
                                            Fill(e.ballPath, 'b');
                                            Fill(e.ballParticlePath, 'p');
                                            Fill(e.basketPath, 'k');
                                        }),
        SceneRecord<FaceSegmentSceneExtData>("FaceSegmentScene",
                                             [](auto& e) {
                                                 Fill(e.weightMapPath, 'w');
                                                 Fill(e.foregroundFilterList, 'u');
                                                 e.foregroundFilterCount = 1;
                                             }),
        SceneRecord<MultiFaceSceneExtData>("MultiFaceScene",
                                           [](auto& e) {
                                               for (auto& f : e.faceDataArr) {
                                                   Fill(f.filterList, 'u');
                                                   f.filterCount = 1;
                                               }
                                               e.faceDataCount = 5;
                                           }),
        SceneRecord<StampSceneExtData>("StampScene",
                                       [](auto& e) {
                                           Fill(e.pngArr, 'p');
                                           Fill(e.svgaFile, 's');
                                           Fill(e.webmFile, 'w');
                                           e.pngArrCount = 2;
                                       }),
        SceneRecord<GestureSceneExtData>("GestureScene",
                                         [](auto& e) {
                                             Fill(e.pngPathArr, 'p');
                                             e.pngPathCount = kGestureLabels;
                                         }),
        SceneRecord<GestureTrackSceneExtData>("GestureTrackScene",
                                              [](auto& e) {
                                                  for (auto& t : e.gestureTrackTypeDataArr) {
                                                      Fill(t.filterList, 'u');
                                                      t.filterCount = 1;
                                                  }
                                              }),
    };
    const face_test::Image in = face_test::GradientFrame(32, 24);
    for (const RecordRow& row : rows) {
        SCOPED_TRACE(row.type);
        unsigned effect = 0, scene = 0, filter = 0;
        if (row.scene) {
            const std::string doc =
                R"({"duration":100000,"filter_count":1,"filter_list":[{"type":"MirrorFilter","uuid":"m"}],)"
                R"("scene_count":1,"scene_list":[{"type":")" +
                std::string(row.type) + R"(","uuid":"s","duration":100000}]})";
            ASSERT_EQ(SF_CreateEffectFromData(ctx_, doc.c_str(), &effect, dir_.path().c_str()), SF_Result_Success);
            scene = GetContextEffect(context(), effect)->getSceneIDFromUUID("s");
            ASSERT_NE(scene, 0u);
        } else {
            filter = create(row.type);
            ASSERT_NE(filter, 0u);
        }
        const auto get = [&](void* buffer) {
            return row.scene ? SF_GetEffectSceneExtData(ctx_, effect, scene, buffer, unsigned(row.size))
                             : SF_GetFilterExtData(ctx_, filter, buffer, unsigned(row.size));
        };
        // The filter's own record, with the paths filled over it.
        std::vector<unsigned char> given(row.size), back(row.size, 0xAB);
        ASSERT_EQ(get(given.data()), SF_Result_Success);
        row.fill(given.data());
        ASSERT_EQ(row.scene ? SF_SetEffectSceneExtData(ctx_, effect, scene, given.data())
                            : SF_SetFilterExtData(ctx_, filter, given.data()),
                  SF_Result_Success);
        ASSERT_EQ(get(back.data()), SF_Result_Success);
        const auto differ = std::mismatch(back.begin(), back.end(), given.begin());
        EXPECT_TRUE(differ.first == back.end()) << "the record differs from byte " << (differ.first - back.begin());

        for (int i = 0; i < 2; ++i, now_ += 40) {
            if (row.scene) {
                engine_test::HostTexture t(in.w, in.h, GL_RGBA, in.px.data()), o(in.w, in.h, GL_RGBA, nullptr);
                _SF_Texture ir = t.record(), orr = o.record();
                EXPECT_EQ(SF_ApplyEffectRGBA(ctx_, effect, &ir, &orr, nullptr, frame_.get()), SF_Result_Success);
            } else {
                apply(filter, in, frame_.get());
            }
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(row.scene ? SF_DestroyEffect(ctx_, effect) : SF_DestroyFilter(ctx_, filter), SF_Result_Success);
    }
}

}  // namespace
