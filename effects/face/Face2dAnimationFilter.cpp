#include "effects/face/Face2dAnimationFilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

using Path = std::array<char, 1024>;

bool FaceAligned(const _SF_2dAnimationData& a) {
    return a.alignFaceIndices[0] != -1 && a.alignFaceIndices[1] != -1 && a.alignFaceIndices[2] != -1;
}

}  // namespace

class Face2dAnimationFilterPrivate {
public:
    struct AnimationData {
        FrameList frames;
        std::unique_ptr<Mesh2dRender> mesh;
        float opacity = 1;
        int32_t blendMode = 0;
        int16_t alignFaceIndices[3] = {};
        float alignFaceTextureCoords[6] = {};
        Vec2f corners[4];
        int frame = 0;
        int32_t timeInterval = 0, spaceTime = 0;
        // The frame paths as the list was built: a record replaced since
        // (by a description read) leaves them as they were.
        std::vector<Path> paths;
    };

    Face2dAnimationFilterPrivate() {
        ext.triggers = -1;
        ext.openMouthThreshold = 0.35f;
    }
    // The record's path arrays point here: the filter's own copies.
    void adoptPaths(const Face2dAnimationExtData& from) {
        for (uint32_t i = 0; i < kMax2dAnimations; ++i) {
            paths[i].clear();
            _SF_2dAnimationData& a = ext.animations[i];
            // The caller's array holds the frames it counts, however many.
            const uint32_t n = i < ext.animationArrCount && from.animations[i].pngPathArr != nullptr
                                   ? from.animations[i].pngPathArrCount
                                   : 0;
            paths[i].resize(n);
            for (uint32_t k = 0; k < n; ++k) {
                memcpy(paths[i][k].data(), from.animations[i].pngPathArr[k], 1024);
                paths[i][k][1023] = '\0';
            }
            a.pngPathArrCount = n;
            a.pngPathArr = n != 0 ? reinterpret_cast<char(*)[1024]>(paths[i].data()) : nullptr;
        }
    }
    void clearList() { list.clear(); }

    Program* blend = nullptr;
    Program* pointDraw = nullptr;
    std::unique_ptr<LandmarkOverlay> points;
    std::vector<std::unique_ptr<AnimationData>> list;
    Vec2f vertices[kFaceLandmarks] = {};
    Face2dAnimationExtData ext{};
    std::vector<Path> paths[kMax2dAnimations];
    bool rebuild = true;
    int width = 0, height = 0;
};

Face2dAnimationFilter::Face2dAnimationFilter() : d_(new Face2dAnimationFilterPrivate) {}
Face2dAnimationFilter::~Face2dAnimationFilter() = default;
SF_DEFINE_FILTER_FACTORY(Face2dAnimationFilter)

bool Face2dAnimationFilter::isAllowSameInputOutput() const {
    const Face2dAnimationExtData& e = d_->ext;
    for (uint32_t i = 0; i < e.animationArrCount; ++i)
        if (e.animations[i].blendMode != 0 || e.animations[i].opacity < 0.99f) return false;
    return true;
}

void Face2dAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    Face2dAnimationExtData from;
    memcpy(&from, data, sizeof from);
    d_->ext = from;
    d_->ext.animationArrCount = std::min(from.animationArrCount, kMax2dAnimations);
    d_->adoptPaths(from);
    d_->rebuild = true;
    makeDirty();
}

// The caller's entries say where their paths go, with room for the counts
// this filter holds.
void Face2dAnimationFilter::extData(void* buffer, unsigned) {
    if (buffer == nullptr) return;
    auto* to = static_cast<Face2dAnimationExtData*>(buffer);
    const Face2dAnimationExtData& e = d_->ext;
    to->animationArrCount = e.animationArrCount;
    to->triggers = e.triggers;
    to->openMouthThreshold = e.openMouthThreshold;
    for (uint32_t i = 0; i < e.animationArrCount; ++i) {
        char(*theirs)[1024] = to->animations[i].pngPathArr;
        to->animations[i] = e.animations[i];
        to->animations[i].pngPathArr = theirs;
        if (theirs != nullptr && e.animations[i].pngPathArrCount != 0)
            memcpy(theirs, e.animations[i].pngPathArr, size_t(e.animations[i].pngPathArrCount) * 1024);
    }
}

