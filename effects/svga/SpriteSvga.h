#pragma once
// One sprite of a binary vector animation: a picture cut from one atlas
// page, animated per frame by opacity, layout and transform tracks, drawn
// through mask soups or a clip path per frame, or replaced by coloured
// vector shapes. Each frame it adds its geometry to the player's sprite
// renderer.

#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/vector/Animation.h"

namespace SaffraFilter {

class AtlasTexture;
class Texture;
class SVGA2;
class SvgClip;
class SvgPath;
class SpriteRenderer;

class SpriteSvga {
public:
    struct TextureData {
        std::string path;
        AtlasTexture* image = nullptr;  // owned
    };

    SpriteSvga(AtlasTexture* page, SVGA2* player);
    SpriteSvga(AtlasTexture* page, int textureIndex, int regionIndex, SVGA2* player);
    SpriteSvga(AtlasTexture* page, Texture* additional, int textureIndex, int regionIndex, SVGA2* player);
    ~SpriteSvga();
    SpriteSvga(const SpriteSvga&) = delete;
    SpriteSvga& operator=(const SpriteSvga&) = delete;

    void update(int frame, bool fit, unsigned int imageWidth, unsigned int imageHeight);
    // Same as update, into a given renderer (the player's by default).
    void update(SpriteRenderer* renderer, int frame, bool fit, unsigned int imageWidth, unsigned int imageHeight);

    void setImageKey(const std::string& key) { imageKey_ = key; }
    const std::string& getImageKey() const { return imageKey_; }
    // The sprite owns each track; a track set again replaces (and frees) the
    // one before.
    void setAlphaAnimation(Animation<float>* track) { alpha_.reset(track); }
    void setTransformAnimation(Animation<Matrix4f>* track) { transform_.reset(track); }
    void setLayoutAnimation(Animation<Rectf>* track) { layout_.reset(track); }
    void setSoupAnimation(Animation<std::vector<TriangleSoup*>>* track);
    void setClipAnimation(Animation<SvgPath*>* track) { clips_.reset(track); }
    void setShapeAnimation(Animation<ShapesSoupContainer>* track);

    float animation_alpha_data(int frame);
    Rectf animation_layout_data(int frame);
    const Matrix4f& animation_transform_data(int frame);
    const std::vector<TriangleSoup*>& animation_soup_data(int frame);
    SvgPath* animation_svgapath_data(int frame);
    const ShapesSoupContainer& animation_shape_data(int frame);

    void setClipMask(SvgClip* clip);
    void setHasMask(bool on) { hasMask_ = on; }
    bool getHasMask() const { return hasMask_; }
    int getTextureIndex() const { return textureIndex_; }
    int getRegionIndex() const { return regionIndex_; }
    AtlasTexture* getTexture() const { return page_; }
    Texture* getAdditionalTexture() const { return additional_; }
    TextureData& getTextureData() { return textureData_; }
    const Rectf& textureRect() const { return textureRect_; }

    // The steps of update, each adding to the given renderer.
    void updateMaskTriangles(SpriteRenderer* r, SvgPath* path, float opacity, const Rectf& layout, unsigned int slot);
    void updateMaskTrianglesSoup(SpriteRenderer* r, const std::vector<TriangleSoup*>& soups, float opacity,
                                 const Rectf& layout, unsigned int slot);
    void updateShapeTriangleSoup(SpriteRenderer* r, const ShapesSoupContainer& shapes, float opacity,
                                 const Rectf& layout, const Matrix4f& transform);
    void updateCachedRects(SpriteRenderer* r, float opacity, const Rectf& layout, unsigned int slot, bool fit,
                           unsigned int width, unsigned int height);

    // Slots one frame takes at most: one for a picture, mask or clip, one per
    // shape soup.
    unsigned int maxShapeSoups() const;

private:
    void freeSoups();
    void freeShapes();

    std::string imageKey_;
    TextureData textureData_;
    AtlasTexture* page_ = nullptr;
    Texture* additional_ = nullptr;
    int textureIndex_ = -1;
    int regionIndex_ = -1;
    std::unique_ptr<Animation<float>> alpha_;
    std::unique_ptr<Animation<Matrix4f>> transform_;
    std::unique_ptr<Animation<Rectf>> layout_;
    std::unique_ptr<Animation<std::vector<TriangleSoup*>>> soups_;
    std::unique_ptr<Animation<SvgPath*>> clips_;
    std::unique_ptr<Animation<ShapesSoupContainer>> shapes_;
    Rectf textureRect_;
    std::unique_ptr<SvgClip> clip_;
    bool hasMask_ = false;
    SVGA2* player_ = nullptr;
};

}  // namespace SaffraFilter
