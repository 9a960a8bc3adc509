#include "effects/svga/SpriteSvga.h"

#include "effects/render/Texture.h"
#include "effects/render2d/SpriteRenderer.h"
#include "effects/svga/SVGA2.h"
#include "effects/vector/SvgPath.h"

namespace SaffraFilter {

namespace {
const std::vector<TriangleSoup*> kNoSoups;
const ShapesSoupContainer kNoShapes;
}  // namespace

SpriteSvga::SpriteSvga(AtlasTexture* page, SVGA2* player) : page_(page), player_(player) {}

SpriteSvga::SpriteSvga(AtlasTexture* page, int textureIndex, int regionIndex, SVGA2* player)
    : SpriteSvga(page, nullptr, textureIndex, regionIndex, player) {}

SpriteSvga::SpriteSvga(AtlasTexture* page, Texture* additional, int textureIndex, int regionIndex, SVGA2* player)
    : page_(page), additional_(additional), textureIndex_(textureIndex), regionIndex_(regionIndex), player_(player) {
    if (page_ && !page_->getTextureCoord(regionIndex, textureRect_)) textureRect_ = Rectf();
}

SpriteSvga::~SpriteSvga() {
    clip_.reset();
    freeSoups();
    freeShapes();
    if (textureData_.image) textureData_.image->decRef();
}

void SpriteSvga::freeSoups() {
    if (!soups_) return;
    for (const auto& key : soups_->keys())
        for (TriangleSoup* soup : key.value) delete soup;
    soups_.reset();
}

void SpriteSvga::freeShapes() {
    if (!shapes_) return;
    for (const auto& key : shapes_->keys())
        for (ShapeSoup* shape : key.value.shapes) delete shape;
    shapes_.reset();
}

void SpriteSvga::setSoupAnimation(Animation<std::vector<TriangleSoup*>>* track) {
    if (track == soups_.get()) return;
    freeSoups();
    soups_.reset(track);
}

void SpriteSvga::setShapeAnimation(Animation<ShapesSoupContainer>* track) {
    if (track == shapes_.get()) return;
    freeShapes();
    shapes_.reset(track);
}

void SpriteSvga::setClipMask(SvgClip* clip) { clip_.reset(clip); }

float SpriteSvga::animation_alpha_data(int frame) { return alpha_ ? alpha_->lookup(frame) : 0.0f; }
Rectf SpriteSvga::animation_layout_data(int frame) { return layout_ ? layout_->lookup(frame) : Rectf(); }
const Matrix4f& SpriteSvga::animation_transform_data(int frame) {
    return transform_ ? transform_->lookup(frame) : Matrix4f::IDENTITY;
}
const std::vector<TriangleSoup*>& SpriteSvga::animation_soup_data(int frame) {
    return soups_ ? soups_->lookup(frame) : kNoSoups;
}
SvgPath* SpriteSvga::animation_svgapath_data(int frame) { return clips_ ? clips_->lookup(frame) : nullptr; }

const ShapesSoupContainer& SpriteSvga::animation_shape_data(int frame) {
    if (!shapes_) return kNoShapes;
    const ShapesSoupContainer& found = shapes_->lookup(frame);
    const int ref = found.referenceKey;
    // One step only: a referenced key that refers on is not followed further.
    if (ref != frame && ref >= 0 && size_t(ref) < shapes_->keys().size()) return shapes_->lookup(ref);
    return found;
}

unsigned int SpriteSvga::maxShapeSoups() const {
    unsigned most = 0;
    if (!shapes_) return 0;
    for (const auto& key : shapes_->keys()) {
        unsigned n = 0;
        for (const ShapeSoup* shape : key.value.shapes) n += unsigned(shape->triangles.size());
        most = std::max(most, n);
    }
    return most;
}

void SpriteSvga::update(int frame, bool fit, unsigned int w, unsigned int h) {
    if (player_) update(player_->getRenderer(), frame, fit, w, h);
}

void SpriteSvga::update(SpriteRenderer* r, int frame, bool fit, unsigned int w, unsigned int h) {
    if (!r || !alpha_) return;
    const float a = alpha_->lookup(frame);
    if (a < 0.001f) return;
    const Rectf L = animation_layout_data(frame);
    const std::vector<TriangleSoup*>& M = animation_soup_data(frame);
    const ShapesSoupContainer& K = animation_shape_data(frame);
    const Matrix4f T = animation_transform_data(frame);
    const bool sized = L.width > 0 && L.height > 0;
    auto takeSlot = [&](const Matrix4f& transform) {
        const unsigned slot = r->setVisiable(0, true);
        *r->getCacheTransform(slot) = transform;
        return slot;
    };
    if (clip_) {
        if (sized) updateMaskTriangles(r, clip_->getFrame(frame), a, L, takeSlot(T));
    } else if (!K.shapes.empty()) {
        updateShapeTriangleSoup(r, K, a, L, T);
    } else if (sized && M.empty()) {
        updateCachedRects(r, a, L, takeSlot(T), fit, w, h);
    } else if (sized) {
        updateMaskTrianglesSoup(r, M, a, L, takeSlot(T));
    }
}

void SpriteSvga::updateMaskTriangles(SpriteRenderer* r, SvgPath* path, float a, const Rectf& L, unsigned int slot) {
    if (!r || !path) return;  // a frame without a path keeps its slot, empty
    std::vector<std::unique_ptr<TriangleSoup>> made;
    for (Polygon2Df* poly : path->subdivide()) {
        std::unique_ptr<TriangleSoup> soup(poly->triangulation(0, false));
        if (soup && soup->triangleCount > 0) r->addTriangles(soup.get(), L, a, textureRect_, slot);
        made.push_back(std::move(soup));
    }
}

void SpriteSvga::updateMaskTrianglesSoup(SpriteRenderer* r, const std::vector<TriangleSoup*>& soups, float a,
                                         const Rectf& L, unsigned int slot) {
    if (!r) return;
    for (TriangleSoup* soup : soups)
        if (soup && soup->triangleCount != 0) r->addTriangles(soup, L, a, textureRect_, slot);
}

void SpriteSvga::updateShapeTriangleSoup(SpriteRenderer* r, const ShapesSoupContainer& K, float a, const Rectf& L,
                                         const Matrix4f& T) {
    if (!r) return;
    for (const ShapeSoup* shape : K.shapes)
        for (TriangleSoup* soup : shape->triangles) {
            if (!soup || soup->triangleCount == 0) continue;
            const unsigned slot = r->setVisiable(0, true);
            *r->getCacheTransform(slot) = shape->transform * T;
            r->addTriangles(soup, L, a, textureRect_, shape, soup->color, slot);
        }
}

void SpriteSvga::updateCachedRects(SpriteRenderer* r, float a, const Rectf& L, unsigned int slot, bool fit,
                                   unsigned int w, unsigned int h) {
    if (r) r->addRects(L, a, textureRect_, fit, w, h, slot);
}

}  // namespace SaffraFilter
