#pragma once
// Player of the binary atlas form (".a2m"): a 30-byte little-endian header,
// one record per sprite pointing at its keyframe tracks, clip paths
// (version 1), mask soups (versions 2 and 3) and vector shapes (version 3);
// atlas pages name%d.png/.jpg/.jpeg beside it with their ".atlas" rectangle
// files. Drawn by frame index, or in time mode by play time.
//
// Every offset and count of the file is checked against its size: a file
// that points outside itself fails to load.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/foundation/MathTypes.h"
#include "effects/svga/SVGA.h"

namespace SaffraFilter {

class AtlasTexture;
class Program;
class SpriteRenderer;
class SpriteSvga;

struct _SF_AnimatorPlayMode {
    int mode = 0;
    int reserved[3] = {};
};

struct SVGA2Header {
    uint32_t version = 0;
    uint8_t pageCount = 0;
    uint8_t frameRate = 0;
    uint32_t frameCount = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t spriteCount = 0;
    uint32_t word22 = 0;  // v1: clip path count; v3: file size
    uint32_t word26 = 0;  // v1: clip path table offset
};

// Key records of the file, little-endian and unpadded.
#pragma pack(push, 1)
struct SVGA2Alpha {
    float time;
    float alpha;
};
struct SVGA2Layout {
    float time;
    int16_t x, y;
    uint16_t width, height;
};
struct SVGA2Transform {
    float time;
    float t[6];
};
struct SVGA2Soup {
    float time;
    uint16_t count;
};
struct SVGA2TriangleSoup {
    uint16_t vertexCount;
    uint16_t indexCount;
    uint16_t triangleCount;
};
#pragma pack(pop)
static_assert(sizeof(SVGA2Alpha) == 8 && sizeof(SVGA2Layout) == 12 && sizeof(SVGA2Transform) == 28 &&
                  sizeof(SVGA2Soup) == 6 && sizeof(SVGA2TriangleSoup) == 6,
              "file record sizes");

struct SVGA2AtlasRect {
    std::string name;
    Rectf pixels;
};

class SVGA2 : public SVGA {
public:
    enum State { kEmpty = 0, kInited = 1, kPaused = 2, kPlaying = 3, kStopped = 4 };

    SVGA2();
    ~SVGA2() override;

    bool load(const char* path, bool timeMode) override;
    bool isLoaded() const override { return frameCount_ > 0; }
    _SF_Result apply(_SF_Texture* texture, const _SF_Rect& rect, int frame) override;
    _SF_Result render(int frame, int width, int height) override;
    void renderSVGA(_SF_Texture* texture, unsigned int value);
    void initRenderer() override;
    int viewWidth() const override { return imageWidth_; }
    int viewHeight() const override { return imageHeight_; }
    int FPS() const override { return int(frameRate_); }
    int frames() const override { return int(frameCount_); }
    bool setImageForSprite(const char* imageKey, const char* path) override;
    void clearImageForSprite(const char* imageKey);
    void setTextForSprite(const char*, const char*, const char*, unsigned int, float, float, float, float) {}
    void clearTextForSprite(const char*) {}
    void setFixedTextureMaxSize(int) override {}

    unsigned int play(unsigned int startTime, float speed, int loops);
    bool setSpeed(float speed);
    void pause(bool on);
    void stop() { state_ = kStopped; }
    void setAnimatorPlayMode(const _SF_AnimatorPlayMode& mode);
    bool replay();
    bool isPlaying() const { return state_ == kPlaying; }
    bool isStoped() const { return state_ == kStopped; }
    bool isInited() const { return state_ == kInited; }
    int state() const { return state_; }
    float elapsed() const { return elapsed_; }
    float duration() const { return duration_; }
    int loopsLeft() const { return loops_; }

    void setCanvasSize(int width, int height);
    void setImageSize(int width, int height);
    void setOffset(float x, float y);
    void setRotation(float degrees);
    void setTranslation(int canvasWidth, int canvasHeight, int imageWidth, int imageHeight, float offsetX,
                        float offsetY, float rotation, bool mirrorX, bool mirrorY);
    void setFlipX(bool on);
    void setFlipY(bool on);
    SpriteRenderer* getRenderer() { return renderer_.get(); }
    void setIsOldDevice(bool old) { oldDevice_ = old; }
    // Frame of the time mode for a step in seconds (playing only; 0 else).
    int updateFrameIndex(float seconds);
    void svga2ogl();

    unsigned int version() const { return version_; }
    unsigned int shapeSoupCount() const { return shapeSoupCount_; }
    const std::vector<std::unique_ptr<SpriteSvga>>& sprites() const { return sprites_; }
    // Render calls of the last drawn frame (consecutive sprites of one page
    // share one).
    int lastRenderCalls() const { return lastRenderCalls_; }

    // File readers, usable without GL (the fuzz targets call them).
    static bool parseHeader(const uint8_t* data, size_t size, SVGA2Header& header);
    static bool parseAtlasFile(const uint8_t* data, size_t size, std::vector<SVGA2AtlasRect>& rects);
    // Builds the sprites of a file over the given pages; false when the file
    // points outside itself.
    static bool parseSprites(const uint8_t* data, size_t size, const SVGA2Header& header,
                             const std::vector<AtlasTexture*>& pages, SVGA2* player,
                             std::vector<std::unique_ptr<SpriteSvga>>& sprites, unsigned int& shapeSoupCount);

private:
    void clearAll();
    bool loadPages(const std::string& path, unsigned count);
    void applyPending();
    void rebuildMatrix();
    bool frameForTime(unsigned int time, int& frame);
    void renderFrame(int frame);
    void draw(unsigned int value);

    std::vector<std::unique_ptr<SpriteSvga>> sprites_;
    std::vector<AtlasTexture*> pages_;
    std::unique_ptr<SpriteRenderer> renderer_;
    std::map<std::string, std::string> pending_;
    unsigned int frameCount_ = 0;
    unsigned int frameRate_ = 15;
    float speed_ = 1.0f;
    float elapsed_ = 0;
    int canvasWidth_ = 0, canvasHeight_ = 0;
    int imageWidth_ = 0, imageHeight_ = 0;
    int contentWidth_ = 0, contentHeight_ = 0;
    bool mirrorX_ = false, mirrorY_ = false;
    float offsetX_ = 0, offsetY_ = 0, rotation_ = 0;
    unsigned int lastTime_ = 0;
    int state_ = kEmpty;
    unsigned int startTime_ = 0;
    int loops_ = 0;
    float duration_ = 0;
    unsigned int totalPlayTime_ = 0;
    int playMode_ = 0;
    unsigned int shapeSoupCount_ = 0;
    unsigned int version_ = 1;
    bool oldDevice_ = false;
    Program* blendPass_ = nullptr;
    bool timeMode_ = false;
    int lastRenderCalls_ = 0;
};

}  // namespace SaffraFilter
