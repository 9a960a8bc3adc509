// The basketball playfield on the injected clock (17 ms frames): the shot
// impulse curve, the hoop's rim-and-net body, the goal box, basket motion,
// the clip region; a scripted mouth timeline that takes, holds and shoots a
// ball into the hoop with the events it reports, the same on every run; the
// closing time taken from the mouth's peak; strict thresholds and the
// head-turn allowance; removal of flying balls by command and ball reuse;
// the description.
#include <cmath>
#include <fstream>

#include "effects/face/tests/FaceTestSupport.h"
#include "effects/games/BasketballPhysicsFilter.h"
#include "effects/games/GameFilters.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/RigidBody.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;
constexpr uint64_t kFrameMs = 17;

struct Event {
    unsigned code, ball;
    bool operator==(const Event& o) const { return code == o.code && ball == o.ball; }
};
std::vector<Event>* gEvents = nullptr;
void Capture(unsigned code, unsigned ball, void* user) {
    if (user == &gEvents && gEvents != nullptr) gEvents->push_back({code, ball});
}

std::string Cube(float half) {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        const float x = i & 1 ? half : -half, y = i & 2 ? half : -half, z = i & 4 ? half : -half;
        s += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    }
    return s + "o box\nf 1 2 4 3\nf 5 7 8 6\nf 1 3 7 5\nf 2 6 8 4\nf 1 5 6 2\nf 3 4 8 7\n";
}

// A face looking at the camera (turned 180 degrees about y, the tracker's
// frontal pose), pitched so that a shot leaves along (0, sin, cos) of the
// given elevation.
void FacePose(_SF_FaceFrameData& f, float elevationDeg) {
    const float a = std::sin(elevationDeg * 3.1415927f / 180), b = std::cos(elevationDeg * 3.1415927f / 180);
    const float mv[16] = {-1, 0, 0, 0, 0, b, -a, 0, 0, -a, -b, 0, 0, 0, -400, 1};
    memcpy(f.headPose.modelViewMat, mv, sizeof mv);
}

class Basketball : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        RegisterGameFilters();
        events_.clear();
        gEvents = &events_;
        std::ofstream((dir_ / "hoop.obj").string()) << Cube(20);  // 40 wide: rim radius 18
        ext_ = std::make_unique<BasketballExtData>();
        FacePose(face(), 0);
        mouthAt(0.5f, 0.5f);
    }
    void TearDown() override {
        gEvents = nullptr;
        FaceFilterTest::TearDown();
    }
    // Ball ball.obj is missing, so balls are the built-in sphere of radius 10.
    unsigned make(const std::string& ball = "ball.obj") {
        const unsigned id = create("BasketballPhysicsFilter");
        CopyText(ext_->ballPath, ball);
        CopyText(ext_->basketPath, (dir_ / "hoop.obj").string());
        ext_->callback = &Capture;
        ext_->userData = &gEvents;
        EXPECT_EQ(SF_SetFilterExtData(ctx_, id, ext_.get()), SF_Result_Success);
        return id;
    }
    BasketballPhysicsFilter* bb(unsigned id) { return dynamic_cast<BasketballPhysicsFilter*>(filter(id)); }
    void mouthAt(float x, float y) {
        for (int p : {84, 90}) face().facePoints[2 * p] = x, face().facePoints[2 * p + 1] = y;
    }
    void frame(unsigned id, float mouth, int w = W, int h = H) {
        face().openMouthIntensity = mouth;
        now_ += kFrameMs;
        apply(id, UniformFrame(w, h, 0, 90, 0, 255), frame_.get());
    }
    std::vector<unsigned> codes() const {
        std::vector<unsigned> out;
        for (const Event& e : events_) out.push_back(e.code);
        return out;
    }
    std::vector<Event> events_;
    std::unique_ptr<BasketballExtData> ext_;
};

