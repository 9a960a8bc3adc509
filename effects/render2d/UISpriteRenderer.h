#pragma once
// The 2D interface of games and scripted effects: named sprites with
// position, size, rotation, anchor, colour, draw order and screen-edge
// alignment, laid out for a design size and scaled to the screen. Sprites
// are drawn one at a time, all at once from an atlas the renderer packs
// (auto batch), or as instances of one picture; they are animated (moves,
// resizes, rotations, colour fades, image sequences) against the renderer's
// clock.
//
// Callbacks of animations may add, stop or clear animations and sprites;
// what they remove is only marked during the walk and dropped after it.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "platform/opengl/GL.h"

namespace SaffraFilter {

class Context;
class Program;
class Texture;

struct SpriteVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
};

class UISpriteRenderer {
public:
    // An image's place in the atlas: x, y, width, height as fractions.
    struct AtlasSprite {
        std::string name;
        Vec4f rect;
    };

    struct Sprite {
        int id = 0;
        std::string name;
        float position[2] = {0, 0};
        int size[2] = {0, 0};
        float rotation = 0;
        Vec2f anchor{0.5f, 0.5f};
        Color color{1, 1, 1, 1};
        int zOrder = 0;
        int alignment = 0;
        std::vector<std::string> frames;
        bool visible = true;
        Vec4f uvScaleOffset{1, 1, 0, 0};
        // The bytes counted for the sprite in spriteStorageBytes().
        size_t storage = 0;
    };
    // What a sprite holds besides its names: its record, its places in the
    // sprite map and the draw list, and its quad in the batch.
    static constexpr size_t kSpriteRecordBytes =
        sizeof(Sprite) + 64 + sizeof(Sprite*) + 4 * sizeof(SpriteVertex) + 6 * sizeof(unsigned short);

    UISpriteRenderer(Context* context, const char* resDir, bool autoBatch);
    UISpriteRenderer(Context* context, const char* resDir, bool autoBatch, int atlasSize);
    virtual ~UISpriteRenderer();
    UISpriteRenderer(const UISpriteRenderer&) = delete;
    UISpriteRenderer& operator=(const UISpriteRenderer&) = delete;

    void getScreenSize(int& w, int& h) const { w = screen_.x, h = screen_.y; }
    void getContentSize(int& w, int& h) const { w = content_.x, h = content_.y; }
    // The stored pairs themselves, for views that follow later changes.
    Vec2i& screenSize() { return screen_; }
    Vec2i& contentSize() { return content_; }
    void setScreenSize(int w, int h);
    void setTargetSize(int w, int h) { target_[0] = w, target_[1] = h; }
    void setContentSize(int w, int h);
    void getGameSize(int& w, int& h);
    float getSpriteScale();
    void enableSpriteScale(bool on) { spriteScale_ = on; }
    void setGetTimeFunc(std::function<unsigned long long()> clock);
    void setBlendMode(int mode) { blendMode_ = mode; }
    Texture* getAtlasTexture() const { return atlas_; }
    const std::string& resourceDirectory() const { return resDir_; }
    // Which image files may load, by their full path (all, when none is
    // set): a renderer an effect's script drives loads only what lies in the
    // effect's package. An image refused is as one that fails to load.
    void setImageFilter(std::function<bool(const std::string&)> allowed) { imageFilter_ = std::move(allowed); }
    void preloadTextures(std::vector<std::string> names);

    int addSprite(const char* name, int x, int y, int width, int height, int zOrder, int alignment, float rotation,
                  const Vec2f& anchor, const Color& color);
    void setSpriteColor(int id, const Color& c);
    void setSpriteVisible(int id, bool visible);
    void setSpritePos(int id, float x, float y);
    void setSpriteSize(int id, int w, int h);
    void setSpriteName(int id, const char* name);
    void setSpriteUVScaleOffset(int id, const Vec4f& v);
    bool isSpriteVisible(int id) const;
    Vec2f getSpritePos(int id) const;
    void getSpriteSize(int id, int& w, int& h) const;
    void removeSprite(int id);
    void clearSprite();
    const Sprite* sprite(int id) const;

    void updateSprites();
    void drawSprites() { drawSpritesMirror(false); }
    void drawSpritesMirror(bool mirror);
    void drawSprite(const char* name, const Matrix4f& mvp, const Color& color, const Vec4f& uvScaleOffset);
    void drawSprite(Texture* texture, const Matrix4f& mvp, const Color& color, const Vec4f& uvScaleOffset);
    void drawSprite(Texture* texture, Program* program, const Matrix4f& mvp, const Color& color,
                    const Vec4f& uvScaleOffset);

