#include "effects/face/Face3dPlaneAnimationFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/beauty/LandmarkOverlay.h"
#include "effects/catalogue/CatalogueSupport.h"
#include "effects/engine/Effect.h"
#include "effects/face/FaceSegmentFilter.h"
#include "effects/face/StickerSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/PlaneRender.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render2d/TextureSheet.h"

namespace SaffraFilter {

Matrix4f FacePlaneLocal(float x, float y, float z, float radians, float scaleX) {
    Matrix4f S;
    const float s[16] = {scaleX, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    S.set(s);
    return FacePlaneTransform(x, y, z, radians) * S;
}

class Face3dPlaneAnimationFilterPrivate {
public:
    Face3dPlaneAnimationFilterPrivate() {
        ext.opacity = 1;
        ext.timeInterval = 200;
        ext.triggers = -1;
        ext.openMouthThreshold = 0.35f;
        ext.fixedFrame = -1;
    }
    uint32_t frameCount() const { return std::min(ext.pngPathArrCount, kMaxStickerFrames); }

    Face3dPlaneAnimationExtData ext{};
    int frame = 0;
    bool sheetReload = true, svgaUpdate = true, webmUpdate = true;
    Program* points = nullptr;
    Program* plane = nullptr;
    Program* planeEtc1 = nullptr;
    Program* blend = nullptr;
    std::unique_ptr<LandmarkOverlay> overlay;
    std::unique_ptr<PlaneRender> mesh;
    Matrix4f local;
    int params[6] = {};
    StickerSvga svga;
    SheetHandle sheet;
    // A named WebM file stands here; nothing decodes it.
    std::string webm;
};

Face3dPlaneAnimationFilter::Face3dPlaneAnimationFilter() : d_(new Face3dPlaneAnimationFilterPrivate) {
    d_->params[0] = insertParamf("Size", 0, 1000, 200, 200);
    d_->params[1] = insertParamf("TranslateX", -500, 500, 0, 0);
    d_->params[2] = insertParamf("TranslateY", -500, 500, 0, 0);
    d_->params[3] = insertParamf("TranslateZ", -500, 500, 0, 0);
    d_->params[4] = insertParamf("Rotate", -3.1415927f, 3.1415927f, 0, 0);
    d_->params[5] = insertParamf("ScaleX", -1, 1, 1, 1);
}
Face3dPlaneAnimationFilter::~Face3dPlaneAnimationFilter() { d_->sheet.drop(context()); }
SF_DEFINE_FILTER_FACTORY(Face3dPlaneAnimationFilter)

bool Face3dPlaneAnimationFilter::isAllowSameInputOutput() const {
    return d_->ext.blendMode == 0 && d_->ext.opacity > 0.99f;
}

void Face3dPlaneAnimationFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    auto next = std::make_unique<Face3dPlaneAnimationExtData>();
    memcpy(next.get(), data, sizeof *next);
    if (next->fixedFrame >= 0 && next->fixedFrame != d_->ext.fixedFrame) {
        d_->ext.fixedFrame = next->fixedFrame;
        return;
    }
    d_->ext = *next;
    d_->sheetReload = d_->svgaUpdate = d_->webmUpdate = true;
    if (ownerEffect() != nullptr) ownerEffect()->restartAnimation();
    makeDirty();
}

void Face3dPlaneAnimationFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

void Face3dPlaneAnimationFilter::initRenderer() {
    d_->points = context()->shaderPass("pointdraw_pass");
    d_->plane = context()->shaderPass("mesh3d_tex_pass");
    d_->planeEtc1 = context()->shaderPass("mesh3d_tex_etc1_pass");
}

void Face3dPlaneAnimationFilter::onApplyParams() {
    auto v = [this](int i) { return paramf(d_->params[i])->val; };
    d_->local = FacePlaneLocal(v(1), v(2), v(3), v(4), v(5));
    d_->sheetReload = true;
}

void Face3dPlaneAnimationFilter::tearDown() {
    d_->mesh.reset();
    d_->overlay.reset();
    d_->sheet.drop(context());
    d_->svga.drop();
    d_->webm.clear();
    BaseFaceFilter::tearDown();
}

void Face3dPlaneAnimationFilter::applySingleFace(uint32_t, const _SF_FaceFrameData& face, Texture* in, Texture* out,
                                                 Texture* debug) {
    Context* c = context();
    Face3dPlaneAnimationExtData& e = d_->ext;
    if (Program* p = BlendPassOf(c, e.blendMode)) d_->blend = p;
    StickerSvgaRecord r;
    r.frames = -1;
    r.blendMode = e.blendMode, r.opacity = e.opacity, r.timeInterval = e.timeInterval, r.triggers = e.triggers;
    d_->svga.reload(d_->svgaUpdate, *this, e.svgaFile, r);
    if (d_->webmUpdate) {
        d_->webmUpdate = false;
        d_->webm = e.webmFile[0] != '\0' ? getResFullPath(FieldText(e.webmFile).c_str()) : std::string();
    }
    const uint32_t count = d_->frameCount();
    const bool open = face.openMouthIntensity > e.openMouthThreshold;
    const bool shown = e.triggers == -1 || (open && (e.triggers & 1) != 0) || (!open && (e.triggers & 2) != 0);
    if (!shown || (count == 0 && !d_->svga.active() && d_->webm.empty())) return copyThrough(in, out, debug);

    if (d_->sheetReload) {
        d_->sheet.reload(c, e.pngPathArr, count, getEffectResDir(), e.timeInterval);
        d_->mesh.reset();
        d_->sheetReload = false;
    }
    const float size = paramf(d_->params[0])->val;
    auto makePlane = [&](float aspect) {
        if (!d_->mesh) d_->mesh = std::make_unique<PlaneRender>(aspect * size, size, 0.0f, 0.0f, false);
    };
    auto passThrough = [&] {
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    };
    Texture* frame = nullptr;
    TextureSheet* sheet = d_->sheet.get(c);
    if (d_->svga.active()) {
        frame = d_->svga.render(nullptr, in, out, debug, e.SvgaUseCustomTimeInterval == 1, e.timeInterval);
        makePlane(frame != nullptr && frame->height() > 0 ? float(frame->width()) / float(frame->height()) : 1.0f);
        if (frame == nullptr || frame->textureID() == 0) return passThrough();
    } else if (!d_->webm.empty()) {
        return passThrough();
    } else if (sheet != nullptr && sheet->isLoaded() && count != 0) {
        const uint32_t t = static_cast<uint32_t>(filterTimestamp());
        // A pin is taken as it stands: one past the sequence has no picture.
        d_->frame = e.fixedFrame >= 0 ? e.fixedFrame
                                      : static_cast<int>(SequenceFrame(
                                            t, e.timeInterval, c->config()->animation2DPlaySpeed, count, -1, false));
        frame = sheet->frame(d_->frame);
        if (frame == nullptr) {
            _LogError("SaffraFilter", "Face3dPlaneAnimationFilter::applySingleFace, frameTex == SF_NULL");
            return passThrough();
        }
        // A compressed frame's stored size need not be its shape: the
        // record's ratio says it when it gives one.
        const float aspect = frame->isCompressed() && e.pngHeightWidthRatio > 0 ? 1.0f / e.pngHeightWidthRatio
                             : frame->height() > 0 ? float(frame->width()) / float(frame->height())
                                                   : 1.0f;
        makePlane(aspect);
    } else {
        return passThrough();
    }

    Matrix4f M, P;
    M.set(face.headPose.modelViewMat);
    applyTransformFlag(M);
    P.set(face.headPose.projectionMat);
    const Matrix4f mvp = (Matrix4f::REFLECTMAT * P) * M * d_->local;
    const _SF_Texture image = frame->toData();
    // Frames with a separate alpha image take the two-image pass.
    Program* pass = image.textureID_a != 0 ? d_->planeEtc1 : d_->plane;
    if (pass == nullptr || !d_->mesh) return passThrough();
    const int W = out->width(), H = out->height();
    auto drawPlane = [&](Texture* target) {
        target->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        pass->use();
        pass->setUniform1i("uIsMirror", isMirror() ? 1 : 0);
        pass->setTexture("uTexture", 0, &image);
        pass->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        pass->setUniform4f("uColor", 1, 1, 1, 1);
        d_->mesh->draw(pass, false);
    };
    if (e.blendMode == 0 && e.opacity > 0.99f) {
        passThrough();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawPlane(out);
        glDisable(GL_BLEND);
    } else if (d_->blend != nullptr) {
        glDisable(GL_BLEND);
        PooledTextures t(c, W, H, 2);
        t[0]->bindFBO(c->sharedFrameBufferID());
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        drawPlane(t[0]);
        Texture* base = in;
        if (in->textureID() == out->textureID()) {
            c->copyTexture(in, t[1]);
            base = t[1];
        }
        DrawBlendPass(c, d_->blend, base, t[0], out, e.opacity);
    } else {
        passThrough();
    }
    if (isDebug() && debug != nullptr) {
        if (!d_->overlay) d_->overlay = std::make_unique<LandmarkOverlay>(c);
        d_->overlay->draw(face, in, debug, 5.0f, face.facePointsCount);
    }
}

std::string Face3dPlaneAnimationFilter::writeObject(bool pretty) const {
    return WriteFaceWithExtData(*this, pretty, [this](Archive& a) {
        const Face3dPlaneAnimationExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", d_->frameCount());
        a.writePathArray("pngPathArr", e.pngPathArr, d_->frameCount());
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("SvgaUseCustomTimeInterval", e.SvgaUseCustomTimeInterval != 0);
        a.writeInt32("blendMode", e.blendMode);
        a.writeInt32("triggers", e.triggers);
        a.writeFloat("openMouthThreshold", Finite(e.openMouthThreshold));
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeString("webmFile", FieldText(e.webmFile));
        a.writeFloat("pngHeightWidthRatio", Finite(e.pngHeightWidthRatio));
    });
}

int Face3dPlaneAnimationFilter::readObject(const std::string& json) {
    if (ReadFaceWithExtData(*this, json, [this](Archive& a) {
            Face3dPlaneAnimationExtData& e = d_->ext;
            e.opacity = a.readFloat("opacity", 1);
            e.timeInterval = a.readUInt32("timeInterval", 200);
            e.SvgaUseCustomTimeInterval = a.readBool("SvgaUseCustomTimeInterval", false) ? 1 : 0;
            e.blendMode = a.readInt32("blendMode", 0);
            e.triggers = a.readInt32("triggers", -1);
            e.openMouthThreshold = a.readFloat("openMouthThreshold", 0.35f);
            e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxStickerFrames);
            for (uint32_t i = 0; i < e.pngPathArrCount; ++i) memset(e.pngPathArr[i], 0, sizeof e.pngPathArr[i]);
            a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
            CopyText(e.svgaFile, a.readString("svgaFile", ""));
            CopyText(e.webmFile, a.readString("webmFile", ""));
            e.pngHeightWidthRatio = a.readFloat("pngHeightWidthRatio", 0);
        })) {
        d_->sheetReload = d_->svgaUpdate = d_->webmUpdate = true;
        makeDirty();
    }
    return 0;
}

}  // namespace SaffraFilter