TEST(BasketballMath, ImpulseFallsWithTheClosingTime) {
    const struct { float t, impulse; } cases[] = {{0.15f, 400}, {0.075f, 600}, {0, 800}, {0.575f, 200}, {1, 0}, {3, 0}};
    for (const auto& c : cases) EXPECT_NEAR(BasketballImpulse(c.t, 400, 0.15f, 1, 800), c.impulse, 1e-3) << c.t;
}

// Rim bars lie on the circle of radius r - 2 in the plane y = 0, tangent to
// it; net strands hang from that circle, straight down at angle 0 and
// tilted inwards at a positive angle with their upper end on the rim.
TEST(BasketballMath, RimAndNetShape) {
    const Vec3f o(1, 2, 3);
    for (float angle : {0.0f, 30.0f}) {
        SCOPED_TRACE(angle);
        const std::vector<Matrix4f> t = BasketCollisionTransforms(50, angle, o);
        ASSERT_EQ(t.size(), 30u);
        for (int i = 0; i < 20; ++i) {
            const Vec3f c = t[i].getTrans() - o;
            EXPECT_NEAR(std::hypot(c.x, c.z), 48, 1e-3);
            EXPECT_NEAR(c.y, 0, 1e-4);
            const float az = (i + 1) * 18 * 3.1415927f / 180;
            EXPECT_NEAR(c.x, 48 * std::sin(az), 1e-3);
            EXPECT_NEAR(c.z, 48 * std::cos(az), 1e-3);
            // The bar's axis (its local y) is horizontal and tangent.
            const Vec3f axis = t[i].multiplyDirection(Vec3f(0, 1, 0));
            EXPECT_NEAR(axis.y, 0, 1e-5);
            EXPECT_NEAR(axis.x * c.x + axis.z * c.z, 0, 1e-3);
        }
        const float s = std::sin(angle * 3.1415927f / 180), co = std::cos(angle * 3.1415927f / 180);
        for (int k = 0; k < 10; ++k) {
            const Vec3f c = t[20 + k].getTrans() - o;
            const Vec3f axis = t[20 + k].multiplyDirection(Vec3f(0, 1, 0));
            const Vec3f top = c + axis * 24;  // half the strand's length r - 2
            EXPECT_NEAR(std::hypot(top.x, top.z), 48, 1e-3) << k;
            EXPECT_NEAR(top.y, 0, 1e-3) << k;
            EXPECT_NEAR(c.y, -24 * co, 1e-3) << k;
            EXPECT_NEAR(std::hypot(c.x, c.z), 48 * (1 - 0.5f * s), 1e-3) << k;
        }
        // The first strand hangs on +x.
        EXPECT_NEAR(t[20].getTrans().z - o.z, 0, 1e-4);
        EXPECT_GT(t[20].getTrans().x - o.x, 0);
    }
    std::unique_ptr<CollisionShape> shape(CreateBasketCollisionShape(50, 0, o));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->childCount(), 30u);
    EXPECT_EQ(CreateBasketCollisionShape(2, 0, o), nullptr);  // no rim left
}

TEST(BasketballMath, BoxesTransformAsAxisAlignedBoxes) {
    BoundingBox box;
    box.min = Vec3f(-1, -3, 0);
    box.max = Vec3f(2, 4, 1);
    // A quarter turn about z, then moved by (10, 0, 0).
    Matrix4f m = Matrix4f::TransMat(10, 0, 0) * Matrix4f(Quaternion::AngleAxis(90, Vec3f(0, 0, 1)));
    box.transform(m);
    EXPECT_NEAR(box.min.x, 6, 1e-5);
    EXPECT_NEAR(box.max.x, 13, 1e-5);
    EXPECT_NEAR(box.min.y, -1, 1e-5);
    EXPECT_NEAR(box.max.y, 2, 1e-5);
    EXPECT_NEAR(box.min.z, 0, 1e-5);
    EXPECT_NEAR(box.max.z, 1, 1e-5);
}