    void addInstance(const Matrix4f& m);
    void updateInstance(int index, const Matrix4f& m);
    void clearInstances();
    void drawSpriteInstanced(const char* name, int first, int count, const Color& color, const Vec4f& uvScaleOffset);
    int instanceCount() const { return instanceCount_; }
    int instanceCapacity() const { return instanceCapacity_; }
    // The bytes the instance list holds, in memory and in the GL, and what
    // the next addInstance may add to them.
    size_t instanceStorageBytes() const;
    size_t instanceGrowthBytes() const;

    static void BuildSpriteMatrix(Matrix4f& out, float x, float y, int width, int height, int screenWidth,
                                  int screenHeight, float rotation, const Vec2f& anchor);
    // The matrix a sprite is drawn with (placement, scale and alignment).
    Matrix4f spriteMatrix(const Sprite& sprite);
    // Atlas place of an image name: x, y, width, height as fractions.
    bool atlasRect(const std::string& name, Vec4f& out) const;
    const std::vector<SpriteVertex>& batchVertices() const { return batchVertices_; }

    // Animations.
    void moveSpriteTo(int id, int x, int y, float duration, float delay, std::function<void()> done);
    void resizeSpriteTo(int id, int width, int height, float duration, float delay, std::function<void()> done);
    void rotateSpriteTo(int id, float rotation, float duration, float delay, std::function<void()> done);
    void animateSpriteColorTo(int id, const Color& color, float duration, float delay, std::function<void()> done);
    void addSpriteFrames(int id, const std::string* names, int n);
    void playSpriteFrames(int id, bool loop, bool removeWhenFinished, float duration, int loopCount, float delay,
                          std::function<void()> done);
    void stopSpriteFrames(int id);
    size_t actionCount() const;
    // Animation records held, finished ones not yet dropped included.
    size_t actionRecordCount() const { return actions_.size(); }
    // What one animation record holds: the record, its place in the list and
    // the target of the callable it keeps; and what the records held now hold.
    static size_t actionRecordBytes();
    size_t actionStorageBytes() const { return actions_.size() * actionRecordBytes(); }
    size_t spriteCount() const { return sprites_.size(); }
    // What the sprites hold in memory: their records, the image names given
    // to them and their frame names (a name a frame sequence puts on a
    // sprite is one of its frames').
    size_t spriteStorageBytes() const { return spriteStorage_; }

private:
    struct Action {
        int type = 0;
        int spriteId = 0;
        float duration = 0;
        float delay = 0;
        unsigned long long startTime = 0;
        std::function<void()> callback;
        int moveFrom[2] = {0, 0}, moveTo[2] = {0, 0};
        Color colorFrom{1, 1, 1, 1}, colorTo{1, 1, 1, 1};
        int sizeFrom[2] = {0, 0}, sizeTo[2] = {0, 0};
        float rotationFrom = 0, rotationTo = 0;
        bool loop = false;
        int loopCount = 0;
        int cyclesPlayed = 0;
        bool removeWhenFinished = false;
        int frameIndex = 0;
        bool removed = false;
    };

    Sprite* find(int id);
    const Sprite* find(int id) const;
    void resort();
    Texture* image(const std::string& name);
    Action& newAction(int type, int id, float duration, float delay, std::function<void()> done);
    void advance(unsigned long long now);
    void finish(Action& action);
    bool atlasCoords(const Sprite& s, Vec4f corners[4]);
    Vec4f fillAtlas(Texture* texture);
    void applyBlend();
    void drawQuads(Program* program, Texture* texture, const Matrix4f& mvp, const Color& color, const Vec4f& uv,
                   int indexCount);
    void checkGL(int line);

    Context* context_;
    std::string resDir_;
    Program* pass_ = nullptr;
    Program* instancePass_ = nullptr;
    Vec2i screen_, content_;
    int target_[2] = {0, 0};
    bool spriteScale_ = true;
    std::function<unsigned long long()> clock_;
    unsigned long long clockStart_ = 0;
    int blendMode_ = 1;
    std::map<int, Sprite> sprites_;
    size_t spriteStorage_ = 0;
    std::vector<Sprite*> drawList_;
    int nextId_ = 0;
    std::list<Action> actions_;
    bool advancing_ = false;
    std::map<std::string, Texture*> textures_;
    std::function<bool(const std::string&)> imageFilter_;
    bool autoBatch_;
    std::vector<SpriteVertex> batchVertices_;
    std::vector<unsigned short> batchIndices_;
    GLuint quadVertices_ = 0, quadIndices_ = 0, batchVertexBuffer_ = 0, batchIndexBuffer_ = 0;
    int atlasSize_ = 2048;
    Texture* atlas_ = nullptr;
    std::map<std::string, AtlasSprite> atlasCache_;
    int cursorX_ = 0, cursorY_ = 0, rowBottom_ = 0;
    bool overflow_ = false;
    int batchCount_ = 0;
    std::vector<float> instances_;
    int instanceCount_ = 0, instanceCapacity_ = 0;
    GLuint instanceBuffer_ = 0;
};

}  // namespace SaffraFilter
