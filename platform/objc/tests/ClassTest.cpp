#include "platform/objc/Class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Class;
using platform::Object;

class Shape : public Object {
public:
    virtual std::string kind() const { return "shape"; }
};
class Circle : public Shape {
public:
    std::string kind() const override { return "circle"; }
};
class Unregistered : public Object {};

std::shared_ptr<Object>& sharedCircle() {
    static auto s = std::static_pointer_cast<Object>(std::make_shared<Circle>());
    return s;
}

ORVANE_REGISTER_PROTOCOL("TestDrawable");
ORVANE_REGISTER_PROTOCOL("TestRoundDrawable", {"TestDrawable"});

ORVANE_REGISTER_CLASS(Shape, .name = "TestShape", .protocols = {"TestHasArea"},
                      .operations = {{"describe", [](const std::vector<std::any>&) -> std::any {
                                          return std::string("a shape");
                                      }}});
ORVANE_REGISTER_CLASS(Circle, .name = "TestCircle", .superclass = "TestShape", .protocols = {"TestRoundDrawable"},
                      .operations = {
                          {"sharedInstance", [](const std::vector<std::any>&) -> std::any { return sharedCircle(); }},
                          {"__cfgFor"
                           "IAlpha",
                           [](const std::vector<std::any>&) -> std::any { return 1; }},
                          {"__cfgFor"
                           "IBeta",
                           [](const std::vector<std::any>&) -> std::any { return 2; }}});

TEST(ClassRegistry, StaticRegistrationMakesNamedClassesWithTheirInstances) {
    Class* circle = Class::named("TestCircle");
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->name(), "TestCircle");
    EXPECT_EQ(circle->superclass(), Class::named("TestShape"));
    EXPECT_EQ(Class::named("NoSuchClass"), nullptr);

    auto obj = circle->createAs<Shape>();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->kind(), "circle");
    EXPECT_EQ(obj->objectClass(), circle);

    // An object made without the registry still knows its registered class.
    Circle plain;
    EXPECT_EQ(Class::of(plain), circle);
    Unregistered stranger;
    EXPECT_EQ(Class::of(stranger), nullptr);
    EXPECT_EQ(Class::ofType<Shape>(), Class::named("TestShape"));
}

