#include "effects/face/CloneScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "effects/catalogue/CatalogueSupport.h"
#include "effects/catalogue/SceneChain.h"
#include "effects/catalogue/SegmentScene.h"
#include "effects/engine/Effect.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/Archive.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/QuadRender.h"
#include "effects/render/ShaderPasses.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {

const char kPlainVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
varying vec2 vTexCoord;
void main() {
  gl_Position = aPosition;
  vTexCoord = aTextureCoord.xy;
}
)";

// The person cut out: the source with the mask as alpha where the mask
// passes the threshold, transparent elsewhere.
const char kMaskingClone[] = R"(precision highp float;
uniform sampler2D uTextureSrc;
uniform sampler2D uTextureMask;
uniform float uIntensity;
varying vec2 vTexCoord;
void main() {
  float m = texture2D(uTextureMask, vTexCoord).r;
  gl_FragColor = m > uIntensity ? vec4(texture2D(uTextureSrc, vTexCoord).rgb, m) : vec4(0.0);
}
)";

const char kSpriteVertex[] = R"(attribute vec4 aPosition;
attribute vec4 aTextureCoord;
uniform mat4 uMVP;
uniform int uIsMirror;
varying vec2 vTexCoord;
void main() {
  gl_Position = uMVP * vec4(aPosition.xy, 0.0, 1.0);
  vTexCoord = aTextureCoord.xy;
  if (uIsMirror == 1) vTexCoord.x = 1.0 - vTexCoord.x;
}
)";

const char kSprite[] = R"(precision highp float;
uniform sampler2D uTexture0;
varying vec2 vTexCoord;
void main() {
  gl_FragColor = texture2D(uTexture0, vTexCoord);
}
)";

Matrix4f FromColumns(const float (&m)[16]) {
    Matrix4f r;
    r.set(m);
    return r;
}

// target := mix(blend, src, m) with m the mask (its inverse in front).

}  // namespace

void ProvideCloneScenePasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProvideSegmentScenePasses();
        ProvideShaderPassSource("masking_clone_pass", kPlainVertex, kMaskingClone);
        ProvideShaderPassSource("simple_uisprite_pass", kSpriteVertex, kSprite);
    });
}

