#pragma once
// The face-controlled eating game: it owns what surrounds the food
// playfield's play: 43 effects named in its description (intro curtain and
// face scan, ready-go, backgrounds, timer, reactions to special items,
// score and result displays, the face mask and the face warp that fattens
// the face as the score grows), the order in which they follow one
// another, a queue of commands other threads may fill, and the reports to
// the client (a callback and JSON messages to a listening frame handler).

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

enum EffectIndex : uint32_t {
    EI_Fat,
    EI_BlackBegin,
    EI_BlackLoop,
    EI_BlackEnd,
    EI_ScanBegin,
    EI_ScanLoop,
    EI_ScanEnd1,
    EI_ScanEnd2,
    EI_ScanEnd3,
    EI_ScanEnd4,
    EI_ReadyGo1,
    EI_ReadyGo2,
    EI_BgBegin,
    EI_BgLoop,
    EI_TimerBg,
    EI_BottomBegin,
    EI_BottomLoop,
    EI_Face,
    EI_RedFace,
    EI_Cry,
    EI_Fire,
    EI_Poison,
    EI_Bubble,
    EI_Food,
    EI_Eat,
    EI_Minus5,
    EI_Ok,
    EI_Good,
    EI_Perfect2,
    EI_ComboNumOk0,
    EI_ComboNumOk1,
    EI_ComboNumGood0,
    EI_ComboNumGood1,
    EI_ComboNumPerfect0,
    EI_ComboNumPerfect1,
    EI_Logo,
    EI_Score,
    EI_Timer2,
    EI_RedScreen,
    EI_ResultBox,
    EI_ResultScore,
    EI_Timer,
    EI_Perfect,
    EI_Count
};
// The description's name of each slot.
extern const char* const kFoodEffectNames[EI_Count];

enum GameEventType : uint32_t { Ready, Start, Pause, Resume, Stop, SelectFace };

enum SF_FoodGameEvent : int32_t { SF_FoodGameEvent_GameOver = 0, SF_FoodGameEvent_ScoreChanged = 1 };
using FoodGameCallback = void (*)(int event, uint32_t goodCount, uint32_t perfectCount, uint32_t score);

// The client's setData record (32 bytes).
struct FoodGameData {
    uint32_t gameMode;
    uint32_t topScore;
    int32_t faceIndex;
    int32_t speedMode;
    uint32_t faceEffectsOff;
    uint32_t logoOn;
    FoodGameCallback callback;
};
static_assert(sizeof(FoodGameData) == 32, "the food game's client record is 32 bytes");

// The shown score's step towards the target on one frame.
int FoodScoreStep(int shown, int target);

class FoodGamePrivate;

class FoodGame : public Game {
public:
    FoodGame();
    ~FoodGame() override;
    static Game* createFoodGame() { return new FoodGame; }
    static void destroyFoodGame(Game* game) { delete dynamic_cast<FoodGame*>(game); }

    unsigned requiredFrameData() const override { return 3; }
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;
    void start() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setData(void* record) override;
    std::string writeObject() const override { return std::string(); }
    int readObject(const std::string& json) override;

    // Inspection.
    bool effectError() const;
    uint32_t effectId(EffectIndex slot) const;
    bool isActive(EffectIndex slot) const;
    int targetScore() const;
    int shownScore() const;
    uint32_t gameState() const;
    uint32_t messageTarget() const;

private:
    std::unique_ptr<FoodGamePrivate> d_;
};

}  // namespace SaffraFilter
