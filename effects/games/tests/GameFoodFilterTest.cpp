// The food game's playfield on the injected clock (17 ms frames): the
// start-time tables, the clock with a start delay, the foods' flight, and a
// mouth timeline that bites a two-stage food under the mouth stage by stage
// with the scores and callbacks it gives; the extension record.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "effects/face/tests/FaceTestSupport.h"
#include "effects/games/GameFilters.h"
#include "effects/games/GameFoodFilter.h"
#include "effects/model/tests/BundleWriter.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;
constexpr uint64_t kFrameMs = 17;

// A food of two stages: two 2 x 1 x 2 boxes, one above the other.
std::string FoodModel() {
    using model_test::Bytes;
    auto box = [](float y0, float y1) {
        std::vector<float> v;
        for (int i = 0; i < 8; ++i) {
            v.push_back(i & 1 ? 1.0f : -1.0f);
            v.push_back(i & 2 ? y1 : y0);
            v.push_back(i & 4 ? 1.0f : -1.0f);
        }
        return v;
    };
    std::vector<float> all = box(-1, 0), upper = box(0, 1);
    all.insert(all.end(), upper.begin(), upper.end());
    Bytes mesh;
    mesh.u32(1).u32(1).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(static_cast<uint32_t>(all.size()));
    for (float v : all) mesh.f32(v);
    static const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 2, 6, 0, 6, 4,
                                       1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6};
    mesh.u32(2);
    for (int part = 0; part < 2; ++part) {
        mesh.str(part == 0 ? "low" : "high").u32(36);
        for (uint16_t i : faces) mesh.u16(static_cast<uint16_t>(i + 8 * part));
        mesh.floats({-1, part == 0 ? -1.0f : 0.0f, -1, 1, part == 0 ? 0.0f : 1.0f, 1});
    }
    Bytes material;
    material.u32(1).str("mat");
    for (int i = 0; i < 14; ++i) material.f32(0);
    material.u32(0);
    Bytes states;
    states.i32(1).str("mat").str("copy_pass").str("OFF").str("OFF").str("ON").str("LEQUAL").str("CCW").i32(2000).i32(0);
    const Bytes tree =
        Bytes().u32(1).bytes(model_test::node25("food", Vec3f(0, 0, 0), "",
                                                {model_test::node25("low", Vec3f(0, 0, 0), "low", {}),
                                                 model_test::node25("high", Vec3f(0, 0, 0), "high", {})}));
    return model_test::binaryBundle(2, 5, {{"m", 34, mesh}, {"mt", 16, material}, {"me", 17, states}, {"n", 2, tree}});
}

struct Bite {
    int type, model;
    bool over;
    int score, combo;
};

