// Ext-data blocks and JSON descriptions of the face filters, as clients
// and effect packages hand them over: every block is taken in whole, read
// back no further than the buffer given, described and read again; paths
// come back as they were given; a sticker's rectangle is a number for any record and
// its frame interval never 0; the mesh a block describes never names a vertex
// beyond its position array.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/face/Ar3DFilter.h"
#include "effects/face/ArParticleFilter.h"
#include "effects/face/BlendAnimationFilter.h"
#include "effects/face/CloneScene.h"
#include "effects/face/DynStickersAnimationFilter.h"
#include "effects/face/Face2dAnimationFilter.h"
#include "effects/face/Face2dMaskFilter.h"
#include "effects/face/Face3dMeshFilter.h"
#include "effects/face/Face3dPhysicsMeshFilter.h"
#include "effects/face/Face3dPlaneAnimationFilter.h"
#include "effects/face/FaceParticleFilter.h"
#include "effects/face/FaceSegmentFilter.h"
#include "effects/face/FaceSegmentScene.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/face/FaceSwapFilter.h"
#include "effects/face/FacialMaskAnimationFilter.h"
#include "effects/face/FacialMaskFilter.h"
#include "effects/face/FacialStickerFilter.h"
#include "effects/face/FixedStickersAnimationFilter.h"
#include "effects/face/FixedStickersSVGAFilter.h"
#include "effects/face/FrameStampFilter.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/particles/ParticleParams.h"
#include "fuzz/effects_filters/KeptFilter.h"

using namespace SaffraFilter;