// H = 57.735 x 0.5625 at depth 100 on a 9:16 output; the hoop is 40 wide,
// so it turns at L = 12.48.
TEST_F(Basketball, BasketSlidesAndTurnsAtTheEdge) {
    const unsigned id = make();
    setFloat(id, "basket_start_velocity", 20);
    setFloat(id, "basket_max_velocity", 100);
    // A new context's clock starts at 0 on its first frame, which the
    // filter's step reads as no earlier frame: the first two have no step.
    frame(id, 0, 72, 128);
    frame(id, 0, 72, 128);
    EXPECT_NEAR(bb(id)->basketNode()->getPosition().x, 0, 1e-4);
    now_ += 500 - kFrameMs;
    frame(id, 0, 72, 128);
    EXPECT_NEAR(bb(id)->basketNode()->getPosition().x, 10, 1e-3);
    EXPECT_NEAR(bb(id)->basketVelocity(), 20, 1e-4);
    now_ += 500 - kFrameMs;
    frame(id, 0, 72, 128);
    EXPECT_NEAR(bb(id)->basketNode()->getPosition().x, 57.735027f * 0.5625f - 20, 1e-3);
    EXPECT_NEAR(bb(id)->basketVelocity(), -20, 1e-4);
    EXPECT_NEAR(bb(id)->basketNode()->getPosition().y, -30, 1e-5);
    EXPECT_NEAR(bb(id)->basketNode()->getPosition().z, -100, 1e-5);
    // The body moved along.
    EXPECT_NEAR(bb(id)->basketBody()->getPosition().x, bb(id)->basketNode()->getPosition().x, 1e-3);
}

// The acceleration adds to the basket's speed at every step until the speed
// limit holds it: 10 gains 1 in each 0.25 s step and stops at 12.
TEST_F(Basketball, BasketGathersSpeedUpToItsLimit) {
    const unsigned id = make();
    setFloat(id, "basket_start_velocity", 10);
    setFloat(id, "basket_max_velocity", 12);
    setFloat(id, "basket_acceleration", 4);
    frame(id, 0, 72, 128);
    frame(id, 0, 72, 128);
    const float xs[] = {2.75f, 5.75f, 8.75f, 11.75f}, speeds[] = {11, 12, 12, 12};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        now_ += 250 - kFrameMs;
        frame(id, 0, 72, 128);
        EXPECT_NEAR(bb(id)->basketNode()->getPosition().x, xs[k], 1e-3);
        EXPECT_NEAR(bb(id)->basketVelocity(), speeds[k], 1e-4);
    }
}

// The ball leaves the mouth at the hoop's height, 100 before it, rises and
// drops through the ring (gravity 1000, shot at 320 along 51.3 degrees):
// taken, shot, a brush of the rim, goal, the net, gone. Two runs give the
// same events and the same flight.
TEST_F(Basketball, ShotThroughTheHoopScoresOnceAndRepeats) {
    // Each run in a context of its own: a world keeps its step clock and
    // solver state between bodies.
    auto run = [&](std::vector<Vec3f>* path) {
        events_.clear();
        ASSERT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        const unsigned id = make();
        setFloat(id, "gravity", 1000);
        setFloat(id, "max_impulse", std::hypot(250.0f, 200.0f));
        FacePose(face(), std::atan2(250.0f, 200.0f) * 180 / 3.1415927f);
        // y = -115.47 * (2v - 1) = -30.
        mouthAt(0.5f, (30 / 115.470054f + 1) / 2);
        frame(id, 0);
        frame(id, 0.9f);  // take
        EXPECT_TRUE(bb(id)->isHolding());
        ASSERT_EQ(bb(id)->balls().size(), 1u);
        const Vec3f held = bb(id)->balls()[0].node->getPosition();
        EXPECT_NEAR(held.x, 0, 1e-3);
        EXPECT_NEAR(held.y, -30, 1e-2);
        EXPECT_NEAR(held.z, -200, 1e-4);
        EXPECT_FALSE(bb(id)->balls()[0].body->isEnabled());
        frame(id, 0.1f);  // shoot at once: the maximum impulse
        EXPECT_FALSE(bb(id)->isHolding());
        EXPECT_NEAR(bb(id)->lastShotImpulse(), std::hypot(250.0f, 200.0f), 1e-2);
        for (int i = 0; i < 120 && (events_.empty() || events_.back().code != BallEventGone); ++i) {
            frame(id, 0.1f);
            path->push_back(bb(id)->balls()[0].node->getPosition());
        }
    };
    std::vector<Vec3f> first, second;
    run(&first);
    const std::vector<Event> events = events_;
    EXPECT_EQ(codes(), (std::vector<unsigned>{BallEventReady, BallEventShot, BallEventBasket, BallEventGoal,
                                              BallEventBasket, BallEventGone}));
    for (const Event& e : events) EXPECT_EQ(e.ball, 1u);
    run(&second);
    EXPECT_EQ(events_, events);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].x, second[i].x) << i;
        EXPECT_EQ(first[i].y, second[i].y) << i;
        EXPECT_EQ(first[i].z, second[i].z) << i;
    }
}