class FoodFilter : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterGameFilters();
        const std::string model = FoodModel();
        for (const char* name : {"donut", "hotdog", "chicken", "sushi", "pepper", "mushroom", "gum", "clock"})
            model_test::writeFile((dir_ / (std::string(name) + ".sfmodel")).string(), model);
        std::string res = dir_.path().string();
        std::vector<char> path(res.begin(), res.end());
        path.resize(1024, '\0');
        ASSERT_EQ(SF_SetConfig(ctx_, SF_ConfigKey_GlobalResDir, path.data()), SF_Result_Success);
        // Score board: the outgoing animation 0.5 s, the incoming one 1 s.
        std::filesystem::create_directories(dir_.path() / "score");
        std::ofstream((dir_ / "score/movie01.spec").string())
            << R"({"movie": {"fps": 10, "frames": 10, "viewBox": {"width": 100, "height": 50}}})";
        std::ofstream((dir_ / "score/movie02.spec").string())
            << R"({"movie": {"fps": 10, "frames": 5, "viewBox": {"width": 100, "height": 50}}})";
        id_ = create("GameFoodFilter");
        food()->setEatFoodCallback([this](FoodType type, int model, bool over, int score, int combo, const Vec2f&) {
            bites_.push_back({type, model, over, score, combo});
        });
        mouth(0.5f, 0.5f, 0);
    }
    GameFoodFilter* food() { return dynamic_cast<GameFoodFilter*>(filter(id_)); }
    void mouth(float x, float y, float open) {
        for (int p = 84; p <= 103; ++p) face().facePoints[2 * p] = x, face().facePoints[2 * p + 1] = y;
        face().openMouthIntensity = open;
    }
    void frame(uint64_t ms = kFrameMs) {
        now_ += ms;
        apply(id_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get());
    }
    // One frame with the mouth on the first food that has a stage left.
    void aim(float open) {
        for (const GameFoodFilter::FoodView& f : food()->foods()) {
            uint32_t stage = 0;
            while (stage < static_cast<uint32_t>(f.stages) && (f.eaten & (1u << stage))) ++stage;
            if (stage == static_cast<uint32_t>(f.stages)) continue;
            const Vec4f r = f.rects.at(stage);
            mouth(((r.x + r.z) / 2 + 1) / 2, ((r.y + r.w) / 2 + 1) / 2, open);
            break;
        }
        frame();
    }
    // Regular foods only; waits until one is well in view.
    void firstFoodInView() {
        const FoodFilterExtData ext{0, 1};
        ASSERT_EQ(SF_SetFilterExtData(ctx_, id_, &ext), SF_Result_Success);
        frame();
        for (int i = 0; i < 200 && (food()->foods().empty() || food()->foods().front().position.y < -3); ++i) frame();
        ASSERT_FALSE(food()->foods().empty());
    }
    // Mode 3 past 30 s of game time, where clocks come with a chance of
    // 0.6: a clock in view is bitten, which starts slow motion.
    void biteAClock() {
        const FoodFilterExtData ext{3, 1};
        ASSERT_EQ(SF_SetFilterExtData(ctx_, id_, &ext), SF_Result_Success);
        frame();
        frame(31000);
        auto clockInView = [this](Vec4f& r) {
            for (const GameFoodFilter::FoodView& f : food()->foods())
                if (f.type == FoodType_Special && f.model == 4 && f.eaten == 0 && f.rects.at(0).w < 0.9f) {
                    r = f.rects.at(0);
                    return true;
                }
            return false;
        };
        Vec4f r;
        for (int i = 0; i < 300 && !clockInView(r); ++i) frame();
        ASSERT_TRUE(clockInView(r));
        mouth(((r.x + r.z) / 2 + 1) / 2, ((r.y + r.w) / 2 + 1) / 2, 0.5f);
        frame();
        mouth(((r.x + r.z) / 2 + 1) / 2, ((r.y + r.w) / 2 + 1) / 2, 0.1f);
        frame();
        ASSERT_FALSE(bites_.empty());
    }
    unsigned id_ = 0;
    std::vector<Bite> bites_;
};

TEST(FoodTables, RowsByGameTime) {
    const struct {
        float t, interval, p0, p2;
    } cases[] = {{-1, 2.0f, 0.35f, 0.2f},   {0, 2.0f, 0.35f, 0.2f},    {5, 2.0f, 0.35f, 0.2f},
                 {5.01f, 1.6f, 0.3f, 0.2f}, {24.9f, 1.6f, 0.3f, 0.2f}, {25, 0.8f, 0.25f, 0.25f},
                 {40, 0.8f, 0.25f, 0.25f}};
    for (const auto& c : cases) {
        float p[3];
        FoodTypeChances(c.t, p);
        EXPECT_EQ(FoodSpawnInterval(c.t), c.interval) << c.t;
        EXPECT_EQ(p[0], c.p0) << c.t;
        EXPECT_EQ(p[2], c.p2) << c.t;
    }
}

