#pragma once
// The food game's playfield: 3D foods thrown up from below the picture (and
// special items dropped from the top) fly over the camera image; opening
// the mouth over a food and closing it takes one bite, one sub-mesh of the
// model. Bites score with a combo multiplier and, with every frame's clock,
// go to the callbacks the food game installs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/FrameData.h"
#include "effects/filters/FilterSupport.h"
#include "effects/foundation/MathTypes.h"

namespace SaffraFilter {

enum FoodType : int32_t { FoodType_Donut = 0, FoodType_Hotdog = 1, FoodType_Chicken = 2, FoodType_Special = 3 };

// Extension record (8 bytes).
struct FoodFilterExtData {
    int32_t gameMode;
    int32_t speedMode;
};
static_assert(sizeof(FoodFilterExtData) == 8, "the food record is 8 bytes");

using EatFoodCallback =
    std::function<void(FoodType type, int model, bool over, int score, int combo, const Vec2f& mouth)>;
using TimerUpdateCallback = std::function<void(float time, float duration)>;

// The row of the start-time tables for a game time: up to and including the
// second start the first row, then the row whose start the time passed,
// from the last start on the last row.
int FoodTableRow(const float* starts, int rows, float t);
// Seconds between spawns at a game time.
float FoodSpawnInterval(float t);
// Chances of types 0, 1 and 2 at a game time (type 3 takes the rest).
void FoodTypeChances(float t, float out[3]);

class GameFoodFilterPrivate;

class GameFoodFilter : public BaseFilter {
public:
    GameFoodFilter();
    ~GameFoodFilter() override;
    SF_FILTER_FACTORY(GameFoodFilter)

    unsigned requiredFrameData() const override { return 3; }
    using BaseFilter::applyRGBA;
    void applyRGBA(_SF_FrameData* frameData, Texture* in, Texture* out, Texture* debug) override;
    void setExtData(const void* data) override;
    void extData(void* buffer, unsigned size) override;
    void initRenderer() override;
    void tearDown() override;
    void onApplyParams() override {}
    std::string writeObject(bool pretty) const override;
    int readObject(const std::string& json) override;

    void applySingleFace(uint32_t face, const _SF_FaceFrameData* data, Texture* in, Texture* out, Texture* debug);
    // Clears the foods and starts the game again; the clock starts at -delay.
    void restart(int delayMs);
    void pause();
    void resume();
    void setSealMouth(bool sealed);
    void setEatFoodCallback(EatFoodCallback callback);
    void setTimerUpdateCallback(TimerUpdateCallback callback);

    // Inspection.
    struct FoodView {
        int type, model;
        float vx, vy;
        Vec3f position;
        int stages;
        std::vector<Vec4f> rects;
        uint32_t eaten;
    };
    std::vector<FoodView> foods() const;
    float gameTime() const;
    int score() const;
    int combo() const;
    bool isSlowMotion() const;
    // The score board's number and the combo display's start (-1: none).
    int shownScore() const;
    float comboStart() const;
    int gameMode() const;
    int speedMode() const;

private:
    std::unique_ptr<GameFoodFilterPrivate> d_;
};

}  // namespace SaffraFilter
