#include "effects/render2d/UISpriteRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/foundation/Log.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"
#include "effects/render/GlChecker.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render2d/PlaneMatrices.h"
#include "effects/render2d/Render2dPasses.h"

namespace SaffraFilter {

namespace {

const SpriteVertex kQuad[4] = {
    {-1, 1, 0, 1, 1, 1, 1, 1}, {-1, -1, 0, 0, 1, 1, 1, 1}, {1, -1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}};
const unsigned short kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
constexpr int kInstanceFloats = 13;
constexpr int kInstanceStep = 1000;
// Batches index 16-bit vertices: four a sprite.
constexpr int kMaxBatchSprites = 16384;

// Positions, sides and progress as the int the renderer keeps of them: a
// value past the int range gives its end, one that is no number 0 (a script
// may give any number).
int ToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int>::min();
    return int(v);
}

}  // namespace

#define UI_CHECK_GL() checkGL(__LINE__)

void UISpriteRenderer::checkGL(int line) {
    const GLenum e = glGetError();
    if (e != GL_NO_ERROR) _LogError("SaffraFilter", "glGetError: 0x%x in file:%s line:%d", e, __FILE__, line);
}

UISpriteRenderer::UISpriteRenderer(Context* context, const char* resDir, bool autoBatch)
    : UISpriteRenderer(context, resDir, autoBatch, 2048) {}

