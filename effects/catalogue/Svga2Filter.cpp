#include "effects/catalogue/Svga2Filter.h"

#include <cstring>

#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"
#include "effects/svga/SVGA2.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(Svga2Filter)

class Svga2FilterPrivate {
public:
    explicit Svga2FilterPrivate(Svga2Filter* o) : owner(o) {
        extData.opacity = 1.0f;
        extData.loops = 1;
    }
    Svga2Filter* owner;
    _SF_Svga2FilterExtData extData{};
    bool needsUpdate = true;
    bool reload = true;
    Program* blendProgram = nullptr;
    // The movie is the context's object: held by its id, so a movie the
    // context has already destroyed (it ends its objects in its own order)
    // is never touched again.
    unsigned svgaId = 0;
    SVGA2* movie() const {
        Context* c = owner->context();
        return c != nullptr && svgaId != 0 ? dynamic_cast<SVGA2*>(c->getSVGA(svgaId)) : nullptr;
    }
    int32_t lastLoops = 1;
    int imageWidthParam = 0, imageHeightParam = 0, offsetXParam = 0, offsetYParam = 0, rotationParam = 0,
        speedParam = 0;

    void dynamicInitRender() {
        const int32_t mode = extData.blendMode;
        blendProgram = mode >= 0 && mode <= 19 ? owner->context()->shaderPass(BlendPassName(mode)) : nullptr;
    }
    void release() {
        if (SVGA2* svga = movie()) {
            svga->stop();
            owner->context()->releaseSVGA(svga);
        }
        svgaId = 0;
    }
    void updateSvga(int W, int H) {
        if (!needsUpdate) return;
        needsUpdate = false;
        if (reload) {
            release();
            owner->setSVGAFromFile(owner->getResFullPath(FieldText(extData.svgaFile).c_str()).c_str(), nullptr);
            reload = false;
        }
        SVGA2* svga = movie();
        if (svga == nullptr) return;
        auto p = [&](int index) { return owner->paramf(index)->val; };
        svga->setSpeed(p(speedParam));
        svga->setTranslation(W, H, static_cast<int>(p(imageWidthParam)), static_cast<int>(p(imageHeightParam)),
                             p(offsetXParam), p(offsetYParam), p(rotationParam), extData.bIsVerticalFlip == 1,
                             extData.bIsHorizontalFlip == 1);
        _SF_AnimatorPlayMode mode;
        mode.mode = extData.animatorPlayMode;
        svga->setAnimatorPlayMode(mode);
        if (extData.animatorPlayMode == 4 && lastLoops != extData.loops) {
            svga->replay();
            lastLoops = extData.loops;
        }
    }
};

Svga2Filter::Svga2Filter() : d_(new Svga2FilterPrivate(this)) {
    d_->imageWidthParam = insertParamf("ImageWidth", 0, 10000, 500, 500);
    d_->imageHeightParam = insertParamf("ImageHeight", 0, 10000, 500, 500);
    d_->offsetXParam = insertParamf("OffsetX", -1000, 1000, 0, 0);
    d_->offsetYParam = insertParamf("OffsetY", -1000, 1000, 0, 0);
    d_->rotationParam = insertParamf("Rotation", 0, 360, 0, 0);
    d_->speedParam = insertParamf("Speed", 1, 100, 1, 1);
}

Svga2Filter::~Svga2Filter() {
    if (context() != nullptr) d_->release();
}

SVGA2* Svga2Filter::movie() const { return d_->movie(); }

void Svga2Filter::onApplyParams() { d_->needsUpdate = true; }

void Svga2Filter::tearDown() {
    if (context() != nullptr) d_->release();
    BaseFilter::tearDown();
}

int Svga2Filter::setSVGAFromFile(const char* path, const char*) {
    if (context() == nullptr || path == nullptr) return 1;
    SVGA* movie = context()->createSVGAFromFile(path, nullptr, true);
    auto* binary = dynamic_cast<SVGA2*>(movie);
    if (binary == nullptr) {
        // Only the binary form plays here; another form is let go again.
        if (movie != nullptr) context()->releaseSVGA(movie);
        return 1;
    }
    d_->svgaId = binary->id();
    return 0;
}

