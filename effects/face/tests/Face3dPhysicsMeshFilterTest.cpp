// The cookie-catching game on the injected clock: the cookie starts at its
// head-turned offset with a downward kick and falls under the gravity the
// parameters give; it is replaced once it falls too far, and eaten only
// when it has touched the mouth trigger and the mouth is open; the face
// bodies are rebuilt only by a real scale change; one filter's teardown
// leaves another's bodies in the shared world; the description.
#include <cmath>
#include <fstream>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "effects/engine/tests/EngineTestSupport.h"
#include "effects/face/Face3dPhysicsMeshFilter.h"
#include "effects/face/tests/FaceTestSupport.h"
#include "effects/rendertree/Engine.h"
#include "effects/rendertree/Physics.h"
#include "effects/rendertree/RendererTreeNode.h"
#include "effects/rendertree/RigidBody.h"

using namespace face_test;
using namespace SaffraFilter;

namespace {

constexpr int W = 64, H = 64;
constexpr uint64_t kFrameMs = 17;  // one fixed 1/60 s physics step a frame
constexpr double kStep = 1.0 / 60.0;

class Face3dPhysics : public FaceFilterTest {
protected:
    void SetUp() override {
        FaceFilterTest::SetUp();
        f_ = create("Face3dPhysicsMeshFilter");
        // A 10-unit cube as the cookie.
        std::string cube;
        for (int i = 0; i < 8; ++i)
            cube += std::string("v ") + (i & 1 ? "5" : "-5") + (i & 2 ? " 5" : " -5") + (i & 4 ? " 5\n" : " -5\n");
        cube += "o cookie\nf 1 2 4 3\nf 5 7 8 6\nf 1 3 7 5\nf 2 6 8 4\nf 1 5 6 2\nf 3 4 8 7\n";
        std::ofstream((dir_ / "cookie.obj").string()) << cube;
        ext_ = std::make_unique<Face3dPhysicsMeshExtData>();
        CopyText(ext_->cookie_path, (dir_ / "cookie.obj").string());
        CopyText(ext_->face_path, "face.obj");
        ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
        // The cookie drops in front of the face collider (which reaches z 90).
        setFloat(f_, "cookie_trans_z", 100);
        const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
        const float p[16] = {1.7320508f, 0, 0, 0, 0, 1.7320508f, 0, 0, 0, 0, -1.002f, -1, 0, 0, -2.002f, 0};
        memcpy(face().headPose.modelViewMat, mv, sizeof mv);
        memcpy(face().headPose.projectionMat, p, sizeof p);
    }
    Face3dPhysicsMeshFilter* game() { return dynamic_cast<Face3dPhysicsMeshFilter*>(filter(f_)); }
    Image frame(unsigned id = 0) {
        now_ += kFrameMs;
        return apply(id ? id : f_, UniformFrame(W, H, 0, 90, 0, 255), frame_.get());
    }
    Vec3f cookieAt() { return game()->cookie()->getPosition(); }
    // The mouth's trigger box at (0, -60, 100), half sizes 20 x 5 x 20: in the
    // path of a cookie falling from the top.
    void mouthInThePath() {
        setFloat(f_, "mouth_trans_y", -60);
        setFloat(f_, "mouth_trans_z", 100);
        setFloat(f_, "mouth_x_len", 20);
        setFloat(f_, "mouth_y_len", 5);
        setFloat(f_, "mouth_z_len", 20);
    }
    DynamicsWorld* world() { return context()->engine3d()->physics()->world(); }
    unsigned f_ = 0;
    std::unique_ptr<Face3dPhysicsMeshExtData> ext_;
};

// Positions after each frame: the first step leaves the start with the
// kick's speed, then every step adds gravity times the step to the speed.
TEST_F(Face3dPhysics, CookieFallsUnderTheGivenGravity) {
    const struct {
        float gravity, tilt;
        double ay, az;
    } cases[] = {{30, 0, -294, 0}, {30, 90, 0, -294}, {10, 60, -49, -84.870489}};
    // A new context's clock starts at 0 on its first frame, which the
    // filter's step reads as no earlier frame: the first two have no step.
    frame();
    frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gravity << " " << c.tilt);
        setFloat(f_, "physics_gravity", c.gravity);
        setFloat(f_, "physics_gravity_rot", c.tilt);
        // A changed parameter places a new cookie at the start on the next frame.
        std::vector<Vec3f> at;
        for (int i = 0; i < 6; ++i) {
            frame();
            at.push_back(cookieAt());
        }
        // Velocities between frames, and their changes.
        for (size_t i = 1; i + 1 < at.size(); ++i) {
            const double vy0 = (at[i].y - at[i - 1].y) / kStep, vy1 = (at[i + 1].y - at[i].y) / kStep;
            const double vz0 = (at[i].z - at[i - 1].z) / kStep, vz1 = (at[i + 1].z - at[i].z) / kStep;
            EXPECT_NEAR((vy1 - vy0) / kStep, c.ay, 1.0) << i;
            EXPECT_NEAR((vz1 - vz0) / kStep, c.az, 1.0) << i;
            EXPECT_NEAR(at[i].x, 0, 1e-3);
        }
        // The start: the offset (0, -30, 100) in the head frame, moved by the
        // first step at the kick's speed plus one step of gravity.
        EXPECT_NEAR(at[0].y, -30 + (-20 + c.ay * kStep) * kStep, 0.05);
        EXPECT_NEAR(at[0].z, 100 + c.az * kStep * kStep, 0.05);
    }
}

