// Objects, transforms, entities and the world's frame update, without GL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effects/foundation/Utils.h"
#include "effects/render/Texture.h"
#include "effects/scene/Entity.h"
#include "effects/scene/Transform.h"
#include "effects/scene/World.h"

namespace SaffraFilter {
namespace {

// Records its calls into a shared log; optional hooks run inside update.
class Probe : public Component {
public:
    Probe(std::vector<std::string>* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
    ~Probe() override { log_->push_back(tag_ + ".deleted"); }
    void update() override {
        log_->push_back(tag_ + ".update");
        if (onUpdate) onUpdate();
    }
    void lateUpdate() override {
        log_->push_back(tag_ + ".late");
        if (onLate) onLate();
    }
    void onTransformDirty() override { log_->push_back(tag_ + ".dirty"); }
    std::function<void()> onUpdate, onLate;

private:
    std::vector<std::string>* log_;
    std::string tag_;
};

class SceneGraphTest : public testing::Test {
protected:
    void SetUp() override { world_ = World::Create(nullptr); }
    void TearDown() override {
        World::Destroy(world_);
        SetCurrentTimeSource(nullptr);
    }
    int count(const std::string& entry) const { return int(std::count(log_.begin(), log_.end(), entry)); }

    World* world_ = nullptr;
    std::vector<std::string> log_;
};

void expectNear(const Vec3f& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(SceneGraphTest, IdsIncreaseAndAnEntityIsNumberedBeforeItsTransform) {
    Entity* a = Entity::Create("a");
    Entity* b = Entity::Create("b");
    EXPECT_EQ(a->getTransform()->getID(), a->getID() + 1);
    EXPECT_EQ(b->getID(), a->getID() + 2);
}

TEST_F(SceneGraphTest, SettersIgnoreChangesBelowTheThresholdAndMarkTheSubtreeDirty) {
    Entity* parent = Entity::Create("p");
    Entity* child = Entity::Create("c");
    child->getTransform()->setParent(parent->getTransform());
    parent->getTransform()->getPosition();
    child->getTransform()->getPosition();
    parent->getTransform()->setLocalPosition({0.00005f, 0, 0});
    EXPECT_FALSE(parent->getTransform()->isDirty());
    EXPECT_FALSE(child->getTransform()->isDirty());
    parent->getTransform()->setLocalPosition({0.0002f, 0, 0});
    EXPECT_TRUE(parent->getTransform()->isDirty());
    EXPECT_TRUE(child->getTransform()->isDirty());
    expectNear(child->getTransform()->getPosition(), 0.0002f, 0, 0);
}

TEST_F(SceneGraphTest, WorldValuesComposeWithTheParent) {
    Transform* parent = Entity::Create("p")->getTransform();
    Transform* child = Entity::Create("c")->getTransform();
    child->setParent(parent);
    parent->setLocalScale({2, 2, 2});
    parent->setLocalPosition({0, 0, 5});
    child->setLocalPosition({1, 0, 0});
    expectNear(child->getPosition(), 2, 0, 5);
    expectNear(child->getScale(), 2, 2, 2);
    // The world setter derives the local value through the parent.
    child->setPosition({4, 0, 5});
    expectNear(child->getLocalPosition(), 2, 0, 0);
}

TEST_F(SceneGraphTest, RotationOffsetTurnsTheWorldRotationOnly) {
    Transform* t = Entity::Create("t")->getTransform();
    t->setLocalRotationOffset(Quaternion::EulerRadians(0, float(M_PI / 2), 0));
    const Quaternion& local = t->getLocalRotation();
    EXPECT_EQ(local.w, 1.0f);
    // +z turned 90 degrees about y points along +x.
    const Vec3f turned = t->getRotation() * Vec3f{0, 0, 1};
    expectNear(turned, 1, 0, 0);
}

TEST_F(SceneGraphTest, ReparentingKeepsPlacementAndAddsThePositionOffsetAgain) {
    Transform* parent = Entity::Create("p")->getTransform();
    Transform* t = Entity::Create("t")->getTransform();
    t->setLocalPosition({1, 2, 3});
    t->getPosition();
    t->setParent(parent);
    EXPECT_FALSE(t->isDirty());
    expectNear(t->getLocalPosition(), 1, 2, 3);

    Transform* moved = Entity::Create("m")->getTransform();
    moved->setLocalPositionOffset({1, 0, 0});
    expectNear(moved->getPosition(), 1, 0, 0);
    moved->setParent(parent);
    expectNear(moved->getPosition(), 2, 0, 0);
}

TEST_F(SceneGraphTest, AParentInsideTheOwnSubtreeIsRefused) {
    Transform* a = Entity::Create("a")->getTransform();
    Transform* b = Entity::Create("b")->getTransform();
    b->setParent(a);
    a->setParent(b);
    a->setParent(a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(a->getChildCount(), 1);
    // The hierarchy is still a tree: moving the top reaches the child once
    // and ends.
    a->setLocalPosition(Vec3f(1, 0, 0));
    EXPECT_FLOAT_EQ(b->getPosition().x, 1);
}

TEST_F(SceneGraphTest, FindFollowsPathPiecesLikeLines) {
    Transform* root = Entity::Create("root")->getTransform();
    Transform* a = Entity::Create("a")->getTransform();
    Transform* unnamed = Entity::Create("")->getTransform();
    Transform* b = Entity::Create("b")->getTransform();
    a->setParent(root);
    unnamed->setParent(a);
    b->setParent(unnamed);
    struct Case {
        const char* path;
        Transform* expected;
    } cases[] = {{"", root}, {"a", a}, {"a/", a}, {"a//b", b}, {"a/b", nullptr}, {"x", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(root->find(c.path), c.expected) << c.path;
}

TEST_F(SceneGraphTest, ObjectUtilsSearches) {
    Transform* root = Entity::Create("root")->getTransform();
    Transform* a = Entity::Create("A")->getTransform();
    Transform* b = Entity::Create("B")->getTransform();
    Transform* other = Entity::Create("other")->getTransform();
    a->setParent(root);
    b->setParent(a);
    EXPECT_EQ(ObjectUtils::GetPath(root, b), "A/B");
    EXPECT_EQ(ObjectUtils::GetPath(root, root), "");
    EXPECT_EQ(ObjectUtils::GetPath(nullptr, b), "[Error] Invalid input!");
    EXPECT_EQ(ObjectUtils::GetPath(a, other), "[Error] Not a child!!");
    EXPECT_EQ(ObjectUtils::FindAnyChild(root, "root"), root);
    EXPECT_EQ(ObjectUtils::FindAnyChild(root, "B"), b);
    EXPECT_EQ(ObjectUtils::FindAnyChild(root, "none"), nullptr);
    EXPECT_EQ(ObjectUtils::GetSameParent(b, a), a);
    EXPECT_EQ(ObjectUtils::GetSameParent(b, b), b);
    EXPECT_EQ(ObjectUtils::GetSameParent(b, other), nullptr);
}

TEST_F(SceneGraphTest, NewEntityHoldsItsTransformPendingUntilItsFirstUpdate) {
    Entity* e = Entity::Create("e");
    EXPECT_EQ(e->getComponent<Transform>(), e->getTransform());
    EXPECT_TRUE(e->components().empty());
    auto* probe = new Probe(&log_, "p");
    e->addComponent(probe);
    e->lateUpdate();
    EXPECT_EQ(count("p.late"), 0);
    e->getTransform()->markDirty();
    EXPECT_EQ(count("p.dirty"), 1);
    world_->updateWithTime(0.1f);
    EXPECT_EQ(e->components().size(), 2u);
    EXPECT_EQ(count("p.late"), 1);
}

TEST_F(SceneGraphTest, ComponentAddedDuringUpdateIsUpdatedInTheSameFrameAfterTheOthers) {
    Entity* e = Entity::Create("e");
    world_->updateWithTime(0);
    auto* first = new Probe(&log_, "first");
    auto* second = new Probe(&log_, "second");
    e->addComponent(first);
    e->addComponent(second);
    world_->updateWithTime(0.1f);
    log_.clear();
    bool added = false;
    first->onUpdate = [&] {
        if (added) return;
        added = true;
        e->addComponent(new Probe(&log_, "added"));
    };
    world_->updateWithTime(0.2f);
    const std::vector<std::string> expected = {"first.update", "second.update", "added.update",
                                               "first.late",   "second.late",   "added.late"};
    EXPECT_EQ(log_, expected);
}

TEST_F(SceneGraphTest, RemovedComponentGetsOneMoreUpdateThenGoesOnce) {
    Entity* e = Entity::Create("e");
    auto* p = new Probe(&log_, "p");
    e->addComponent(p);
    world_->updateWithTime(0);
    e->removeComponent(p);
    e->removeComponent(p);
    e->removeComponent(e->getTransform());
    world_->updateWithTime(0.1f);
    EXPECT_EQ(count("p.update"), 2);
    EXPECT_EQ(count("p.deleted"), 1);
    EXPECT_EQ(count("p.late"), 1);
    EXPECT_EQ(e->components().size(), 1u);
    EXPECT_EQ(e->components()[0], e->getTransform());
}

TEST_F(SceneGraphTest, ActivityFollowsTheTree) {
    Entity* parent = Entity::Create("p");
    Entity* child = Entity::Create("c");
    Entity* grandchild = Entity::Create("g");
    child->getTransform()->setParent(parent->getTransform());
    grandchild->getTransform()->setParent(child->getTransform());
    child->setActive(false);
    parent->setActive(false);
    parent->setActive(true);
    EXPECT_TRUE(parent->isActiveInTree());
    EXPECT_FALSE(child->isActiveInTree());
    EXPECT_FALSE(grandchild->isActiveInTree());

    parent->setActive(false);
    child->setActive(true);
    EXPECT_TRUE(child->isActiveSelf());
    EXPECT_FALSE(child->isActiveInTree());

    Entity* late = Entity::Create("late");
    late->getTransform()->setParent(parent->getTransform());
    EXPECT_TRUE(late->isActiveInTree());
}

TEST_F(SceneGraphTest, RenamingKeepsEntityAndTransformEqual) {
    Entity* e = Entity::Create("first");
    EXPECT_STREQ(e->getTransform()->getName(), "first");
    e->setName("second");
    EXPECT_STREQ(e->getTransform()->getName(), "second");
    e->getTransform()->setName("third");
    EXPECT_STREQ(e->getName(), "third");
}

TEST_F(SceneGraphTest, ComponentsInChildrenYieldOnePerEntityPreOrder) {
    Entity* root = Entity::Create("root");
    Entity* a = Entity::Create("a");
    Entity* b = Entity::Create("b");
    a->getTransform()->setParent(root->getTransform());
    b->getTransform()->setParent(a->getTransform());
    auto* r1 = new Probe(&log_, "r1");
    root->addComponent(r1);
    root->addComponent(new Probe(&log_, "r2"));
    auto* bp = new Probe(&log_, "b");
    b->addComponent(bp);
    const std::vector<Probe*> found = root->getComponentsInChildren<Probe>();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], r1);
    EXPECT_EQ(found[1], bp);
}

TEST_F(SceneGraphTest, DestroyDetachesAtOnceAndDeletesInTheNextUpdate) {
    Entity* parent = Entity::Create("p");
    Entity* child = Entity::Create("c");
    child->getTransform()->setParent(parent->getTransform());
    child->addComponent(new Probe(&log_, "c"));
    world_->updateWithTime(0);
    log_.clear();
    Entity::Destroy(child);
    EXPECT_EQ(parent->getTransform()->getChildCount(), 0);
    EXPECT_EQ(world_->entities().size(), 2u);
    world_->updateWithTime(0.1f);
    EXPECT_EQ(count("c.update"), 1);
    EXPECT_EQ(count("c.late"), 0);
    EXPECT_EQ(count("c.deleted"), 1);
    EXPECT_EQ(world_->entities().size(), 1u);
}

// The current world is one for the whole process: a world made on another
// thread becomes current here too, what is created next goes into it, and
// ending it on that thread leaves no world current.
TEST_F(SceneGraphTest, AWorldMadeOnAnotherThreadBecomesCurrentHereToo) {
    World* other = nullptr;
    std::thread([&] { other = World::Create(nullptr); }).join();
    EXPECT_EQ(World::Current(), other);
    Entity::Create("e");
    other->updateWithTime(0);
    EXPECT_EQ(other->entities().size(), 1u);
    EXPECT_TRUE(world_->entities().empty());
    std::thread([&] { World::Destroy(other); }).join();
    EXPECT_EQ(World::Current(), nullptr);
    World::Bind(world_);
}

TEST_F(SceneGraphTest, EntityCreatedAndDestroyedBeforeAnUpdateIsUpdatedOnceAndDeleted) {
    Entity* e = Entity::Create("e");
    e->addComponent(new Probe(&log_, "e"));
    Entity::Destroy(e);
    world_->updateWithTime(0);
    EXPECT_EQ(count("e.update"), 1);
    EXPECT_EQ(count("e.late"), 0);
    EXPECT_EQ(count("e.deleted"), 1);
    EXPECT_TRUE(world_->entities().empty());
}

TEST_F(SceneGraphTest, EntitiesCreatedInUpdateJoinTheFrameThoseInLateUpdateWait) {
    Entity* e = Entity::Create("e");
    auto* p = new Probe(&log_, "p");
    e->addComponent(p);
    world_->updateWithTime(0);
    log_.clear();
    bool created = false, createdLate = false;
    p->onUpdate = [&] {
        if (created) return;
        created = true;
        Entity::Create("fromUpdate")->addComponent(new Probe(&log_, "u"));
    };
    p->onLate = [&] {
        if (createdLate) return;
        createdLate = true;
        Entity::Create("fromLate")->addComponent(new Probe(&log_, "l"));
    };
    world_->updateWithTime(0.1f);
    EXPECT_EQ(count("u.update"), 1);
    EXPECT_EQ(count("u.late"), 1);
    EXPECT_EQ(count("l.update"), 0);
    world_->updateWithTime(0.2f);
    EXPECT_EQ(count("l.update"), 1);
}

TEST_F(SceneGraphTest, TimeAndDeltaTime) {
    world_->updateWithTime(2.5f);
    EXPECT_FLOAT_EQ(world_->deltaTime(), 2.5f);
    world_->updateWithTime(3.0f);
    EXPECT_FLOAT_EQ(world_->time(), 3.0f);
    EXPECT_FLOAT_EQ(world_->deltaTime(), 0.5f);
    EXPECT_FLOAT_EQ(TimeManager::GetTime(), 3.0f);
    EXPECT_FLOAT_EQ(TimeManager::GetDeltaTime(), 0.5f);
}

TEST_F(SceneGraphTest, UpdateWithoutATimeReadsTheEngineClock) {
    uint64_t now = 1000000;
    SetCurrentTimeSource([&] { return now; });
    World* w = World::Create(nullptr);
    now += 1500;
    w->update();
    EXPECT_FLOAT_EQ(w->time(), 1.5f);
    // A clock that went back counts as time 0.
    now -= 5000;
    w->update();
    EXPECT_FLOAT_EQ(w->time(), 0.0f);
    World::Destroy(w);
    World::Bind(world_);
}

TEST_F(SceneGraphTest, ASecondWorldBecomesCurrentAndOwnsWhatIsCreatedAfterwards) {
    World* second = World::Create(nullptr);
    EXPECT_EQ(World::Current(), second);
    Entity* e = Entity::Create("e");
    EXPECT_EQ(e->world(), second);
    World::Destroy(second);
    EXPECT_EQ(World::Current(), nullptr);
    World::Bind(world_);
    world_->updateWithTime(0);
    EXPECT_TRUE(world_->entities().empty());
}

// An entity destroyed while another world is current goes with the world
// that holds it: the current world neither deletes it (its own world would
// then update a deleted entity) nor keeps it.
TEST_F(SceneGraphTest, AnEntityDestroyedWhileAnotherWorldIsCurrentLeavesItsOwnWorld) {
    Entity* e = Entity::Create("e");
    e->addComponent(new Probe(&log_, "e"));
    world_->updateWithTime(0);
    ASSERT_EQ(world_->entities().size(), 1u);
    World* other = World::Create(nullptr);
    ASSERT_EQ(World::Current(), other);
    Entity::Destroy(e);
    other->updateWithTime(0);
    EXPECT_EQ(count("e.deleted"), 0);
    World::Destroy(other);
    EXPECT_EQ(count("e.deleted"), 0);
    World::Bind(world_);
    world_->updateWithTime(0);
    EXPECT_EQ(count("e.deleted"), 1);
    EXPECT_TRUE(world_->entities().empty());
}

// A world made without a GL context (as a script may make one) still keeps one
// texture per name, made once, for the materials to fall back on.
TEST_F(SceneGraphTest, AWorldWithoutAContextStillKeepsOneDefaultTexturePerName) {
    std::vector<Texture*> seen;
    for (const char* name : {"white", "black", "bump", "other"}) {
        SCOPED_TRACE(name);
        Texture* t = world_->getDefaultTexture(name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(world_->getDefaultTexture(name), t);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t), 0);
        seen.push_back(t);
    }
}

TEST_F(SceneGraphTest, ResourceDirectoryUsesForwardSlashes) {
    Resources::SetResourceDir("fx\\scene\\models");
    EXPECT_STREQ(Resources::GetResourceDir(), "fx/scene/models");
}

TEST_F(SceneGraphTest, DestroyingTheWorldDeletesEveryEntityOnce) {
    World* w = World::Create(nullptr);
    Entity* a = Entity::Create("a");
    a->addComponent(new Probe(&log_, "a"));
    w->updateWithTime(0);
    Entity* b = Entity::Create("b");
    b->addComponent(new Probe(&log_, "b"));
    Entity::Destroy(a);
    Entity::Destroy(b);
    World::Destroy(w);
    EXPECT_EQ(count("a.deleted"), 1);
    EXPECT_EQ(count("b.deleted"), 1);
    World::Bind(world_);
}

}  // namespace
}  // namespace SaffraFilter