UISpriteRenderer::UISpriteRenderer(Context* context, const char* resDir, bool autoBatch, int atlasSize)
    : context_(context), resDir_(resDir ? resDir : ""), autoBatch_(autoBatch) {
    ProvideRender2dPasses();
    clock_ = [] { return static_cast<unsigned long long>(CurrentTime()); };
    clockStart_ = clock_();
    glGenBuffers(1, &quadVertices_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glGenBuffers(1, &quadIndices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    UI_CHECK_GL();
    pass_ = context_->shaderPass("ui_sprite_pass");
    atlasSize_ = atlasSize;
    if (autoBatch_) {
        glGenBuffers(1, &batchVertexBuffer_);
        glGenBuffers(1, &batchIndexBuffer_);
        const std::vector<uint8_t> zeros(size_t(atlasSize_) * size_t(atlasSize_) * 4, 0);
        atlas_ = context_->createTexture2D(uint32_t(atlasSize_), uint32_t(atlasSize_), zeros.data(), GL_RGBA, GL_LINEAR,
                                           GL_CLAMP_TO_EDGE, false);
        UI_CHECK_GL();
    }
}

UISpriteRenderer::~UISpriteRenderer() {
    _LogDebug("SaffraFilter", "~UISpriteRendererPrivate");
    for (auto& [path, t] : textures_)
        if (t) t->decRef();
    textures_.clear();
    glDeleteBuffers(1, &quadVertices_);
    glDeleteBuffers(1, &quadIndices_);
    if (autoBatch_) {
        glDeleteBuffers(1, &batchVertexBuffer_);
        glDeleteBuffers(1, &batchIndexBuffer_);
        if (atlas_) context_->destroyTexture(atlas_);
    }
    clearInstances();
    UI_CHECK_GL();
}

// ---- sizes ---------------------------------------------------------------------------------

void UISpriteRenderer::setScreenSize(int w, int h) {
    screen_.x = w;
    screen_.y = h;
    _LogDebug("SaffraFilter", "UISpriteRenderer: set screen size %d %d", w, h);
}

void UISpriteRenderer::setContentSize(int w, int h) {
    content_.x = w;
    content_.y = h;
    _LogDebug("SaffraFilter", "UISpriteRenderer: set content size %d %d", w, h);
}

void UISpriteRenderer::getGameSize(int& gw, int& gh) {
    if (content_.x == 0 && content_.y == 0) {
        const Config* c = context_->config();
        if (c->screenWidth != content_.x || c->screenHeight != content_.y)
            setContentSize(c->screenWidth, c->screenHeight);
    }
    const int sw = screen_.x, sh = screen_.y, cw = content_.x, ch = content_.y;
    int fw, fh;
    // A content size of zero (scripts may set one before the screen) would
    // divide the integers by zero: the screen is then taken as it is.
    if (ch != 0 && float(sw) / float(sh) > float(cw) / float(ch)) {
        fw = int(int64_t(cw) * sh / ch);
        fh = sh;
    } else if (cw != 0) {
        fw = sw;
        fh = int(int64_t(ch) * sw / cw);
    } else {
        fw = sw;
        fh = sh;
    }
    gw = fw;
    gh = fh;
    // No target size yet (0 x 0 until one is set) has no aspect to fit.
    const int tw = target_[0], th = target_[1];
    if (tw == 0 && th == 0) return;
    const float a = float(tw) / float(th);
    if (a > float(fw) / float(fh)) {
        gw = fw;
        gh = ToInt(std::floor(float(fw) / a));
    } else {
        gw = ToInt(std::floor(a * float(fh)));
        gh = fh;
    }
}

float UISpriteRenderer::getSpriteScale() {
    int gw, gh;
    getGameSize(gw, gh);
    return target_[0] != 0 ? float(gw) / float(target_[0]) : 1.0f;
}

void UISpriteRenderer::setGetTimeFunc(std::function<unsigned long long()> clock) {
    if (!clock) return;
    clock_ = std::move(clock);
    clockStart_ = clock_();
}

// ---- sprites -------------------------------------------------------------------------------

UISpriteRenderer::Sprite* UISpriteRenderer::find(int id) {
    const auto it = sprites_.find(id);
    return it == sprites_.end() ? nullptr : &it->second;
}

const UISpriteRenderer::Sprite* UISpriteRenderer::find(int id) const {
    const auto it = sprites_.find(id);
    return it == sprites_.end() ? nullptr : &it->second;
}

const UISpriteRenderer::Sprite* UISpriteRenderer::sprite(int id) const { return find(id); }

void UISpriteRenderer::resort() {
    drawList_.clear();
    for (auto& [id, s] : sprites_) drawList_.push_back(&s);
    std::stable_sort(drawList_.begin(), drawList_.end(),
                     [](const Sprite* a, const Sprite* b) { return a->zOrder < b->zOrder; });
}

int UISpriteRenderer::addSprite(const char* name, int x, int y, int width, int height, int zOrder, int alignment,
                                float rotation, const Vec2f& anchor, const Color& color) {
    Sprite s;
    s.id = nextId_++;
    s.name = name ? name : "";
    s.position[0] = float(x);
    s.position[1] = float(y);
    s.size[0] = width;
    s.size[1] = height;
    s.rotation = rotation;
    s.anchor = anchor;
    s.color = color;
    s.zOrder = zOrder;
    s.alignment = alignment;
    s.storage = kSpriteRecordBytes + s.name.size();
    spriteStorage_ += s.storage;
    sprites_[s.id] = s;
    resort();
    return s.id;
}

void UISpriteRenderer::setSpriteColor(int id, const Color& c) {
    if (Sprite* s = find(id)) s->color = c;
}
void UISpriteRenderer::setSpriteVisible(int id, bool visible) {
    if (Sprite* s = find(id)) s->visible = visible;
}
void UISpriteRenderer::setSpritePos(int id, float x, float y) {
    if (Sprite* s = find(id)) s->position[0] = x, s->position[1] = y;
}
void UISpriteRenderer::setSpriteSize(int id, int w, int h) {
    if (Sprite* s = find(id)) s->size[0] = w, s->size[1] = h;
}
void UISpriteRenderer::setSpriteName(int id, const char* name) {
    if (Sprite* s = find(id)) {
        const size_t before = s->name.size();
        s->name = name ? name : "";
        s->storage = s->storage - before + s->name.size();
        spriteStorage_ = spriteStorage_ - before + s->name.size();
    }
}
void UISpriteRenderer::setSpriteUVScaleOffset(int id, const Vec4f& v) {
    if (Sprite* s = find(id)) s->uvScaleOffset = v;
}
bool UISpriteRenderer::isSpriteVisible(int id) const {
    const Sprite* s = find(id);
    return s && s->visible;
}
Vec2f UISpriteRenderer::getSpritePos(int id) const {
    const Sprite* s = find(id);
    return s ? Vec2f(s->position[0], s->position[1]) : Vec2f(0, 0);
}
void UISpriteRenderer::getSpriteSize(int id, int& w, int& h) const {
    const Sprite* s = find(id);
    w = s ? s->size[0] : 0;
    h = s ? s->size[1] : 0;
}

void UISpriteRenderer::removeSprite(int id) {
    const auto it = sprites_.find(id);
    if (it == sprites_.end()) return;
    spriteStorage_ -= it->second.storage;
    sprites_.erase(it);
    resort();
}

void UISpriteRenderer::clearSprite() {
    sprites_.clear();
    spriteStorage_ = 0;
    drawList_.clear();
    if (advancing_) {
        for (Action& a : actions_) a.removed = true, a.callback = nullptr;
    } else {
        actions_.clear();
    }
    nextId_ = 0;
}

Texture* UISpriteRenderer::image(const std::string& name) {
    const std::string key = resDir_ + "/" + name;
    const auto it = textures_.find(key);
    if (it != textures_.end()) return it->second;
    Texture* t = nullptr;
    if (!imageFilter_ || imageFilter_(key)) {
        t = context_->loadTextureFromFile(key.c_str(), GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP_TO_EDGE, false, true);
        UI_CHECK_GL();
    }
    if (!t) {
        _LogError("SaffraFilter", "Texture load failed:%s", key.c_str());
        return nullptr;
    }
    textures_[key] = t;
    return t;
}

void UISpriteRenderer::preloadTextures(std::vector<std::string> names) {
    for (const std::string& n : names) image(n);
}

// ---- matrices ------------------------------------------------------------------------------

void UISpriteRenderer::BuildSpriteMatrix(Matrix4f& out, float x, float y, int width, int height, int sw, int sh,
                                         float rotation, const Vec2f& anchor) {
    Matrix4f scale = Matrix4f::IDENTITY;
    scale.m[0] = float(width) / 2;
    scale.m[5] = -float(height) / 2;
    Matrix4f view;
    Matrix4f::LookAt(view, 0, 0, 0, 0, 0, -1, 0, 1, 0);
    Matrix4f proj = Matrix4f::IDENTITY;
    // A screen of no size projects nothing onto the picture.
    proj.m[0] = 2.0f / float(sw);
    proj.m[5] = 2.0f / float(sh);
    proj.m[10] = -1;
    out = Matrix4f::REFLECTMAT * proj * view * PlaneTranslation(x, y) * PlaneRotation(rotation) *
          PlaneTranslation(-(anchor.x - 0.5f) * float(width), -(anchor.y - 0.5f) * float(height)) * scale;
}

Matrix4f UISpriteRenderer::spriteMatrix(const Sprite& s) {
    int gw, gh;
    getGameSize(gw, gh);
    const float scale = spriteScale_ && target_[0] != 0 ? float(gw) / float(target_[0]) : 1.0f;
    float x = s.position[0] * scale, y = s.position[1] * scale;
    if (s.alignment & 2)
        x -= float(gw / 2);
    else if (s.alignment & 8)
        x += float(gw / 2);
    if (s.alignment & 4)
        y -= float(gh / 2);
    else if (s.alignment & 16)
        y += float(gh / 2);
    Matrix4f m;
    BuildSpriteMatrix(m, x, y, ToInt(float(s.size[0]) * scale), ToInt(float(s.size[1]) * scale), screen_.x, screen_.y,
                      s.rotation, s.anchor);
    return m;
}

// ---- drawing -------------------------------------------------------------------------------

void UISpriteRenderer::applyBlend() {
    switch (blendMode_) {
        case 0:
            glDisable(GL_BLEND);
            break;
        case 1:
        case 2: {
            const GLenum dst = blendMode_ == 1 ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE;
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, dst);
            glBlendFuncSeparate(GL_SRC_ALPHA, dst, GL_SRC_ALPHA, dst);
            break;
        }
        default:
            glEnable(GL_BLEND);
            break;
    }
}

void UISpriteRenderer::drawQuads(Program* program, Texture* texture, const Matrix4f& mvp, const Color& color,
                                 const Vec4f& uv, int indexCount) {
    if (!program || !texture) return;
    applyBlend();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    program->use();
    program->setUniformTexture("uTexture", 0, texture->textureID(), GL_TEXTURE_2D);
    program->setUniformMatrix4fv("uMVP", 1, false, mvp.m);
    program->setUniform4f("uColor", color.r, color.g, color.b, color.a);
    program->setUniform4f("uUVScaleOffset", uv.x, uv.y, uv.z, uv.w);
    program->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 32, reinterpret_cast<const void*>(0));
    program->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 32, reinterpret_cast<const void*>(8));
    program->setVertexAttribPointer("aColor", 4, GL_FLOAT, false, 32, reinterpret_cast<const void*>(16));
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
    program->disableVertexAttrib("aPosition");
    program->disableVertexAttrib("aTextureCoord");
    program->disableVertexAttrib("aColor");
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    UI_CHECK_GL();
}