TEST(ClassRegistry, SubclassAndProtocolConformanceFollowTheChains) {
    Class* shape = Class::named("TestShape");
    Class* circle = Class::named("TestCircle");
    EXPECT_TRUE(circle->isSubclassOf(shape));
    EXPECT_TRUE(circle->isSubclassOf(circle));
    EXPECT_FALSE(shape->isSubclassOf(circle));
    EXPECT_FALSE(circle->isSubclassOf(nullptr));

    struct Case {
        Class* cls;
        const char* protocol;
        bool conforms;
    } cases[] = {
        {circle, "TestRoundDrawable", true},  // listed
        {circle, "TestDrawable", true},       // adopted by a listed protocol
        {circle, "TestHasArea", true},        // listed by the superclass
        {shape, "TestRoundDrawable", false}, {shape, "TestDrawable", false}, {circle, "TestUnknown", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cls->conformsToProtocol(c.protocol), c.conforms) << c.cls->name() << " " << c.protocol;

    ASSERT_NE(platform::Protocol::named("TestRoundDrawable"), nullptr);
    EXPECT_NE(platform::Protocol::named("TestHasArea"), nullptr) << "listed by a class, so known";
    EXPECT_EQ(platform::Protocol::named("TestNoSuchProtocol"), nullptr);
}

TEST(ProtocolRegistry, AdoptionsMergeAndCyclesEnd) {
    using platform::Protocol;
    Protocol::registerProtocol("TestMidware");
    const Protocol* feedback = Protocol::registerProtocol("TestFeedback");
    EXPECT_FALSE(feedback->conformsTo("TestMidware"));
    EXPECT_EQ(Protocol::registerProtocol("TestFeedback", {"TestMidware"}), feedback);
    EXPECT_TRUE(feedback->conformsTo("TestMidware"));
    EXPECT_EQ(feedback->adoptedProtocols(), std::vector<std::string>{"TestMidware"});

    Protocol::registerProtocol("TestCycleA", {"TestCycleB"});
    Protocol::registerProtocol("TestCycleB", {"TestCycleA"});
    EXPECT_TRUE(Protocol::named("TestCycleA")->conformsTo("TestCycleB"));
    EXPECT_FALSE(Protocol::named("TestCycleA")->conformsTo("TestMidware"));
}

TEST(ClassRegistry, ClassOperationsKeepOrderAreInheritedAndCanBeReplaced) {
    Class* circle = Class::named("TestCircle");
    EXPECT_EQ(circle->ownClassOperationNames(),
              (std::vector<std::string>{"sharedInstance", "__cfgForIAlpha", "__cfgForIBeta"}));

    auto shared = circle->callClassOperationAs<std::shared_ptr<Object>>("sharedInstance");
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(*shared, sharedCircle());

    // Inherited from the superclass, but not the subclass's own.
    EXPECT_TRUE(circle->respondsToClassOperation("describe"));
    EXPECT_FALSE(circle->hasOwnClassOperation("describe"));
    EXPECT_EQ(circle->callClassOperationAs<std::string>("describe"), "a shape");

    EXPECT_FALSE(circle->callClassOperation("missing").has_value());
    EXPECT_FALSE(circle->callClassOperationAs<int>("describe").has_value());  // wrong result type

    // Arguments reach the operation; replacing keeps the place in the order.
    circle->setClassOperation("__cfgForIAlpha", [](const std::vector<std::any>& args) -> std::any {
        return std::any_cast<int>(args.at(0)) * 10;
    });
    EXPECT_EQ(circle->callClassOperationAs<int>("__cfgForIAlpha", {4}), 40);
    EXPECT_EQ(circle->ownClassOperationNames().at(1), "__cfgForIAlpha");
}

TEST(ClassRegistry, RunTimeClassesRegisterOnceAndCanBeDisposedOf) {
    int made = 0;
    platform::ClassSpec spec{.name = "TestRuntimeClass", .superclass = "TestShape"};
    spec.factory = [&made] {
        ++made;
        return std::make_shared<Object>();
    };
    Class* cls = Class::registerClass(spec);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(Class::registerClass(spec), nullptr) << "a duplicate name is refused";
    EXPECT_EQ(Class::named("TestRuntimeClass"), cls);

    auto obj = cls->create();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(obj->objectClass(), cls);
    EXPECT_TRUE(cls->conformsToProtocol("TestHasArea"));

    // Swapping the factory (an allocation hook) hands back the previous one.
    platform::ClassFactory previous;
    previous = cls->setFactory([&made, &previous] {
        ++made;
        return previous();
    });
    EXPECT_TRUE(cls->hasOwnFactory());
    cls->create();
    EXPECT_EQ(made, 3);

    EXPECT_TRUE(Class::unregisterClass("TestRuntimeClass"));
    EXPECT_EQ(Class::named("TestRuntimeClass"), nullptr);
    EXPECT_EQ(obj->objectClass(), cls) << "handles outlive the registration";
    EXPECT_FALSE(Class::unregisterClass("TestRuntimeClass"));
}

TEST(ClassRegistry, SubclassWithoutFactoryUsesTheSuperclassFactoryButIsItsOwnClass) {
    Class* cls = Class::registerClass({.name = "TestFactorylessCircle", .superclass = "TestCircle"});
    ASSERT_NE(cls, nullptr);
    EXPECT_FALSE(cls->hasOwnFactory());
    auto obj = cls->createAs<Shape>();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->kind(), "circle");
    EXPECT_EQ(obj->objectClass(), cls);
    Class::unregisterClass("TestFactorylessCircle");
}

