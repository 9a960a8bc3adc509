#include "effects/catalogue/MultiFaceSwapFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/FaceMeshTables.h"
#include "effects/catalogue/MaskMeshRecord.h"
#include "effects/filters/FilterSupport.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

constexpr int kPoints = 106;

}  // namespace

class MultiFaceSwapFilterPrivate {
public:
    explicit MultiFaceSwapFilterPrivate(MultiFaceSwapFilter* o) : owner(o) {
        memcpy(ext.maskTextureCoords, FaceReferenceTexCoords, sizeof ext.maskTextureCoords);
        ext.maskTextureCoordsCount = 212;
        memcpy(ext.maskIndices, FaceMaskTriangles, sizeof FaceMaskTriangles);
        ext.maskIndicesCount = 3 * kFaceMaskTriangleCount;
    }
    MultiFaceSwapFilter* owner;
    Program* blend = nullptr;
    Program* blur = nullptr;
    Texture* maskTexture = nullptr;
    Texture* blurredSwapTexture = nullptr;
    Texture* blurredInputTexture = nullptr;
    MultiFaceSwapExtData ext{};
    std::unique_ptr<Mesh2dRender> faceMesh0To1, faceMesh1To0, maskMesh0, maskMesh1;
    std::unique_ptr<LandmarkOverlay> debugPoints;
    Vec2f landmarkPositions[kPoints];
    bool reload = true;
    bool useLoopBlur = true;
    int blurStep = 0, opacity = 0;