void UISpriteRenderer::drawSprite(const char* name, const Matrix4f& mvp, const Color& color, const Vec4f& uv) {
    if (!name) return;
    if (Texture* t = image(name)) drawSprite(t, pass_, mvp, color, uv);
}

void UISpriteRenderer::drawSprite(Texture* texture, const Matrix4f& mvp, const Color& color, const Vec4f& uv) {
    drawSprite(texture, pass_, mvp, color, uv);
}

void UISpriteRenderer::drawSprite(Texture* texture, Program* program, const Matrix4f& mvp, const Color& color,
                                  const Vec4f& uv) {
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    drawQuads(program ? program : pass_, texture, mvp, color, uv, 6);
}

// ---- auto batch ----------------------------------------------------------------------------

Vec4f UISpriteRenderer::fillAtlas(Texture* texture) {
    const int A = atlasSize_;
    const int w = texture->width(), h = texture->height();
    if (cursorX_ + w >= A) {
        cursorY_ = rowBottom_;
        cursorX_ = 0;
    }
    if (rowBottom_ <= cursorY_ + h) rowBottom_ = cursorY_ + h + 1;
    if (cursorY_ + h < A && w <= A) {
        std::vector<uint8_t> pixels = texture->getDataCopy();
        // The shared texture cache may hold this picture without a pixel copy:
        // read it back from the GPU instead.
        if (pixels.size() < size_t(w) * size_t(h) * 4) {
            pixels.assign(size_t(w) * size_t(h) * 4, 0);
            texture->copyTexToMemry(pixels.data(), context_->sharedFrameBufferID(), SF_PIXEL_FORMAT_RGBA);
        }
        if (atlas_) atlas_->update(cursorX_, cursorY_, w, h, GL_RGBA, pixels.data());
        UI_CHECK_GL();
        const Vec4f place(float(cursorX_) / float(A), float(cursorY_) / float(A), float(w) / float(A),
                          float(h) / float(A));
        cursorX_ += w + 1;
        return place;
    }
    cursorX_ = cursorY_ = rowBottom_ = 0;
    overflow_ = true;
    if (atlas_) {
        const std::vector<uint8_t> zeros(size_t(A) * size_t(A) * 4, 0);
        atlas_->update(0, 0, A, A, GL_RGBA, zeros.data());
    }
    _LogError("SaffraFilter", "UISpriteRenderer: atlas over max size");
    return Vec4f(0, 0, 0, 0);
}

