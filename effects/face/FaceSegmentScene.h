#pragma once
// The clone scene with a mask of its own: each frame a weight-map image is
// drawn as a plane on every tracked head (or on one) by an inner face
// plane filter, and that face mask stands where the clone scene uses the
// segmentation mask. Chains, clones and blending are the clone scene's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"
#include "effects/face/CloneSceneSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

// Ext data (6304 bytes): the clone scene's fields, then the face plane's.
struct FaceSegmentSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    int32_t segmentType;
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
    // Size, offset x, y, z and turn (in hundredths of a half turn).
    float maskmaskTransformParams[5];
    char weightMapPath[1024];
    uint8_t isSingalFaceSegment;
    uint8_t tail[7];
};
static_assert(sizeof(FaceSegmentSceneExtData) == 6304, "the face segmentation scene block is 6304 bytes");
static_assert(offsetof(FaceSegmentSceneExtData, maskmaskTransformParams) == 5252 &&
                  offsetof(FaceSegmentSceneExtData, isSingalFaceSegment) == 6296,
              "the face segmentation scene fields stand where hosts write them");

class FaceSegmentScenePrivate;

class FaceSegmentScene : public BaseScene {
public:
    FaceSegmentScene();
    ~FaceSegmentScene() override;
    static BaseScene* createFaceSegmentScene() { return new FaceSegmentScene; }
    static void destroyFaceSegmentScene(BaseScene* scene) { delete dynamic_cast<FaceSegmentScene*>(scene); }
    // A clone's matrix, the same as the clone scene's: scaled by (sx, sy),
    // turned by `degrees` about +z, moved by (tx + 0.5, ty + 0.5), in the
    // unit box mapped to device space.
    static Matrix4f buildMatrix(float sx, float sy, float tx, float ty, float degrees);

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    // SF_Result_InvalidFilter when the inner filter cannot be made.
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override;
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<FaceSegmentScenePrivate> d_;
};

}  // namespace SaffraFilter
