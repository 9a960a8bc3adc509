// Animation clips (curves per node path and channel, archive form) and the
// animation component's playback, fading and sampling.

#include <gtest/gtest.h>

#include "effects/filters/Archive.h"
#include "effects/model/AnimationCurve.h"
#include "effects/scene/Animation.h"
#include "effects/scene/AnimationClip.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Mesh.h"
#include "effects/scene/SkinnedMeshRenderer.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"

namespace SaffraFilter {
namespace {

// A curve rising linearly from (0, from) to (length, to).
AnimationCurve* ramp(float length, float from, float to) {
    auto* c = new AnimationCurve(Linear);
    c->addKey(0, from);
    c->addKey(length, to);
    return c;
}

class AnimationTest : public testing::Test {
protected:
    void SetUp() override {
        world_ = World::Create(nullptr);
        root_ = Entity::Create("root");
        child_ = Entity::Create("child");
        child_->getTransform()->setParent(root_->getTransform());
        animation_ = root_->addComponent<Animation>();
    }
    void TearDown() override { World::Destroy(world_); }
    // A clip moving "child" along x from 0 to `length` over `length` seconds.
    AnimationClip* moveClip(float length) {
        auto* clip = new AnimationClip();
        clip->addCurve("child", "", PositionX, ramp(length, 0, length));
        return clip;
    }
    float childX() const { return child_->getTransform()->getLocalPosition().x; }

    // Clip "a" moves the child from 0 to 4 and clip "b" from 10 to 14, both
    // over 4 s; "a" is played and has run for 1 s. Returns clip "b".
    AnimationClip* playAForASecondBesideB() {
        auto* a = new AnimationClip();
        a->addCurve("child", "", PositionX, ramp(4, 0, 4));
        auto* b = new AnimationClip();
        b->addCurve("child", "", PositionX, ramp(4, 10, 14));
        animation_->addClip("a", a);
        animation_->addClip("b", b);
        world_->updateWithTime(0);
        animation_->play("a");
        world_->updateWithTime(1);
        return b;
    }

    World* world_ = nullptr;
    Entity* root_ = nullptr;
    Entity* child_ = nullptr;
    Animation* animation_ = nullptr;
};

TEST(AnimationClipTest, CurvesPerNodeAndChannel) {
    AnimationClip clip;
    EXPECT_TRUE(clip.isEmpty());
    EXPECT_FALSE(clip.addCurve("a", "", PositionX, nullptr));
    clip.addCurve("a", "", PositionX, ramp(0.5f, 0, 1));
    auto* rotation = new AnimationCurve();
    rotation->addKeyQuat(0, Quaternion::identity(), {}, {});
    rotation->addKeyQuat(2, Quaternion::identity(), {}, {});
    clip.addCurve("a", "", Rotation, rotation);
    EXPECT_FLOAT_EQ(clip.getTimeLength(), 2);
    EXPECT_EQ(AnimationClip::getFrameRate(), 12);

    auto* replacement = ramp(1, 5, 5);
    clip.addCurve("a", "", PositionX, replacement);
    EXPECT_EQ(clip.getCurve("a", PositionX), replacement);
    EXPECT_EQ(clip.getCurve("a", Rotation), rotation);

    clip.addCurve("a", "smile", BlendShapeWeight, ramp(1, 0, 1));
    clip.addCurve("a", "blink", BlendShapeWeight, ramp(1, 0, 1));
    const auto binds = clip.getCurves("a", BlendShapeWeight);
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0].name, "smile");
    EXPECT_EQ(binds[1].name, "blink");
    EXPECT_EQ(clip.getCurve("missing", PositionX), nullptr);
    EXPECT_TRUE(clip.getCurves("a", ScaleX).empty());
}