void Face2dAnimationFilter::initRenderer() { d_->pointDraw = context()->shaderPass("pointdraw_pass"); }

void Face2dAnimationFilter::onApplyParams() { d_->rebuild = true; }

void Face2dAnimationFilter::tearDown() {
    d_->points.reset();
    d_->clearList();
    for (auto& p : d_->paths) p.clear();
    memset(&d_->ext.animations, 0, sizeof d_->ext.animations);
    d_->ext.animationArrCount = 0;
    d_->rebuild = true;
    BaseFaceFilter::tearDown();
}

void Face2dAnimationFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                            Texture* debug) {
    Context* c = context();
    const Face2dAnimationExtData& e = d_->ext;
    const int W = out->width(), H = out->height();
    if (d_->rebuild || W != d_->width || H != d_->height) {
        d_->clearList();
        const bool mirror = IsMirror(*this);
        for (uint32_t i = 0; i < e.animationArrCount; ++i) {
            const _SF_2dAnimationData& s = e.animations[i];
            auto a = std::make_unique<Face2dAnimationFilterPrivate::AnimationData>();
            a->opacity = s.opacity, a->blendMode = s.blendMode;
            memcpy(a->alignFaceIndices, s.alignFaceIndices, sizeof a->alignFaceIndices);
            memcpy(a->alignFaceTextureCoords, s.alignFaceTextureCoords, sizeof a->alignFaceTextureCoords);
            a->timeInterval = s.timeInterval, a->spaceTime = s.spaceTime;
            for (int k = 0; k < 4; ++k) {
                const int from = mirror ? k : 3 - k;
                a->corners[k] = Vec2f(s.rectTextureCoords[2 * from], s.rectTextureCoords[2 * from + 1]);
            }
            Vec2f pos[4], uv[4];
            if (FaceAligned(s)) {
                for (int k = 0; k < 4; ++k) uv[k] = Vec2f(s.rectTextureCoords[2 * k], s.rectTextureCoords[2 * k + 1]);
            } else {
                float k4[4][2];
                if (FullScreenCorners(s.imageWidth, s.imageHeight, s.portraitOffset, s.landscapeOffset, W, H, k4))
                    for (int k = 0; k < 4; ++k) a->corners[k] = Vec2f(k4[k][0], k4[k][1]);
                const float plain[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}},
                            mirrored[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int k = 0; k < 4; ++k) {
                    pos[k] = Vec2f(1 - 2 * a->corners[k].x, 2 * a->corners[k].y - 1);
                    uv[k] = mirror ? Vec2f(mirrored[k][0], mirrored[k][1]) : Vec2f(plain[k][0], plain[k][1]);
                }
            }
            const Vec3us tris[2] = {Vec3us(0, 3, 2), Vec3us(0, 2, 1)};
            a->mesh = std::make_unique<Mesh2dRender>(pos, uv, 4, tris, 2);
            if (s.pngPathArr != nullptr) {
                a->paths.resize(s.pngPathArrCount);
                memcpy(a->paths.data(), s.pngPathArr, size_t(s.pngPathArrCount) * 1024);
            }
            const auto count = static_cast<uint32_t>(a->paths.size());
            a->frames.reset(count, count);
            d_->list.push_back(std::move(a));
        }
        d_->rebuild = false;
        d_->width = W, d_->height = H;
    }

    if (e.triggers != -1) {
        const int mouth = face.openMouthIntensity > e.openMouthThreshold ? 1 : 2;
        const int orientation = W > H ? 8 : 4;
        if ((e.triggers & mouth) == 0 || (e.triggers & orientation) == 0) return copyThrough(in, out, debug);
    }
    if (d_->list.empty()) return copyThrough(in, out, debug);

    PooledTextures t(c, W, H, 2);
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    const int n = FaceLandmarkCount(face);
    for (int i = 0; i < n; ++i) d_->vertices[i] = ToClip(face.facePoints, i);

    // The chain ends in `out` whatever the number of animations.
    Texture* src = d_->list.size() % 2 == 1 ? t[0] : out;
    if (src->textureID() != in->textureID()) c->copyTexture(in, src);
    // Transparent black whether or not a layer is cleared below, so later
    // passes meet one state.
    glClearColor(0, 0, 0, 0);
    for (auto& a : d_->list) {
        Texture* dst = src == t[0] ? out : t[0];
        if (Program* p = BlendPassOf(c, a->blendMode)) d_->blend = p;
        if (a->paths.empty()) {
            c->copyTexture(src, dst);
            src = dst;
            continue;
        }
        if (a->alignFaceIndices[0] != -1 && a->alignFaceIndices[1] != -1 && a->alignFaceIndices[2] != -1) {
            // Landmarks named in the 68-point layout; a name outside it, or a
            // point the face lacks, leaves the quad where it was.
            Vec2f from[3], to[3];
            bool known = true;
            for (int k = 0; k < 3 && known; ++k) {
                const int j = a->alignFaceIndices[k];
                known = j >= 0 && j < 68;
                const int p = known ? (face.facePointsCount == 68 ? j : Face2dReduction68[j]) : 0;
                known = known && p < n;
                if (known) to[k] = d_->vertices[p];
                from[k] = Vec2f(a->alignFaceTextureCoords[2 * k], a->alignFaceTextureCoords[2 * k + 1]);
            }
            double m[6];
            if (known && GetAffineTransform(from, to, 3, m)) {
                Vec2f pos[4];
                for (int k = 0; k < 4; ++k) {
                    const double x = a->corners[k].x, y = a->corners[k].y;
                    pos[k] = Vec2f(static_cast<float>(m[0] * x + m[1] * y + m[2]),
                                   static_cast<float>(m[3] * x + m[4] * y + m[5]));
                }
                a->mesh->updateSubPositions(pos, 4);
            }
        }
        const uint32_t tt = static_cast<uint32_t>(filterTimestamp());
        a->frame = static_cast<int>(SequenceFrame(tt, static_cast<uint32_t>(std::max(a->timeInterval, 0)),
                                                  c->config()->animation2DPlaySpeed,
                                                  static_cast<uint32_t>(a->paths.size()), -1, false));
        Texture* frame = a->frames.get(*this, reinterpret_cast<const char(*)[1024]>(a->paths.data()),
                                       static_cast<uint32_t>(a->frame));
        if (frame == nullptr) {
            if (in->textureID() != out->textureID()) c->copyTexture(in, out);
            return;
        }
        if (a->blendMode == 0 && a->opacity > 0.99f) {
            c->copyTexture(src, dst);
            glViewport(0, 0, W, H);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            WarpImage(c, dst, a->mesh.get(), frame, false);
            glDisable(GL_BLEND);
        } else if (d_->blend != nullptr) {
            WarpImage(c, t[1], a->mesh.get(), frame, true);
            DrawBlendPass(c, d_->blend, src, t[1], dst, a->opacity);
        } else {
            c->copyTexture(src, dst);
        }
        src = dst;
    }
    if (isDebug() && debug != nullptr) {
        if (!d_->points) d_->points = std::make_unique<LandmarkOverlay>(c, kFaceLandmarks);
        d_->points->drawPositions(&d_->vertices[0].x, n, in, debug, 5.0f);
    }
}