    std::unique_ptr<Mesh2dRender> faceMesh() {
        std::vector<Vec2f> coords(kPoints);
        for (int i = 0; i < kPoints; ++i)
            coords[i] = Vec2f(FaceReferenceTexCoords[2 * i], FaceReferenceTexCoords[2 * i + 1]);
        const auto tris = MaskTriangles(FaceMeshTriangles, 3 * kFaceMeshTriangleCount, kPoints);
        return std::make_unique<Mesh2dRender>(landmarkPositions, coords.data(), kPoints, tris.data(),
                                              static_cast<int>(tris.size()));
    }
    // A mask mesh of the block's coordinates and triangles; counts beyond the
    // block and triangles naming missing vertices are dropped.
    std::unique_ptr<Mesh2dRender> maskMesh() {
        const int vertices = static_cast<int>(std::min<uint32_t>(ext.maskTextureCoordsCount, 212) / 2);
        const auto tris = MaskTriangles(ext.maskIndices, std::min<uint32_t>(ext.maskIndicesCount, 600), vertices);
        if (vertices == 0 || tris.empty()) return nullptr;
        std::vector<Vec2f> coords(static_cast<size_t>(vertices));
        for (int i = 0; i < vertices; ++i)
            coords[i] = Vec2f(ext.maskTextureCoords[2 * i], ext.maskTextureCoords[2 * i + 1]);
        return std::make_unique<Mesh2dRender>(landmarkPositions, coords.data(), vertices, tris.data(),
                                              static_cast<int>(tris.size()));
    }
    void ownTexture(Texture*& t, int w, int h) {
        if (t != nullptr && t->width() == w && t->height() == h) return;
        ReleaseTexture(t);
        t = new Texture(owner->context(), GL_TEXTURE_2D);
        t->create(w, h, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    }
    void setPositions(const _SF_FaceFrameData& face) {
        for (int i = 0; i < kPoints; ++i) {
            const Vec2f p = Landmark(face, static_cast<uint32_t>(i));
            landmarkPositions[i] = Vec2f(2 * p.x - 1, 2 * p.y - 1);
        }
    }
};

MultiFaceSwapFilter::MultiFaceSwapFilter() : d_(new MultiFaceSwapFilterPrivate(this)) {
    d_->blurStep = insertParamf("BlurStep", 1, 6, 2, 2);
    d_->opacity = insertParamf("Opacity", 0, 1, 1, 1);
}
MultiFaceSwapFilter::~MultiFaceSwapFilter() = default;

void MultiFaceSwapFilter::destroyMultiFaceSwapFilter(BaseFilter* filter) {
    auto* self = dynamic_cast<MultiFaceSwapFilter*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

void MultiFaceSwapFilter::initRenderer() {
    Context* c = context();
    d_->useLoopBlur = c->glChecker() != nullptr && c->glChecker()->glslVersion() > 0;
    d_->blend = c->shaderPass("maskblend_pass");
    d_->blur = c->shaderPass(d_->useLoopBlur ? "maskblur_pass" : "maskblur_noloop_pass");
    if (!d_->faceMesh0To1) d_->faceMesh0To1 = d_->faceMesh();
    if (!d_->faceMesh1To0) d_->faceMesh1To0 = d_->faceMesh();
}

void MultiFaceSwapFilter::onApplyParams() {
    if (!d_->reload) return;
    ReleaseTexture(d_->maskTexture);
    d_->maskTexture = LoadFilterImage(*this, FieldText(d_->ext.maskPath), GL_LINEAR);
    d_->maskMesh0 = d_->maskMesh();
    d_->maskMesh1 = d_->maskMesh();
    d_->reload = false;
}

void MultiFaceSwapFilter::tearDown() {
    d_->faceMesh0To1.reset();
    d_->faceMesh1To0.reset();
    d_->maskMesh0.reset();
    d_->maskMesh1.reset();
    d_->debugPoints.reset();
    ReleaseTexture(d_->maskTexture);
    ReleaseTexture(d_->blurredSwapTexture);
    ReleaseTexture(d_->blurredInputTexture);
    BaseFaceFilter::tearDown();
}

// Faces are exchanged all at once; one face alone passes through.
void MultiFaceSwapFilter::applySingleFace(uint32_t, const _SF_FaceFrameData&, Texture* in, Texture* out, Texture*) {
    context()->copyTexture(in, out);
}

void MultiFaceSwapFilter::applyMultiFace(const _SF_FaceFrameDataArr& faces, Texture* in, Texture* out, Texture* debug) {
    Context* c = context();
    Program* copy = c->sharedCopyPass();
    if (faces.faceCount < 2 || faces.faceItemArr[0].facePointsCount != 106 || d_->maskTexture == nullptr ||
        !d_->maskMesh0 || !d_->maskMesh1 || !d_->faceMesh0To1 || !d_->faceMesh1To0 || d_->blend == nullptr ||
        d_->blur == nullptr || copy == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const int W = out->width(), H = out->height();
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);

    const _SF_FaceFrameData& f0 = faces.faceItemArr[0];
    const _SF_FaceFrameData& f1 = faces.faceItemArr[1];
    const int n0 = static_cast<int>(LandmarkCount(f0)), n1 = static_cast<int>(LandmarkCount(f1));
    d_->faceMesh0To1->updateSubTexureCoords(f0.facePoints, n0);
    d_->setPositions(f0);
    d_->faceMesh1To0->updateSubPositions(d_->landmarkPositions, n0);
    d_->maskMesh0->updateSubPositions(d_->landmarkPositions, std::min(n0, d_->maskMesh0->getVerNum()));
    d_->setPositions(f1);
    d_->faceMesh1To0->updateSubTexureCoords(f1.facePoints, n1);
    d_->faceMesh0To1->updateSubPositions(d_->landmarkPositions, n1);
    d_->maskMesh1->updateSubPositions(d_->landmarkPositions, std::min(n1, d_->maskMesh1->getVerNum()));

    PooledTextures t(c, W, H, 3);
    d_->ownTexture(d_->blurredSwapTexture, W, H);
    d_->ownTexture(d_->blurredInputTexture, W, H);

    auto meshes = [&](Texture* target, Render* a, Render* b, Texture* image) {
        target->bindFBO(c->sharedFrameBufferID());
        glClear(GL_COLOR_BUFFER_BIT);
        copy->use();
        BindTexture(copy, "uTexture0", 0, image);
        a->draw(copy, false);
        b->draw(copy, false);
    };
    meshes(t[0], d_->faceMesh0To1.get(), d_->faceMesh1To0.get(), in);
    meshes(t[1], d_->maskMesh0.get(), d_->maskMesh1.get(), d_->maskTexture);

    Program* blur = d_->blur;
    const int step = StepOf(paramf(d_->blurStep)->val);
    auto blurPass = [&](Texture* image, Texture* target, bool across) {
        BindPass(c, blur, target);
        BindTexture(blur, "uTexture0", 0, image);
        BindTexture(blur, "uTexture1", 1, t[1]);
        blur->setUniform2f("uDirection", across ? 1.0f / static_cast<float>(W) : 0,
                           across ? 0 : 1.0f / static_cast<float>(H));
        if (d_->useLoopBlur) blur->setUniform1i("uStep", step);
        DrawQuad(c, blur);
    };
    blurPass(t[0], t[2], true);
    blurPass(t[2], d_->blurredSwapTexture, false);
    blurPass(in, t[2], true);
    blurPass(t[2], d_->blurredInputTexture, false);

    Program* blend = d_->blend;
    BindPass(c, blend, out);
    BindTexture(blend, "uTexture0", 0, t[0]);
    BindTexture(blend, "uTexture1", 1, d_->blurredSwapTexture);
    BindTexture(blend, "uTexture2", 2, d_->blurredInputTexture);
    BindTexture(blend, "uTexture3", 3, in);
    BindTexture(blend, "uTexture4", 4, t[1]);
    blend->setUniform1f("uOpacity", paramf(d_->opacity)->val);
    DrawQuad(c, blend);

    if (isDebug() && debug != nullptr) {
        if (!d_->debugPoints) d_->debugPoints = std::make_unique<LandmarkOverlay>(c, kPoints);
        d_->debugPoints->drawPositions(&d_->landmarkPositions[0].x, n1, in, debug, 5.0f);
    }
}

void MultiFaceSwapFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void MultiFaceSwapFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string MultiFaceSwapFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const MultiFaceSwapExtData& e = d_->ext;
        a.writeString("maskPath", FieldText(e.maskPath));
        WriteMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
    });
}

// Counts beyond the block's capacity are cut to it.
int MultiFaceSwapFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        MultiFaceSwapExtData& e = d_->ext;
        CopyText(e.maskPath, a.readString("maskPath", ""));
        ReadMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
        d_->reload = true;
        makeDirty();
    });
}

}  // namespace SaffraFilter
