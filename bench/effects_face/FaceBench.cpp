// Frame cost of the face filters at 1280x720 on the headless GL context
// (llvmpipe), one tracked face covering the middle of the frame, applied
// through the flat interface as an application does. glFinish ends every
// iteration, so the time is the GPU's too. The images are written to a
// temporary folder first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/effects_support/FilterFrameBench.h"
#include "effects/engine/FrameData.h"
#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/FaceFilters.h"
#include "effects/face/FaceSwapFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face2dAnimationFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/FrameStampFilter.h"
#include "effects/face/Ar3DFilter.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/Face3dPhysicsMeshFilter.h"

namespace {

using namespace SaffraFilter;
using namespace orvane::bench;

struct Resources {
    Resources() {
        dir = std::filesystem::temp_directory_path() / ("orvane-face-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> px(256 * 256 * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 200 : uint8_t((i * 2246822519u) >> 24);
        image = (dir / "image.png").string();
        SavePng(image.c_str(), px.data(), 256, 256, SF_PIXEL_FORMAT_RGBA);
        // A textured cube (with its material, so the texture attaches) for the
        // 3D model, the physics catch and the AR scene.
        std::ofstream((dir / "skin.mtl").string()) << "newmtl skin\n";
        std::ofstream((dir / "cube.obj").string())
            << "mtllib skin.mtl\n"
               "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\no cube\nusemtl skin\n"
               "f 1/1 2/2 3/3 4/4\nf 6/1 5/2 8/3 7/4\nf 5/1 1/2 4/3 8/4\nf 2/1 6/2 7/3 3/4\nf 4/1 3/2 7/3 8/4\n"
               "f 5/1 6/2 2/3 1/4\n";
        cube = (dir / "cube.obj").string();
        std::ofstream((dir / "scene.json").string())
            << R"({"textures": [{"name": "skin", "path": "image.png"}],
              "geometries": [{"name": "cube", "path": "cube.obj"}], "nodes": [)"
            << R"({"type": "mesh", "name": "a", "geometry": "cube", "texture": "skin", "depthtest": "true",
              "transform": "-2,0,-10,0,0,0,1,1,1"},)"
            << R"({"type": "mesh", "name": "b", "geometry": "cube", "texture": "skin", "depthtest": "true",
              "transform": "2,0,-10,0,0,0,1,1,1"}]})";
    }
    ~Resources() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string image, cube;
};

Resources& resources() {
    static Resources r;
    return r;
}

// The built-in layout's face, shrunk to the middle of the frame, facing
// the camera with the forehead above it.
std::unique_ptr<_SF_FrameData> FaceFrame() {
    auto frame = std::make_unique<_SF_FrameData>();
    frame->faceFrameDataArr.faceCount = 1;
    _SF_FaceFrameData& f = frame->faceFrameDataArr.faceItemArr[0];
    f.facePointsCount = 106;
    const FaceLayout l = MaskLayout();
    for (int k = 0; k < 212; ++k) f.facePoints[k] = 0.5f + (l.coords[k] - 0.5f) * 0.6f;
    const float mv[16] = {0.005f, 0, 0, 0, 0, -0.005f, 0, 0, 0, 0, 0.005f, 0, 0, -0.1f, 0, 1};
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(f.headPose.modelViewMat, mv, sizeof mv);
    memcpy(f.headPose.projectionMat, id, sizeof id);
    return frame;
}