TEST(AnimationClipTest, ArchiveRoundTripKeepsSingleValueKeysOnly) {
    AnimationClip clip;
    clip.addCurve("a/b", "", PositionY, ramp(1, 2, 4));
    auto* rotation = new AnimationCurve();
    rotation->addKeyQuat(0, Quaternion::identity(), {}, {});
    clip.addCurve("a/b", "", Rotation, rotation);
    const std::string text = Archive::saveToJsonData(clip, false);
    EXPECT_NE(text.find("\"keyCount\":0"), std::string::npos);

    AnimationClip back;
    ASSERT_EQ(Archive::loadFromJsonData(back, text), 0);
    ASSERT_NE(back.getCurve("a/b", PositionY), nullptr);
    EXPECT_FLOAT_EQ(back.getCurve("a/b", PositionY)->evaluate(0.5f), 3);
    ASSERT_NE(back.getCurve("a/b", Rotation), nullptr);
    EXPECT_TRUE(back.getCurve("a/b", Rotation)->keys().empty());
}

TEST(AnimationClipTest, ReadingTrustsNoCountAndRecomputesLinearTangents) {
    const std::string text = R"({"clipCount": 5, "clips": [{"nodeName": "n", "curveCount": 9, "curves": [
      {"curveType": 0, "smoothMode": 0, "keyCount": 40, "keys": [
        {"time": 0, "value": 0, "in_tangent": 7, "out_tangent": 7},
        {"time": 1, "value": 1, "in_tangent": 7, "out_tangent": 7}]},
      {"curveType": 1, "smoothMode": 77, "keyCount": 2, "keys": [{"time": 0, "value": 0},
        {"time": 1, "value": 1}]}]}]})";
    AnimationClip clip;
    ASSERT_EQ(Archive::loadFromJsonData(clip, text), 0);
    const AnimationCurve* c = clip.getCurve("n", PositionX);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->keys().size(), 2u);
    EXPECT_FLOAT_EQ(c->keys()[0].outTangent, 1);
    EXPECT_FLOAT_EQ(c->evaluate(0.5f), 0.5f);
    // A mode of no name keeps its number: it draws the cubic of its stored
    // tangents (here flat), not a straight line.
    const AnimationCurve* unnamed = clip.getCurve("n", PositionY);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(int(unnamed->smoothMode()), 77);
    EXPECT_FLOAT_EQ(unnamed->evaluate(0.25f), 0.15625f);
    EXPECT_NE(Archive::saveToJsonData(clip, false).find("\"smoothMode\":77"), std::string::npos);
}

// Past the end of a 2 s clip, at 2.5 s: Once ends after one more sample at
// 0, Loop wraps, Clamp holds the length, and PingPong (as a mode of no name)
// lets the time run on, where the curve holds its last key.
TEST_F(AnimationTest, PlayModesAtTheEndOfTheClip) {
    struct Case {
        AnimationPlayMode mode;
        float expectedX;
        int stateAfter;
        float time;  // of the running clip, when one still runs
    } cases[] = {{Once, 0, 0, 0},
                 {Loop, 0.5f, 1, 0.5f},
                 {Clamp, 2, 1, 2},
                 {PingPong, 2, 1, 2.5f},
                 {AnimationPlayMode(7), 2, 1, 2.5f}};
    animation_->addClip("move", moveClip(2));
    for (const Case& c : cases) {
        animation_->setPlayMode(c.mode);
        world_->updateWithTime(0);
        animation_->play("move");
        world_->updateWithTime(2.5f);
        EXPECT_NEAR(childX(), c.expectedX, 1e-4) << c.mode;
        EXPECT_EQ(animation_->getPlayState(), c.stateAfter) << c.mode;
        if (c.stateAfter == 1) {
            ASSERT_EQ(animation_->states().size(), 1u) << c.mode;
            EXPECT_NEAR(animation_->states()[0].time, c.time, 1e-4) << c.mode;
        }
        animation_->stop("");
        child_->getTransform()->setLocalPosition({9, 9, 9});
    }
}

