#include "effects/catalogue/TTPTFaceSwapFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/beauty/FaceLandmarks.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/ColorSpace.h"
#include "effects/catalogue/FaceMeshTables.h"
#include "effects/catalogue/MaskMeshRecord.h"
#include "effects/catalogue/MorphFace.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

constexpr const char* kTag = "SaffraFilter";
constexpr int kPoints = 106;

std::vector<uint8_t> ReadBack(Texture* t, unsigned framebuffer) {
    std::vector<uint8_t> px(static_cast<size_t>(t->width()) * static_cast<size_t>(t->height()) * 4);
    if (!t->copyTexToMemry(px.data(), framebuffer, SF_PIXEL_FORMAT_RGBA)) px.assign(px.size(), 0);
    return px;
}

}  // namespace

bool CalculateMeanSkinColor(Texture* faceLayer, Texture* destination, Texture* mask, unsigned framebuffer, int,
                            float* dL, float* da, float* db) {
    if (faceLayer == nullptr || mask == nullptr || destination == nullptr) {
        _LogError(kTag, "userTexture or maskTexture is null");
        return true;
    }
    const std::vector<uint8_t> s = ReadBack(faceLayer, framebuffer), d = ReadBack(destination, framebuffer),
                               m = ReadBack(mask, framebuffer);
    // Each picture is read at its own size and walked over the part all three
    // share, so no read passes the smaller ones.
    const int w = std::min({faceLayer->width(), destination->width(), mask->width()});
    const int h = std::min({faceLayer->height(), destination->height(), mask->height()});
    double sum[2][3] = {};
    double count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* mp = &m[(static_cast<size_t>(y) * mask->width() + x) * 4];
            if (mp[2] <= 50) continue;
            const uint8_t* sp = &s[(static_cast<size_t>(y) * faceLayer->width() + x) * 4];
            const uint8_t* dp = &d[(static_cast<size_t>(y) * destination->width() + x) * 4];
            for (int c = 0; c < 3; ++c) sum[0][c] += sp[c], sum[1][c] += dp[c];
            ++count;
        }
    float lab[2][3] = {};
    for (int k = 0; k < 2; ++k) {
        float rgb[3] = {};
        for (int c = 0; c < 3; ++c) rgb[c] = count > 0 ? static_cast<float>(sum[k][c] / (count * 255.0)) : 0.0f;
        RGB2Lab(rgb[0], rgb[1], rgb[2], &lab[k][0], &lab[k][1], &lab[k][2]);
    }
    if (dL) *dL = lab[1][0] - lab[0][0];
    if (da) *da = lab[1][1] - lab[0][1];
    if (db) *db = lab[1][2] - lab[0][2];
    return true;
}

class TTPTFaceSwapFilterPrivate {
public:
    explicit TTPTFaceSwapFilterPrivate(TTPTFaceSwapFilter* o) : owner(o) {
        memcpy(ext.faceTextureCoords, FaceReferenceTexCoords, sizeof ext.faceTextureCoords);
        ext.faceTextureCoordsCount = 212;
        memcpy(ext.maskTextureCoords, FaceReferenceTexCoords, sizeof ext.maskTextureCoords);
        ext.maskTextureCoordsCount = 212;
        memcpy(ext.faceIndices, ClosedMouthTriangles, sizeof ClosedMouthTriangles);
        ext.faceIndicesCount = 3 * kClosedMouthTriangleCount;
        memcpy(ext.maskIndices, ClosedMouthTriangles, sizeof ClosedMouthTriangles);
        ext.maskIndicesCount = 3 * kClosedMouthTriangleCount;
        ext.faceLandmarkMode = 106;
    }
    TTPTFaceSwapFilter* owner;
    Program* rgb2lab = nullptr;
    Texture* faceTexture = nullptr;
    Texture* maskTexture = nullptr;
    TTPTFaceSwapExtData ext{};
    std::unique_ptr<Mesh2dRender> faceMesh, maskMesh;
    std::unique_ptr<MorphFace> morphFace{new MorphFace(nullptr)};
    Vec2f meshPositions[kPoints];
    Vec2f alignedFacePoints[kPoints];
    bool reload = false;
    bool faceFromMessage = false;
    int blurStep = 0, opacity = 0, meshCol = 0, morphIntensity = 0;

