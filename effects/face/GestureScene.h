#pragma once
// A scene that shows the hand gestures the tracker reports: the frame as
// it is, with a red outline round each hand and a small label image
// chosen by the gesture's type. It runs none of the effect's filters.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

class Context;
class Mesh2dRender;
class Texture;

// Ext data (6156 bytes).
struct GestureSceneExtData {
    float boxscore;
    float nmsthresthold;
    uint32_t pngPathCount;
    char pngPathArr[6][1024];
};
static_assert(sizeof(GestureSceneExtData) == 6156, "the gesture scene block is 6156 bytes");

constexpr uint32_t kGestureLabels = 6;

// The label images and GL objects that draw the gestures.
class GesturePattern {
public:
    GesturePattern();
    ~GesturePattern();
    GesturePattern(const GesturePattern&) = delete;
    GesturePattern& operator=(const GesturePattern&) = delete;

    // Full paths of the label images (at most six); taken only while none
    // is loaded.
    void setImages(const std::vector<std::string>& paths);
    bool loaded() const { return !textures_.empty(); }
    void setGestures(const _SF_GestureFrameDataArr& gestures) { gestures_ = gestures; }
    // Outlines and labels into the bound target.
    void draw(Context* context);
    void loadTexture(Context* context);
    void drawBound(Context* context, const Vec3f corners[4]) const;
    void drawTexture(Context* context, int image, const Vec2f corners[4]) const;
    void release();

private:
    std::vector<std::string> paths_;
    _SF_GestureFrameDataArr gestures_{};
    std::unique_ptr<Mesh2dRender> quad_;
    std::vector<Texture*> textures_;
    // Made on first use by the const draw.
    mutable unsigned buffer_ = 0;
    Matrix4f projection_;
};

class GestureScenePrivate;

class GestureScene : public BaseScene {
public:
    GestureScene();
    ~GestureScene() override;
    static BaseScene* createGestureScene() { return new GestureScene; }
    static void destroyGestureScene(BaseScene* scene) { delete dynamic_cast<GestureScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t, bool) override { return false; }
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override { return 8; }
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<GestureScenePrivate> d_;
};

}  // namespace SaffraFilter