bool UISpriteRenderer::atlasRect(const std::string& name, Vec4f& out) const {
    const auto it = atlasCache_.find(name);
    if (it == atlasCache_.end()) return false;
    out = it->second.rect;
    return true;
}

bool UISpriteRenderer::atlasCoords(const Sprite& s, Vec4f corners[4]) {
    Vec4f r;
    const auto it = atlasCache_.find(s.name);
    if (it != atlasCache_.end()) {
        r = it->second.rect;
    } else {
        Texture* t = image(s.name);
        r = t ? fillAtlas(t) : Vec4f(0, 0, 0, 0);
        if (overflow_) {
            atlasCache_.clear();
            for (int i = 0; i < 4; ++i) corners[i] = Vec4f(0, 0, 0, 0);
            return false;
        }
        if (t) atlasCache_[s.name] = AtlasSprite{s.name, r};
    }
    const Vec4f& k = s.uvScaleOffset;
    const float u0 = r.x * k.x + k.z, u1 = (r.x + r.z) * k.x + k.z;
    const float v0 = r.y * k.y + k.w, v1 = (r.y + r.w) * k.y + k.w;
    corners[0] = Vec4f(u0, v1, 0, 0);
    corners[1] = Vec4f(u0, v0, 0, 0);
    corners[2] = Vec4f(u1, v0, 0, 0);
    corners[3] = Vec4f(u1, v1, 0, 0);
    return true;
}

