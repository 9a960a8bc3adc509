#include "effects/face/FaceSwapFilter.h"

#include <algorithm>
#include <cstring>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/rendertree/Mesh2dRender.h"

namespace SaffraFilter {

namespace {

constexpr const char* kTag = "SaffraFilter";

}  // namespace

class FaceSwapFilterPrivate {
public:
    FaceSwapFilterPrivate() {
        FillLayout(SwapFaceLayout(), ext.faceTextureCoords, ext.faceTextureCoordsCount, ext.faceIndices,
                   ext.faceIndicesCount);
        FillLayout(SwapMaskLayout(), ext.maskTextureCoords, ext.maskTextureCoordsCount, ext.maskIndices,
                   ext.maskIndicesCount);
        ext.faceLandmarkMode = kFaceLandmarks;
    }
    Program* blend = nullptr;
    Program* blur = nullptr;
    Texture* face = nullptr;
    Texture* mask = nullptr;
    Texture* blurredFace = nullptr;
    Texture* blurredCamera = nullptr;
    int blurStep = 0, opacity = 0;
    FaceSwapExtData ext{};
    std::unique_ptr<Mesh2dRender> faceMesh, maskMesh;
    std::unique_ptr<LandmarkOverlay> points;
    Vec2f vertices[kFaceLandmarks] = {};
    bool updatePending = false;
    bool loops = true;
    bool faceFromMessage = false;
};

FaceSwapFilter::FaceSwapFilter() : d_(new FaceSwapFilterPrivate) {
    d_->blurStep = insertParamf("BlurStep", 1, 6, 2, 2);
    d_->opacity = insertParamf("Opacity", 0, 1, 1, 1);
}
FaceSwapFilter::~FaceSwapFilter() = default;
SF_DEFINE_FILTER_FACTORY(FaceSwapFilter)

void FaceSwapFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    // A record naming a face file replaces a face handed over by message,
    // even before a frame has taken that message in.
    if (d_->ext.facePath[0] != '\0') d_->faceFromMessage = false;
    d_->updatePending = true;
    makeDirty();
}

void FaceSwapFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void FaceSwapFilter::initRenderer() {
    Context* c = context();
    d_->loops = c->glChecker() != nullptr && c->glChecker()->glslVersion() > 0;
    d_->blend = c->shaderPass("maskblend_pass");
    d_->blur = c->shaderPass(d_->loops ? "maskblur_pass" : "maskblur_noloop_pass");
}

void FaceSwapFilter::onApplyParams() {
    if (!d_->updatePending) return;
    const FaceSwapExtData& e = d_->ext;
    if (d_->faceFromMessage) {
        // The host's face survives this one reload.
        d_->faceFromMessage = false;
    } else {
        ReleaseTexture(d_->face);
        if (e.facePath[0] != '\0')
            d_->face = LoadFilterImage(*this, FieldText(e.facePath), GL_LINEAR);
        else
            _LogError(kTag, "the facePngPath is null!");
    }
    ReleaseTexture(d_->mask);
    d_->mask = LoadFilterImage(*this, FieldText(e.maskPath), GL_LINEAR);
    RefreshMesh(d_->faceMesh, d_->vertices, kFaceLandmarks, e.faceTextureCoords, e.faceTextureCoordsCount, 212,
                e.faceIndices, e.faceIndicesCount, 600);
    RefreshMesh(d_->maskMesh, d_->vertices, kFaceLandmarks, e.maskTextureCoords, e.maskTextureCoordsCount, 212,
                e.maskIndices, e.maskIndicesCount, 600);
    d_->updatePending = false;
}

void FaceSwapFilter::tearDown() {
    d_->faceMesh.reset();
    d_->maskMesh.reset();
    d_->points.reset();
    ReleaseTexture(d_->face);
    ReleaseTexture(d_->mask);
    ReleaseTexture(d_->blurredFace);
    ReleaseTexture(d_->blurredCamera);
    BaseFaceFilter::tearDown();
}

void FaceSwapFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                     Texture* debug) {
    Context* c = context();
    Program* copy = c->sharedCopyPass();
    if (d_->face == nullptr || d_->mask == nullptr || face.facePointsCount != kFaceLandmarks || !d_->faceMesh ||
        !d_->maskMesh || copy == nullptr || d_->blur == nullptr || d_->blend == nullptr) {
        copyThrough(in, out, debug);
        return;
    }
    const int W = out->width(), H = out->height();
    glViewport(0, 0, W, H);
    glDisable(GL_BLEND);
    PooledTextures t(c, W, H, 3);
    KeepTexture(c, d_->blurredFace, W, H);
    KeepTexture(c, d_->blurredCamera, W, H);

    Vec2f* v = d_->vertices;
    for (int i = 0; i < kFaceLandmarks; ++i) v[i] = ToClip(face.facePoints, i);
    d_->faceMesh->updateSubPositions(v, std::min(kFaceLandmarks, d_->faceMesh->getVerNum()));
    d_->maskMesh->updateSubPositions(v, std::min(kFaceLandmarks, d_->maskMesh->getVerNum()));

    WarpImage(c, t[0], d_->faceMesh.get(), d_->face, true);
    WarpImage(c, t[1], d_->maskMesh.get(), d_->mask, true);
    // Steps below 1 would never advance the looping blur.
    const int step = StepOf(paramf(d_->blurStep)->val);
    DrawSeamlessBlend(c, {d_->blur, d_->loops, std::min(step, 6), d_->blend}, t[0], t[1], t[2], d_->blurredFace,
                      d_->blurredCamera, in, out, paramf(d_->opacity)->val);

    if (isDebug() && debug != nullptr) {
        if (!d_->points) d_->points = std::make_unique<LandmarkOverlay>(c, kFaceLandmarks);
        d_->points->drawPositions(&v[0].x, std::clamp(d_->ext.faceLandmarkMode, 0, kFaceLandmarks), in, debug, 5.0f);
    }
}

std::string FaceSwapFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const FaceSwapExtData& e = d_->ext;
        a.writeString("facePath", FieldText(e.facePath));
        WriteCoords(a, "faceTextureCoordsCount", "faceTextureCoords", e.faceTextureCoords, e.faceTextureCoordsCount,
                    212);
        WriteIndices(a, "faceIndicesCount", "faceIndices", e.faceIndices, e.faceIndicesCount, 600);
        a.writeString("maskPath", FieldText(e.maskPath));
        WriteCoords(a, "maskTextureCoordsCount", "maskTextureCoords", e.maskTextureCoords, e.maskTextureCoordsCount,
                    212);
        WriteIndices(a, "maskIndicesCount", "maskIndices", e.maskIndices, e.maskIndicesCount, 600);
        a.writeInt32("faceLandmarkMode", e.faceLandmarkMode);
    });
}

int FaceSwapFilter::readObject(const std::string& json) {
    // The plain filter keys first; what the base says of them (another
    // filter's type among them) does not keep the swap's own keys unread.
    Archive a;
    if (a.parse(json) != 0) {
        BaseFilter::readObject(json);
        return 0;
    }
    readBaseObject(*a.document());
    if (a.beginReadObject("ext_data")) {
        FaceSwapExtData& e = d_->ext;
        CopyText(e.facePath, a.readString("facePath", ""));
        e.faceTextureCoordsCount = ReadCoords(a, "faceTextureCoordsCount", "faceTextureCoords", e.faceTextureCoords);
        e.faceIndicesCount = ReadIndices(a, "faceIndicesCount", "faceIndices", e.faceIndices);
        CopyText(e.maskPath, a.readString("maskPath", ""));
        e.maskTextureCoordsCount = ReadCoords(a, "maskTextureCoordsCount", "maskTextureCoords", e.maskTextureCoords);
        e.maskIndicesCount = ReadIndices(a, "maskIndicesCount", "maskIndices", e.maskIndices);
        e.faceLandmarkMode = a.readInt32("faceLandmarkMode", kFaceLandmarks);
        a.endReadObject();
        // As with a record handed in: a face file named here replaces a
        // face handed over by message.
        if (e.facePath[0] != '\0') d_->faceFromMessage = false;
        d_->updatePending = true;
        makeDirty();
    }
    return 0;
}

// The source face handed over as the host's GL texture.
int FaceSwapFilter::onReceiveMessage(const char* message, char* reply, unsigned replySize) {
    static const char kReply[] = "FaceSwapeFilter Received Message.";
    Archive a;
    if (message == nullptr || context() == nullptr || a.parse(message) != 0 || !a.beginReadObject("ext_data")) return 1;
    const uint32_t id = a.readUInt32("faceTextureID", 0), w = a.readUInt32("faceTextureW", 0),
                   h = a.readUInt32("faceTextureH", 0);
    // Any size is taken: a texture the GL cannot hold is refused (and logged)
    // where the copy's storage is made, and then holds nothing.
    if (id == 0 || w == 0 || h == 0) return 1;
    FaceSwapExtData& e = d_->ext;
    e.faceTextureCoordsCount = ReadCoords(a, "faceTextureCoordsCount", "faceTextureCoords", e.faceTextureCoords);
    d_->faceFromMessage = true;
    d_->updatePending = true;
    ReleaseTexture(d_->face);
    d_->face = CopyOfHostTexture(context(), id, w, h);
    makeDirty();
    if (reply == nullptr || replySize < sizeof kReply) {
        _LogError(kTag, "the resultMsgBufferSize is small");
        return 1;
    }
    memcpy(reply, kReply, sizeof kReply);
    return 0;
}

}  // namespace SaffraFilter
