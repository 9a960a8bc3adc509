#include "effects/render2d/SpriteRenderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effects/foundation/Log.h"
#include "effects/render/Context.h"
#include "effects/render/Program.h"
#include "effects/render/Texture.h"
#include "effects/render2d/PlaneMatrices.h"
#include "effects/render2d/Render2dPasses.h"
#include "effects/vector/Polygon2Df.h"

namespace SaffraFilter {

namespace {

// Indices are 16-bit: geometry that would need more vertices is dropped.
constexpr size_t kMaxVertices = 65536;

size_t s_indexCapacityLimit = 0;

}  // namespace

void SpriteRenderer::setIndexCapacityLimitForTesting(size_t limit) { s_indexCapacityLimit = limit; }

namespace {
// Grows an array to hold exactly `need` elements when it holds fewer. The
// capacity stays across frames, so a steady animation stops allocating
// after its largest frame. False when `need` cannot be had (the array is
// left as it was).
template <class V>
bool growTo(V& array, size_t need, size_t limit) {
    if (array.capacity() >= need) return true;
    if (limit != 0 && need > limit) return false;
    try {
        array.reserve(need);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
}  // namespace

bool SpriteRenderer::growVertices(size_t extra) { return growTo(vertices_, vertices_.size() + extra, 0); }

// A failed growth leaves the index array as it was: the geometry already in
// it still draws, and only the caller's geometry is dropped.
bool SpriteRenderer::growIndices(size_t extra, const char* caller) {
    if (growTo(indices_, indices_.size() + extra, s_indexCapacityLimit)) return true;
    _LogError("SaffraFilter", ">>Error: SpriteRender %s:  Failed realloc _renderIndics", caller);
    return false;
}

SpriteRenderer::SpriteRenderer(Context* context) : context_(context) { ProvideRender2dPasses(); }
SpriteRenderer::~SpriteRenderer() { clear(); }

bool SpriteRenderer::initialize(unsigned int slotCount) {
    clear();
    atlas_ = std::make_unique<Atlas2dRender>();
    transforms_.assign(slotCount, Matrix4f::IDENTITY);
    destRects_.assign(slotCount, Rectf());
    texRects_.assign(slotCount, Rectf());
    sourceRects_.assign(slotCount, Rectf());
    colors_.assign(slotCount, Vec4f(0, 0, 0, 0));
    capacity_ = slotCount;
    program_ = context_ ? context_->shaderPass("svga2_tex_pass") : nullptr;
    if (!atlas_->valid() || !program_) {
        clear();
        return false;
    }
    return true;
}

void SpriteRenderer::clear() {
    atlas_.reset();
    vertices_.clear();
    vertices_.shrink_to_fit();
    indices_.clear();
    indices_.shrink_to_fit();
    transforms_.clear();
    destRects_.clear();
    texRects_.clear();
    sourceRects_.clear();
    colors_.clear();
    firstIndex_.clear();
    capacity_ = 0;
    visible_ = 0;
    program_ = nullptr;
}

void SpriteRenderer::setIsOldDevice(bool old) {
    oldDevice_ = old;
    batch_ = old ? 1 : 50;
}

unsigned int SpriteRenderer::setVisiable(unsigned int, bool visible) {
    if (!visible) return 0;
    if (visible_ >= capacity_) return capacity_;
    return visible_++;
}

Matrix4f* SpriteRenderer::getCacheTransform(unsigned int slot) {
    if (!validSlot(slot)) {
        scratch_ = Matrix4f::IDENTITY;
        return &scratch_;
    }
    return &transforms_[slot];
}

void SpriteRenderer::markFirstIndex(unsigned int slot) { firstIndex_.emplace(slot, unsigned(indices_.size())); }

void SpriteRenderer::addRects(const Rectf& d, float alpha, const Rectf& source, bool fit, unsigned int width,
                              unsigned int height, unsigned int slot) {
    if (!validSlot(slot) || vertices_.size() + 4 > kMaxVertices) return;
    destRects_[slot] = d;
    texRects_[slot] = source;
    sourceRects_[slot] = source;
    markFirstIndex(slot);
    if (!growVertices(4) || !growIndices(6, "updataRects")) return;
    const unsigned b = unsigned(vertices_.size());
    for (unsigned k : {b, b + 1, b + 2, b + 2, b + 1, b + 3}) indices_.push_back(static_cast<unsigned short>(k));
    const float index = float(slot % batch_);
    float x0 = d.x, y0 = d.y, w = d.width, h = d.height;
    Rectf uv = source;
    if (fit) {
        x0 = d.x + (d.width - float(width)) / 2;
        y0 = d.y + (d.height - float(height)) / 2;
        w = float(width);
        h = float(height);
        uv = Rectf(0, 0, 1, 1);
        texRects_[slot] = uv;
    }
    vertices_.push_back({x0, y0, uv.x, uv.y, index, alpha, 0});
    vertices_.push_back({x0 + w, y0, uv.x + uv.width, uv.y, index, alpha, 0});
    vertices_.push_back({x0, y0 + h, uv.x, uv.y + uv.height, index, alpha, 0});
    vertices_.push_back({x0 + w, y0 + h, uv.x + uv.width, uv.y + uv.height, index, alpha, 0});
}

void SpriteRenderer::appendSoup(const TriangleSoup* soup, float alpha, bool isShape, unsigned int slot) {
    if (!soup) return;
    // Marked even for a soup with no triangles: a batch ends where the next
    // one's first slot starts, and an unmarked slot would let the batch
    // before it run on over every later slot's geometry.
    markFirstIndex(slot);
    if (!soup->vertices || !soup->indices || vertices_.size() + soup->vertCount > kMaxVertices) return;
    if (!growVertices(soup->vertCount) || !growIndices(soup->indexCount, "updateTriangles")) return;
    const unsigned base = unsigned(vertices_.size());
    const Rectf& D = destRects_[slot];
    const Rectf& T = texRects_[slot];
    const float index = float(slot % batch_);
    for (unsigned i = 0; i < soup->vertCount; ++i) {
        const Vec2f& p = soup->vertices[i];
        Position_Texcoord_Index_Alpha_IsShape v{p.x, p.y, 0, 0, index, alpha, isShape ? 1.0f : 0.0f};
        if (!isShape && D.width != 0 && D.height != 0) {
            v.u = (p.x - D.x) / D.width * T.width + T.x;
            v.v = (p.y - D.y) / D.height * T.height + T.y;
        }
        vertices_.push_back(v);
    }
    // Indices past the soup's own vertices would reach other slots' geometry.
    for (unsigned i = 0; i < soup->indexCount; ++i)
        indices_.push_back(
            static_cast<unsigned short>(base + (soup->indices[i] < soup->vertCount ? soup->indices[i] : 0)));
}

void SpriteRenderer::addTriangles(TriangleSoup* soup, const Rectf& destination, float alpha, const Rectf& source,
                                  unsigned int slot) {
    if (!validSlot(slot)) return;
    destRects_[slot] = destination;
    sourceRects_[slot] = source;
    texRects_[slot] = source;
    colors_[slot] = Vec4f(0, 0, 0, 0);
    appendSoup(soup, alpha, false, slot);
}

void SpriteRenderer::addTriangles(const ClipHolder& holder, const Rectf& destination, const Rectf& source,
                                  const ShapeSoup*, const Vec4f& color, bool isShape, unsigned int slot) {
    if (!validSlot(slot)) return;
    destRects_[slot] = destination;
    colors_[slot] = color;
    sourceRects_[slot] = source;
    appendSoup(holder.soup, holder.alpha, isShape, slot);
}

void SpriteRenderer::addTriangles(TriangleSoup* soup, const Rectf& destination, float alpha, const Rectf& source,
                                  const ShapeSoup*, const Vec4f& color, unsigned int slot) {
    if (!validSlot(slot)) return;
    destRects_[slot] = destination;
    colors_[slot] = color;
    sourceRects_[slot] = source;
    appendSoup(soup, alpha, true, slot);
}

void SpriteRenderer::resetFrame() {
    vertices_.clear();
    indices_.clear();
    visible_ = 0;
    firstIndex_.clear();
}

void SpriteRenderer::render(AtlasTexture* image, AtlasTexture*) {
    lastDrawCalls_ = 0;
    if (vertices_.empty() || indices_.empty() || !program_ || !atlas_) {
        resetFrame();
        return;
    }
    program_->use();
    if (image)
        program_->setUniformTexture("uInputImageTexture", int(image->getSlot()), image->textureID(), GL_TEXTURE_2D);
    program_->setUniform1i("uHasAlphaImageTexture", 0);
    atlas_->bufferData(vertices_.data(), int(vertices_.size()), indices_.data(), int(indices_.size()));
    program_->setUniformMatrix4fv("uModelViewProjMatrix", 1, false, viewProj_.m);
    auto upload = [&](unsigned first, unsigned count) {
        program_->setUniform4fv("uRenderUVs", int(count), &texRects_[first].x);
        program_->setUniform4fv("uRenderColors", int(count), &colors_[first].x);
        program_->setUniformMatrix4fv("uTransformMatrix", int(count), true, transforms_[first].m);
    };
    const unsigned n = visible_;
    if (n <= batch_) {
        if (n > 0) upload(0, n);
        atlas_->draw(program_, int(indices_.size()), nullptr, false);
        ++lastDrawCalls_;
    } else {
        unsigned s = 0, remaining = n, c = batch_;
        while (remaining > 0) {
            const auto first = firstIndex_.find(s);
            if (first != firstIndex_.end()) {
                upload(s, c);
                const auto end = firstIndex_.find(s + c);
                const unsigned last = end == firstIndex_.end() ? unsigned(indices_.size()) : end->second;
                if (last > first->second) {
                    atlas_->draw(program_, int(last - first->second),
                                 reinterpret_cast<const void*>(uintptr_t(first->second) * 2), false);
                    ++lastDrawCalls_;
                }
            }
            s += c;
            remaining = remaining > batch_ ? remaining - batch_ : 0;
            c = std::min(remaining, batch_);
        }
    }
    resetFrame();
}

void SpriteRenderer::buildSpriteMatrix(int cw, int ch, int iw, int ih, int kw, int kh, float ox, float oy,
                                       float rotation, bool verticalMirror, bool horizontalMirror,
                                       const Vec2f& anchor) {
    // A zero size would make the scales infinite: such a placement draws at
    // unit scale instead.
    auto nonZero = [](int v) { return v == 0 ? 1.0f : float(v); };
    Matrix4f scale = Matrix4f::IDENTITY;
    scale.m[0] = float(iw) / nonZero(cw);
    scale.m[5] = float(ih) / nonZero(ch);
    const Matrix4f rot = PlaneRotation(rotation);
    const float tx = float(kw - iw) / 2 + ox, ty = float(kh - ih) / 2 + oy;
    const float ax = anchor.x * float(iw), ay = anchor.y * float(ih);
    const Matrix4f model =
        PlaneTranslation(tx, ty) * PlaneTranslation(ax, ay) * rot * PlaneTranslation(-ax, -ay) * scale;
    Matrix4f view;
    Matrix4f::LookAt(view, 0, 0, 0, 0, 0, -1, 0, 1, 0);
    Matrix4f proj = Matrix4f::IDENTITY;
    proj.m[0] = 2 / nonZero(kw);
    proj.m[5] = 2 / nonZero(kh);
    proj.m[10] = -2;
    proj.m[12] = -1;
    proj.m[13] = -1;
    proj.m[14] = -1;
    viewProj_ = proj * view * model;
    if (verticalMirror) {
        Matrix4f flip = Matrix4f::IDENTITY;
        flip.m[5] = -1;
        viewProj_ = flip * viewProj_;
    }
    if (horizontalMirror) {
        Matrix4f flip = Matrix4f::IDENTITY;
        flip.m[0] = -1;
        viewProj_ = flip * viewProj_;
    }
}

}  // namespace SaffraFilter