// The head's turn carries the start point; its position does not.
TEST_F(Face3dPhysics, StartFollowsTheHeadsTurnOnly) {
    // Turned 90 degrees about z and moved: the offset's -y becomes +x.
    const float mv[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 50, 20, -300, 1};
    memcpy(face().headPose.modelViewMat, mv, sizeof mv);
    setFloat(f_, "physics_gravity_rot", 90);  // the fall then leaves x and y alone
    frame();                                  // a new filter's first frame places the cookie without a step
    const Vec3f at = cookieAt();
    EXPECT_NEAR(at.x, 30, 1e-4);
    EXPECT_NEAR(at.y, 0, 1e-4);
    EXPECT_NEAR(at.z, 100, 1e-4);
}

TEST_F(Face3dPhysics, LostCookieIsReplaced) {
    frame();
    testing::internal::CaptureStdout();
    int lostAt = -1;
    float before = 0;
    for (int i = 0; i < 120 && lostAt < 0; ++i) {
        before = cookieAt().y;
        frame();
        if (cookieAt().y > before) lostAt = i;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(lostAt, 0);
    // It was at -80 or below when replaced, and starts again from the top.
    EXPECT_LE(before, -80);
    EXPECT_GT(before, -80 - 294 * kStep);  // replaced on the first frame past the line
    EXPECT_NEAR(cookieAt().y, -30 - 20 * kStep, 0.2);
    size_t lines = 0;
    for (size_t at = out.find("Ohhh!! Cookie missing!!!\n"); at != std::string::npos;
         at = out.find("Ohhh!! Cookie missing!!!\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(out.find("Bingo"), std::string::npos);
}

// The trigger box at the mouth, (0, -60, 100) with half sizes 20 x 5 x 20,
// lies in the cookie's path.
TEST_F(Face3dPhysics, EatenOnlyWithTheMouthOpenAfterATouch) {
    mouthInThePath();
    const struct {
        float mouth;
        bool eaten;
    } cases[] = {{0.35f, true}, {0.9f, true}, {0.3f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouth);
        // A fresh cookie from the top, falling with the mouth shut.
        if (game()->cookie() != nullptr) game()->onApplyParams();
        face().openMouthIntensity = 0;
        testing::internal::CaptureStdout();
        bool touched = false;
        for (int i = 0; i < 60 && !touched; ++i) {
            frame();
            touched = game()->cookieHitMouth();
        }
        ASSERT_TRUE(touched);
        EXPECT_LT(cookieAt().y, -50);
        // The touch alone eats nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Bingo"), std::string::npos);
        face().openMouthIntensity = c.mouth;
        testing::internal::CaptureStdout();
        frame();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Bingo~~~~~Cookie eat!!!\n") != std::string::npos, c.eaten);
        if (c.eaten) {
            EXPECT_NEAR(cookieAt().y, -30 - 20 * kStep, 0.2);
            EXPECT_FALSE(game()->cookieHitMouth());
        } else {
            EXPECT_LT(cookieAt().y, -50);
        }
    }
}

// Two games in one process: a cookie that touched one game's mouth is
// that game's catch; the other game, whose cookie touched nothing, eats
// nothing when its mouth opens.
TEST_F(Face3dPhysics, ATouchInOneGameIsNotAnotherGamesCatch) {
    mouthInThePath();
    const unsigned other = create("Face3dPhysicsMeshFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, other, ext_.get()), SF_Result_Success);
    // Its cookie falls far to the side of the first game's mouth.
    setFloat(other, "cookie_trans_z", 100);
    setFloat(other, "cookie_trans_x", 300);
    auto* second = dynamic_cast<Face3dPhysicsMeshFilter*>(filter(other));
    face().openMouthIntensity = 0;
    frame(other);
    bool touched = false;
    for (int i = 0; i < 60 && !touched; ++i) {
        frame();
        touched = game()->cookieHitMouth();
    }
    ASSERT_TRUE(touched);
    EXPECT_FALSE(second->cookieHitMouth());
    face().openMouthIntensity = 0.9f;
    testing::internal::CaptureStdout();
    frame(other);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Bingo"), std::string::npos);
    EXPECT_TRUE(game()->cookieHitMouth());
}

TEST_F(Face3dPhysics, FaceBodiesRebuiltOnlyByARealScaleChange) {
    frame();
    frame();
    const struct {
        float scale;
        bool rebuilt;
    } cases[] = {{1.0005f, false}, {1.002f, true}, {1.0025f, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_NE(game()->faceBody(), nullptr);
        game()->faceBody()->setUserIndex(7);
        setFloat(f_, "face_scale", c.scale);
        frame();
        EXPECT_EQ(game()->faceBody()->getUserIndex() != 7, c.rebuilt);
        EXPECT_FLOAT_EQ(game()->mouth()->getScale(), c.scale);
    }
}

// Two games in one context share the world; tearing one down leaves the
// other's face, mouth and cookie bodies.
TEST_F(Face3dPhysics, TeardownKeepsOtherFiltersBodies) {
    const unsigned other = create("Face3dPhysicsMeshFilter");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, other, ext_.get()), SF_Result_Success);
    frame();
    frame(other);
    auto* second = dynamic_cast<Face3dPhysicsMeshFilter*>(filter(other));
    ASSERT_EQ(world()->rigidBodies().size(), 6u);
    ASSERT_EQ(SF_DestroyFilter(ctx_, f_), SF_Result_Success);
    const std::vector<RigidBody*>& left = world()->rigidBodies();
    ASSERT_EQ(left.size(), 3u);
    for (RigidBody* b : {second->faceBody(), second->mouthBody(), second->cookieBody()})
        EXPECT_NE(std::find(left.begin(), left.end(), b), left.end());
    // The remaining game goes on.
    const float y = second->cookie()->getPosition().y;
    frame(other);
    EXPECT_LT(second->cookie()->getPosition().y, y);
}

// The debug image adds the colliders' wire frames to the frame; the
// output shows none of the face collider.
TEST_F(Face3dPhysics, DebugImageShowsTheColliders) {
    frame();
    Image debug;
    now_ += kFrameMs;
    const Image in = UniformFrame(W, H, 0, 90, 0, 255);
    const Image got = apply(f_, in, frame_.get(), &debug);
    auto changed = [&in](const Image& img) {
        int n = 0;
        for (size_t i = 0; i < img.px.size(); i += 4)
            n += std::abs(int(img.px[i]) - int(in.px[i])) + std::abs(int(img.px[i + 1]) - int(in.px[i + 1])) +
                     std::abs(int(img.px[i + 2]) - int(in.px[i + 2])) >
                 30;
        return n;
    };
    EXPECT_GT(changed(debug), changed(got) + 40);
    EXPECT_FALSE(world()->isDebugDrawEnable());
}

// A cookie model that does not load has no extent: it gets no collider
// and the game goes on without one; negative mouth lengths still give a
// trigger box.
TEST_F(Face3dPhysics, CookieWithoutGeometryAndNegativeMouthLengths) {
    setFloat(f_, "mouth_x_len", -10);
    CopyText(ext_->cookie_path, (dir_ / "missing.obj").string());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    engine_test::LogCapture log;
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(game()->cookie(), nullptr);
    EXPECT_EQ(game()->cookieBody(), nullptr);
    EXPECT_GE(log.count("the cookie model has no extent"), 1u);
    ASSERT_NE(game()->mouthBody(), nullptr);
    btVector3 lo, hi;
    game()->mouthBody()->getBtRigidBody()->getAabb(lo, hi);
    EXPECT_NEAR(hi.x() - lo.x(), 20, 0.5);
    // A model again: the next cookie falls.
    CopyText(ext_->cookie_path, (dir_ / "cookie.obj").string());
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    frame();
    ASSERT_NE(game()->cookieBody(), nullptr);
    const float y = cookieAt().y;
    frame();
    EXPECT_LT(cookieAt().y, y);
}

// A description read into a running game takes the cookie model it names
// from the next frame on: here one that does not load, so no collider.
TEST_F(Face3dPhysics, ADescriptionReadLaterShapesTheNextCookie) {
    frame();
    ASSERT_NE(game()->cookieBody(), nullptr);
    std::string json = filter(f_)->writeObject(false);
    const std::string old = (dir_ / "cookie.obj").string();
    const size_t at = json.find(old);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, old.size(), (dir_ / "missing.obj").string());
    ASSERT_EQ(filter(f_)->readObject(json), 0);
    // The cookie in the air keeps its model and collider until it is lost.
    testing::internal::CaptureStdout();
    bool replaced = false;
    int withoutCollider = -1;
    for (int i = 0; i < 120 && !replaced && game()->cookie(); ++i) {
        const float before = cookieAt().y;
        if (!game()->cookieBody() && withoutCollider < 0) withoutCollider = i;
        frame();
        replaced = game()->cookie() && cookieAt().y > before;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(withoutCollider, -1) << "the cookie in the air lost its collider";
    ASSERT_TRUE(replaced);
    EXPECT_NE(out.find("Ohhh!! Cookie missing!!!"), std::string::npos);
    // The next one is the described model, which has no extent: no collider.
    EXPECT_EQ(game()->cookieBody(), nullptr);
}

// Two faces share one world: the first call steps it by the frame time,
// the second by nothing, and the colliders end at the second face.
TEST_F(Face3dPhysics, TwoFacesStepTheWorldOnce) {
    frame();
    frame();
    frame_->faceFrameDataArr.faceCount = 2;
    frame_->faceFrameDataArr.faceItemArr[1] = face();
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -400, 1};
    memcpy(frame_->faceFrameDataArr.faceItemArr[1].headPose.modelViewMat, turned, sizeof turned);
    const float y0 = cookieAt().y;
    frame();
    const float y1 = cookieAt().y;
    frame();
    const float y2 = cookieAt().y;
    // One step a frame: the speed grows by one step of gravity.
    EXPECT_NEAR(((y2 - y1) - (y1 - y0)) / (kStep * kStep), -294, 2);
    // The mouth trigger sits where the turned face puts it: (0, 0, 0) turned
    // is still the origin, its box turned by 90 degrees about z.
    const btTransform& t = game()->mouthBody()->getBtRigidBody()->getWorldTransform();
    EXPECT_NEAR(t.getBasis()[0][1], -1, 1e-4);
}

TEST_F(Face3dPhysics, DescriptionKeepsThePaths) {
    CopyText(ext_->texturePaths[0], "crumbs.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    auto back = std::make_unique<Face3dPhysicsMeshExtData>();
    game()->extData(back.get(), sizeof *back);
    EXPECT_EQ(FieldText(back->texturePaths[0]), "crumbs.png");
    Face3dPhysicsMeshFilter copy;
    copy.setType("Face3dPhysicsMeshFilter");
    ASSERT_EQ(copy.readObject(filter(f_)->writeObject(false)), 0);
    copy.extData(back.get(), sizeof *back);
    EXPECT_EQ(FieldText(back->face_path), "face.obj");
    EXPECT_EQ(FieldText(back->cookie_path), FieldText(ext_->cookie_path));
    EXPECT_EQ(FieldText(back->texturePaths[0]), "");  // not part of the description
    EXPECT_FLOAT_EQ(copy.paramf("cookie_trans_z")->val, 100);
}

// Reading a description starts from an empty record, also when the
// description has no "ext_data": no path of the earlier record survives.
TEST_F(Face3dPhysics, ADescriptionWithoutExtDataEmptiesTheRecord) {
    CopyText(ext_->texturePaths[1], "crumbs.png");
    ASSERT_EQ(SF_SetFilterExtData(ctx_, f_, ext_.get()), SF_Result_Success);
    rapidjson::Document d;
    d.Parse(filter(f_)->writeObject(false).c_str());
    ASSERT_TRUE(d.IsObject() && d.RemoveMember("ext_data"));
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    d.Accept(writer);
    ASSERT_EQ(game()->readObject(text.GetString()), 0);
    auto back = std::make_unique<Face3dPhysicsMeshExtData>();
    game()->extData(back.get(), sizeof *back);
    EXPECT_EQ(FieldText(back->texturePaths[1]), "");
    EXPECT_EQ(FieldText(back->face_path), "");
    EXPECT_EQ(FieldText(back->cookie_path), "");
}

}  // namespace