Matrix4f CloneMatrix(float sx, float sy, float tx, float ty, float degrees) {
    const float a = degrees * 0.017453292f;
    // The turn from the quaternion (0, 0, sin(a/2), cos(a/2)).
    const float s = std::sin(a / 2), w = std::cos(a / 2);
    const float c2 = 1 - 2 * s * s, s2 = 2 * s * w;
    const float S[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float R[16] = {c2, s2, 0, 0, -s2, c2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx + 0.5f, ty + 0.5f, 0, 1};
    // The unit box to device space; the view (eye at the origin looking
    // down -z, y up) is the identity.
    const float P[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, -1, -1, -1, 1};
    return FromColumns(P) * FromColumns(T) * FromColumns(R) * FromColumns(S);
}

void ComposeClones(Context* c, Effect* fx, const CloneLists& l, const _SF_Texture& in, const _SF_Texture& out,
                   _SF_Texture* debug, _SF_FrameData* frameData, const _SF_Texture& mask, const _SF_Texture& W1,
                   const _SF_Texture& W2, const _SF_Texture& W3) {
    Program* clone = c->shaderPass("masking_clone_pass");
    Program* sprite = c->shaderPass("simple_uisprite_pass");
    // Background behind the person.
    if (!l.background.empty()) {
        RunFilterChain(c, fx, l.background, in, W1, W2, debug, frameData);
        MaskComposite(c, W2, in, W1, mask, false);
    } else {
        c->copyTexture(&in, &W2);
    }
    // The clones, each cut out and placed over the picture in turn.
    for (size_t i = 0; i < l.clones.size() && clone != nullptr && sprite != nullptr; ++i) {
        const std::vector<std::string>& own = l.clones[i];
        if (!own.empty()) RunFilterChain(c, fx, own, in, W1, W3, debug, frameData);
        // No viewport of the scene's own: every work texture has the
        // output's size, which the chains and copies before left set.
        c->bindFBO(&W3);
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        clone->use();
        clone->setTexture("uTextureSrc", 0, own.empty() ? &in : &W1);
        clone->setTexture("uTextureMask", 1, &mask);
        clone->setUniform1f("uIntensity", 0.0f);
        c->sharedQuadRender()->draw(clone, false);

        const float* p = l.params[i];
        const Matrix4f mvp = CloneMatrix(p[0], p[0], p[1], p[2], p[3]);
        c->bindFBO(&W2);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        sprite->use();
        sprite->setTexture("uTexture0", 0, &W3);
        sprite->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
        sprite->setUniform1i("uIsMirror", 0);
        c->sharedQuadRender()->draw(sprite, false);
        glDisable(GL_BLEND);
    }
    // The real person in front of the clones.
    if (!l.foreground.empty()) RunFilterChain(c, fx, l.foreground, in, W1, W3, debug, frameData);
    MaskComposite(c, W3, W2, l.foreground.empty() ? in : W1, mask, true);
    c->copyTexture(&W3, &W2);
    if (!l.post.empty())
        RunFilterChain(c, fx, l.post, W2, out, W1, debug, frameData);
    else
        c->copyTexture(&W2, &out);
}

class CloneScenePrivate {
public:
    CloneScenePrivate() { memset(&ext, 0, sizeof ext); }
    CloneSceneExtData ext;
};

CloneScene::CloneScene() : d_(new CloneScenePrivate) {}
CloneScene::~CloneScene() = default;

unsigned CloneScene::requiredFrameData() const { return 32u | FrameDataOfTriggers(triggers()); }

void CloneScene::setExtData(const void* data) {
    if (data == nullptr) return;
    memcpy(&d_->ext, data, sizeof d_->ext);
    ClampCloneCounts(d_->ext);
    setDuration(d_->ext.duration);
    setTriggers(d_->ext.triggers);
}

void CloneScene::extData(void* buffer, uint32_t size) {
    if (buffer == nullptr) return;
    CloneSceneExtData copy = d_->ext;
    copy.duration = duration();
    copy.triggers = triggers();
    CopyOut(buffer, size, copy);
}

std::string CloneScene::writeObject() const {
    Archive a;
    a.parse(BaseScene::writeObject());
    WriteCloneKeys(a, d_->ext);
    return a.toString(false);
}

int CloneScene::readObject(const std::string& json) {
    const int result = BaseScene::readObject(json);
    if (result != 0) return result;
    CloneSceneExtData& e = d_->ext;
    e.duration = duration();
    e.triggers = triggers();
    Archive a;
    if (a.parse(json) != 0) return result;
    ReadCloneKeys(a, e);
    return result;
}

bool CloneScene::hasFilter(uint32_t filterId, bool remove) {
    return FindFilterInCloneLists(effect(), d_->ext, filterId, remove);
}

_SF_Result CloneScene::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    Context* c = context();
    if (c == nullptr || in == nullptr || out == nullptr) return SF_Result_InvalidInput;
    _SF_Texture mask{};
    if (frameData != nullptr)
        mask = frameData->segmentFrameData.segmentTexture.textureID != 0 ? frameData->segmentFrameData.segmentTexture
                                                                         : frameData->mattingTexture;
    if (mask.textureID == 0) {
        _LogError("SaffraFilter", "CloneScene::applyRGBA, Invalid segment texture!");
        c->copyTexture(in, out);
        return SF_Result_Failed;
    }
    const CloneLists lists = CloneListsOf(d_->ext);
    if (lists.foreground.empty() && lists.background.empty() && lists.post.empty() && lists.clones.empty()) {
        if (in->textureID != out->textureID) c->copyTexture(in, out);
        if (debug != nullptr) c->copyTexture(&mask, debug);
        return SF_Result_Success;
    }
    TexturePool* pool = c->texturePool();
    Texture* t[3];
    for (Texture*& x : t)
        x = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    ComposeClones(c, effect(), lists, *in, *out, debug, frameData, mask, t[0]->toData(), t[1]->toData(),
                  t[2]->toData());
    for (Texture* x : t) pool->releaseTextureOccupied(x);
    if (debug != nullptr) c->copyTexture(&mask, debug);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
