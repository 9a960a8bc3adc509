#pragma once
// A scene that makes the effect's filters follow the hands the tracker
// reports: for each gesture type a list of the effect's filters, run for
// each of the first four hands with the hand's place handed over in the
// frame's track fields. Tracked particle filters get a copy of their own
// for every further hand and keep running after their hand has gone, so
// their particles can die out.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

constexpr uint32_t kGestureTrackTypes = 52;

struct GestureTrackTypeData {
    uint32_t filterCount;
    char filterList[10][64];
};

// Ext data (33504 bytes).
struct GestureTrackSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    GestureTrackTypeData gestureTrackTypeDataArr[kGestureTrackTypes];
    uint32_t isAllType;
};
static_assert(sizeof(GestureTrackSceneExtData) == 33504, "the gesture track scene block is 33504 bytes");

// The hand matrix: a translation to the hand's centre in device space, y
// reversed.
void GestureHandMatrix(float x, float y, float out[16]);
// The list a gesture type uses: the six far-camera types share the near
// ones' lists; -1 for a type that names none.
int GestureTrackTypeIndex(int type);

class GestureTrackScenePrivate;

class GestureTrackScene : public BaseScene {
public:
    GestureTrackScene();
    ~GestureTrackScene() override;
    static BaseScene* createGestureTrackScene() { return new GestureTrackScene; }
    static void destroyGestureTrackScene(BaseScene* scene) { delete dynamic_cast<GestureTrackScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    // Writes the frame's track fields for each filter it runs.
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override { return 8; }
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<GestureTrackScenePrivate> d_;
};

}  // namespace SaffraFilter
