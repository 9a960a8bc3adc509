#pragma once
// The basketball game's overlays are ordinary sticker effects: every digit
// is one sticker filter whose frames are the digits 0 to 9, every
// decoration piece a sticker that is frozen (hidden) or not. These
// components find their stickers by filter type inside one effect each and
// drive them; they hold ids only.

#include <cstdint>
#include <string>
#include <vector>

namespace SaffraFilter {

class Context;

// The game's tuning values.
struct GameConfig {
    float total_game_time = 60.0f;
    float basket_speed[3] = {10, 20, 30};
    uint32_t basket_speed_score[3] = {10, 40, 70};
    uint32_t backboard_broken_trigger = 15;
    uint32_t backboard_broken_times = 3;
    float basket_enlarge_scale = 1.3f;
    uint32_t basket_enlarge_trigger = 20;
    uint32_t basket_recover_trigger = 3;
    uint32_t combo_trigger[3] = {3, 5, 8};
    uint32_t combo_reward[3] = {1, 1, 1};
    uint32_t cartoon_frame_trigger[6] = {10, 20, 30, 40, 50, 60};
    float mode_fastbasket_speed = 40.0f;
    float mode_randbasket_interval = 1.5f;
    float mode_randbasket_x = 23.0f;
    uint32_t version = 0;
};

namespace GameUtil {
// The ids of the effect's filters of that type, in the effect's order; empty
// when the effect does not exist.
std::vector<uint32_t> getFilterIds(Context* context, uint32_t effectId, const std::string& type);
// Shows frame `digit` on a sticker filter (nothing for id 0).
void showDigit(Context* context, uint32_t filterId, uint32_t digit);
// Freezes or thaws one filter of the effect (nothing for id 0).
void freeze(Context* context, uint32_t effectId, uint32_t filterId, bool frozen);
}  // namespace GameUtil

class GameScordboard {
public:
    void setEffectId(Context* context, uint32_t effectId);
    void updateTopScore(uint32_t value);
    void updateScore(uint32_t value);
    void updateSeconds(uint32_t value);
    const uint32_t* digits() const { return digits_; }

private:
    void show3(const uint32_t* ids, uint32_t value);
    Context* context_ = nullptr;
    uint32_t effectId_ = 0;
    uint32_t digits_[8] = {};
};

class GameCombo {
public:
    void setEffectId(Context* context, const GameConfig* config, uint32_t level1, uint32_t level2, uint32_t level3);
    uint32_t trigger(uint32_t combo);
    void setLevel(int level, uint32_t combo);

private:
    struct Level {
        uint32_t effectId = 0, first = 0, second = 0;
    };
    Context* context_ = nullptr;
    const GameConfig* config_ = nullptr;
    Level levels_[3];
};

class GameCartoonFrame {
public:
    void setEffectId(Context* context, const GameConfig* config, uint32_t effectId);
    bool trigger(uint32_t score);

private:
    Context* context_ = nullptr;
    const GameConfig* config_ = nullptr;
    uint32_t effectId_ = 0;
    uint32_t pieces_[6] = {};
};

class GameBrokenScreen {
public:
    void setEffectId(Context* context, uint32_t effectId);
    void setLevel(uint32_t level);

private:
    Context* context_ = nullptr;
    uint32_t effectId_ = 0;
    uint32_t cracks_[3] = {};
};

class GameAchievement {
public:
    void setEffectId(Context* context, uint32_t effectId);
    void updateScore(const uint32_t* ids, uint32_t value, bool hideZeros);
    // The end-of-game summary.
    void show(uint32_t score, uint32_t totalCombo, uint32_t topScore);
    uint32_t effectId() const { return effectId_; }

private:
    Context* context_ = nullptr;
    uint32_t effectId_ = 0;
    uint32_t ids_[7] = {};
};

}  // namespace SaffraFilter