// With a 3 s start delay the clock reports from -3 s on, nothing is
// thrown while it is not above 0, and the first food comes on the first
// frame after.
TEST_F(FoodFilter, ClockWithStartDelay) {
    std::vector<float> times;
    food()->setTimerUpdateCallback([&](float t, float duration) {
        times.push_back(t);
        EXPECT_EQ(duration, 40);
    });
    frame();
    food()->restart(3000);
    times.clear();
    int firstFood = -1;
    for (int i = 0; i < 200 && firstFood < 0; ++i) {
        frame();
        if (!food()->foods().empty()) firstFood = i;
    }
    ASSERT_GT(firstFood, 0);
    EXPECT_NEAR(times.front(), -3 + 0.017f, 1e-4);
    EXPECT_LE(times[times.size() - 2], 0);
    EXPECT_GT(times.back(), 0);
}

// Rising foods feel the type's gravity; falling ones the speed mode's share.
TEST_F(FoodFilter, FlightFollowsGravity) {
    const FoodFilterExtData ext{0, 2};
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id_, &ext), SF_Result_Success);
    frame();
    frame();
    ASSERT_EQ(food()->foods().size(), 1u);
    const float dt = 0.017f;
    bool rose = false, fell = false;
    for (int i = 0; i < 400 && !food()->foods().empty() && !(rose && fell); ++i) {
        const GameFoodFilter::FoodView a = food()->foods().front();
        frame();
        if (food()->foods().empty()) break;
        const GameFoodFilter::FoodView b = food()->foods().front();
        if (b.position.y < -6 || a.type != b.type) break;
        const float g = a.vy >= 0 ? -1.8f : -1.8f * 1.2f;
        EXPECT_NEAR(b.vy, a.vy + g * dt, 1e-4) << i;
        EXPECT_NEAR(b.position.y, a.position.y + b.vy * dt, 1e-4) << i;
        EXPECT_NEAR(b.position.x, a.position.x + a.vx * dt, 1e-4) << i;
        rose = rose || a.vy > 0;
        fell = fell || a.vy < 0;
    }
    EXPECT_TRUE(rose);
    EXPECT_TRUE(fell);
}

// A clock bitten in the last ten seconds of game mode 3 starts slow
// motion, under which every food feels 0.7 of its gravity, rising ones
// too (the speed mode alone leaves rising foods as they are).
TEST_F(FoodFilter, SlowMotionScalesRisingFoodsToo) {
    biteAClock();
    ASSERT_TRUE(food()->isSlowMotion());
    const float dt = 0.017f;
    int checked = 0;
    for (int i = 0; i < 150 && food()->isSlowMotion(); ++i) {
        const std::vector<GameFoodFilter::FoodView> before = food()->foods();
        frame();
        if (!food()->isSlowMotion()) break;
        for (const GameFoodFilter::FoodView& a : before) {
            if (a.type == FoodType_Special || a.vy <= 0) continue;
            for (const GameFoodFilter::FoodView& b : food()->foods())
                if (b.type == a.type && b.vx == a.vx && b.position.y > -6) {
                    EXPECT_NEAR(b.vy, a.vy - 1.8f * 0.7f * dt, 1e-4) << i;
                    ++checked;
                }
        }
    }
    EXPECT_GT(checked, 0);
}

// A clock bitten near the end of one game must not slow the next: its
// start time lies ahead of the new game's clock, which would keep slow
// motion on for most of the new game.
TEST_F(FoodFilter, ARestartEndsSlowMotion) {
    biteAClock();
    ASSERT_TRUE(food()->isSlowMotion());
    food()->restart(0);
    EXPECT_FALSE(food()->isSlowMotion());
    frame();
    EXPECT_FALSE(food()->isSlowMotion());
}