// The closing time runs from the loudest sample to the last one before
// the close.
TEST_F(Basketball, ClosingTimeFromThePeak) {
    const struct {
        int framesAfterPeak;
        float impulse;
    } cases[] = {{0, 800}, {5, 400 * 0.065f / 0.15f + 400}, {20, (1 - 0.34f) * 400 / 0.85f}, {60, 0}};
    const unsigned id = make();
    frame(id, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesAfterPeak);
        frame(id, 0.5f);  // take
        frame(id, 0.9f);  // the peak
        for (int i = 0; i < c.framesAfterPeak; ++i) frame(id, 0.4f);
        frame(id, 0.1f);
        EXPECT_NEAR(bb(id)->lastShotImpulse(), c.impulse, 0.05f);
    }
}

// Thresholds are strict; a head turned to |yaw| 135 raises both by 0.1.
TEST_F(Basketball, ThresholdsAndHeadTurn) {
    const unsigned id = make();
    frame(id, 0);
    frame(id, 0.35f);
    EXPECT_FALSE(bb(id)->isHolding());
    frame(id, 0.36f);
    EXPECT_TRUE(bb(id)->isHolding());
    frame(id, 0.25f);
    EXPECT_TRUE(bb(id)->isHolding());
    frame(id, 0.24f);
    EXPECT_FALSE(bb(id)->isHolding());
    // Turned 45 degrees away from frontal.
    const float c = std::cos(3.1415927f / 4), s = std::sin(3.1415927f / 4);
    const float mv[16] = {-c, 0, s, 0, 0, 1, 0, 0, -s, 0, -c, 0, 0, 0, -400, 1};
    memcpy(face().headPose.modelViewMat, mv, sizeof mv);
    frame(id, 0.44f);
    EXPECT_FALSE(bb(id)->isHolding());
    frame(id, 0.46f);
    EXPECT_TRUE(bb(id)->isHolding());
    frame(id, 0.355f);
    EXPECT_TRUE(bb(id)->isHolding());
    frame(id, 0.345f);
    EXPECT_FALSE(bb(id)->isHolding());
}