void Svga2Filter::applyRGBA(_SF_FrameData*, Texture* in, Texture* out, Texture* debug) {
    prepare();
    d_->dynamicInitRender();
    Context* c = context();
    if (in->textureID() != out->textureID()) c->copyTexture(in, out);
    const int W = out->width(), H = out->height();
    d_->updateSvga(W, H);
    Texture* layer = nullptr;
    SVGA2* svga = d_->movie();
    if (W != 0 && H != 0 && svga != nullptr) {
        const uint64_t now = CurrentTime();
        if (svga->isInited()) svga->play(static_cast<unsigned>(now), paramf(d_->speedParam)->val, d_->extData.loops);
        layer = c->texturePool()->getUnoccupiedTexture(W, H, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        _SF_Texture record = layer->toData();
        svga->renderSVGA(&record, static_cast<unsigned>(now));

        glViewport(0, 0, W, H);
        out->bindFBO(c->sharedFrameBufferID());
        const bool plain = d_->extData.blendMode == 0 && d_->extData.opacity > 0.99f;
        Program* copy = c->sharedCopyPass();
        if (plain && copy != nullptr) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            copy->use();
            BindTexture(copy, "uTexture0", 0, layer);
            DrawQuad(c, copy);
            glDisable(GL_BLEND);
        } else if (!plain && d_->blendProgram != nullptr) {
            // An output that is the input is not read while it is drawn into:
            // the frame is blended from a copy then.
            Texture* base = in;
            PooledTextures copyOfInput(c, W, H, in->textureID() == out->textureID() ? 1 : 0);
            if (in->textureID() == out->textureID()) {
                base = copyOfInput[0];
                c->copyTexture(in, base);
                glViewport(0, 0, W, H);
                out->bindFBO(c->sharedFrameBufferID());
            }
            glDisable(GL_BLEND);
            Program* p = d_->blendProgram;
            p->use();
            p->setUniformTexture("uTexture0", 0, base->textureID(), base->target());
            BindTexture(p, "uTexture1", 1, layer);
            p->setUniform1f("uOpacity", d_->extData.opacity);
            p->setUniform1i("uIsMirror", 0);
            DrawQuad(c, p);
        }
    }
    if (isDebug() && debug != nullptr) c->copyTexture(layer != nullptr ? layer : out, debug);
    if (layer != nullptr) c->texturePool()->releaseTextureOccupied(layer);
}

void Svga2Filter::setExtData(const void* data) {
    if (data == nullptr) return;
    _SF_Svga2FilterExtData next;
    memcpy(&next, data, sizeof next);
    // The record is kept as given; a name that fills its field is read no
    // further than the field.
    d_->reload = FieldText(next.svgaFile) != FieldText(d_->extData.svgaFile) || d_->movie() == nullptr;
    if (next.loops != d_->extData.loops) d_->lastLoops = d_->extData.loops;
    d_->extData = next;
    d_->needsUpdate = true;
    makeDirty();
}

void Svga2Filter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->extData); }

std::string Svga2Filter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const _SF_Svga2FilterExtData& e = d_->extData;
        a.writeString("svgaFile", FieldText(e.svgaFile));
        a.writeInt32("blendMode", e.blendMode);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeInt32("animatorPlayMode", e.animatorPlayMode);
        a.writeInt32("loops", e.loops);
        a.writeBool("bIsVerticalFlip", e.bIsVerticalFlip == 1);
        a.writeBool("bIsHorizontalFlip", e.bIsHorizontalFlip == 1);
    });
}

int Svga2Filter::readObject(const std::string& json) {
    const int result = ReadWithExtData(*this, json, [this](Archive& a) {
        _SF_Svga2FilterExtData& e = d_->extData;
        CopyText(e.svgaFile, a.readString("svgaFile", ""));
        e.blendMode = a.readInt32("blendMode", 0);
        e.opacity = a.readFloat("opacity", 1.0f);
        e.animatorPlayMode = a.readInt32("animatorPlayMode", 0);
        e.loops = a.readInt32("loops", 1);
        e.bIsVerticalFlip = a.readBool("bIsVerticalFlip", false) ? 1 : 0;
        e.bIsHorizontalFlip = a.readBool("bIsHorizontalFlip", false) ? 1 : 0;
        d_->needsUpdate = true;
        d_->reload = true;
    });
    // The description's placement becomes what a reset returns to.
    for (int index : {d_->imageWidthParam, d_->imageHeightParam, d_->offsetXParam, d_->offsetYParam, d_->rotationParam})
        setParamfDefValue(index, paramf(index)->val);
    return result;
}

}  // namespace SaffraFilter