std::string Face2dAnimationFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const Face2dAnimationExtData& e = d_->ext;
        a.writeUInt32("animationArrCount", e.animationArrCount);
        a.writeInt32("triggers", e.triggers);
        a.writeFloat("openMouthThreshold", Finite(e.openMouthThreshold));
        a.beginWriteArray("animationArr");
        for (uint32_t i = 0; i < e.animationArrCount; ++i) {
            const _SF_2dAnimationData& s = e.animations[i];
            a.beginWriteArrayItem();
            a.writeUInt32("pngPathArrCount", s.pngPathArrCount);
            // Listed even when empty: an animation without frames keeps its key.
            a.writePathArray("pngPathArr", s.pngPathArr, s.pngPathArr != nullptr ? s.pngPathArrCount : 0);
            a.writeInt32("timeInterval", s.timeInterval);
            a.writeInt32("spaceTime", s.spaceTime);
            a.writeInt32("blendMode", s.blendMode);
            a.writeFloat("opacity", Finite(s.opacity));
            float rect[8], align[6], po[2], lo[2];
            for (int k = 0; k < 8; ++k) rect[k] = Finite(s.rectTextureCoords[k]);
            for (int k = 0; k < 6; ++k) align[k] = Finite(s.alignFaceTextureCoords[k]);
            for (int k = 0; k < 2; ++k) po[k] = Finite(s.portraitOffset[k]), lo[k] = Finite(s.landscapeOffset[k]);
            a.writeFloatArray("rectTextureCoords", rect, 8);
            a.writeFloatArray("alignFaceTextureCoords", align, 6);
            a.writeInt16Array("alignFaceIndices", s.alignFaceIndices, 3);
            a.writeInt32("imageWidth", s.imageWidth);
            a.writeInt32("imageHeight", s.imageHeight);
            a.writeFloatArray("portraitOffset", po, 2);
            a.writeFloatArray("landscapeOffset", lo, 2);
            a.endWriteArrayItem();
        }
        a.endWriteArray();
    });
}

