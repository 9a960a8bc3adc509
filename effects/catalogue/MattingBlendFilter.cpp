#include "effects/catalogue/ColourFilters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"

namespace SaffraFilter {

SF_DEFINE_FILTER_FACTORY(MattingBlendFilter)

namespace {
constexpr const char* kTag = "SaffraFilter";
constexpr uint32_t kMaxFrames = 80;
}  // namespace

class MattingBlendFilterPrivate {
public:
    explicit MattingBlendFilterPrivate(MattingBlendFilter* o) : owner(o) {
        ext.opacity = 1.0f;
        ext.timeInterval = 200;
    }
    ~MattingBlendFilterPrivate() { releaseFrames(); }

    void releaseFrames() {
        for (Texture*& t : frames) ReleaseTexture(t);
        frames.clear();
    }
    // Counts and paths from a host or a description kept inside the block.
    void bound() { ext.pngPathArrCount = std::min(ext.pngPathArrCount, kMaxFrames); }

    MattingBlendFilter* owner;
    Program* program = nullptr;
    std::vector<Texture*> frames;  // one slot per frame, null until drawn
    int32_t currentFrame = 0;
    _SF_MattingBlendFilterExtData ext{};
    bool reload = true;
};

MattingBlendFilter::MattingBlendFilter() : d_(new MattingBlendFilterPrivate(this)) {}
MattingBlendFilter::~MattingBlendFilter() = default;

void MattingBlendFilter::initRenderer() { d_->program = context()->shaderPass("mattingblend_pass"); }

void MattingBlendFilter::onApplyParams() { d_->reload = true; }

void MattingBlendFilter::applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) {
    prepare();
    Context* c = context();
    const _SF_MattingBlendFilterExtData& e = d_->ext;
    Program* p = d_->program;
    if (frameData == nullptr || e.pngPathArrCount == 0 || frameData->mattingTexture.textureID == 0 || p == nullptr) {
        c->copyTexture(in, out);
        if (isDebug() && debug != nullptr) c->copyTexture(in, debug);
        return;
    }
    // An interval of 0 would divide by zero: one millisecond is the shortest.
    const uint64_t interval = std::max<uint32_t>(e.timeInterval, 1);
    const uint32_t index = static_cast<uint32_t>((filterTimestamp() / interval) % e.pngPathArrCount);
    d_->currentFrame = static_cast<int32_t>(index);
    if (d_->reload) {
        d_->releaseFrames();
        d_->frames.assign(e.pngPathArrCount, nullptr);
        d_->reload = false;
    }
    Texture*& slot = d_->frames[index];
    if (slot == nullptr) slot = LoadFilterImage(*this, FieldText(e.pngPathArr[index]), GL_LINEAR);
    if (slot == nullptr) {
        _LogError(kTag, "Current frame texture is NULL!");
        if (in->textureID() != out->textureID()) c->copyTexture(in, out);
        return;
    }
    BeginPass(c, p, out);
    BindTexture(p, "uTexture0", 0, in);
    BindTexture(p, "uTexture1", 1, slot);
    p->setTexture("uTexture2", 2, &frameData->mattingTexture);
    p->setUniform1f("uOpacity", e.opacity);
    p->setUniform1i("uIsMirror", isMirror() ? e.isMirror : (e.isMirror == 0 ? 1 : 0));
    p->setUniform1i("uMattingBlendMode", frameData->mattingBlendMode);
    DrawQuad(c, p);
    // The debug picture is drawn with the pass's viewport, the output's size,
    // whatever the size of the debug texture.
    Program* copy = isDebug() && debug != nullptr ? c->sharedCopyPass() : nullptr;
    if (copy != nullptr) {
        debug->bindFBO(c->sharedFrameBufferID());
        copy->use();
        BindTexture(copy, "uTexture0", 0, slot);
        DrawQuad(c, copy);
    }
}

void MattingBlendFilter::tearDown() {
    d_->releaseFrames();
    d_->reload = true;
    BaseFilter::tearDown();
}

void MattingBlendFilter::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->bound();
    d_->reload = true;
    makeDirty();
}

void MattingBlendFilter::extData(void* buffer, unsigned) { CopyOutWhole(buffer, d_->ext); }

std::string MattingBlendFilter::writeObject(bool pretty) const {
    return WriteWithExtData(*this, pretty, [this](Archive& a) {
        const _SF_MattingBlendFilterExtData& e = d_->ext;
        a.writeUInt32("pngPathArrCount", e.pngPathArrCount);
        a.writePathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        a.writeFloat("opacity", Finite(e.opacity));
        a.writeUInt32("timeInterval", e.timeInterval);
        a.writeBool("isMirror", e.isMirror == 1);
    });
}

int MattingBlendFilter::readObject(const std::string& json) {
    return ReadWithExtData(*this, json, [this](Archive& a) {
        _SF_MattingBlendFilterExtData& e = d_->ext;
        e.opacity = a.readFloat("opacity", 1.0f);
        e.timeInterval = a.readUInt32("timeInterval", 200);
        e.pngPathArrCount = std::min(a.readUInt32("pngPathArrCount", 0), kMaxFrames);
        e.isMirror = a.readBool("isMirror", false) ? 1 : 0;
        for (uint32_t i = 0; i < e.pngPathArrCount; ++i) memset(e.pngPathArr[i], 0, sizeof e.pngPathArr[i]);
        a.readPathArray("pngPathArr", e.pngPathArr, e.pngPathArrCount);
        d_->bound();
        d_->reload = true;
        makeDirty();
    });
}

}  // namespace SaffraFilter