TEST_F(AnimationTest, CrossFadeBlendsTheFrozenOldClipWithTheNewOne) {
    AnimationClip* b = playAForASecondBesideB();
    EXPECT_NEAR(childX(), 1, 1e-4);
    animation_->crossFade("b", 0.5f);
    world_->updateWithTime(1.25f);
    ASSERT_EQ(animation_->states().size(), 2u);
    EXPECT_NEAR(animation_->states()[0].weight, 0.5f, 1e-5);
    EXPECT_NEAR(animation_->states()[0].time, 1, 1e-5);
    EXPECT_NEAR(animation_->states()[1].time, 0.25f, 1e-5);
    EXPECT_NEAR(childX(), 0.5f * 1 + 0.5f * 10.25f, 1e-4);
    world_->updateWithTime(1.5f);
    ASSERT_EQ(animation_->states().size(), 1u);
    EXPECT_EQ(animation_->states()[0].clip, b);
    EXPECT_EQ(animation_->states()[0].weight, 1);
}

// A cross-fade of no length is over at once: the new clip takes the whole
// weight in the same update, and the pose is a number, not 0/0. A length
// below zero is no fade either: divided by it, the old clip's weight would
// grow without end and the new one's fall below zero.
TEST_F(AnimationTest, ACrossFadeOfNoLengthSwitchesAtOnce) {
    for (float length : {0.0f, -0.5f}) {
        SCOPED_TRACE(length);
        AnimationClip* b = playAForASecondBesideB();
        animation_->crossFade("b", length);
        world_->updateWithTime(1);
        ASSERT_EQ(animation_->states().size(), 1u);
        EXPECT_EQ(animation_->states()[0].clip, b);
        EXPECT_EQ(animation_->states()[0].weight, 1);
        EXPECT_NEAR(childX(), 10, 1e-4);
        world_->updateWithTime(1.5f);
        EXPECT_NEAR(childX(), 10.5f, 1e-4);
        animation_->stop("");
    }
}

TEST_F(AnimationTest, PauseResumesWhereItStoppedAndSetTimeHoldsForOneUpdate) {
    animation_->addClip("move", moveClip(10));
    animation_->addClip("other", moveClip(10));
    world_->updateWithTime(0);
    animation_->play("move");
    world_->updateWithTime(1);
    animation_->pause("");
    EXPECT_EQ(animation_->getPlayState(), 2);
    world_->updateWithTime(5);
    EXPECT_NEAR(childX(), 1, 1e-4);
    animation_->play("move");
    world_->updateWithTime(6);
    EXPECT_NEAR(childX(), 2, 1e-4);
    animation_->setTime(7);
    world_->updateWithTime(6.5f);
    EXPECT_NEAR(childX(), 7, 1e-4);
    world_->updateWithTime(7);
    EXPECT_NEAR(childX(), 3, 1e-4);
    animation_->setTime(-1);
    animation_->pause("");
    animation_->play("other");
    world_->updateWithTime(8);
    EXPECT_NEAR(childX(), 1, 1e-4);
    animation_->stop("");
    world_->updateWithTime(9);
    EXPECT_NEAR(childX(), 1, 1e-4);
    EXPECT_EQ(animation_->getPlayState(), 0);
}

// The play state is one of the three named states at every step.
TEST_F(AnimationTest, ThePlayStateIsOneOfTheNamedStates) {
    animation_->addClip("move", moveClip(10));
    EXPECT_EQ(animation_->getPlayState(), Stopped);
    animation_->play("move");
    world_->updateWithTime(1);
    EXPECT_EQ(animation_->getPlayState(), Playing);
    animation_->pause("");
    EXPECT_EQ(animation_->getPlayState(), Paused);
    animation_->stop("");
    EXPECT_EQ(animation_->getPlayState(), Stopped);
}

