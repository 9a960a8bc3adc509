#include "effects/face/FacialStickerFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/face/FaceMeshSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

constexpr int kVertices = 149;
constexpr int kRingStart = 111;
constexpr int kContourPoints = 33;

struct Quat {
    double x, y, z, w;
};
Quat Hamilton(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The head's roll about the view axis, from the model-view's Euler angles.
double HeadRoll(const _SF_FaceFrameData& face) {
    Matrix4f mv;
    mv.set(face.headPose.modelViewMat);
    Vec3f t, r, s;
    mv.decompose(t, r, s);
    const Quat qx{std::sin(r.x / 2.0), 0, 0, std::cos(r.x / 2.0)};
    const Quat qy{0, std::sin(r.y / 2.0), 0, std::cos(r.y / 2.0)};
    const Quat qz{0, 0, std::sin(r.z / 2.0), std::cos(r.z / 2.0)};
    const Quat q = Hamilton(Hamilton(qy, qx), qz);
    return std::atan2(2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.y * q.y + q.z * q.z));
}

// The eye centre a landmark is widened about, -1 for the others.
int EyeCentreOf(int i) {
    if ((i >= 52 && i <= 57) || i == 72 || i == 73) return 74;
    if ((i >= 58 && i <= 63) || i == 75 || i == 76) return 77;
    return -1;
}

}  // namespace

class FacialStickerFilterPrivate {
public:
    FacialStickerFilterPrivate() {
        FillLayout(StickerLayout(), ext.textureCoords, ext.textureCoordsCount, ext.indices, ext.indicesCount);
        ext.landmarkMode = 106;
    }
    Program* blend = nullptr;
    std::unique_ptr<LandmarkOverlay> points;
    int intensity = 0, xScale = 0, yScale = 0, eyeXScale = 0, eyeYScale = 0;
    std::unique_ptr<Mesh2dRender> mesh;
    Texture* sticker = nullptr;
    FacialStickerExtData ext{};
    Vec2f vertices[kVertices];
    bool resourcesDirty = false;

    // 106 or 68: any other mode would put the forehead beyond the array.
    int landmarkMode() const { return ext.landmarkMode == 68 ? 68 : 106; }
    // The ring's centre landmark, within the face's points.
    int centreLandmark() const { return std::clamp(ext.CenterpointIndex, 0, kFaceLandmarks - 1 - 43) + 43; }
};

FacialStickerFilter::FacialStickerFilter() : d_(new FacialStickerFilterPrivate) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
    d_->xScale = insertParamf("XScale", 1, 10, 1, 1);
    d_->yScale = insertParamf("YScale", 1, 10, 1, 1);
    d_->eyeXScale = insertParamf("EyeXScale", 1, 10, 1, 1);
    d_->eyeYScale = insertParamf("EyeYScale", 1, 10, 1, 1);
}
FacialStickerFilter::~FacialStickerFilter() = default;
SF_DEFINE_FILTER_FACTORY(FacialStickerFilter)

void FacialStickerFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const int before = d_->ext.landmarkMode;
    memcpy(&d_->ext, data, sizeof d_->ext);
    if (d_->ext.landmarkMode != before) d_->points.reset();
    d_->resourcesDirty = true;
    makeDirty();
}

void FacialStickerFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void FacialStickerFilter::initRenderer() {}

void FacialStickerFilter::onApplyParams() {
    if (!d_->resourcesDirty) return;
    const FacialStickerExtData& e = d_->ext;
    RefreshMesh(d_->mesh, d_->vertices, kVertices, e.textureCoords, e.textureCoordsCount, 298, e.indices,
                e.indicesCount, 800);
    ReleaseTexture(d_->sticker);
    d_->sticker = LoadFilterImage(*this, FieldText(e.maskPath), GL_LINEAR);
    d_->resourcesDirty = false;
}

void FacialStickerFilter::tearDown() {
    ReleaseTexture(d_->sticker);
    d_->mesh.reset();
    d_->points.reset();
    BaseFaceFilter::tearDown();
}

void FacialStickerFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                          Texture* debug) {
    Context* c = context();
    if (Program* p = BlendPassOf(c, d_->ext.blendMode)) d_->blend = p;
    Program* copy = c->sharedCopyPass();
    glViewport(0, 0, out->width(), out->height());
    glDisable(GL_BLEND);
    if (d_->sticker == nullptr || !d_->mesh || copy == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const float xs = paramf(d_->xScale)->val, ys = paramf(d_->yScale)->val;
    const float ex = paramf(d_->eyeXScale)->val, ey = paramf(d_->eyeYScale)->val;
    const int L = d_->landmarkMode();
    const int n = FaceLandmarkCount(face);
    const float* p = face.facePoints;
    Vec2f* v = d_->vertices;

    // Landmarks, the eyes widened across and along the eye axis.
    if (n == kFaceLandmarks && L == 68) {
        for (int i = 0; i < 68; ++i) v[i] = ToClip(p, MaskReduction68[i]);
    } else {
        const double roll = HeadRoll(face), cr = std::cos(roll), sr = std::sin(roll);
        for (int i = 0; i < n; ++i) {
            // Every point count takes the 106-point eye rule; the centres
            // lie within the face's point array whatever the count.
            const int e = EyeCentreOf(i);
            if (e < 0) {
                v[i] = ToClip(p, i);
                continue;
            }
            const double dx = p[2 * i] - p[2 * e], dy = p[2 * i + 1] - p[2 * e + 1];
            const double rx = (cr * dx - sr * dy) * ex, ry = (sr * dx + cr * dy) * ey;
            const double wx = cr * rx + sr * ry, wy = -sr * rx + cr * ry;
            v[i] = Vec2f(static_cast<float>(2 * (p[2 * e] + wx) - 1), static_cast<float>(2 * (p[2 * e + 1] + wy) - 1));
        }
    }
    // Forehead, then the ring: contour and forehead scaled about the centre.
    ProjectForehead(face, &v[L]);
    const int m = d_->centreLandmark();
    const double mx = p[2 * m], my = p[2 * m + 1];
    auto ring = [&](double qx, double qy) {
        return Vec2f(static_cast<float>(2 * ((qx - mx) * xs + mx) - 1),
                     static_cast<float>(2 * ((qy - my) * ys + my) - 1));
    };
    for (int j = 0; j < kContourPoints; ++j) v[kRingStart + j] = ring(p[2 * j], p[2 * j + 1]);
    for (int k = 0; k < kForeheadPoints; ++k) v[L + 38 + k] = ring((v[L + k].x + 1) / 2.0, (v[L + k].y + 1) / 2.0);
    d_->mesh->updateSubPositions(v, d_->mesh->getVerNum());

    // Only triangles wound clockwise on screen are drawn.
    auto drawSticker = [&](Texture* target, bool clear) {
        glFrontFace(GL_CW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        WarpImage(c, target, d_->mesh.get(), d_->sticker, clear);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
    };
    if (d_->ext.isBlendMode != 0 && d_->blend != nullptr) {
        PooledTextures layer(c, out->width(), out->height(), 1);
        drawSticker(layer[0], true);
        DrawBlendPass(c, d_->blend, in, layer[0], out, paramf(d_->intensity)->val);
    } else {
        // Nothing is cleared here, but the clear colour is left as the
        // blended path leaves it, so later passes meet one state.
        glClearColor(0, 0, 0, 0);
        c->copyTexture(in, out);
        glViewport(0, 0, out->width(), out->height());
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawSticker(out, false);
        glDisable(GL_BLEND);
    }

    if (isDebug() && debug != nullptr) {
        if (!d_->points) d_->points = std::make_unique<LandmarkOverlay>(c, kVertices);
        const int count = L > static_cast<int>(face.facePointsCount) ? n : L + 43;
        d_->points->drawPositions(&v[0].x, count, in, debug, 5.0f);
    }
}

std::string FacialStickerFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const FacialStickerExtData& e = d_->ext;
        a.writeString("maskPath", FieldText(e.maskPath));
        WriteCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords, e.textureCoordsCount, 298);
        WriteIndices(a, "indicesCount", "indices", e.indices, e.indicesCount, 800);
        a.writeInt32("blendMode", e.blendMode);
        a.writeBool("isBlendMode", e.isBlendMode == 1);
        a.writeInt32("landmarkMode", e.landmarkMode);
        a.writeInt32("CenterpointIndex", e.CenterpointIndex);
    });
}

int FacialStickerFilter::readObject(const std::string& json) {
    ReadFaceWithExtData(*this, json, [this](Archive& a) {
        FacialStickerExtData& e = d_->ext;
        CopyText(e.maskPath, a.readString("maskPath", ""));
        e.textureCoordsCount = ReadCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords);
        e.indicesCount = ReadIndices(a, "indicesCount", "indices", e.indices);
        e.blendMode = a.readInt32("blendMode", 0);
        e.isBlendMode = a.readBool("isBlendMode", false) ? 1 : 0;
        e.landmarkMode = static_cast<int32_t>(a.readUInt32("landmarkMode", 68));
        e.CenterpointIndex = static_cast<int32_t>(a.readUInt32("CenterpointIndex", 1));
        d_->resourcesDirty = true;
        makeDirty();
    });
    return 0;
}

}  // namespace SaffraFilter
