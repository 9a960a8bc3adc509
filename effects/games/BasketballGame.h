#pragma once
// The face-controlled basketball game: it owns the game around the
// playfield filter's physics (the description of its effects and tuning,
// the clock, score, combos and bonuses, difficulty, the four special modes,
// the overlay effects) and reports to the client through a callback and
// JSON messages sent to a listening frame handler of the same context.

#include <cstdint>
#include <memory>
#include <string>

#include "effects/engine/Game.h"

namespace SaffraFilter {

enum BasketballEffectSlot : uint32_t {
    Ef_Basketball,
    Ef_Scordboard,
    Ef_ReadyGo,
    Ef_Good,
    Ef_Perfect,
    Ef_Combo1,
    Ef_Combo2,
    Ef_Combo3,
    Ef_CartoonFrame,
    Ef_BrokenScreen,
    Ef_Countdown,
    Ef_Achievement,
    Ef_Count
};

enum class BasketballGameMode : uint32_t { Normal, FastBasket, RandomBasket, LargeBasket, Achievement };
enum class BasketballCommand : uint32_t { None, Start, Pause, Resume, Stop };

enum _SF_BasketballGameEvent : int32_t { BallReady = 0, GameOver = 1, ScoreChanged = 2 };
struct _SF_BasketballGameEventData {
    uint32_t ballNo;
    uint32_t totalCombo;
    uint32_t score;
};
using BasketballGameCallback = void (*)(_SF_BasketballGameEvent, _SF_BasketballGameEventData);

// The client's setData record.
struct BasketballGameData {
    int32_t gameMode;
    uint32_t topScore;
    BasketballGameCallback callback;
};

// Does nothing; a new game reports to it.
void default_game_callback(_SF_BasketballGameEvent event, _SF_BasketballGameEventData data);
// Installed in the playfield filter: hands (event, ball) to the game whose
// private record the user data points to.
void filter_callback(unsigned int event, unsigned int ballNo, void* userData);

class BasketballGamePrivate;

class BasketballGame : public Game {
public:
    BasketballGame();
    ~BasketballGame() override;
    static Game* createBasketballGame() { return new BasketballGame; }
    static void destroyBasketballGame(Game* game) { delete dynamic_cast<BasketballGame*>(game); }

    unsigned requiredFrameData() const override { return 3; }
    _SF_Result applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                        _SF_FrameData* frameData) override;
    _SF_Result applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) override;
    int onReceiveMessage(const char* message, char* reply, unsigned replySize) override;
    void start() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setData(void* record) override;
    std::string writeObject() const override { return std::string(); }
    int readObject(const std::string& json) override;

    // A ball event as the playfield filter reports it.
    void processEvent(uint32_t event, uint32_t ballNo);

    // Inspection.
    uint32_t score() const;
    uint32_t currentCombo() const;
    uint32_t totalCombo() const;
    float timeLeft() const;
    bool isRunning() const;
    bool isGameOver() const;
    uint32_t crackLevel() const;
    bool isBasketEnlarged() const;
    uint32_t effectId(BasketballEffectSlot slot) const;
    bool isSlotActive(BasketballEffectSlot slot) const;
    uint32_t basketFilterId() const;
    uint32_t messageTarget() const;
    uint32_t topScore() const;
    uint32_t requestedMode() const;

private:
    std::unique_ptr<BasketballGamePrivate> d_;
};

}  // namespace SaffraFilter