// Two closes over the food eat its two stages: 10, then 10 and 5 for the
// finished food, the combo counting the food; the next food follows on
// the next frame. A close with the intensity exactly at the threshold
// bites nothing.
TEST_F(FoodFilter, BitesStageByStage) {
    firstFoodInView();
    aim(0.5f);
    aim(0.3f);  // closed at the threshold: no bite
    EXPECT_TRUE(bites_.empty());
    aim(0.5f);
    aim(0.1f);
    ASSERT_EQ(bites_.size(), 1u);
    EXPECT_FALSE(bites_[0].over);
    EXPECT_EQ(bites_[0].score, 10);
    EXPECT_EQ(bites_[0].combo, 0);
    EXPECT_EQ(food()->foods().front().eaten, 1u);
    aim(0.5f);
    const size_t before = food()->foods().size();
    aim(0.1f);
    ASSERT_EQ(bites_.size(), 2u);
    EXPECT_TRUE(bites_[1].over);
    EXPECT_EQ(bites_[1].score, 25);
    EXPECT_EQ(bites_[1].combo, 1);
    EXPECT_LT(bites_[1].type, 3);
    EXPECT_EQ(food()->comboStart(), -1);  // the first food of a run shows no combo
    frame();
    EXPECT_EQ(food()->foods().size(), before + 1);
    // A sealed mouth bites nothing.
    food()->setSealMouth(true);
    aim(0.5f);
    aim(0.1f);
    EXPECT_EQ(bites_.size(), 2u);
}

// The mouth is read from its points whatever count the face record gives:
// a record that counts fewer points still bites where its mouth is, not at
// the middle of the picture.
TEST_F(FoodFilter, TheMouthIsReadWhateverThePointCount) {
    firstFoodInView();
    // A food away from the middle, so that a mouth box left empty (centred
    // on the middle) would miss it.
    auto holdsTheMiddle = [this] {
        const Vec4f r = food()->foods().front().rects.at(0);
        return r.x < 0 && 0 < r.z && r.y < 0 && 0 < r.w;
    };
    for (int i = 0; i < 200 && holdsTheMiddle(); ++i) frame();
    ASSERT_FALSE(holdsTheMiddle());
    face().facePointsCount = 0;
    aim(0.5f);
    aim(0.1f);
    EXPECT_EQ(bites_.size(), 1u);
}

// The board keeps the old number through the outgoing animation (0.5 s
// from the first frame after the bite) and shows the new one from then on.
TEST_F(FoodFilter, ScoreBoardChangesAfterTheOutgoingAnimation) {
    firstFoodInView();
    aim(0.5f);
    aim(0.1f);
    ASSERT_EQ(bites_.size(), 1u);
    EXPECT_EQ(food()->shownScore(), 0);
    frame();
    const float start = food()->gameTime();
    for (int i = 0; i < 100; ++i) {
        frame();
        const float e = food()->gameTime() - start;
        if (e < 0.5f - 1e-4f) {
            ASSERT_EQ(food()->shownScore(), 0) << e;
        } else if (e > 0.5f + 1e-4f) {
            ASSERT_EQ(food()->shownScore(), 10) << e;
        }
    }
}

// A score animation that gives a frame rate of 0 plays as at one frame a
// second, whichever of the two it is: the board moves on to the new score
// and idles again, so that a later score is shown too (a rate of 0 would
// make that animation last for ever: with the outgoing one the score never
// changes, with the incoming one no later change starts).
class FoodFilterScoreRate : public FoodFilter, public ::testing::WithParamInterface<const char*> {};

TEST_P(FoodFilterScoreRate, AScoreAnimationWithoutAFrameRateStillChangesTheScore) {
    std::ofstream((dir_ / GetParam()).string())
        << R"({"movie": {"fps": 0, "frames": 2, "viewBox": {"width": 100, "height": 50}}})";
    firstFoodInView();
    aim(0.5f);
    aim(0.1f);
    aim(0.5f);
    aim(0.1f);
    ASSERT_EQ(bites_.size(), 2u);
    ASSERT_EQ(bites_[1].score, 25);
    for (int i = 0; i < 600 && food()->shownScore() != 25; ++i) frame();
    EXPECT_EQ(food()->shownScore(), 25);
}