void configure(unsigned ctx, unsigned f, const std::string& type, int variant) {
    const std::string& image = resources().image;
    if (type == "FacialStickerFilter") {
        FacialStickerExtData r{};
        SF_GetFilterExtData(ctx, f, &r, sizeof r);
        CopyText(r.maskPath, image);
        r.isBlendMode = variant;
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "FacialMaskFilter") {
        FacialMaskExtData r{};
        SF_GetFilterExtData(ctx, f, &r, sizeof r);
        CopyText(r.maskPath, image);
        CopyText(r.weightMapPath, image);
        r.isSeamlessBlend = variant;
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "Face2dMaskFilter") {
        Face2dMaskExtData r{};
        SF_GetFilterExtData(ctx, f, &r, sizeof r);
        CopyText(r.faceMaskPath, image);
        r.blendMode = variant;
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "FixedStickersAnimationFilter") {
        auto r = std::make_unique<FixedStickersExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->pngPathArr[0], image);
        r->pngPathArrCount = 1;
        r->imageWidth = r->imageHeight = 400;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "DynStickersAnimationFilter") {
        auto r = std::make_unique<DynStickersExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->pngPathArr[0], image);
        r->pngPathArrCount = 1;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "FrameStampFilter") {
        auto r = std::make_unique<FrameStampExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->pngPathArr[0], image);
        r->pngPathArrCount = 1;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "BlendAnimationFilter") {
        auto r = std::make_unique<BlendAnimationExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->pngPathArr[0], image);
        r->pngPathArrCount = 1;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "FacialMaskAnimationFilter") {
        auto r = std::make_unique<FacialMaskAnimationExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->maskPngArr[0], image);
        r->maskPngArrCount = 1;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "Face2dAnimationFilter") {
        static char path[1][1024];
        CopyText(path[0], image);
        Face2dAnimationExtData r{};
        r.triggers = -1;
        r.animationArrCount = 2;
        for (int i = 0; i < 2; ++i) {
            _SF_2dAnimationData& a = r.animations[i];
            a.pngPathArr = path;
            a.pngPathArrCount = 1;
            a.timeInterval = 100;
            a.blendMode = variant;
            a.opacity = 1;
            const float rect[8] = {0, 0, 1, 0, 1, 1, 0, 1}, align[6] = {0.3f, 0.4f, 0.7f, 0.4f, 0.5f, 0.9f};
            memcpy(a.rectTextureCoords, rect, sizeof rect);
            memcpy(a.alignFaceTextureCoords, align, sizeof align);
            const int16_t named[3] = {36, 45, 8};
            memcpy(a.alignFaceIndices, named, sizeof named);
        }
        SF_SetFilterExtData(ctx, f, &r);
    } else if (type == "FaceSegmentFilter") {
        char path[1024] = {};
        CopyText(path, image);
        SF_SetFilterExtData(ctx, f, path);
    } else if (type == "Face3dPlaneAnimationFilter") {
        auto r = std::make_unique<Face3dPlaneAnimationExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->pngPathArr[0], image);
        r->pngPathArrCount = 1;
        r->blendMode = variant;
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "Face3dMeshFilter") {
        auto r = std::make_unique<Face3dMeshExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->meshPath, resources().cube);
        CopyText(r->texturePath, image);
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "Face3dPhysicsMeshFilter") {
        auto r = std::make_unique<Face3dPhysicsMeshExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        CopyText(r->cookie_path, resources().cube);
        CopyText(r->face_path, "face.obj");
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "Ar3dfilter") {
        auto r = std::make_unique<Ar3DExtData>();
        SF_GetFilterExtData(ctx, f, r.get(), sizeof *r);
        r->mode = 1;
        CopyText(r->sceneFile, "scene.json");
        CopyText(r->resourceDir, resources().dir.string() + "/");
        SF_SetFilterExtData(ctx, f, r.get());
    } else if (type == "FaceSwapFilter") {
        FaceSwapExtData r{};
        SF_GetFilterExtData(ctx, f, &r, sizeof r);
        CopyText(r.facePath, image);
        CopyText(r.maskPath, image);
        SF_SetFilterExtData(ctx, f, &r);
    }
}

void BM_FaceFilter720p(benchmark::State& state, const std::string& type, int variant) {
    g_logLevel = 0;
    RegisterFaceFilters();
    auto gl = platform::GLContext::create(platform::GLProfile::Compatibility);
    if (!gl) {
        state.SkipWithError("no GL context");
        return;
    }
    platform::GLContextCurrent current(*gl);
    std::vector<uint8_t> px(size_t(kFrameWidth) * kFrameHeight * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 2654435761u) >> 24);
    GLuint in = makeTexture(kFrameWidth, kFrameHeight, px.data()),
           out = makeTexture(kFrameWidth, kFrameHeight, nullptr);
    unsigned ctx = 0, f = 0;
    SF_CreateContext(&ctx);
    if (SF_CreateFilter(ctx, type.c_str(), &f) == SF_Result_Success) {
        configure(ctx, f, type, variant);
        auto frame = FaceFrame();
        _SF_Texture i = frameRecord(in), o = frameRecord(out);
        SF_ApplyFilterRGBA(ctx, f, &i, &o, nullptr, frame.get());
        glFinish();
        for (auto _ : state) {
            SF_ApplyFilterRGBA(ctx, f, &i, &o, nullptr, frame.get());
            glFinish();
        }
        SF_DestroyFilter(ctx, f);
    } else {
        state.SkipWithError("filter not available");
    }
    SF_DestroyContext(ctx);
    glDeleteTextures(1, &in);
    glDeleteTextures(1, &out);
}

BENCHMARK_CAPTURE(BM_FaceFilter720p, StickerAlpha, std::string("FacialStickerFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, StickerBlend, std::string("FacialStickerFilter"), 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, MaskBlend, std::string("FacialMaskFilter"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, MaskSeamless, std::string("FacialMaskFilter"), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Mask2dDirect, std::string("Face2dMaskFilter"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Mask2dMultiply, std::string("Face2dMaskFilter"), 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, FixedStickerAlpha, std::string("FixedStickersAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, FixedStickerMultiply, std::string("FixedStickersAnimationFilter"), 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, DynStickerAlpha, std::string("DynStickersAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, FrameStampAlpha, std::string("FrameStampFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, BlendAnimationAlpha, std::string("BlendAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, BlendAnimationScreen, std::string("BlendAnimationFilter"), 13)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, MaskAnimationBlend, std::string("FacialMaskAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Face2dAnimationPinnedPair, std::string("Face2dAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, FacePlane, std::string("FaceSegmentFilter"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Plane3dAlpha, std::string("Face3dPlaneAnimationFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Plane3dMultiply, std::string("Face3dPlaneAnimationFilter"), 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, FaceSwap, std::string("FaceSwapFilter"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, Model3dOnFace, std::string("Face3dMeshFilter"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, PhysicsCatch, std::string("Face3dPhysicsMeshFilter"), 0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceFilter720p, ArScene, std::string("Ar3dfilter"), 0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
