#pragma once
// A scene that splits the frame into person and background with the
// segmentation mask the frame brings (or its matte): one chain of the
// effect's filters for the person, one for the background, one over the
// joined picture. The person and background chains both start from the
// unfiltered input and are joined through the mask. Lists hold at most 10
// uuids.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

// Ext data (1952 bytes).
struct SegmentSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    int32_t segmentType;  // kept and written back
    uint32_t backgroundFilterCount;
    char backgroundFilterList[10][64];
    uint32_t foregroundFilterCount;
    char foregroundFilterList[10][64];
    uint32_t postFilterCount;
    char postFilterList[10][64];
    uint32_t reserved;
};
static_assert(sizeof(SegmentSceneExtData) == 1952, "the segment scene block is 1952 bytes");
static_assert(offsetof(SegmentSceneExtData, foregroundFilterCount) == 660 &&
                  offsetof(SegmentSceneExtData, postFilterList) == 1308,
              "the segment scene fields stand where hosts write them");

// Adds the source of the scene's mask composite to the pass catalogue
// (once per process).
void ProvideSegmentScenePasses();
// Draws into target the mask composite: blend where the mask marks the
// person (foreground) or the background, src elsewhere.
void MaskComposite(Context* c, const _SF_Texture& target, const _SF_Texture& src, const _SF_Texture& blend,
                   const _SF_Texture& mask, bool foreground);

class SegmentScenePrivate;

class SegmentScene : public BaseScene {
public:
    SegmentScene();
    ~SegmentScene() override;
    static BaseScene* createSegmentScene() { return new SegmentScene; }
    static void destroySegmentScene(BaseScene* scene) { delete dynamic_cast<SegmentScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    // SF_Result_Failed when the frame brings no mask (the input is copied).
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override;
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<SegmentScenePrivate> d_;
};

}  // namespace SaffraFilter