void UISpriteRenderer::updateSprites() {
    const Config* config = context_->config();
    if (config->screenWidth != content_.x || config->screenHeight != content_.y)
        setContentSize(config->screenWidth, config->screenHeight);
    advance(clock_());
    int c = 0;
    for (const Sprite* s : drawList_) c += s->visible;
    if (c == 0 || !autoBatch_) return;
    c = std::min(c, kMaxBatchSprites);
    bool grown = false;
    if (batchVertices_.size() < size_t(4 * c)) {
        batchVertices_.resize(size_t(4 * c));
        batchIndices_.resize(size_t(6 * c));
        grown = true;
    }
    const bool wasOverflowing = overflow_;
    auto pass = [&] {
        overflow_ = false;
        int k = 0;
        for (const Sprite* s : drawList_) {
            if (!s->visible) continue;
            if (k >= c) break;
            const Matrix4f m = spriteMatrix(*s);
            Vec4f uv[4];
            atlasCoords(*s, uv);
            if (overflow_) return false;
            for (int i = 0; i < 4; ++i) {
                const Vec4f p = m * Vec4f(kQuad[i].x, kQuad[i].y, 0, 1);
                batchVertices_[size_t(4 * k + i)] = {p.x,        p.y,        uv[i].x,    uv[i].y,
                                                     s->color.r, s->color.g, s->color.b, s->color.a};
            }
            const unsigned short b = static_cast<unsigned short>(4 * k);
            const unsigned short idx[6] = {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                           b, static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
            std::copy(idx, idx + 6, batchIndices_.begin() + 6 * k);
            ++k;
        }
        return true;
    };
    if (!pass()) {
        if (wasOverflowing || !pass()) {
            _LogError("SaffraFilter", "always over atlas size");
            return;
        }
    }
    batchCount_ = c;
    glBindBuffer(GL_ARRAY_BUFFER, batchVertexBuffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batchIndexBuffer_);
    const GLsizeiptr vbytes = GLsizeiptr(batchVertices_.size() * sizeof(SpriteVertex));
    const GLsizeiptr ibytes = GLsizeiptr(batchIndices_.size() * sizeof(unsigned short));
    if (grown) {
        glBufferData(GL_ARRAY_BUFFER, vbytes, batchVertices_.data(), GL_DYNAMIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, ibytes, batchIndices_.data(), GL_DYNAMIC_DRAW);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, 0, vbytes, batchVertices_.data());
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, ibytes, batchIndices_.data());
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    UI_CHECK_GL();
}

