// Remote calls through the channel object, over the real core and network
// layer against the loopback peer: the pending-call table, the result blocks
// on the main queue and the result codes.
#include "signalling/service/channel/tests/ChannelTestSupport.h"

#include "testing/FreePort.h"
#include "testing/WaitUntil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace channel_test {
namespace {

using orvane::testing::RpcAnswer;
using orvane::testing::RpcCall;

class ChannelRpc : public ChannelFixture {};

TEST_F(ChannelRpc, RoundTripFillsTheResponseAndAddsTheDefaults) {
    // The answer waits until the test has seen the call pending: on a loaded
    // machine it could otherwise come back before the count is read.
    std::atomic<bool> seenPending{false};
    svc->setRpcHandler("meeting", "join", [&seenPending](const RpcCall& c) {
        for (int i = 0; i < 500 && !seenPending.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RpcAnswer a;
        a.data = "re:" + c.requestData;
        a.resCode = 200;
        a.serverHeaders = {{"k", "v"}, {"bad", "\xff\xfe"}};
        return a;
    });
    connect();
    channel->setDefaultRouteArgs({{"a", "default-a"}});
    channel->setDefaultRouteArgs({{"b", "default-b"}});  // adds; "a" stays
    channel->setDefaultHeaders({{"h", "default-h"}});

    auto r = request("join", std::string("pay\0load", 8));
    r->setMBusinessContext("ctx-1");
    r->setMTraceId("callers-own-trace");
    r->mRouteArgs()["a"] = "own-a";
    r->mClientHeaders()["x"] = "1";
    std::shared_ptr<RPCResponse> resp;
    const std::uint32_t id = channel->rpcCall(r, nullptr, outcomes.success<RPCResponse>(&resp), outcomes.failure());
    EXPECT_EQ(channel->pendingRpcCount(), 1u);
    seenPending = true;
    ASSERT_TRUE(oneOutcome(id));
    Outcome o = outcomes.first(id);
    EXPECT_TRUE(o.success);
    EXPECT_TRUE(o.onMain);
    EXPECT_EQ(channel->pendingRpcCount(), 0u);

    const std::string trace = "ios_" + std::to_string(channel->getInstId()) + "_" + std::to_string(id) + ".1";
    EXPECT_EQ(resp->mBusinessContext(), "ctx-1");
    EXPECT_EQ(resp->mResCode(), 200);
    EXPECT_EQ(resp->mResMsg(), "ok");
    EXPECT_EQ(resp->mServerName(), "meeting");
    EXPECT_EQ(resp->mFunctionName(), "join");
    EXPECT_EQ(show(resp->mResponseData()), std::string("re:pay\0load", 11));
    EXPECT_EQ(resp->mServerHeaders(), nlohmann::json({{"k", "v"}}));  // the pair that is not UTF-8 is left out
    EXPECT_EQ(resp->mTraceId(), "srv-trace");                         // what the server's answer carries

    auto calls = svc->rpcCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reqId(), id);
    EXPECT_EQ(calls[0].protoType, "protobuf");
    EXPECT_EQ(calls[0].routeArgs.at("a"), "own-a");
    EXPECT_EQ(calls[0].routeArgs.at("b"), "default-b");
    EXPECT_EQ(calls[0].clientHeaders.at("h"), "default-h");
    EXPECT_EQ(calls[0].clientHeaders.at("x"), "1");
    EXPECT_EQ(calls[0].traceId, trace);  // the caller's trace id never reaches the wire
}

TEST_F(ChannelRpc, TraceFormHandsTheTraceIdToItsBlocks) {
    echo("ok");
    svc->setRpcHandler("meeting", "missing", [](const RpcCall&) {
        RpcAnswer a;
        a.resCode = 404;
        return a;
    });
    connect();
    const std::uint32_t good =
        channel->rpcCallWithTrace(request("ok"), nullptr, outcomes.successWithTrace(), outcomes.failureWithTrace());
    const std::uint32_t bad = channel->rpcCallWithTrace(request("missing"), nullptr, outcomes.successWithTrace(),
                                                        outcomes.failureWithTrace());
    ASSERT_TRUE(oneOutcome(good));
    ASSERT_TRUE(oneOutcome(bad));
    const std::string prefix = "ios_" + std::to_string(channel->getInstId()) + "_";
    EXPECT_TRUE(outcomes.first(good).success);
    EXPECT_EQ(outcomes.first(good).traceId, "srv-trace");  // the response's own trace id
    EXPECT_FALSE(outcomes.first(bad).success);             // the trace id of the request as sent
    EXPECT_EQ(outcomes.first(bad).traceId, prefix + std::to_string(bad) + ".1");
}

struct CodeCase {
    const char* function;
    RpcAnswer answer;
    bool success;
    int sdk, srv;
    std::int64_t errorCode;
};

TEST_F(ChannelRpc, ServerCodesAndTimeoutsReachTheBlocks) {
    RpcAnswer ok, accepted, missing, refused, silent;
    accepted.resCode = 208;
    missing.resCode = 404;
    refused.resCode = 500;
    silent.answer = false;
    const CodeCase cases[] = {
        {"ok", ok, true, 0, 200, 0},
        {"accepted", accepted, true, 0, 208, 0},  // 208 counts as success for a remote call
        {"missing", missing, false, 1, 404, 404},
        {"refused", refused, false, 1, 500, 500},
        {"silent", silent, false, -3, -255, -3},  // timed out after it was sent
    };
    for (const auto& c : cases) svc->setRpcHandler("meeting", c.function, [a = c.answer](const RpcCall&) { return a; });
    connect();
    std::map<std::uint32_t, const CodeCase*> byId;
    for (const auto& c : cases) {
        auto r = request(c.function, "data");
        r->setMBusinessContext(std::string("ctx-") + c.function);
        std::uint32_t id = channel->rpcCall(r, timeout(1000), outcomes.success<RPCResponse>(), outcomes.failure());
        byId[id] = &c;
    }
    for (auto& [id, c] : byId) {
        ASSERT_TRUE(oneOutcome(id)) << c->function;
        Outcome o = outcomes.first(id);
        EXPECT_TRUE(o.onMain);
        EXPECT_EQ(o.success, c->success) << c->function;
        if (o.success) {
            EXPECT_EQ(o.srv, c->srv) << c->function;
            continue;
        }
        EXPECT_EQ(o.sdk, c->sdk) << c->function;
        EXPECT_EQ(o.srv, c->srv) << c->function;
        EXPECT_EQ(o.error.code, c->errorCode) << c->function;
        const std::string desc = c->sdk == 1 ? Service::SrvDesc(c->srv) : Service::SdkDesc(c->sdk);
        EXPECT_EQ(o.error.domain, desc) << c->function;
        EXPECT_TRUE(o.error.userInfo.empty()) << c->function;
    }
}

TEST_F(ChannelRpc, TimesOutUnsentWhenTheAccessPointRefuses) {
    orvane::testing::RefusingPort refusing;
    channel->open(std::string("127.0.0.1"), refusing.port());
    const std::uint32_t id = call("never", "x", timeout(1000));
    ASSERT_TRUE(oneOutcome(id));
    Outcome o = outcomes.first(id);
    EXPECT_EQ(o.sdk, -4);
    EXPECT_EQ(o.srv, -255);
    EXPECT_EQ(o.error.code, -4);
    EXPECT_TRUE(svc->rpcCalls().empty());
}

TEST_F(ChannelRpc, LateAndDuplicatedAnswersCallNoSecondBlock) {
    svc->setRpcHandler("meeting", "late", [](const RpcCall&) {
        RpcAnswer a;
        a.delayMs = 1500;
        return a;
    });
    svc->setRpcHandler("meeting", "twice", [](const RpcCall&) {
        RpcAnswer a;
        a.copies = 2;
        return a;
    });
    svc->setRpcHandler("meeting", "after", [](const RpcCall&) {
        RpcAnswer a;
        a.delayMs = 1000;
        return a;
    });
    connect();
    const std::uint32_t late = call("late", "x", timeout(1000));
    const std::uint32_t twice = call("twice");
    ASSERT_TRUE(oneOutcome(late));
    EXPECT_EQ(outcomes.first(late).sdk, -3);
    // Sent after the late call failed and answered a second later, this one
    // comes back after the late answer and the duplicate on the same stream.
    const std::uint32_t barrier = call("after");
    ASSERT_TRUE(oneOutcome(barrier));
    EXPECT_EQ(outcomes.count(late), 1u);
    EXPECT_EQ(outcomes.count(twice), 1u);
    EXPECT_TRUE(outcomes.first(twice).success);
    EXPECT_EQ(channel->pendingRpcCount(), 0u);
}

TEST_F(ChannelRpc, PendingCallsEndOnceWhenTheLinkDropsOrTheChannelCloses) {
    svc->setRpcHandler("meeting", "hold", [](const RpcCall&) {
        RpcAnswer a;
        a.delayMs = 800;
        return a;
    });
    svc->setRpcHandler("meeting", "silent", [](const RpcCall&) {
        RpcAnswer a;
        a.answer = false;
        return a;
    });
    connect();
    // close() leaves the core running: the pending call still ends normally.
    const std::uint32_t held = call("hold");
    channel->close();
    ASSERT_TRUE(oneOutcome(held));
    EXPECT_TRUE(outcomes.first(held).success);

    const std::uint32_t a = call("silent", "a", timeout(1000));
    const std::uint32_t b = call("silent", "b", timeout(3000));
    ASSERT_TRUE(mainUntil([&] { return svc->rpcCalls().size() >= 3u; }));
    peer.accessPointServer(0).closeAll();
    ASSERT_TRUE(oneOutcome(a));
    ASSERT_TRUE(oneOutcome(b));
    EXPECT_LT(outcomes.first(a).sdk, 0);
    EXPECT_LT(outcomes.first(b).sdk, 0);
    EXPECT_EQ(channel->pendingRpcCount(), 0u);
}

TEST_F(ChannelRpc, IdsRiseByOneAcrossCallKindsAndWorkAbove2To31) {
    echo("ok");
    connect();
    // The core draws one id of its own for the compression check after it
    // connects; once that went out, only these calls draw.
    ASSERT_TRUE(mainUntil([&] { return !svc->compressRequests().empty(); }));
    Service::gApp->setIdCounter(0x7FFFFFFEu);
    const std::uint32_t first = call("ok");
    const std::uint32_t sub =
        channel->subScribeStrBroad(std::make_shared<BroadStrScribeRequest>(), nullptr,
                                   outcomes.success<BroadStrScribeResponse>(), outcomes.failure());
    channel->bindOption(std::make_shared<LoginRequest>(), nullptr, nullptr, outcomes.failure());  // refused, draws one
    const std::uint32_t last =
        channel->rpcCallWithTrace(request("ok"), nullptr, outcomes.successWithTrace(), outcomes.failureWithTrace());
    EXPECT_EQ(first, 0x7FFFFFFFu);
    EXPECT_EQ(sub, first + 1);
    EXPECT_EQ(last, first + 3);
    ASSERT_TRUE(oneOutcome(first + 2));
    EXPECT_EQ(outcomes.first(first + 2).sdk, -5);
    // Ids of 2^31 or more find their entries like any other.
    for (std::uint32_t id : {first, sub, last}) {
        ASSERT_TRUE(oneOutcome(id));
        EXPECT_TRUE(outcomes.first(id).success) << id;
    }
}

// A kit's work queue may call in while the application stops the core at
// exit. Each call either reaches the core before it goes or fails at once on
// the main queue, as a call on a channel object without a core does.
TEST_F(ChannelRpc, CallsFromAnotherThreadWhileTheCoreStopsReachItOrFailAtOnce) {
    connect();
    std::atomic<bool> stopped{false};
    std::atomic<bool> quit{false};
    std::atomic<int> made{0};
    std::atomic<int> madeAfterStop{0};
    std::thread kit([&] {
        // Every kind of call, in turn; the state calls must not trip either.
        for (int i = 0; !quit; ++i) {
            const bool after = stopped.load();
            switch (i % 4) {
                case 0:
                    call("x", "x", timeout(2000));
                    break;
                case 1:
                    channel->subScribeStrBroad(std::make_shared<BroadStrScribeRequest>(), timeout(2000),
                                               outcomes.success<BroadStrScribeResponse>(), outcomes.failure());
                    break;
                case 2:
                    channel->notifyStatus();
                    break;
                case 3:
                    (void)channel->getNetOptimizeSwitch();
                    break;
            }
            ++made;
            if (after && i % 4 < 2) ++madeAfterStop;
        }
    });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return made.load() >= 200; }, 10s));
    Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    channel->deInit();
    stopped = true;
    const bool kept = orvane::testing::waitUntil([&] { return madeAfterStop.load() >= 50; }, 10s);
    quit = true;
    kit.join();
    ASSERT_TRUE(kept);

    // Without a core there is no id to draw: every later call has id 0 and
    // fails at once with -1.
    const std::size_t later = std::size_t(madeAfterStop.load());
    ASSERT_TRUE(mainUntil([&] { return outcomes.count(0) >= later; }));
    for (const Outcome& o : outcomes.all(0)) {
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.sdk, -1);
        EXPECT_TRUE(o.onMain);
    }
}

// Once the worker has stopped nothing carries a call to the server any more:
// it fails at once instead of waiting in a queue that never runs again.
TEST_F(ChannelRpc, CallsAfterTheWorkerStoppedFailAtOnce) {
    echo("ok");
    connect();
    Service::ServiceCore::sInstance->StopWorker(0);
    const std::uint32_t id = call("ok", "hi", timeout(60000));
    EXPECT_NE(id, 0u);
    ASSERT_TRUE(oneOutcome(id, 5s));
    EXPECT_FALSE(outcomes.first(id).success);
    EXPECT_EQ(outcomes.first(id).sdk, -1);
    EXPECT_TRUE(outcomes.first(id).onMain);
    EXPECT_EQ(channel->pendingRpcCount(), 0u);
}

}  // namespace
}  // namespace channel_test