TEST_F(AnimationTest, MissingNodesAreSkippedAndBlendShapeCurvesReachTheSkinnedRenderer) {
    auto* clip = new AnimationClip();
    clip->addCurve("child/nowhere", "", PositionX, ramp(1, 0, 1));
    clip->addCurve("child", "smile", BlendShapeWeight, ramp(1, 0, 1));
    clip->addCurve("", "", ScaleY, ramp(1, 1, 3));
    auto* skinned = child_->addComponent<SkinnedMeshRenderer>();
    auto mesh = std::make_shared<Mesh>();
    mesh->positions.resize(1);
    mesh->blendShapes.push_back({"smile", {{0, 0, 0}}, {}, {}, 0});
    skinned->setSharedMesh(mesh);
    animation_->addClip("c", clip);
    EXPECT_EQ(animation_->getClipCount(), 1);
    EXPECT_EQ(animation_->getClipName(0), "c");
    // Scripts give any index: one outside the list names no clip.
    for (int index : {3, -1, 1 << 28}) EXPECT_EQ(animation_->getClipName(index), "") << index;
    world_->updateWithTime(0);
    animation_->play("c");
    world_->updateWithTime(0.5f);
    EXPECT_NEAR(skinned->getBlendShapeWeight(0), 0.5f, 1e-5);
    EXPECT_NEAR(root_->getTransform()->getLocalScale().y, 2, 1e-5);
}

TEST_F(AnimationTest, MovingAClipHandsItOverWithoutDestroyingIt) {
    Entity* other = Entity::Create("other");
    auto* target = other->addComponent<Animation>();
    AnimationClip* clip = moveClip(1);
    animation_->addClip("m", clip);
    EXPECT_FALSE(Animation::MoveClip("none", animation_, target));
    EXPECT_TRUE(Animation::MoveClip("m", animation_, target));
    EXPECT_FALSE(animation_->hasClip("m"));
    EXPECT_EQ(target->getClip("m"), clip);
    EXPECT_EQ(clip->animation(), target);
    // Replacing a playing clip stops the states that played it.
    world_->updateWithTime(0);
    target->play("m");
    target->addClip("m", moveClip(2));
    EXPECT_TRUE(target->states().empty());
}

// Moved onto its own animation, a playing clip is taken out and put back and
// goes on playing where it was.
TEST_F(AnimationTest, AClipMovedOntoItsOwnAnimationGoesOnPlaying) {
    AnimationClip* clip = moveClip(10);
    animation_->addClip("m", clip);
    world_->updateWithTime(0);
    animation_->play("m");
    world_->updateWithTime(1);
    EXPECT_TRUE(Animation::MoveClip("m", animation_, animation_));
    EXPECT_EQ(animation_->getClip("m"), clip);
    world_->updateWithTime(2);
    EXPECT_EQ(animation_->getPlayState(), Playing);
    EXPECT_NEAR(childX(), 2, 1e-4);
}

// A clip of no length (its keys all at time 0) stays at time 0 when it
// loops; the remainder of a division by its length would be no number.
TEST_F(AnimationTest, AClipOfNoLengthLoopsAtTimeZero) {
    auto* clip = new AnimationClip();
    auto* still = new AnimationCurve(Linear);
    still->addKey(0, 3);
    clip->addCurve("child", "", PositionX, still);
    animation_->addClip("still", clip);
    world_->updateWithTime(0);
    animation_->play("still");
    world_->updateWithTime(1.5f);
    ASSERT_EQ(animation_->states().size(), 1u);
    EXPECT_EQ(animation_->states()[0].time, 0);
    EXPECT_NEAR(childX(), 3, 1e-5);
}

TEST_F(AnimationTest, AnEntryHoldingNoClipIsNamedButHasNothingToMove) {
    Entity* other = Entity::Create("other");
    auto* target = other->addComponent<Animation>();
    AnimationClip* kept = moveClip(1);
    target->addClip("m", kept);
    animation_->addClip("m", nullptr);
    EXPECT_TRUE(animation_->hasClip("m"));
    EXPECT_EQ(animation_->getClip("m"), nullptr);
    // Nothing to move: the target's own clip of that name stays.
    EXPECT_FALSE(Animation::MoveClip("m", animation_, target));
    EXPECT_EQ(target->getClip("m"), kept);
    EXPECT_TRUE(animation_->hasClip("m"));
    EXPECT_EQ(animation_->getClipCount(), 1);
}

}  // namespace
}  // namespace SaffraFilter
