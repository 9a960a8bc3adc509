#pragma once
// Draws the sprites of one vector-animation frame in few draw calls. Every
// visible sprite takes the next slot; a slot has its own transform, texture
// rectangle and colour (uniform arrays of the "svga2_tex_pass" pass), while
// the geometry of all slots (textured rectangles, textured triangle soups,
// coloured shape soups) goes into one vertex and one index array, drawn in
// batches of 50 slots (1 on old devices).
//
// Slots past the capacity given to initialize() are refused: setVisiable
// then answers the capacity itself, and geometry for such a slot is dropped.

#include <map>
#include <memory>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/render2d/Atlas2dRender.h"

namespace SaffraFilter {

class Context;
class Program;
class AtlasTexture;
struct TriangleSoup;
struct ShapeSoup;

struct ClipHolder {
    TriangleSoup* soup = nullptr;
    float alpha = 0;
    unsigned int slot = 0;
};

class SpriteRenderer {
public:
    explicit SpriteRenderer(Context* context);
    ~SpriteRenderer();
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    bool initialize(unsigned int slotCount);
    void clear();
    void setIsOldDevice(bool old);
    unsigned int setVisiable(unsigned int spriteId, bool visible);
    Matrix4f* getCacheTransform(unsigned int slot);
    void addRects(const Rectf& destination, float alpha, const Rectf& source, bool fit, unsigned int width,
                  unsigned int height, unsigned int slot);
    void addTriangles(TriangleSoup* soup, const Rectf& destination, float alpha, const Rectf& source,
                      unsigned int slot);
    void addTriangles(const ClipHolder& holder, const Rectf& destination, const Rectf& source, const ShapeSoup* shape,
                      const Vec4f& color, bool isShape, unsigned int slot);
    void addTriangles(TriangleSoup* soup, const Rectf& destination, float alpha, const Rectf& source,
                      const ShapeSoup* shape, const Vec4f& color, unsigned int slot);
    void render(AtlasTexture* image, AtlasTexture* alphaImage);
    Matrix4f* getProjMatrix() { return &viewProj_; }
    void buildSpriteMatrix(int contentWidth, int contentHeight, int imageWidth, int imageHeight, int canvasWidth,
                           int canvasHeight, float offsetX, float offsetY, float rotation, bool verticalMirror,
                           bool horizontalMirror, const Vec2f& anchor);

    unsigned int slotCapacity() const { return capacity_; }
    unsigned int visibleCount() const { return visible_; }
    unsigned int batchSize() const { return batch_; }
    const std::vector<Position_Texcoord_Index_Alpha_IsShape>& vertices() const { return vertices_; }
    const std::vector<unsigned short>& indices() const { return indices_; }
    // Draw calls issued by the last render (for tests and profiling).
    int lastDrawCalls() const { return lastDrawCalls_; }
    // Bounds the index array's capacity (0: no bound): growing it past the
    // bound fails as an exhausted allocation does.
    static void setIndexCapacityLimitForTesting(size_t limit);

private:
    bool validSlot(unsigned int slot) const { return slot < capacity_; }
    void markFirstIndex(unsigned int slot);
    void appendSoup(const TriangleSoup* soup, float alpha, bool isShape, unsigned int slot);
    void resetFrame();
    bool growVertices(size_t extra);
    bool growIndices(size_t extra, const char* caller);

    Context* context_;
    Matrix4f viewProj_ = Matrix4f::IDENTITY;
    std::vector<Position_Texcoord_Index_Alpha_IsShape> vertices_;
    std::vector<unsigned short> indices_;
    std::vector<Matrix4f> transforms_;
    std::vector<Rectf> destRects_, texRects_, sourceRects_;
    std::vector<Vec4f> colors_;
    std::map<unsigned int, unsigned int> firstIndex_;
    unsigned int capacity_ = 0;
    unsigned int visible_ = 0;
    Program* program_ = nullptr;
    std::unique_ptr<Atlas2dRender> atlas_;
    bool oldDevice_ = false;
    unsigned int batch_ = 50;
    Matrix4f scratch_;
    int lastDrawCalls_ = 0;
};

}  // namespace SaffraFilter
