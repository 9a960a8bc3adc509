#include "effects/face/FaceSegmentFilter.h"

#include <cmath>
#include <cstring>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

Matrix4f FacePlaneTransform(float x, float y, float z, float radians) {
    // The turn from the quaternion (0, 0, sin(r/2), cos(r/2)).
    const float s = std::sin(radians / 2), w = std::cos(radians / 2);
    const float c2 = 1 - 2 * s * s, s2 = 2 * s * w;
    const float m[16] = {c2, s2, 0, 0, -s2, c2, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    Matrix4f L;
    L.set(m);
    return L;
}

class FaceSegmentFilterPrivate {
public:
    Program* plane = nullptr;
    Program* pointDraw = nullptr;
    char weightMapPath[1024] = {};
    Texture* weightMap = nullptr;
    std::unique_ptr<PlaneRender> mesh;
    std::unique_ptr<LandmarkOverlay> points;
    Matrix4f local;
    int size = -1, tx = -1, ty = -1, tz = -1, rotate = -1;
};

FaceSegmentFilter::FaceSegmentFilter() : d_(new FaceSegmentFilterPrivate) {
    d_->size = insertParamf("Size", 0, 1000, 200, 200);
    d_->tx = insertParamf("TranslateX", -500, 500, 0, 0);
    d_->ty = insertParamf("TranslateY", -500, 500, 0, 0);
    d_->tz = insertParamf("TranslateZ", -500, 500, 0, 0);
    d_->rotate = insertParamf("Rotate", -3.1415927f, 3.1415927f, 0, 0);
}
FaceSegmentFilter::~FaceSegmentFilter() = default;
SF_DEFINE_FILTER_FACTORY(FaceSegmentFilter)

void FaceSegmentFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(d_->weightMapPath, data, sizeof d_->weightMapPath);
    makeDirty();
}

void FaceSegmentFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->weightMapPath); }

void FaceSegmentFilter::initRenderer() {
    d_->pointDraw = context()->shaderPass("pointdraw_pass");
    d_->plane = context()->shaderPass("mesh3d_tex_pass");
}

void FaceSegmentFilter::onApplyParams() {
    d_->local =
        FacePlaneTransform(paramf(d_->tx)->val, paramf(d_->ty)->val, paramf(d_->tz)->val, paramf(d_->rotate)->val);
    ReleaseTexture(d_->weightMap);
    d_->weightMap = LoadFilterImage(*this, FieldText(d_->weightMapPath), GL_LINEAR);
    d_->mesh.reset();
    if (d_->weightMap != nullptr && d_->weightMap->height() > 0) {
        const float size = paramf(d_->size)->val;
        const float aspect = static_cast<float>(d_->weightMap->width()) / static_cast<float>(d_->weightMap->height());
        d_->mesh = std::make_unique<PlaneRender>(aspect * size, size, 0.0f, 0.0f, false);
    }
}

void FaceSegmentFilter::tearDown() {
    ReleaseTexture(d_->weightMap);
    d_->mesh.reset();
    d_->points.reset();
    BaseFaceFilter::tearDown();
}

void FaceSegmentFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                        Texture* debug) {
    Context* c = context();
    glViewport(0, 0, out->width(), out->height());
    glDisable(GL_BLEND);
    if (d_->weightMap == nullptr || !d_->mesh || d_->plane == nullptr) {
        if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
        _LogError("SaffraFilter", "_textureMask is null.");
        return;
    }
    Matrix4f M, P;
    M.set(face.headPose.modelViewMat);
    applyTransformFlag(M);
    P.set(face.headPose.projectionMat);
    const Matrix4f mvp = (Matrix4f::REFLECTMAT * P) * M * d_->local;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    out->bindFBO(c->sharedFrameBufferID());
    glViewport(0, 0, out->width(), out->height());
    d_->plane->use();
    d_->plane->setUniform1i("uIsMirror", isMirror() ? 1 : 0);
    const _SF_Texture map = d_->weightMap->toData();
    d_->plane->setTexture("uTexture", 0, &map);
    d_->plane->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    d_->plane->setUniform4f("uColor", 1, 1, 1, 1);
    d_->mesh->draw(d_->plane, false);
    glDisable(GL_BLEND);

    if (isDebug() && debug != nullptr) {
        if (!d_->points) d_->points = std::make_unique<LandmarkOverlay>(c);
        d_->points->draw(face, in, debug, 5.0f, face.facePointsCount);
    }
}

std::string FaceSegmentFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty,
                                [this](Archive& a) { a.writeString("weightMapPath", FieldText(d_->weightMapPath)); });
}

int FaceSegmentFilter::readObject(const std::string& json) {
    if (ReadFaceWithExtData(*this, json,
                            [this](Archive& a) { CopyText(d_->weightMapPath, a.readString("weightMapPath", "")); }))
        makeDirty();
    return 0;
}

}  // namespace SaffraFilter