namespace {

void checkMesh(uint32_t coordCount, uint32_t coordCapacity, const uint16_t* indices, uint32_t indexCount,
               uint32_t indexCapacity, int positions) {
    const MeshShape s = BoundedMeshShape(coordCount, coordCapacity, indices, indexCount, indexCapacity, positions);
    if (s.vertices < 0 || s.vertices > positions || 2 * static_cast<uint32_t>(s.vertices) > coordCapacity) abort();
    for (const Vec3us& t : s.triangles)
        if (t.x >= s.vertices || t.y >= s.vertices || t.z >= s.vertices) abort();
}

struct Field {
    size_t at, size;
};

// `whole`: the filter writes its record whole whatever size it is given;
// the others write no more than the size.
template <typename F, typename Block>
void exercise(const uint8_t* data, size_t size, const char* type, std::initializer_list<Field> paths,
              bool whole = false) {
    static KeptFilter<F> kept(type);
    F& f = kept.f;
    std::vector<uint8_t>& block = kept.record;
    block.resize(sizeof(Block));
    const size_t taken = size < block.size() ? size : block.size();
    memcpy(block.data(), data, taken);
    memset(block.data() + taken, 0, block.size() - taken);
    f.setExtData(block.data());
    const unsigned half = static_cast<unsigned>(sizeof(Block) / 2);
    std::vector<uint8_t>& back = kept.back;
    back.assign(sizeof(Block) + 16, 0xAB);
    f.extData(back.data(), half);
    if (whole ? back[sizeof(Block)] != 0xAB : back[half] != 0xAB) abort();
    f.extData(back.data(), static_cast<unsigned>(sizeof(Block)));
    for (const Field& p : paths)
        if (memcmp(back.data() + p.at, block.data() + p.at, p.size) != 0) abort();
    f.readObject(std::string(reinterpret_cast<const char*>(data), size));
    if (kept.again.readObject(f.writeObject(false)) != 0) abort();
}

// A scene's block and description: counts held to the capacities, the
// block read back within the buffer, the description read again.
template <typename S, typename Block>
void scene(const uint8_t* data, size_t size) {
    auto check = [](const Block& b) {
        if (b.backgroundFilterCount > 10 || b.foregroundFilterCount > 10 || b.postFilterCount > 10 || b.cloneCount > 5)
            abort();
        uint32_t total = 0;
        for (uint32_t n : b.cloneFilterCountList) total += n;
        if (total > 50) abort();
    };
    auto block = std::make_unique<Block>();
    memset(block.get(), 0, sizeof *block);
    memcpy(block.get(), data, size < sizeof *block ? size : sizeof *block);
    S s;
    s.setExtData(block.get());
    std::vector<uint8_t> back(sizeof(Block) + 16, 0xAB);
    s.extData(back.data(), sizeof(Block) / 2);
    if (back[sizeof(Block) / 2] != 0xAB) abort();
    s.extData(back.data(), sizeof(Block));
    check(*reinterpret_cast<const Block*>(back.data()));
    s.hasFilter(1, true);
    S again;
    again.readObject(std::string(reinterpret_cast<const char*>(data), size));
    again.extData(back.data(), sizeof(Block));
    check(*reinterpret_cast<const Block*>(back.data()));
    S third;
    if (third.readObject(again.writeObject()) != 0) abort();
}

template <typename Block>
Block blockOf(const uint8_t* data, size_t size) {
    Block b;
    memset(&b, 0, sizeof b);
    memcpy(&b, data, size < sizeof b ? size : sizeof b);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_logLevel = 0;
    if (size < 1) return 0;
    const uint8_t which = data[0] % 20;
    ++data, --size;
    switch (which) {
        case 0: {
            exercise<FacialStickerFilter, FacialStickerExtData>(data, size, "FacialStickerFilter", {{0, 2048}}, true);
            const auto b = blockOf<FacialStickerExtData>(data, size);
            checkMesh(b.textureCoordsCount, 298, b.indices, b.indicesCount, 800, 149);
            break;
        }
        case 1: {
            exercise<FacialMaskFilter, FacialMaskExtData>(data, size, "FacialMaskFilter", {{0, 1024}, {1024, 1024}},
                                                          true);
            const auto b = blockOf<FacialMaskExtData>(data, size);
            checkMesh(b.textureCoordsCount, 222, b.indices, b.indicesCount, 600, 111);
            checkMesh(b.weightMapTextureCoordsCount, 222, b.weightMapIndices, b.weightMapIndicesCount, 600, 111);
            break;
        }
        case 2: {
            exercise<Face2dMaskFilter, Face2dMaskExtData>(data, size, "Face2dMaskFilter", {{0, 1024}}, true);
            const auto b = blockOf<Face2dMaskExtData>(data, size);
            checkMesh(b.textureCoordsCount, 212, b.indices, b.indicesCount, 600, 106);
            break;
        }
        case 3: {
            // The face swap keeps its record byte for byte: no path is terminated.
            exercise<FaceSwapFilter, FaceSwapExtData>(data, size, "FaceSwapFilter", {}, true);
            const auto b = blockOf<FaceSwapExtData>(data, size);
            checkMesh(b.faceTextureCoordsCount, 212, b.faceIndices, b.faceIndicesCount, 600, 106);
            checkMesh(b.maskTextureCoordsCount, 212, b.maskIndices, b.maskIndicesCount, 600, 106);
            break;
        }
        case 4: {
            // A record with a pinned frame takes only that frame: its paths are
            // not compared.
            exercise<FixedStickersAnimationFilter, FixedStickersExtData>(data, size, "FixedStickersAnimationFilter", {},
                                                                         true);
            const auto b = std::make_unique<FixedStickersExtData>(blockOf<FixedStickersExtData>(data, size));
            float k[4][2];
            const int sizes[3][2] = {{1280, 720}, {720, 1280}, {1, 1}};
            for (const auto& s : sizes)
                if (FixedStickerCorners(*b, s[0], s[1], k))
                    for (const auto& c : k)
                        if (c[0] != c[0] || c[1] != c[1]) abort();
            float speed;
            memcpy(&speed, &b->opacity, sizeof speed);
            if (FrameInterval(b->timeInterval, speed) == 0) abort();
            break;
        }
        case 5:
            // As the sticker: a pinned frame index is all a record then gives.
            exercise<FixedStickersSVGAFilter, FixedStickersSVGAExtData>(data, size, "FixedStickersSVGAFilter", {},
                                                                        true);
            break;
        case 6: {
            // A pinned frame or held last frame may be all a record gives.
            exercise<DynStickersAnimationFilter, DynStickersExtData>(data, size, "DynStickersAnimationFilter", {},
                                                                     true);
            const auto b = std::make_unique<DynStickersExtData>(blockOf<DynStickersExtData>(data, size));
            Vec2f v[4];
            const int screens[3][2] = {{0, 0}, {720, 1280}, {1, 100000}};
            for (const auto& s : screens)
                if (DynStickerVertices(*b, 0.5f, 0.5f, 1080, 1920, s[0], s[1], v))
                    for (const Vec2f& p : v)
                        if (p.x != p.x || p.y != p.y) abort();
            break;
        }
        case 7: {
            exercise<FrameStampFilter, FrameStampExtData>(data, size, "FrameStampFilter", {{0, 1024}, {81936, 256}},
                                                          true);
            const auto b = std::make_unique<FrameStampExtData>(blockOf<FrameStampExtData>(data, size));
            Vec2f v[4];
            FrameStampParams p;
            if (FrameStampCorners(b->layoutMode, b->locationMode, 1280, 720, 1 + b->pngPathArr[0][0] % 64,
                                  1 + b->pngPathArr[0][1] % 64, p, v) &&
                (b->layoutMode > 4 || b->locationMode > 3))
                abort();
            break;
        }
        case 8:
            exercise<BlendAnimationFilter, BlendAnimationExtData>(data, size, "BlendAnimationFilter",
                                                                  {{0, 1024}, {81940, 256}, {82196, 256}}, true);
            break;
        case 9: {
            // Its block points at the caller's path arrays, so only descriptions
            // come from outside; the paths read come back within the counts held.
            Face2dAnimationFilter f;
            f.setType("Face2dAnimationFilter");
            f.readObject(std::string(reinterpret_cast<const char*>(data), size));
            Face2dAnimationExtData back{};
            std::vector<char> room(kMax2dAnimations * kMaxStickerFrames * 1024 + 16, 0x5A);
            for (uint32_t i = 0; i < kMax2dAnimations; ++i)
                back.animations[i].pngPathArr =
                    reinterpret_cast<char(*)[1024]>(room.data() + i * kMaxStickerFrames * 1024);
            f.extData(&back, sizeof back);
            if (back.animationArrCount > kMax2dAnimations) abort();
            for (uint32_t i = 0; i < back.animationArrCount; ++i) {
                if (back.animations[i].pngPathArrCount > kMaxStickerFrames) abort();
                for (uint32_t k = 0; k < back.animations[i].pngPathArrCount; ++k)
                    if (strnlen(back.animations[i].pngPathArr[k], 1024) == 1024) abort();
            }
            Face2dAnimationFilter again;
            again.setType("Face2dAnimationFilter");
            if (again.readObject(f.writeObject(false)) != 0) abort();
            break;
        }
        case 11:
            exercise<FaceSegmentFilter, char[1024]>(data, size, "FaceSegmentFilter", {{0, 1024}}, true);
            break;
        case 12:
            scene<CloneScene, CloneSceneExtData>(data, size);
            break;
        case 13:
            scene<FaceSegmentScene, FaceSegmentSceneExtData>(data, size);
            break;
        case 14:
            // A record pinning another frame takes only that frame.
            exercise<Face3dPlaneAnimationFilter, Face3dPlaneAnimationExtData>(data, size, "Face3dPlaneAnimationFilter",
                                                                              {}, true);
            break;
        case 17:
            exercise<Face3dMeshFilter, Face3dMeshExtData>(data, size, "Face3dMeshFilter", {{0, 1024}, {1024, 1024}},
                                                          true);
            break;
        case 18:
            exercise<Face3dPhysicsMeshFilter, Face3dPhysicsMeshExtData>(
                data, size, "Face3dPhysicsMeshFilter", {{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}});
            break;
        case 19: {
            // The AR scene's record: its strings are read no further than their
            // fields, whatever the mode; without a context nothing loads.
            const auto b = std::make_unique<Ar3DExtData>(blockOf<Ar3DExtData>(data, size));
            Ar3DFilter f;
            f.setType("Ar3dfilter");
            f.setExtData(b.get());
            if (f.sceneId() != -1) abort();
            f.setExtData(nullptr);
            break;
        }
        case 15:
        case 16: {
            // A particle setting: its counted values never pass the record's
            // twenty, its text comes back terminated; applied over a
            // description, the filter is written out and read again.
            auto r = std::make_unique<_SF_ParticleFilterExtraData>(blockOf<_SF_ParticleFilterExtraData>(data, size));
            auto back = std::make_unique<_SF_ParticleFilterExtraData>();
            if (which == 15) {
                FaceParticleFilter f;
                f.setType("FaceParticleFilter");
                f.setExtData(r.get());
                memset(back.get(), 0, sizeof *back);
                f.extData(back.get(), sizeof *back);
                f.readObject(std::string(reinterpret_cast<const char*>(data), size));
                f.onApplyParams();
                FaceParticleFilter again;
                again.setType("FaceParticleFilter");
                if (again.readObject(f.writeObject(false)) != 0) abort();
            } else {
                ArParticleFilter f;
                f.setType("ArParticleFilter");
                f.setExtData(r.get());
                back->paramId = r->paramId;
                f.extData(back.get(), sizeof *back);
                f.readObject(std::string(reinterpret_cast<const char*>(data), size));
            }
            if (back->valueCount > 20 || strnlen(back->texture, sizeof back->texture) == sizeof back->texture) abort();
            break;
        }
        case 10: {
            exercise<FacialMaskAnimationFilter, FacialMaskAnimationExtData>(data, size, "FacialMaskAnimationFilter",
                                                                            {{0, 1024}, {81924, 1024}}, true);
            const auto b =
                std::make_unique<FacialMaskAnimationExtData>(blockOf<FacialMaskAnimationExtData>(data, size));
            checkMesh(b->textureCoordsCount, 222, b->indices, b->indicesCount, 600, 111);
            checkMesh(b->weightMapTextureCoordsCount, 222, b->weightMapIndices, b->weightMapIndicesCount, 600, 111);
            break;
        }
    }
    return 0;
}
