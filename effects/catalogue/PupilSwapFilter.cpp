#include "effects/catalogue/PupilSwapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/MaskMeshRecord.h"
#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

// Eye point k is landmark kEyeLandmarks[k].
const uint32_t kEyeLandmarks[20] = {74, 77, 104, 105, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 72, 73, 75, 76};
constexpr int kEyePoints = 20;

const float kDefaultMaskCoords[40] = {
    0.252928f, 0.487005f, 0.751275f, 0.488303f, 0.245408f, 0.491865f, 0.753675f, 0.493823f, 0.111138f, 0.473295f,
    0.178971f, 0.362896f, 0.355509f, 0.419203f, 0.423894f, 0.555794f, 0.316588f, 0.628710f, 0.172814f, 0.590557f,
    0.581179f, 0.557021f, 0.664873f, 0.402579f, 0.828638f, 0.381621f, 0.891849f, 0.470759f, 0.830114f, 0.588449f,
    0.673746f, 0.621358f, 0.268866f, 0.345024f, 0.232448f, 0.620638f, 0.755929f, 0.346819f, 0.765327f, 0.621046f};
const uint16_t kDefaultMaskIndices[60] = {9, 17, 2,  6, 0,  7,  0,  8,  7, 0,  2,  8,  2,  17, 8, 4,  9,  2, 5,  4,
                                          2, 16, 5,  2, 16, 2,  0,  16, 0, 6,  13, 3,  14, 12, 3, 13, 12, 1, 3,  18,
                                          1, 12, 11, 1, 18, 11, 10, 1,  1, 10, 15, 15, 19, 1,  1, 19, 3,  3, 19, 14};

float Length(Vec2f v) { return std::hypot(v.x, v.y); }

}  // namespace

class PupilSwapFilterPrivate {
public:
    explicit PupilSwapFilterPrivate(PupilSwapFilter* o) : owner(o) {
        memcpy(ext.maskTextureCoords, kDefaultMaskCoords, sizeof kDefaultMaskCoords);
        ext.maskTextureCoordsCount = 40;
        memcpy(ext.maskIndices, kDefaultMaskIndices, sizeof kDefaultMaskIndices);
        ext.maskIndicesCount = 60;
        ext.blendMode = 0;
        ext.faceLandmarkMode = 106;
    }
    PupilSwapFilter* owner;
    Program* pupilDraw = nullptr;
    Texture* leftPupilTexture = nullptr;
    Texture* rightPupilTexture = nullptr;
    Texture* pupilLayerTexture = nullptr;
    Texture* maskTexture = nullptr;
    std::unique_ptr<Mesh2dRender> maskMesh;
    std::unique_ptr<PlaneRender> leftPupilPlane, rightPupilPlane;
    std::unique_ptr<LandmarkOverlay> debugPoints;
    Vec2f eyePositions[kEyePoints];
    Vec2f pupilCentres[2];
    float pupilHalfSize = 0;
    bool leftEyeClosed = false, rightEyeClosed = false;
    PupilSwapExtData ext{};
    int intensity = 0, radiusIntensity = 0;
    bool reload = true;
    bool landmarkModeChanged = false;
    int debugPointCount = 0;

    // The mesh's vertices (eye points, at most 20) and the triangles among
    // them; counts beyond the block or naming missing vertices are dropped.
    void rebuildMask() {
        const int vertices =
            static_cast<int>(std::min<uint32_t>(std::min<uint32_t>(ext.maskTextureCoordsCount, 212) / 2, kEyePoints));
        const std::vector<Vec3us> triangles =
            MaskTriangles(ext.maskIndices, std::min<uint32_t>(ext.maskIndicesCount, 132), vertices);
        maskMesh.reset();
        if (vertices == 0 || triangles.empty()) return;
        std::vector<Vec2f> coords(static_cast<size_t>(vertices));
        for (int i = 0; i < vertices; ++i)
            coords[i] = Vec2f(ext.maskTextureCoords[2 * i], ext.maskTextureCoords[2 * i + 1]);
        maskMesh = std::make_unique<Mesh2dRender>(eyePositions, coords.data(), vertices, triangles.data(),
                                                  static_cast<int>(triangles.size()));
    }
};

PupilSwapFilter::PupilSwapFilter() : d_(new PupilSwapFilterPrivate(this)) {
    d_->intensity = insertParamf("Intensity", 0, 1, 0.2f, 0.2f);
    d_->radiusIntensity = insertParamf("RadiusIntensity", 1, 30, 15, 15);
}
PupilSwapFilter::~PupilSwapFilter() = default;