void UISpriteRenderer::drawSpritesMirror(bool mirror) {
    Matrix4f flip = Matrix4f::IDENTITY;
    if (mirror) flip.m[0] = -1;
    int c = 0;
    for (const Sprite* s : drawList_) c += s->visible;
    if (c == 0) return;
    if (autoBatch_) {
        if (batchCount_ == 0 || !atlas_) return;
        glBindBuffer(GL_ARRAY_BUFFER, batchVertexBuffer_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batchIndexBuffer_);
        drawQuads(pass_, atlas_, flip, Color{1, 1, 1, 1}, Vec4f(1, 1, 0, 0), 6 * std::min(c, batchCount_));
        UI_CHECK_GL();
        return;
    }
    for (const Sprite* s : drawList_)
        if (s->visible) drawSprite(s->name.c_str(), flip * spriteMatrix(*s), s->color, s->uvScaleOffset);
}

// ---- instances -----------------------------------------------------------------------------

void UISpriteRenderer::addInstance(const Matrix4f& m) {
    if (instanceCount_ == instanceCapacity_) {
        instanceCapacity_ += kInstanceStep;
        instances_.resize(size_t(instanceCapacity_) * kInstanceFloats, 0.0f);
        if (!instanceBuffer_) glGenBuffers(1, &instanceBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances_.size() * sizeof(float)), instances_.data(),
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ++instanceCount_;
    updateInstance(instanceCount_ - 1, m);
}

void UISpriteRenderer::updateInstance(int index, const Matrix4f& m) {
    if (index < 0 || index >= instanceCount_) return;
    float* r = &instances_[size_t(index) * kInstanceFloats];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) r[row * 4 + col] = m.m[col * 4 + row];
    r[12] = float(clock_() - clockStart_) / 1000.0f;
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(index) * kInstanceFloats * 4, kInstanceFloats * 4, r);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    UI_CHECK_GL();
}

size_t UISpriteRenderer::instanceStorageBytes() const {
    return size_t(instanceCapacity_) * kInstanceFloats * sizeof(float) * 2;
}

size_t UISpriteRenderer::instanceGrowthBytes() const {
    return instanceCount_ == instanceCapacity_ ? size_t(kInstanceStep) * kInstanceFloats * sizeof(float) * 2 : 0;
}

void UISpriteRenderer::clearInstances() {
    instances_.clear();
    instances_.shrink_to_fit();
    instanceCount_ = instanceCapacity_ = 0;
    if (instanceBuffer_) glDeleteBuffers(1, &instanceBuffer_);
    instanceBuffer_ = 0;
}

