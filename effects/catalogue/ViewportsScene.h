#pragma once
// A scene that composes the output from rectangular viewports: each runs
// its own chain of the effect's filters on the whole input and draws the
// result, zoomed and panned, into its rectangle of an accumulation
// picture; a last chain runs over the accumulated picture. Its animator
// moves one property of one viewport over time.
//
// Lists hold at most 30 viewports and 10 filter uuids each, from
// descriptions and from ext-data records alike.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/Game.h"

namespace SaffraFilter {

class Archive;
class PlaneRender;
class Texture;
class ViewportsScene;

constexpr uint32_t kMaxViewports = 30;
constexpr uint32_t kMaxViewportFilters = 10;
constexpr uint32_t kMaxControlValues = 100;

struct ViewportsSceneExtDataViewport {
    float x, y, width, height, scale, offsetX, offsetY;
    uint32_t filterCount;
    char filterList[kMaxViewportFilters][64];
};
static_assert(sizeof(ViewportsSceneExtDataViewport) == 672, "a viewport entry is 672 bytes");

struct ViewportsSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    uint16_t spectrumBegin, spectrumEnd;
    uint32_t viewportCount;
    ViewportsSceneExtDataViewport viewports[kMaxViewports];
    uint32_t filterCount;
    char filterList[kMaxViewportFilters][64];
};
static_assert(sizeof(ViewportsSceneExtData) == 20824, "the viewports scene block is 20824 bytes");

struct ViewportsSceneParamAnimatorExtData {
    char scene[64];
    uint32_t viewport;
    uint8_t reserved[4];
    uint64_t duration;
    int32_t playMode;
    char paramName[64];
    uint32_t controlValueCount;
    float controlValueCurve[kMaxControlValues];
};
static_assert(sizeof(ViewportsSceneParamAnimatorExtData) == 552, "the viewport animator block is 552 bytes");

class ViewPort {
public:
    explicit ViewPort(ViewportsScene* owner);
    virtual ~ViewPort();
    ViewPort(const ViewPort&) = delete;
    ViewPort& operator=(const ViewPort&) = delete;
    virtual void writeObject(Archive& archive) const;
    virtual void readObject(Archive& archive);

    float x = 0, y = 0, width = 1, height = 1, scale = 1, offsetX = 0, offsetY = 0;
    std::vector<std::string> filterList;
    Texture* textureA = nullptr;
    Texture* textureB = nullptr;
    std::unique_ptr<PlaneRender> quad;
    ViewportsScene* owner;
    bool renderDirty = false;
    bool texturesDirty = false;

    void releaseTextures();
};

class ViewportsScenePrivate;

class ViewportsScene : public BaseScene {
public:
    ViewportsScene();
    ~ViewportsScene() override;
    static BaseScene* createViewportsScene() { return new ViewportsScene; }
    static void destroyViewportsScene(BaseScene* scene) { delete dynamic_cast<ViewportsScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override;
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}
    void seekAnimation(uint64_t time) override;

    std::vector<std::unique_ptr<ViewPort>>& viewPortList();
    const std::vector<std::string>& filterList() const;

private:
    std::unique_ptr<ViewportsScenePrivate> d_;
};

class ViewportsSceneParamAnimatorPrivate;

class ViewportsSceneParamAnimator : public BaseAnimator {
public:
    ViewportsSceneParamAnimator();
    ~ViewportsSceneParamAnimator() override;
    static BaseAnimator* createViewportsSceneParamAnimator() { return new ViewportsSceneParamAnimator; }
    static void destroyViewportsSceneParamAnimator(BaseAnimator* a) {
        delete dynamic_cast<ViewportsSceneParamAnimator*>(a);
    }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    unsigned requiredFrameData() const override { return 0; }
    void update(_SF_FrameData* frameData) override;
    // What the last update did: true when it could act.
    bool lastUpdate() const;
    void onAttach() override {}
    void onDetach() override {}
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<ViewportsSceneParamAnimatorPrivate> d_;
};

}  // namespace SaffraFilter