TEST(ClassRegistry, InstanceOperationsFollowTheObjectsClassIncludingAPerObjectSubclass) {
    Class* circle = Class::named("TestCircle");
    Class* shape = Class::named("TestShape");
    ASSERT_TRUE(shape->addInstanceOperation("area", [](Object& self, const std::vector<std::any>&) -> std::any {
        return static_cast<Shape&>(self).kind() + " area";
    }));
    Circle one, two;
    EXPECT_EQ(std::any_cast<std::string>(*Class::callInstanceOperation(one, "area")), "circle area");
    EXPECT_TRUE(circle->respondsToInstanceOperation("area"));
    EXPECT_FALSE(circle->hasOwnInstanceOperation("area"));
    EXPECT_FALSE(Class::callInstanceOperation(one, "perimeter").has_value());

    // One object gets a class of its own; the other keeps the shared one.
    Class* own = Class::registerClass({.name = "TestCircle_own_1", .superclass = "TestCircle"});
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->addInstanceOperation(
        "area", [](Object&, const std::vector<std::any>&) -> std::any { return std::string("hooked"); }));
    EXPECT_FALSE(own->addInstanceOperation("area", [](Object&, const std::vector<std::any>&) -> std::any {
        return std::string("second");
    })) << "the first implementation stays";
    EXPECT_EQ(Class::setClassOf(one, own), circle);
    EXPECT_EQ(std::any_cast<std::string>(*Class::callInstanceOperation(one, "area")), "hooked");
    EXPECT_EQ(std::any_cast<std::string>(*Class::callInstanceOperation(two, "area")), "circle area");

    EXPECT_EQ(Class::setClassOf(one, circle), own);
    EXPECT_EQ(std::any_cast<std::string>(*Class::callInstanceOperation(one, "area")), "circle area");
    Class::unregisterClass("TestCircle_own_1");
}

TEST(AssociatedValues, StoreReplaceRemoveAndDieWithTheObject) {
    auto owner = std::make_shared<Circle>();
    auto payload = std::make_shared<int>(5);
    std::weak_ptr<int> watch = payload;

    owner->setAssociatedValue("k", payload);
    payload.reset();
    ASSERT_TRUE(owner->hasAssociatedValue("k"));
    EXPECT_EQ(*std::any_cast<std::shared_ptr<int>>(owner->associatedValue("k")), 5);
    EXPECT_FALSE(owner->associatedValue("other").has_value());

    owner->setAssociatedValue("n", 1);
    owner->setAssociatedValue("n", std::string("two"));
    EXPECT_EQ(std::any_cast<std::string>(owner->associatedValue("n")), "two");
    owner->setAssociatedValue("n", std::any{});
    EXPECT_FALSE(owner->hasAssociatedValue("n"));

    EXPECT_FALSE(watch.expired());
    owner.reset();
    EXPECT_TRUE(watch.expired()) << "associated values die with their object";
}

// A value whose destructor writes to the same object must not deadlock.
struct Reentrant {
    Object* owner;
    ~Reentrant() {
        if (owner) owner->setAssociatedValue("after", 1);
    }
};

TEST(AssociatedValues, ReplacedValueMayTouchItsObjectWhileDying) {
    Circle owner;
    owner.setAssociatedValue("r", std::make_shared<Reentrant>(Reentrant{&owner}));
    owner.setAssociatedValue("r", std::any{});
    EXPECT_TRUE(owner.hasAssociatedValue("after"));
}

TEST(AssociatedValues, ConcurrentWritersAndReadersKeepEveryKey) {
    Circle owner;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&owner, t] {
            for (int i = 0; i < 500; ++i) {
                owner.setAssociatedValue("t" + std::to_string(t) + "_" + std::to_string(i), i);
                (void)owner.associatedValue("t0_0");
                (void)Class::named("TestCircle")->callClassOperation("describe");
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::any_cast<int>(owner.associatedValue("t" + std::to_string(t) + "_499")), 499);
}

}  // namespace
