#pragma once
// A scene that composes the frame from the person the segmentation mask
// cuts out: a background chain of the effect's filters behind the person,
// up to five transformed copies of the person (each with a chain of its
// own), a foreground chain on the real person in front of them, and a
// post chain over the whole. Filters are named by uuid; lists hold at
// most 10 of them, the clones 50 together.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"
#include "effects/face/CloneSceneSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// Ext data (5256 bytes).
struct CloneSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    int32_t segmentType;  // kept and written back
    uint32_t backgroundFilterCount;
    char backgroundFilterList[10][64];
    uint32_t foregroundFilterCount;
    char foregroundFilterList[10][64];
    uint32_t postFilterCount;
    char postFilterList[10][64];
    uint32_t cloneCount;
    uint32_t cloneFilterCountList[5];
    char cloneFilterList[50][64];
    float cloneTransformParams[5][4];
    uint8_t tail[4];
};
static_assert(sizeof(CloneSceneExtData) == 5256, "the clone scene block is 5256 bytes");
static_assert(offsetof(CloneSceneExtData, cloneFilterList) == 1972 &&
                  offsetof(CloneSceneExtData, cloneTransformParams) == 5172,
              "the clone scene fields stand where hosts write them");

// Adds the sources of the clone cut-out and the sprite pass (once per
// process).
void ProvideCloneScenePasses();

class CloneScenePrivate;

class CloneScene : public BaseScene {
public:
    CloneScene();
    ~CloneScene() override;
    static BaseScene* createCloneScene() { return new CloneScene; }
    static void destroyCloneScene(BaseScene* scene) { delete dynamic_cast<CloneScene*>(scene); }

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
    std::unique_ptr<CloneScenePrivate> d_;
};

// One clone's matrix: scaled by (sx, sy), turned by `degrees` about +z,
// moved by (tx + 0.5, ty + 0.5), in the unit box mapped to device space.
Matrix4f CloneMatrix(float sx, float sy, float tx, float ty, float degrees);

}  // namespace SaffraFilter
