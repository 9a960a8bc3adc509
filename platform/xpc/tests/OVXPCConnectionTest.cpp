// Two connection ends over a real socket pair: requests and replies both
// ways at once, a reply to a request that is answered later, the end of the
// peer, a frame that does not decode, and invalidation dropping what is
// outstanding.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/xpc/OVXPCConnection.h"
#include "platform/dispatch/MainLoop.h"

namespace {

using namespace std::chrono_literals;

struct Pair {
    std::shared_ptr<OVXPCConnection> app, helper;
    std::vector<std::string> ends;  // "app:peer", "helper:local", ...
};

Pair makePair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Pair p;
    auto queue = platform::DispatchQueue::main();
    p.app = OVXPCConnection::create(fds[0], queue);
    p.helper = OVXPCConnection::create(fds[1], queue);
    return p;
}

void watchEnds(Pair& p) {
    p.app->setEndHandler([&p](bool byPeer) { p.ends.push_back(byPeer ? "app:peer" : "app:local"); });
    p.helper->setEndHandler([&p](bool byPeer) { p.ends.push_back(byPeer ? "helper:peer" : "helper:local"); });
}

TEST(OVXPCConnection, RequestsAndRepliesCrossBothWays) {
    Pair p = makePair();
    watchEnds(p);
    OVXPCConnection::Answer heldStart;
    p.helper->setRequestHandler([&](const OVXPCMessage& m, OVXPCConnection::Answer answer) {
        if (m.method == OVXPCMethod::StartScreenRecord) {
            heldStart = answer;  // answered later, as a join would
            // The helper asks the application while the start is pending.
            p.helper->send(OVXPCMethod::GetToken, {}, [answer](const OVXPCMessage& r) {
                answer({{"result", r.stringField("token") == "fresh"}});
            });
            return;
        }
        answer({{"text", std::string("HELLO")}});
    });
    p.app->setRequestHandler([](const OVXPCMessage& m, OVXPCConnection::Answer answer) {
        ASSERT_EQ(m.method, OVXPCMethod::GetToken);
        answer({{"token", std::string("fresh")}});
    });
    p.app->resume();
    p.helper->resume();

    std::vector<std::string> replies;
    ASSERT_TRUE(
        p.app->send(OVXPCMethod::StartScreenRecord, {{"region", OVXPCRect{0, 0, 10, 10}}}, [&](const OVXPCMessage& r) {
            replies.push_back(std::string("start:") + (r.boolField("result").value_or(false) ? "1" : "0"));
        }));
    ASSERT_TRUE(p.app->send(OVXPCMethod::UpperCaseString, {{"text", std::string("hello")}}, [&](const OVXPCMessage& r) {
        replies.push_back("upper:" + r.stringField("text").value_or(""));
    }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return replies.size() == 2; }, 10s));
    EXPECT_EQ(replies, (std::vector<std::string>{"upper:HELLO", "start:1"}));
    // A second answer to the same request goes nowhere: a request sent after
    // it is answered, and nothing else arrived before that answer (one
    // socket keeps the order).
    heldStart({{"result", false}});
    ASSERT_TRUE(p.app->send(OVXPCMethod::UpperCaseString, {{"text", std::string("again")}}, [&](const OVXPCMessage& r) {
        replies.push_back("upper:" + r.stringField("text").value_or(""));
    }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return replies.size() >= 3; }, 10s));
    EXPECT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies.back(), "upper:HELLO");
    EXPECT_TRUE(p.ends.empty());
}

TEST(OVXPCConnection, EndsReachBothSidesOnce) {
    struct Case {
        const char* what;
        std::function<void(Pair&, int)> act;
        std::vector<std::string> ends;
    };
    const std::vector<Case> cases = {
        {"application invalidates", [](Pair& p, int) { p.app->invalidate(); }, {"app:local", "helper:peer"}},
        {"helper goes away", [](Pair& p, int) { p.helper.reset(); }, {"app:peer"}},
        {"garbage on the wire",
         [](Pair&, int raw) {
             const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0x7F, 0};
             ASSERT_EQ(::write(raw, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
         },
         {"helper:peer", "app:peer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        const int rawAppSide = ::dup(fds[0]);
        Pair p;
        p.app = OVXPCConnection::create(fds[0], platform::DispatchQueue::main());
        p.helper = OVXPCConnection::create(fds[1], platform::DispatchQueue::main());
        watchEnds(p);
        bool received = false;
        p.helper->setRequestHandler(
            [&](const OVXPCMessage&, OVXPCConnection::Answer) { received = true; });  // never answers
        p.app->resume();
        p.helper->resume();
        bool replied = false;
        ASSERT_TRUE(p.app->send(OVXPCMethod::StopScreenRecord, {}, [&](const OVXPCMessage&) { replied = true; }));
        // The request is outstanding at the helper when the end comes.
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return received; }, 10s));
        c.act(p, rawAppSide);
        if (std::string(c.what) != "garbage on the wire") ::close(rawAppSide);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return p.ends.size() == c.ends.size(); }, 10s));
        // Ending again from this side reports nothing more.
        p.app->invalidate();
        if (p.helper) p.helper->invalidate();
        platform::drainMainQueue();
        auto ends = p.ends;
        std::sort(ends.begin(), ends.end());
        auto expected = c.ends;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ends, expected);
        EXPECT_FALSE(replied);  // the outstanding request is dropped, never answered
        EXPECT_FALSE(p.app->isValid());
        EXPECT_FALSE(p.app->send(OVXPCMethod::StopScreenRecord, {}, nullptr));
        if (std::string(c.what) == "garbage on the wire") ::close(rawAppSide);
    }
}

}  // namespace
