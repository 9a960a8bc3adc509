#include "effects/face/Face2dMaskFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

class Face2dMaskFilterPrivate {
public:
    Face2dMaskFilterPrivate() {
        FillLayout(LandmarkLayout(), ext.textureCoords, ext.textureCoordsCount, ext.indices, ext.indicesCount);
        ext.landmarkMode = kFaceLandmarks;
    }
    Program* blend = nullptr;
    std::unique_ptr<LandmarkOverlay> points;
    int intensity = 0;
    std::unique_ptr<Mesh2dRender> mesh;
    Texture* mask = nullptr;
    Face2dMaskExtData ext{};
    Vec2f vertices[kFaceLandmarks] = {};
    bool updatePending = false;
};

Face2dMaskFilter::Face2dMaskFilter() : d_(new Face2dMaskFilterPrivate) {
    d_->intensity = insertParamf("Intensity", 0, 1, 1, 1);
}
Face2dMaskFilter::~Face2dMaskFilter() = default;
SF_DEFINE_FILTER_FACTORY(Face2dMaskFilter)

void Face2dMaskFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->updatePending = true;
    makeDirty();
}

void Face2dMaskFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void Face2dMaskFilter::initRenderer() {}

void Face2dMaskFilter::onApplyParams() {
    if (!d_->updatePending) return;
    const Face2dMaskExtData& e = d_->ext;
    RefreshMesh(d_->mesh, d_->vertices, kFaceLandmarks, e.textureCoords, e.textureCoordsCount, 212, e.indices,
                e.indicesCount, 600);
    ReleaseTexture(d_->mask);
    d_->mask = LoadFilterImage(*this, FieldText(e.faceMaskPath), GL_LINEAR);
    d_->updatePending = false;
}

void Face2dMaskFilter::tearDown() {
    ReleaseTexture(d_->mask);
    d_->mesh.reset();
    d_->points.reset();
    BaseFaceFilter::tearDown();
}

void Face2dMaskFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                       Texture* debug) {
    Context* c = context();
    if (Program* p = BlendPassOf(c, d_->ext.blendMode)) d_->blend = p;
    Program* copy = c->sharedCopyPass();
    const int W = out->width(), H = out->height();
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    if (d_->mask == nullptr || copy == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const int n = FaceLandmarkCount(face), L = d_->ext.landmarkMode;
    Vec2f* v = d_->vertices;
    if (n == kFaceLandmarks && L == 68)
        for (int i = 0; i < 68; ++i) v[i] = ToClip(face.facePoints, Face2dReduction68[i]);
    else
        for (int i = 0; i < n; ++i) v[i] = ToClip(face.facePoints, i);
    // A layout without triangles has no mesh: the mask covers nothing.
    if (d_->mesh) d_->mesh->updateSubPositions(v, d_->mesh->getVerNum());

    const float opacity = paramf(d_->intensity)->val;
    if (d_->ext.blendMode == 0 && opacity > 0.99f) {
        // Straight over the frame: no intermediate texture.
        c->copyTexture(in, out);
        glViewport(0, 0, W, H);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        WarpImage(c, out, d_->mesh.get(), d_->mask, false);
        glDisable(GL_BLEND);
    } else if (d_->blend != nullptr) {
        PooledTextures t(c, W, H, 2);
        WarpImage(c, t[0], d_->mesh.get(), d_->mask, true);
        // A frame drawn onto itself is read from a copy.
        Texture* base = in;
        if (in->textureID() == out->textureID()) {
            c->copyTexture(in, t[1]);
            base = t[1];
        }
        DrawBlendPass(c, d_->blend, base, t[0], out, opacity);
    } else {
        // No valid blend mode was ever given: the frame stays as it is.
        c->copyTexture(in, out);
    }

    if (isDebug() && debug != nullptr) {
        if (!d_->points) d_->points = std::make_unique<LandmarkOverlay>(c, kFaceLandmarks);
        d_->points->drawPositions(&v[0].x, std::clamp(std::min(L, n), 0, kFaceLandmarks), in, debug, 5.0f);
    }
}

std::string Face2dMaskFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const Face2dMaskExtData& e = d_->ext;
        a.writeString("faceMaskPath", FieldText(e.faceMaskPath));
        WriteCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords, e.textureCoordsCount, 212);
        WriteIndices(a, "indicesCount", "indices", e.indices, e.indicesCount, 600);
        a.writeInt32("blendMode", e.blendMode);
        a.writeInt32("landmarkMode", e.landmarkMode);
    });
}

int Face2dMaskFilter::readObject(const std::string& json) {
    if (ReadFaceWithExtData(*this, json, [this](Archive& a) {
            Face2dMaskExtData& e = d_->ext;
            CopyText(e.faceMaskPath, a.readString("faceMaskPath", ""));
            e.textureCoordsCount = ReadCoords(a, "textureCoordsCount", "textureCoords", e.textureCoords);
            e.indicesCount = ReadIndices(a, "indicesCount", "indices", e.indices);
            e.blendMode = a.readInt32("blendMode", 0);
            e.landmarkMode = a.readInt32("landmarkMode", 68);
        })) {
        d_->updatePending = true;
        makeDirty();
    }
    return 0;
}

}  // namespace SaffraFilter
