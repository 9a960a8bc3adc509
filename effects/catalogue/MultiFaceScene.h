#pragma once
// A scene that runs a chain of the effect's filters on each tracked face in
// turn: face i takes the chain of entry i modulo the entry count, and each
// chain sees only its one face.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

struct MultiFaceSceneEntry {
    uint32_t filterCount;  // at most 10
    char filterList[10][64];
};

// Ext data (3240 bytes).
struct MultiFaceSceneExtData {
    uint64_t duration;
    uint32_t triggers;
    MultiFaceSceneEntry faceDataArr[5];
    uint32_t faceDataCount;  // at most 5
    uint32_t unused;
};
static_assert(sizeof(MultiFaceSceneEntry) == 644, "an entry is 644 bytes");
static_assert(sizeof(MultiFaceSceneExtData) == 3240, "the multi-face block is 3240 bytes");

class MultiFaceScenePrivate;

class MultiFaceScene : public BaseScene {
public:
    MultiFaceScene();
    ~MultiFaceScene() override;
    static BaseScene* createMultiFaceScene() { return new MultiFaceScene; }
    static void destroyMultiFaceScene(BaseScene* scene) { delete dynamic_cast<MultiFaceScene*>(scene); }

    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    bool hasFilter(uint32_t filterId, bool remove) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    unsigned requiredFrameData() const override;
    void setExtData(const void* data) override;
    void extData(void* buffer, uint32_t size) override;
    void checkInvalid() override {}

private:
    std::unique_ptr<MultiFaceScenePrivate> d_;
};

}  // namespace SaffraFilter
