#include "framework/registry/ATHEventCenter.h"

#include <gtest/gtest.h>

namespace {

TEST(ATHEventCenter, PublishesToLiveSubscribersInOrderAndPrunesDeadOnes) {
    auto& center = ATHEventCenter::sharedInstance();
    std::vector<std::string> calls;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    ASSERT_TRUE(center.subscribe("Login", a, std::function<int(std::string)>([&](std::string s) {
                                     calls.push_back("a:" + s);
                                     return 1;
                                 })));
    ASSERT_TRUE(center.subscribe("Login", b, std::function<int(std::string)>([&](std::string s) {
                                     calls.push_back("b:" + s);
                                     return 2;
                                 })));
    EXPECT_FALSE(center.subscribe("Login", a, std::function<void()>([] {})));  // other signature
    auto publish = center.fakeBlockWithName<int, std::string>("Login");
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish("x"), 2);  // result of the last subscriber
    EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "b:x"}));
    a.reset();
    calls.clear();
    EXPECT_EQ(publish("y"), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:y"}));
    EXPECT_EQ(center.blocksForFakeEvent("Login").size(), 1u);
}

TEST(ATHEventCenter, TwiceSubscribedTwiceCalledAndOneUnsubscribeRemovesBoth) {
    auto& center = ATHEventCenter::sharedInstance();
    int count = 0;
    auto r = std::make_shared<int>(0);
    std::function<void()> f = [&] { ++count; };
    center.subscribe("Twice", r, f);
    center.subscribe("Twice", r, f);
    center.fakeBlockWithName<void>("Twice")();
    EXPECT_EQ(count, 2);
    center.unsubscribe("Twice", r);
    center.fakeBlockWithName<void>("Twice")();
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(center.fakeBlockWithName<void>("NeverSubscribed"));
    center.unsubscribe("NeverSubscribed", r);  // nothing happens
}

TEST(ATHEventCenter, ClassLevelMessageForms) {
    auto& center = ATHEventCenter::sharedInstance();
    int count = 0;
    auto r = std::make_shared<int>(0);
    ATHEventCenter::performClassMessage("subscribeLogout:block:", r, std::function<void()>([&] { ++count; }));
    ATHEventCenter::performClassMessage("subscribe:block:", r, std::function<void()>([&] { ++count; }));
    ATHEventCenter::performClassMessage("subscribeNoColon", r, std::function<void()>([&] { ++count; }));
    center.fakeBlockWithName<void>("Logout")();
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(center.hasFakeBlock(""));
    ATHEventCenter::performClassMessage("unsubscribeLogout:", r);
    center.fakeBlockWithName<void>("Logout")();
    EXPECT_EQ(count, 1);
}

TEST(ATHEventCenter, GoneReceiverIsNeverCalled) {
    auto& center = ATHEventCenter::sharedInstance();
    int count = 0;
    std::weak_ptr<int> gone;
    {
        auto temp = std::make_shared<int>(0);
        gone = temp;
        center.subscribe("Gone", temp, std::function<void()>([&] { ++count; }));
    }
    center.fakeBlockWithName<void>("Gone")();
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(center.blocksForFakeEvent("Gone").empty());
}

}  // namespace
