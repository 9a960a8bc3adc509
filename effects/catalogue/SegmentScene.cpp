#include "effects/catalogue/SegmentScene.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/ShaderPasses.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const char kMaskingBlendVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vTexCoord = aTextureCoord.xy;
}
)";

// The filtered picture where the mask is 1 (person) or 0 (background),
// the source elsewhere.
const char kMaskingBlend[] = R"(precision highp float;
uniform sampler2D uTextureSrc;
uniform sampler2D uTextureBlend;
uniform sampler2D uTextureMasking;
uniform int uIsForeground;
varying vec2 vTexCoord;
void main() {
  float mask = texture2D(uTextureMasking, vTexCoord).r;
  float m = uIsForeground == 1 ? 1.0 - mask : mask;
  vec3 src = texture2D(uTextureSrc, vTexCoord).rgb;
  vec3 blend = texture2D(uTextureBlend, vTexCoord).rgb;
  gl_FragColor = vec4(mix(blend, src, m), 1.0);
}
)";

}  // namespace

void ProvideSegmentScenePasses() {
    static std::once_flag once;
    std::call_once(once, [] { ProvideShaderPassSource("masking_blend_pass", kMaskingBlendVertex, kMaskingBlend); });
}

class SegmentScenePrivate {
public:
    explicit SegmentScenePrivate(SegmentScene* o) : owner(o) { memset(&ext, 0, sizeof ext); }
    // Counts from a host or a description kept to the record's lists.
    void clampCounts() {
        ext.backgroundFilterCount = std::min(ext.backgroundFilterCount, kSceneMaxFilters);
        ext.foregroundFilterCount = std::min(ext.foregroundFilterCount, kSceneMaxFilters);
        ext.postFilterCount = std::min(ext.postFilterCount, kSceneMaxFilters);
    }
    SegmentScene* owner;
    SegmentSceneExtData ext;
};

void MaskComposite(Context* c, const _SF_Texture& target, const _SF_Texture& src, const _SF_Texture& blend,
                   const _SF_Texture& mask, bool foreground) {
    Program* p = c->shaderPass("masking_blend_pass");
    if (p == nullptr) return;
    c->bindFBO(&target);
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_BLEND);
    p->use();
    p->setTexture("uTextureSrc", 0, &src);
    p->setTexture("uTextureBlend", 1, &blend);
    p->setTexture("uTextureMasking", 2, &mask);
    p->setUniform1i("uIsForeground", foreground ? 1 : 0);
    c->sharedQuadRender()->draw(p, false);
}

SegmentScene::SegmentScene() : d_(new SegmentScenePrivate(this)) {}
SegmentScene::~SegmentScene() = default;

unsigned SegmentScene::requiredFrameData() const { return 32u | FrameDataOfTriggers(triggers()); }

void SegmentScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    d_->clampCounts();
    setDuration(d_->ext.duration);
    setTriggers(d_->ext.triggers);
}

// The caller reads the record into one of its own type: it goes out whole.
void SegmentScene::extData(void* buffer, uint32_t) {
    if (buffer == nullptr) return;
    SegmentSceneExtData copy = d_->ext;
    copy.duration = duration();
    copy.triggers = triggers();
    CopyOutWhole(buffer, copy);
}

std::string SegmentScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    const SegmentSceneExtData& e = d_->ext;
    a.writeInt32("segmentType", e.segmentType);
    WriteUuids(a, "backgroundFilterCount", "backgroundFilterList", e.backgroundFilterCount, e.backgroundFilterList,
               false);
    WriteUuids(a, "foregroundFilterCount", "foregroundFilterList", e.foregroundFilterCount, e.foregroundFilterList,
               false);
    WriteUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList, false);
    return a.toString(false);
}

int SegmentScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    SegmentSceneExtData& e = d_->ext;
    e.duration = duration();
    e.triggers = triggers();
    Archive a;
    if (a.parse(json) != 0) return result;
    e.segmentType = a.readInt32("segmentType", 0);
    ReadUuids(a, "backgroundFilterCount", "backgroundFilterList", e.backgroundFilterCount, e.backgroundFilterList);
    ReadUuids(a, "foregroundFilterCount", "foregroundFilterList", e.foregroundFilterCount, e.foregroundFilterList);
    ReadUuids(a, "postFilterCount", "postFilterList", e.postFilterCount, e.postFilterList);
    return result;
}

bool SegmentScene::hasFilter(uint32_t filterId, bool remove) {
    SegmentSceneExtData& e = d_->ext;
    return FindFilterInLists(effect(), filterId, remove,
                             {{&e.foregroundFilterCount, e.foregroundFilterList},
                              {&e.backgroundFilterCount, e.backgroundFilterList},
                              {&e.postFilterCount, e.postFilterList}});
}

_SF_Result SegmentScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    _SF_Texture mask{};
    if (frameData != nullptr)
        mask = frameData->segmentFrameData.segmentTexture.textureID != 0 ? frameData->segmentFrameData.segmentTexture
                                                                         : frameData->mattingTexture;
    if (mask.textureID == 0) {
        _LogError("SaffraFilter", "SegmentScene::applyRGBA, Invalid segment texture!");
        c->copyTexture(in, out);
        return SF_Result_Failed;
    }
    const SegmentSceneExtData& e = d_->ext;
    const std::vector<std::string> fg = Uuids(e.foregroundFilterCount, e.foregroundFilterList);
    const std::vector<std::string> bg = Uuids(e.backgroundFilterCount, e.backgroundFilterList);
    const std::vector<std::string> post = Uuids(e.postFilterCount, e.postFilterList);
    Effect* fx = effect();
    if (fg.empty() && bg.empty() && post.empty()) {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
    } else {
        TexturePool* pool = c->texturePool();
        Texture* t[3];
        for (Texture*& x : t)
            x = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
        const _SF_Texture T1 = t[0]->toData(), T2 = t[1]->toData(), T3 = t[2]->toData();
        if (!fg.empty()) {
            const _SF_Texture F = !bg.empty() || !post.empty() ? T2 : *out;
            RunFilterChain(c, fx, fg, *in, T1, F, debug, frameData);
            MaskComposite(c, F, *in, T1, mask, true);
        }
        if (!bg.empty()) {
            const _SF_Texture B = !post.empty() ? T3 : *out;
            RunFilterChain(c, fx, bg, *in, T1, B, debug, frameData);
            MaskComposite(c, B, !fg.empty() ? T2 : *in, T1, mask, false);
            if (!post.empty()) c->copyTexture(&B, &T2);
        }
        if (!post.empty())
            RunFilterChain(c, fx, post, !fg.empty() || !bg.empty() ? T2 : *in, *out, T1, debug, frameData);
        for (Texture* x : t) pool->releaseTextureOccupied(x);
    }
    if (debug != nullptr) c->copyTexture(&mask, debug);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