    // A mesh over the landmarks with the block's coordinates and triangles.
    std::unique_ptr<Mesh2dRender> mesh(const float* coords, uint32_t coordCount, const uint16_t* indices,
                                       uint32_t indexCount) {
        const int vertices = static_cast<int>(std::min<uint32_t>(std::min<uint32_t>(coordCount, 212) / 2, kPoints));
        const auto tris = MaskTriangles(indices, std::min<uint32_t>(indexCount, 600), vertices);
        if (vertices == 0 || tris.empty()) return nullptr;
        std::vector<Vec2f> uv(static_cast<size_t>(vertices));
        for (int i = 0; i < vertices; ++i) uv[i] = Vec2f(coords[2 * i], coords[2 * i + 1]);
        return std::make_unique<Mesh2dRender>(meshPositions, uv.data(), vertices, tris.data(),
                                              static_cast<int>(tris.size()));
    }
};

TTPTFaceSwapFilter::TTPTFaceSwapFilter() : d_(new TTPTFaceSwapFilterPrivate(this)) {
    d_->blurStep = insertParamf("BlurStep", 1, 6, 2, 2);
    d_->opacity = insertParamf("Opacity", 0, 1, 1, 1);
    d_->meshCol = insertParamf("MeshCol", 5, 150, 40, 40);
    d_->morphIntensity = insertParamf("MorphIntensity", 0, 1, 0.5f, 0.5f);
}
TTPTFaceSwapFilter::~TTPTFaceSwapFilter() = default;

void TTPTFaceSwapFilter::destroyTTPTFaceSwapFilter(BaseFilter* filter) {
    auto* self = dynamic_cast<TTPTFaceSwapFilter*>(filter);
    if (self == nullptr) return;
    self->tearDown();
    delete self;
}

void TTPTFaceSwapFilter::initRenderer() { d_->rgb2lab = context()->shaderPass("rgb2lab_pass"); }

void TTPTFaceSwapFilter::onApplyParams() {
    if (!d_->reload) return;
    if (d_->faceFromMessage) {
        d_->faceFromMessage = false;
    } else {
        ReleaseTexture(d_->faceTexture);
        if (d_->ext.facePath[0] != '\0')
            d_->faceTexture = LoadFilterImage(*this, FieldText(d_->ext.facePath), GL_LINEAR);
        else
            _LogError(kTag, "the facePngPath is null!");
    }
    ReleaseTexture(d_->maskTexture);
    d_->maskTexture = LoadFilterImage(*this, FieldText(d_->ext.maskPath), GL_LINEAR);
    const TTPTFaceSwapExtData& e = d_->ext;
    d_->faceMesh = d_->mesh(e.faceTextureCoords, e.faceTextureCoordsCount, e.faceIndices, e.faceIndicesCount);
    d_->maskMesh = d_->mesh(e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
    d_->reload = false;
}

void TTPTFaceSwapFilter::tearDown() {
    d_->faceMesh.reset();
    d_->maskMesh.reset();
    ReleaseTexture(d_->faceTexture);
    ReleaseTexture(d_->maskTexture);
    BaseFaceFilter::tearDown();
}

void TTPTFaceSwapFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                         Texture* debug) {
    Context* c = context();
    Program* copy = c->sharedCopyPass();
    if (d_->faceTexture == nullptr || d_->maskTexture == nullptr || face.facePointsCount != 106 || !d_->faceMesh ||
        !d_->maskMesh || d_->rgb2lab == nullptr || copy == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const int W = out->width(), H = out->height();
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    PooledTextures t(c, W, H, 2);

    // The image's landmarks aligned onto the tracked ones, in pixels.
    const int fw = d_->faceTexture->width(), fh = d_->faceTexture->height();
    const int iw = in->width(), ih = in->height();
    // All 106 pairs of the record: its count names how many the mesh takes.
    float aligned[2 * kPoints] = {};
    d_->morphFace->resultLandMarks(d_->ext.faceTextureCoords, face.facePoints, aligned, kPoints, fw, fh, iw, ih);
    const double mix = paramf(d_->morphIntensity)->val;
    for (int k = 0; k < kPoints; ++k) {
        d_->alignedFacePoints[k] = Vec2f(aligned[2 * k], aligned[2 * k + 1]);
        const double x = (1 - mix) * face.facePoints[2 * k] + mix * aligned[2 * k];
        const double y = (1 - mix) * face.facePoints[2 * k + 1] + mix * aligned[2 * k + 1];
        d_->meshPositions[k] = Vec2f(static_cast<float>(2 * x - 1), static_cast<float>(2 * y - 1));
    }
    d_->faceMesh->updateSubPositions(d_->meshPositions, d_->faceMesh->getVerNum());
    d_->maskMesh->updateSubPositions(d_->meshPositions, d_->maskMesh->getVerNum());

    auto layer = [&](Texture* target, Render* mesh, Texture* image) {
        target->bindFBO(c->sharedFrameBufferID());
        glClear(GL_COLOR_BUFFER_BIT);
        copy->use();
        BindTexture(copy, "uTexture0", 0, image);
        mesh->draw(copy, false);
    };
    layer(t[0], d_->faceMesh.get(), d_->faceTexture);
    layer(t[1], d_->maskMesh.get(), d_->maskTexture);

    float dL = 0;
    CalculateMeanSkinColor(t[0], in, t[1], c->sharedFrameBufferID(), 4, &dL, nullptr, nullptr);

    Program* p = d_->rgb2lab;
    BindPass(c, p, out);
    glClear(GL_COLOR_BUFFER_BIT);
    BindTexture(p, "uInputFaceTexture", 0, t[0]);
    BindTexture(p, "uMaskTexture", 1, t[1]);
    BindTexture(p, "uDestFaceTexture", 2, in);
    p->setUniform1f("uOpacity", paramf(d_->opacity)->val);
    p->setUniform1f("uMeanLightness", dL);
    DrawQuad(c, p);
}

void TTPTFaceSwapFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->reload = true;
    makeDirty();
}

void TTPTFaceSwapFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string TTPTFaceSwapFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const TTPTFaceSwapExtData& e = d_->ext;
        a.writeString("facePath", FieldText(e.facePath));
        WriteMaskMesh(a, e.faceTextureCoords, e.faceTextureCoordsCount, e.faceIndices, e.faceIndicesCount, "face");
        a.writeString("maskPath", FieldText(e.maskPath));
        WriteMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
        a.writeInt32("faceLandmarkMode", e.faceLandmarkMode);
    });
}

// Counts beyond the block's capacity are cut to it.
int TTPTFaceSwapFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        TTPTFaceSwapExtData& e = d_->ext;
        CopyText(e.facePath, a.readString("facePath", ""));
        ReadMaskMesh(a, e.faceTextureCoords, e.faceTextureCoordsCount, e.faceIndices, e.faceIndicesCount, "face");
        CopyText(e.maskPath, a.readString("maskPath", ""));
        ReadMaskMesh(a, e.maskTextureCoords, e.maskTextureCoordsCount, e.maskIndices, e.maskIndicesCount);
        e.faceLandmarkMode = static_cast<int32_t>(a.readUInt32("faceLandmarkMode", 106));
        d_->reload = true;
        makeDirty();
    });
}

// A face image handed over as the host's texture. It is taken before the
// reply is written: a sender without room for the reply (a script's context
// message brings none) still has its face used, and hears of the short
// buffer through the result.
int TTPTFaceSwapFilter::onReceiveMessage(const char* message, char* reply, unsigned replySize) {
    static const char kReply[] = "FaceSwapeFilter Received Message.";
    Archive a;
    if (message == nullptr || context() == nullptr || a.parse(message) != 0 || !a.beginReadObject("ext_data")) return 1;
    const uint32_t id = a.readUInt32("faceTextureID", 0), w = a.readUInt32("faceTextureW", 0),
                   h = a.readUInt32("faceTextureH", 0);
    // Any size is taken: a texture the GL cannot hold is refused (and logged)
    // where its storage is made, and then holds nothing.
    if (id == 0 || w == 0 || h == 0) return 1;
    TTPTFaceSwapExtData& e = d_->ext;
    e.faceTextureCoordsCount = std::min<uint32_t>(a.readUInt32("faceTextureCoordsCount", 0), 212);
    a.readFloatArray("faceTextureCoords", e.faceTextureCoords, e.faceTextureCoordsCount);
    d_->faceFromMessage = true;
    d_->reload = true;
    ReleaseTexture(d_->faceTexture);
    d_->faceTexture = CopyOfHostTexture(context(), id, w, h);
    makeDirty();
    if (reply == nullptr || replySize <= sizeof kReply - 1) {
        _LogError(kTag, "the resultMsgBufferSize is small");
        return 1;
    }
    memcpy(reply, kReply, sizeof kReply);
    return 0;
}

}  // namespace SaffraFilter