int Face2dAnimationFilter::readObject(const std::string& json) {
    Face2dAnimationExtData& e = d_->ext;
    for (auto& p : d_->paths) p.clear();
    memset(&e, 0, sizeof e);
    ReadFaceWithExtData(*this, json, [this, &e](Archive& a) {
        e.triggers = a.readInt32("triggers", -1);
        e.openMouthThreshold = a.readFloat("openMouthThreshold", 0.35f);
        e.animationArrCount = std::min(a.readUInt32("animationArrCount", 0), kMax2dAnimations);
        uint32_t entered = 0;
        if (a.hasKey("animationArr")) {
            const uint32_t present = a.beginReadArray("animationArr");
            for (; entered < std::min(e.animationArrCount, present); ++entered) {
                if (!a.beginReadArrayItem()) break;
                _SF_2dAnimationData& s = e.animations[entered];
                // A description holds the names it lists: a count beyond
                // them (and beyond the usual 80) is not taken as room to make.
                uint32_t listed = 0;
                if (a.hasKey("pngPathArr")) {
                    listed = a.beginReadArray("pngPathArr");
                    a.endReadArray();
                }
                const uint32_t n = std::min(a.readUInt32("pngPathArrCount", 0), std::max(listed, kMaxStickerFrames));
                std::vector<Path>& paths = d_->paths[entered];
                paths.assign(n, Path{});
                s.pngPathArrCount = n;
                s.pngPathArr = n != 0 ? reinterpret_cast<char(*)[1024]>(paths.data()) : nullptr;
                s.timeInterval = a.readInt32("timeInterval", 0);
                s.spaceTime = a.readInt32("spaceTime", 0);
                s.blendMode = a.readInt32("blendMode", 0);
                s.opacity = a.readFloat("opacity", 1);
                if (n != 0) a.readPathArray("pngPathArr", s.pngPathArr, n);
                for (Path& p : paths) p[1023] = '\0';
                a.readFloatArray("rectTextureCoords", s.rectTextureCoords, 8);
                a.readFloatArray("alignFaceTextureCoords", s.alignFaceTextureCoords, 6);
                a.readInt16Array("alignFaceIndices", s.alignFaceIndices, 3);
                if (!FaceAligned(s)) {
                    s.imageWidth = a.readInt32("imageWidth", 500);
                    s.imageHeight = a.readInt32("imageHeight", 500);
                    a.readFloatArray("portraitOffset", s.portraitOffset, 2);
                    a.readFloatArray("landscapeOffset", s.landscapeOffset, 2);
                }
                a.endReadArrayItem();
            }
            a.endReadArray();
        }
    });
    return 0;
}

}  // namespace SaffraFilter
