#pragma once
// A scene that stamps an animated image (PNG frames or a vector animation)
// over the frame: the image optionally runs through a chain of the
// effect's filters, is placed at a corner or the centre with an offset and
// scale (or on the tracked camera pose) and blended with one of twenty
// blend passes. A chain before stamping works on a copy of the input, one
// after it on the output. Lists hold at most 10 uuids, the frames at most
// 80 paths.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

// Ext data (85960 bytes).
struct StampSceneExtData {
    char pngArr[80][1024];
    uint32_t pngArrCount;
    char svgaFile[1024];
    char webmFile[1024];
    int32_t animatorPlayMode;  // 3 plays once and holds the last frame
    uint32_t timeInterval;
    float xOffset, yOffset, rotate, scale;
    int32_t blendMode;
    float opacity;
    int32_t locationMode;
    uint64_t duration;
    uint32_t triggers;
    uint32_t stampFilterCount;
    char stampFilterList[10][64];
    uint32_t postFilterCount;
    char postFilterList[10][64];
    uint32_t preFilterCount;
    char preFilterList[10][64];
    int32_t trackable;
    uint32_t reserved1;
};
static_assert(sizeof(StampSceneExtData) == 85960, "the stamp scene block is 85960 bytes");
static_assert(offsetof(StampSceneExtData, duration) == 84008 && offsetof(StampSceneExtData, trackable) == 85952,
              "the stamp scene fields stand where hosts write them");

class StampScenePrivate;

class StampScene : public BaseScene {
public:
    StampScene();
    ~StampScene() override;
    static BaseScene* createStampScene() { return new StampScene; }
    static void destroyStampScene(BaseScene* scene) { delete dynamic_cast<StampScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override { return 0; }
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<StampScenePrivate> d_;
};

}  // namespace SaffraFilter