void PupilSwapFilter::destroyPupilSwapFilter(BaseFilter* filter) {
    auto* self = dynamic_cast<PupilSwapFilter*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

void PupilSwapFilter::initRenderer() {
    d_->pupilDraw = context()->shaderPass("pupil_draw_pass");
    const Vec3f corners[4] = {};
    const Vec2f uv[4] = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), Vec2f(1, 1)};
    if (!d_->leftPupilPlane) d_->leftPupilPlane = std::make_unique<PlaneRender>(corners, uv);
    if (!d_->rightPupilPlane) d_->rightPupilPlane = std::make_unique<PlaneRender>(corners, uv);
}

void PupilSwapFilter::onApplyParams() {
    if (!d_->reload) return;
    ReleaseTexture(d_->leftPupilTexture);
    ReleaseTexture(d_->rightPupilTexture);
    ReleaseTexture(d_->maskTexture);
    d_->leftPupilTexture = LoadFilterImage(*this, FieldText(d_->ext.leftPupilPath), GL_LINEAR);
    d_->rightPupilTexture = LoadFilterImage(*this, FieldText(d_->ext.rightPupilPath), GL_LINEAR);
    d_->maskTexture = LoadFilterImage(*this, FieldText(d_->ext.maskPath), GL_LINEAR);
    d_->rebuildMask();
    d_->reload = false;
}

void PupilSwapFilter::tearDown() {
    ReleaseTexture(d_->leftPupilTexture);
    ReleaseTexture(d_->rightPupilTexture);
    ReleaseTexture(d_->pupilLayerTexture);
    ReleaseTexture(d_->maskTexture);
    d_->maskMesh.reset();
    d_->leftPupilPlane.reset();
    d_->rightPupilPlane.reset();
    d_->debugPoints.reset();
    BaseFaceFilter::tearDown();
}

void PupilSwapFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                      Texture* debug) {
    Context* c = context();
    if (!beginFace(out)) return;
    if (d_->leftPupilTexture == nullptr || d_->rightPupilTexture == nullptr || d_->maskTexture == nullptr ||
        d_->pupilDraw == nullptr || !d_->maskMesh || !d_->leftPupilPlane || !d_->rightPupilPlane) {
        copyThrough(in, out, debug);
        return;
    }
    // beginFace has set the output's viewport and switched blending off.
    const int W = out->width(), H = out->height();
    PooledTextures t(c, W, H, 3);
    if (d_->pupilLayerTexture == nullptr || d_->pupilLayerTexture->width() != W ||
        d_->pupilLayerTexture->height() != H) {
        ReleaseTexture(d_->pupilLayerTexture);
        d_->pupilLayerTexture = new Texture(c, GL_TEXTURE_2D);
        d_->pupilLayerTexture->create(W, H, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    }
    Vec2f* eye = d_->eyePositions;
    if (d_->ext.faceLandmarkMode == 106) {
        d_->debugPointCount = kEyePoints;
        for (int k = 0; k < kEyePoints; ++k) {
            const Vec2f p = Landmark(face, kEyeLandmarks[k]);
            eye[k] = Vec2f(2 * p.x - 1, 2 * p.y - 1);
        }
        // Any divisor is taken as it is (a negative one gives the same square
        // turned half round); only 0 would put the corners at infinity.
        const float r = paramf(d_->radiusIntensity)->val;
        const float divisor = r == 0.0f ? 1e-6f : r;
        d_->pupilHalfSize = (Length(eye[7] - eye[4]) + Length(eye[13] - eye[10])) / divisor;
        auto px = [&](int k) {
            return Vec2f(static_cast<float>((eye[k].x + 1.0) * 0.5 * W),
                         static_cast<float>((eye[k].y + 1.0) * 0.5 * H));
        };
        const float turn = std::fabs(face.headPose.modelViewMat[8] + face.headPose.modelViewMat[12]);
        const float threshold = turn < 30 ? 0.12f : 0.175f;
        auto closed = [&](int top, int bottom, int a, int b) {
            // An eye of no width has no finite ratio (or none at all): it is open.
            const float width = Length(px(a) - px(b));
            return width > 0 && 0.5f * Length(px(top) - px(bottom)) / width <= threshold;
        };
        d_->leftEyeClosed = closed(16, 17, 4, 7);
        d_->rightEyeClosed = closed(18, 19, 10, 13);
    }
    d_->pupilCentres[0] = eye[2];
    d_->pupilCentres[1] = eye[3];

    // The squares, turned with the eye line while the landmarks are read;
    // with another layout they stay upright at the last size.
    const Vec2f v = eye[13] - eye[4];
    float cosv = 1, sinv = 0;
    if (d_->ext.faceLandmarkMode == 106 && Length(v) >= 1e-6f && v.y != 0)
        cosv = v.x / Length(v), sinv = v.y / Length(v);
    const float s = d_->pupilHalfSize, a = static_cast<float>(H) / static_cast<float>(W);
    const Vec2f q[4] = {Vec2f(-s, -s), Vec2f(s, -s), Vec2f(-s, s), Vec2f(s, s)};
    bool eyeClosed[2] = {d_->leftEyeClosed, d_->rightEyeClosed};
    PlaneRender* planes[2] = {d_->leftPupilPlane.get(), d_->rightPupilPlane.get()};
    for (int e = 0; e < 2; ++e) {
        Vec3f corners[4] = {};
        if (!eyeClosed[e])
            for (int i = 0; i < 4; ++i) {
                const float rx = q[i].x * cosv - q[i].y * sinv, ry = q[i].x * sinv + q[i].y * cosv;
                corners[i] = Vec3f(d_->pupilCentres[e].x + rx, d_->pupilCentres[e].y + ry / a, 0);
            }
        planes[e]->updateSubPositions(corners, 4);
    }
    d_->maskMesh->updateSubPositions(eye, d_->maskMesh->getVerNum());

    Program* copy = c->sharedCopyPass();
    auto layer = [&](Texture* target, Render* shape, Texture* image) {
        target->bindFBO(c->sharedFrameBufferID());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        copy->use();
        BindTexture(copy, "uTexture0", 0, image);
        shape->draw(copy, false);
    };
    if (copy == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    layer(t[1], d_->leftPupilPlane.get(), d_->leftPupilTexture);
    layer(t[2], d_->rightPupilPlane.get(), d_->rightPupilTexture);
    layer(t[0], d_->maskMesh.get(), d_->maskTexture);

    Program* p = d_->pupilDraw;
    BindPass(c, p, d_->pupilLayerTexture);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    BindTexture(p, "uTexture0", 0, t[1]);
    BindTexture(p, "uTexture1", 1, t[2]);
    BindTexture(p, "uTexture2", 2, t[0]);
    p->setUniform1i("uIsCombinePupils", 1);
    p->setUniform1f("uIntensity", paramf(d_->intensity)->val);
    DrawQuad(c, p);

    BindPass(c, p, out);
    glClear(GL_COLOR_BUFFER_BIT);
    BindTexture(p, "uTexture0", 0, in);
    BindTexture(p, "uTexture1", 1, d_->pupilLayerTexture);
    BindTexture(p, "uTexture2", 2, t[0]);
    p->setUniform1i("uBlendMode", static_cast<int>(d_->ext.blendMode));
    p->setUniform1i("uIsCombinePupils", 0);
    p->setUniform1i("uIsLeftEyeClose", d_->leftEyeClosed ? 1 : 0);
    p->setUniform1i("uIsRightEyeClose", d_->rightEyeClosed ? 1 : 0);
    p->setUniform1f("uEyesCenterX", Landmark(face, 43).x);
    DrawQuad(c, p);

    if (debug != nullptr) {
        if (!d_->debugPoints || d_->landmarkModeChanged) {
            d_->debugPoints = std::make_unique<LandmarkOverlay>(c, kEyePoints);
            d_->landmarkModeChanged = false;
        }
        d_->debugPoints->drawPositions(&eye[0].x, d_->debugPointCount, in, debug, 5.0f);
    }
}

void PupilSwapFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    const int32_t mode = d_->ext.faceLandmarkMode;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    d_->landmarkModeChanged = d_->ext.faceLandmarkMode != mode;
    makeDirty();
}

void PupilSwapFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string PupilSwapFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const PupilSwapExtData& e = d_->ext;
        a.writeString("leftPupilPath", FieldText(e.leftPupilPath));
        a.writeString("rightPupilPath", FieldText(e.rightPupilPath));
        a.writeString("maskPath", FieldText(e.maskPath));
        WriteMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
        a.writeUInt32("blendMode", e.blendMode);
        a.writeInt32("faceLandmarkMode", e.faceLandmarkMode);
    });
}

// Counts beyond the block's capacity are cut to it.
int PupilSwapFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        PupilSwapExtData& e = d_->ext;
        CopyText(e.leftPupilPath, a.readString("leftPupilPath", ""));
        CopyText(e.rightPupilPath, a.readString("rightPupilPath", ""));
        CopyText(e.maskPath, a.readString("maskPath", ""));
        ReadMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
        e.blendMode = a.readUInt32("blendMode", 4);
        e.faceLandmarkMode = a.readInt32("faceLandmarkMode", 106);
        d_->reload = true;
        makeDirty();
    });
}

}  // namespace SaffraFilter