INSTANTIATE_TEST_SUITE_P(OutgoingAndIncoming, FoodFilterScoreRate,
                         ::testing::Values("score/movie02.spec", "score/movie01.spec"));

// A score animation of no size still runs the board: the old number goes
// and the new one comes as with any other (nothing of it can be seen).
TEST_F(FoodFilter, AScoreAnimationOfNoSizeStillChangesTheScore) {
    std::ofstream((dir_ / "score/movie01.spec").string())
        << R"({"movie": {"fps": 10, "frames": 10, "viewBox": {"width": 0, "height": 0}}})";
    firstFoodInView();
    aim(0.5f);
    aim(0.1f);
    ASSERT_EQ(bites_.size(), 1u);
    for (int i = 0; i < 200 && food()->shownScore() != 10; ++i) frame();
    EXPECT_EQ(food()->shownScore(), 10);
}

// A score animation of no frames rests on frame -1: nothing is rendered
// into its picture (the animation reports the frame), but the board goes
// on and draws the shown score's digits.
TEST_F(FoodFilter, AScoreAnimationWithoutFramesStillDrawsTheDigits) {
    std::ofstream((dir_ / "score/movie01.spec").string())
        << R"({"movie": {"fps": 10, "frames": 0, "viewBox": {"width": 100, "height": 50}}})";
    engine_test::LogCapture log;
    firstFoodInView();
    EXPECT_GE(log.count("svga current frame is invalid: -1"), 1u);
    EXPECT_GE(log.count("/score/num/0.png"), 1u);
}

// Debug output: the frame with the mouth box's corners as points.
TEST_F(FoodFilter, DebugShowsTheMouthBox) {
    frame();
    mouth(0.25f, 0.25f, 0);
    for (int p = 84; p < 94; ++p) face().facePoints[2 * p] = 0.75f, face().facePoints[2 * p + 1] = 0.75f;
    now_ += kFrameMs;
    Image debug;
    apply(id_, UniformFrame(W, H, 0, 0, 0, 255), frame_.get(), &debug);
    int marked = 0;
    for (size_t i = 0; i < debug.px.size(); i += 4) marked += debug.px[i] + debug.px[i + 1] + debug.px[i + 2] > 0;
    EXPECT_GT(marked, 0);
    // The corners sit at the box's corners, a quarter in from each edge.
    auto lit = [&](int x, int y) {
        const uint8_t* q = &debug.px[(size_t(y) * W + x) * 4];
        return q[0] + q[1] + q[2] > 0;
    };
    EXPECT_TRUE(lit(W / 4, H / 4));
    EXPECT_TRUE(lit(3 * W / 4 - 1, 3 * H / 4 - 1) || lit(3 * W / 4, 3 * H / 4));
    EXPECT_FALSE(lit(W / 2, H / 2));
}

TEST_F(FoodFilter, ExtensionRecord) {
    FoodFilterExtData back{7, 7};
    food()->extData(&back, sizeof back);
    EXPECT_EQ(back.gameMode, 0);
    EXPECT_EQ(back.speedMode, 0);
    EXPECT_EQ(food()->gameMode(), 4);
    EXPECT_EQ(food()->speedMode(), 1);
    const FoodFilterExtData ext{2, -1};
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id_, &ext), SF_Result_Success);
    food()->extData(&back, 0);  // the record goes out whole whatever size is named
    EXPECT_EQ(back.gameMode, 2);
    EXPECT_EQ(back.speedMode, -1);
    EXPECT_EQ(food()->gameMode(), 2);
    EXPECT_EQ(food()->speedMode(), -1);
}

}  // namespace

// The foods are drawn with the context's shared depth buffer, sized to the
// output by the frame that uses it.
TEST_F(FoodFilter, FoodsDrawWithTheSharedDepthBuffer) {
    const GLuint shared = context()->sharedDepthRenderbuffer(8, 8);
    frame();
    GLint width = 0, height = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, shared);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(width, W);
    EXPECT_EQ(height, H);
}