// A command word changes nothing else; the next parameter application
// removes every flying ball once; a freed ball is taken again with a new
// number.
TEST_F(Basketball, CommandRemovesFlyingBallsAndBallsAreReused) {
    const unsigned id = make();
    setFloat(id, "gravity", 0);  // shots fly on and stay in play
    frame(id, 0);
    frame(id, 0.9f);
    frame(id, 0.1f);
    frame(id, 0.9f);
    frame(id, 0.1f);
    ASSERT_EQ(bb(id)->balls().size(), 2u);
    EXPECT_EQ(codes(), (std::vector<unsigned>{1, 6, 1, 6}));
    auto command = std::make_unique<BasketballExtData>();
    command->command = 3;
    CopyText(command->ballPath, "other.obj");
    command->callback = &callback_default;
    ASSERT_EQ(SF_SetFilterExtData(ctx_, id, command.get()), SF_Result_Success);
    auto back = std::make_unique<BasketballExtData>();
    SF_GetFilterExtData(ctx_, id, back.get(), sizeof *back);
    EXPECT_EQ(back->command, 3);
    EXPECT_STREQ(back->ballPath, "ball.obj");
    EXPECT_EQ(back->callback, &Capture);
    frame(id, 0.1f);
    EXPECT_EQ(codes().size(), 4u);  // nothing until parameters are applied
    setFloat(id, "basket_trans_x", 5);
    frame(id, 0.1f);
    frame(id, 0.1f);
    EXPECT_EQ(codes(), (std::vector<unsigned>{1, 6, 1, 6, 2, 2}));
    for (const auto& b : bb(id)->balls()) {
        EXPECT_FALSE(b.body->isEnabled());
        EXPECT_FALSE(b.node->isVisible());
    }
    SF_GetFilterExtData(ctx_, id, back.get(), sizeof *back);
    EXPECT_EQ(back->command, 0);
    frame(id, 0.9f);
    ASSERT_EQ(bb(id)->balls().size(), 2u);
    EXPECT_EQ(events_.back(), (Event{1, 3}));
    EXPECT_EQ(bb(id)->balls()[0].number, 3u);
    EXPECT_TRUE(bb(id)->balls()[0].node->isVisible());
}

// A caller asking for more than the record gets the record and nothing
// from beyond it.
TEST_F(Basketball, ExtDataCopiesNoMoreThanTheRecord) {
    const unsigned id = make();
    std::vector<uint8_t> buffer(5000, 0xAB);
    bb(id)->extData(buffer.data(), static_cast<unsigned>(buffer.size()));
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()) + 1024, "ball.obj");
    for (size_t i = sizeof(BasketballExtData); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << i;
}

TEST_F(Basketball, ClipRegionAndBallPlacement) {
    const unsigned id = make();
    int v[4];
    const int32_t zero = 0;
    ASSERT_EQ(SF_SetConfig(ctx_, SF_ConfigKey_ScreenWidth, const_cast<int32_t*>(&zero)), SF_Result_Success);
    ASSERT_EQ(SF_SetConfig(ctx_, SF_ConfigKey_ScreenHeight, const_cast<int32_t*>(&zero)), SF_Result_Success);
    bb(id)->clipViewport(720, 1280, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 100, 720, 1080}));
    bb(id)->clipViewport(1280, 720, v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{400, 0, 480, 720}));
    // Outside clip mode the mouth is projected through the 60-degree camera.
    const Vec3f at = bb(id)->ballPositionFor(Vec2f(0.5f, -0.5f), 720, 1280);
    const float k = 0.57735026f * -200;
    EXPECT_NEAR(at.x, -(k / (1280.0f / 720)) * 0.5f, 1e-3);
    EXPECT_NEAR(at.y, k * -0.5f, 1e-3);
    EXPECT_NEAR(at.z, -200, 1e-5);
}

