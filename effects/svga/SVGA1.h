#pragma once
// Player of the JSON form (".spec"): a view box, frame rate and count, images
// by key (separate picture files) and sprites with an opacity, an affine
// transform and a layout size per frame. A frame is drawn sprite by sprite
// into a pooled M × M picture (1024 by default), then copied to the target
// with its colours divided by their coverage.
//
// The parse may run on the context's worker, with the pictures then loaded
// in the background; the player is not destroyable until both are done.
// Work handed to the worker never touches the player itself: a player
// destroyed meanwhile simply never receives the results.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

class PlaneRender;
class Program;
class Texture;

struct SVGAVideoEntity {
    struct ImageData {
        std::string path;
        Texture* texture = nullptr;  // one reference held by the entity
    };
    struct Frame {
        float alpha = 0;
        Matrix4f transform = Matrix4f::IDENTITY;
        Vec3f positions[4] = {};
        Vec2f texCoords[4] = {};
    };
    struct Sprite {
        std::string imageKey;
        std::vector<Frame> frames;
        bool visible = true;
    };

    SVGAVideoEntity() = default;
    ~SVGAVideoEntity();
    SVGAVideoEntity(const SVGAVideoEntity&) = delete;
    SVGAVideoEntity& operator=(const SVGAVideoEntity&) = delete;

    // Null when the document is not JSON; missing parts stay empty.
    static std::unique_ptr<SVGAVideoEntity> parse(const std::string& text, const std::string& documentPath,
                                                  const std::string& resDir);

    int viewBoxWidth = 0;
    int viewBoxHeight = 0;
    Matrix4f viewMatrix = Matrix4f::IDENTITY;
    int fps = 0;
    int frames = 0;
    std::map<std::string, ImageData> images;
    std::vector<Sprite> sprites;
};

class SVGA1 : public SVGA {
public:
    SVGA1();
    ~SVGA1() override;

    bool load(const char* path, bool async) override;
    bool isLoaded() const override { return loaded_; }
    _SF_Result apply(_SF_Texture* texture, const _SF_Rect& rect, int frame) override;
    _SF_Result render(int, int, int) override { return SF_Result_Failed; }
    void initRenderer() override;
    int viewWidth() const override { return entity_ ? entity_->viewBoxWidth : 0; }
    int viewHeight() const override { return entity_ ? entity_->viewBoxHeight : 0; }
    int FPS() const override { return entity_ ? entity_->fps : 0; }
    int frames() const override { return entity_ ? entity_->frames : 0; }
    bool setImageForSprite(const char* imageKey, const char* path) override;
    void setFixedTextureMaxSize(int size) override;
    int fixedTextureMaxSize() const { return maxSize_; }
    _SF_Result getSpriteTransform(const char* imageKey, int frame, float* matrix) override;
    float getSpriteAlpha(const char* imageKey, int frame) override;
    _SF_Result setSpriteVisible(const char* imageKey, bool visible) override;

    // Canvas size and blend-pass scale of the current view box.
    void canvasSize(int& width, int& height) const;
    const SVGAVideoEntity* entity() const { return entity_.get(); }

private:
    struct AsyncLoad;
    bool parseNow();
    void afterSVGALoaded(const std::shared_ptr<AsyncLoad>& job);
    void afterTextureLoaded();
    SVGAVideoEntity::Sprite* findSprite(const char* key, const char* caller);

    std::string path_;
    std::unique_ptr<SVGAVideoEntity> entity_;
    bool loaded_ = false;
    int maxSize_ = 1024;
    int loadedTextures_ = 0;
    int textureCount_ = 0;
    Program* texPass_ = nullptr;
    Program* blendPass_ = nullptr;
    std::unique_ptr<PlaneRender> plane_;
    std::shared_ptr<AsyncLoad> job_;
};

}  // namespace SaffraFilter
