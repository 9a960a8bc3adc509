#pragma once
// The pose-matching game: the application sends target faces (landmarks,
// mouth opening, head matrix) as JSON; on the next frame each is scored
// between 0 and 1 against the frame's first face from head angles, eye
// openness and mouth opening, the score written into the game's copy of
// the target and reported through the callback, and the targets dropped.
// Frames pass through unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/FrameData.h"
#include "effects/engine/Game.h"

// A target as the caller sends it (10504 bytes).
struct _SF_PoseMatchGameEventData {
    int32_t id;
    char faceData[10240];  // JSON text of the target face
    float matchRatio;      // written by the game: 0..1, or -1 without a score
    uint8_t reserved[256];
};
static_assert(sizeof(_SF_PoseMatchGameEventData) == 10504, "the pose target record is 10504 bytes");

// The game's data: the result callback first.
struct _SF_PoseMatchGameData {
    void (*callback)(int kind, _SF_PoseMatchGameEventData* target);
};

namespace SaffraFilter {

class PoseMatchGamePrivate;

class PoseMatchGame : public Game {
public:
    PoseMatchGame();
    ~PoseMatchGame() override;
    static Game* createPoseMatchGame();
    static void destroyPoseMatchGame(Game* game);

    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    void setData(void* data) override;
    void sendEvent(int32_t kind, void* data) override;
    using Game::sendEvent;
    std::string writeObject() const override;
    int readObject(const std::string& json) override;
    void start() override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}

    // The score of a target against a live face, by the game's weights.
    float calcPoseMatchRatio(const _SF_FaceFrameData& live, const _SF_FaceFrameData& target) const;
    // A target face from its JSON text into a face record of the frame data;
    // false when the text is not a JSON object. Points beyond the 106 of the
    // layout are not read.
    static bool readFaceFrameData(_SF_FaceFrameData& face, const std::string& text);
    size_t pendingCount() const;

private:
    std::unique_ptr<PoseMatchGamePrivate> d_;
};

}  // namespace SaffraFilter