void UISpriteRenderer::drawSpriteInstanced(const char* name, int first, int count, const Color& color,
                                           const Vec4f& uv) {
    if (instanceCount_ == 0 || first < 0 || count <= 0 || int64_t(first) + count > instanceCount_ || !name) return;
    if (!context_->glChecker() || !context_->glChecker()->isSupportDrawInstanced()) return;
    Texture* texture = image(name);
    if (!texture) return;
    if (!instancePass_) instancePass_ = context_->shaderPass("ui_sprite_instance_pass");
    Program* p = instancePass_;
    if (!p) return;
    applyBlend();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    p->use();
    p->setUniform1f("uTime", float(clock_() - clockStart_) / 1000.0f);
    p->setUniform1f("uFrameRate", 4.0f);
    p->setUniform4f("uUVScaleOffset", uv.x, uv.y, uv.z, uv.w);
    p->setUniform4f("uColor", color.r, color.g, color.b, color.a);
    p->setUniformTexture("uTexture", 0, texture->textureID(), GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    p->setVertexAttribPointer("aPosition", 2, GL_FLOAT, false, 32, reinterpret_cast<const void*>(0));
    p->setVertexAttribPointer("aTextureCoord", 2, GL_FLOAT, false, 32, reinterpret_cast<const void*>(8));
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    const uintptr_t base = uintptr_t(first) * kInstanceFloats * 4;
    const char* rows[3] = {"aMVP0", "aMVP1", "aMVP2"};
    for (int i = 0; i < 3; ++i) {
        p->setVertexAttribPointer(rows[i], 4, GL_FLOAT, false, 52, reinterpret_cast<const void*>(base + 16 * i));
        p->setVertexAttribDivisor(rows[i], 1);
    }
    p->setVertexAttribPointer("aTime", 1, GL_FLOAT, false, 52, reinterpret_cast<const void*>(base + 48));
    p->setVertexAttribDivisor("aTime", 1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, count);
    for (const char* n : {"aMVP0", "aMVP1", "aMVP2", "aTime"}) p->setVertexAttribDivisor(n, 0);
    for (const char* n : {"aPosition", "aTextureCoord", "aMVP0", "aMVP1", "aMVP2", "aTime"}) p->disableVertexAttrib(n);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    UI_CHECK_GL();
}

// ---- animations ----------------------------------------------------------------------------

size_t UISpriteRenderer::actionRecordBytes() { return sizeof(Action) + 2 * sizeof(void*) + 64; }

size_t UISpriteRenderer::actionCount() const {
    return size_t(std::count_if(actions_.begin(), actions_.end(), [](const Action& a) { return !a.removed; }));
}

UISpriteRenderer::Action& UISpriteRenderer::newAction(int type, int id, float duration, float delay,
                                                      std::function<void()> done) {
    Action a;
    a.type = type;
    a.spriteId = id;
    a.duration = duration;
    a.delay = delay;
    a.startTime = clock_();
    a.callback = std::move(done);
    actions_.push_back(std::move(a));
    return actions_.back();
}

void UISpriteRenderer::moveSpriteTo(int id, int x, int y, float duration, float delay, std::function<void()> done) {
    Sprite* s = find(id);
    if (!s) return;
    Action& a = newAction(0, id, duration, delay, std::move(done));
    a.moveFrom[0] = ToInt(s->position[0]);
    a.moveFrom[1] = ToInt(s->position[1]);
    a.moveTo[0] = x;
    a.moveTo[1] = y;
}

void UISpriteRenderer::resizeSpriteTo(int id, int w, int h, float duration, float delay, std::function<void()> done) {
    Sprite* s = find(id);
    if (!s) return;
    Action& a = newAction(2, id, duration, delay, std::move(done));
    a.sizeFrom[0] = s->size[0];
    a.sizeFrom[1] = s->size[1];
    a.sizeTo[0] = w;
    a.sizeTo[1] = h;
}

void UISpriteRenderer::rotateSpriteTo(int id, float rotation, float duration, float delay, std::function<void()> done) {
    Sprite* s = find(id);
    if (!s) return;
    Action& a = newAction(1, id, duration, delay, std::move(done));
    a.rotationFrom = s->rotation;
    a.rotationTo = rotation;
}

void UISpriteRenderer::animateSpriteColorTo(int id, const Color& color, float duration, float delay,
                                            std::function<void()> done) {
    Sprite* s = find(id);
    if (!s) return;
    Action& a = newAction(3, id, duration, delay, std::move(done));
    a.colorFrom = s->color;
    a.colorTo = color;
}

void UISpriteRenderer::addSpriteFrames(int id, const std::string* names, int n) {
    Sprite* s = find(id);
    if (!s) return;
    // The first call starts the sequence at the sprite's own image, even
    // when it brings no names of its own.
    size_t added = 0;
    if (s->frames.empty()) {
        s->frames.push_back(s->name);
        added += sizeof(std::string) + s->name.size();
    }
    if (names && n > 0) {
        s->frames.insert(s->frames.end(), names, names + n);
        for (int i = 0; i < n; ++i) added += sizeof(std::string) + names[i].size();
    }
    s->storage += added;
    spriteStorage_ += added;
}

void UISpriteRenderer::playSpriteFrames(int id, bool loop, bool removeWhenFinished, float duration, int loopCount,
                                        float delay, std::function<void()> done) {
    Sprite* s = find(id);
    if (!s || s->frames.empty()) return;
    Action& a = newAction(4, id, duration, delay, std::move(done));
    a.loop = loop;
    a.loopCount = loopCount;
    a.removeWhenFinished = removeWhenFinished;
}

void UISpriteRenderer::stopSpriteFrames(int id) {
    for (auto it = actions_.begin(); it != actions_.end();) {
        if (it->type == 4 && it->spriteId == id) {
            if (advancing_) {
                it->removed = true;
                it->callback = nullptr;
                ++it;
            } else {
                it = actions_.erase(it);
            }
        } else {
            ++it;
        }
    }
}

void UISpriteRenderer::finish(Action& a) {
    // The record is gone before its callback runs: whatever the callback does
    // to the list leaves this walk intact.
    a.removed = true;
    std::function<void()> callback = std::move(a.callback);
    a.callback = nullptr;
    if (callback) callback();
}

void UISpriteRenderer::advance(unsigned long long now) {
    if (advancing_) return;  // a callback asking for another update
    advancing_ = true;
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
        Action& a = *it;
        if (a.removed) continue;
        bool done;
        float p;
        if (a.duration < 0.001f) {
            done = true;
            p = 1;
        } else {
            const float t = float(now - a.startTime) / 1000.0f;
            if (a.delay + a.duration <= t) {
                done = true;
                p = 1;
            } else {
                done = false;
                p = t >= a.delay ? (t - a.delay) / a.duration : 0.0f;
            }
        }
        Sprite* s = find(a.spriteId);
        if (!s) {
            finish(a);
            continue;
        }
        auto lerp = [p](float from, float to) { return from + (to - from) * p; };
        switch (a.type) {
            case 0:
                s->position[0] = lerp(float(a.moveFrom[0]), float(a.moveTo[0]));
                s->position[1] = lerp(float(a.moveFrom[1]), float(a.moveTo[1]));
                break;
            case 1:
                s->rotation = lerp(a.rotationFrom, a.rotationTo);
                break;
            case 2:
                s->size[0] = ToInt(lerp(float(a.sizeFrom[0]), float(a.sizeTo[0])));
                s->size[1] = ToInt(lerp(float(a.sizeFrom[1]), float(a.sizeTo[1])));
                break;
            case 3:
                s->color = Color{lerp(a.colorFrom.r, a.colorTo.r), lerp(a.colorFrom.g, a.colorTo.g),
                                 lerp(a.colorFrom.b, a.colorTo.b), lerp(a.colorFrom.a, a.colorTo.a)};
                break;
            case 4: {
                const int n = int(s->frames.size());
                if (n == 0) {
                    finish(a);
                    continue;
                }
                if (!done) {
                    a.frameIndex = std::clamp(ToInt(std::floor(p * float(n))), 0, n - 1);
                    s->name = s->frames[size_t(a.frameIndex)];
                    continue;
                }
                if (a.loop) {
                    ++a.cyclesPlayed;
                    if (a.loopCount <= 0 || a.cyclesPlayed < a.loopCount) {
                        a.startTime = now;
                        a.frameIndex = 0;
                        s->name = s->frames.front();
                        continue;
                    }
                }
                if (a.removeWhenFinished) removeSprite(a.spriteId);
                finish(a);
                continue;
            }
            default:
                break;
        }
        if (done) finish(a);
    }
    actions_.remove_if([](const Action& a) { return a.removed; });
    advancing_ = false;
}

}  // namespace SaffraFilter