TEST_F(Basketball, ObjModeByExtensionAndDescription) {
    const struct {
        const char* path;
        bool obj;
    } cases[] = {{"ball.obj", true}, {"BALL.OBJ", true}, {"ball.objx", false}, {"ball.sfmodel", false}};
    for (const auto& c : cases) {
        const unsigned id = make(c.path);
        frame(id, 0);
        EXPECT_EQ(bb(id)->isObjMode(), c.obj) << c.path;
        if (c.obj) {
            // A missing ball mesh gives the built-in sphere of radius 10.
            frame(id, 0.9f);
            const BoundingBox& box = bb(id)->balls().at(0).node->getBoundingBox();
            EXPECT_NEAR(box.max.x - box.min.x, 20, 1e-4);
        }
        SF_DestroyFilter(ctx_, id);
    }
    // The description: paths and the clip flag; no "ext_data" keeps them.
    const unsigned id = make();
    BaseFilter* f = filter(id);
    CopyText(ext_->ballTexturePath, "tex.png");
    const std::string saved = f->writeObject(false);
    EXPECT_NE(saved.find("\"clip2x3\":false"), std::string::npos);
    std::string clipped = saved;
    clipped.replace(clipped.find("\"clip2x3\":false"), 15, "\"clip2x3\":true");
    ASSERT_EQ(f->readObject(clipped), 0);
    auto back = std::make_unique<BasketballExtData>();
    f->extData(back.get(), sizeof *back);
    EXPECT_EQ(back->clipMode, 1);
    EXPECT_STREQ(back->ballPath, "ball.obj");
    EXPECT_NE(f->writeObject(false).find("\"clip2x3\":true"), std::string::npos);
    ASSERT_EQ(f->readObject("{\"type\":\"BasketballPhysicsFilter\"}"), 0);
    f->extData(back.get(), sizeof *back);
    EXPECT_STREQ(back->ballPath, "ball.obj");
    EXPECT_EQ(back->clipMode, 1);
}

}  // namespace

// The debug pass renders the scene again with no time step and debug
// drawing switched on around it; no wire frame is produced by the filter
// itself, and drawing is off again when the frame is done.
TEST_F(Basketball, DebugPassInstallsTheDrawerButDrawsNoWireFrame) {
    const unsigned id = make();
    bb(id)->setDebug(true);
    Image debug;
    face().openMouthIntensity = 0.9f;  // a ball in the mouth: a body in the world
    now_ += kFrameMs;
    apply(id, UniformFrame(W, H, 0, 90, 0, 255), frame_.get(), &debug);
    now_ += kFrameMs;
    apply(id, UniformFrame(W, H, 0, 90, 0, 255), frame_.get(), &debug);
    ASSERT_TRUE(bb(id)->isHolding());
    DynamicsWorld* world = context()->engine3d()->physics()->world();
    ASSERT_NE(world->debugDrawer(), nullptr);  // made by the debug pass
    EXPECT_FALSE(world->isDebugDrawEnable());
    EXPECT_TRUE(world->debugDrawer()->lines().empty());
    EXPECT_EQ(debug.w, W);
}

// A ball's sphere is its scale times half the node's width: a ball of scale
// 0 is a point. A model that did not load has no extent; its ball still gets
// a sphere Bullet simulates, so a shot ball flies.
TEST_F(Basketball, BallSphereFollowsScaleAndAnEmptyModelStillFlies) {
    const struct {
        const char* ball;
        float scale, radius;
    } cases[] = {{"ball.obj", 1, 10}, {"ball.obj", 0, 0}, {"missing.glb", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ball + std::string(" ") + std::to_string(c.scale));
        events_.clear();
        ASSERT_EQ(SF_DestroyContext(ctx_), SF_Result_Success);
        ASSERT_EQ(SF_CreateContext(&ctx_), SF_Result_Success);
        const unsigned id = make(c.ball);
        setFloat(id, "ball_scale", c.scale);
        frame(id, 0);
        frame(id, 0.9f);
        ASSERT_EQ(bb(id)->balls().size(), 1u);
        RigidBody* body = bb(id)->balls()[0].body;
        auto* sphere = dynamic_cast<btSphereShape*>(body->shape()->getShape());
        ASSERT_NE(sphere, nullptr);
        EXPECT_FLOAT_EQ(sphere->getRadius(), c.radius);
        frame(id, 0.1f);  // shot
        const float y0 = bb(id)->balls()[0].node->getPosition().y;
        for (int i = 0; i < 10; ++i) frame(id, 0.1f);
        EXPECT_NE(bb(id)->balls()[0].node->getPosition().y, y0);
    }
}
