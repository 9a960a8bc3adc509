// Status, time, pushes and packet errors reaching the delegates of the channel
// object, the adapter's own behaviour, and the object's life cycle.
#include "signalling/service/channel/tests/ChannelTestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "testing/FreePort.h"

namespace channel_test {
namespace {

using orvane::testing::PushFields;

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ChannelEvents : public ChannelFixture {};

TEST_F(ChannelEvents, StatusReachesDelegatesOnlyWhileOpen) {
    channel->notifyStatus();  // not open yet: the core answers, nobody listens
    taskBarrier();
    platform::drainMainQueue();
    EXPECT_TRUE(delegate->events().empty());

    connect();
    auto ev = delegate->events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.front(), "status 1");
    EXPECT_EQ(ev.back(), "status 3");
    EXPECT_THAT(channel->getNetOptimizeSwitch(), testing::AnyOf(10, 11, 12));
    EXPECT_NE(channel->getInstId(), 0u);

    channel->notifyStatus();
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 3") == 2; }));

    peer.accessPointServer(0).closeAll();
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 4") >= 1; }));
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 3") >= 3; }, 15s));  // reconnected

    const std::size_t before = delegate->events().size();
    channel->close();
    channel->notifyStatus();
    taskBarrier();
    platform::drainMainQueue();
    EXPECT_EQ(delegate->events().size(), before);
    EXPECT_TRUE(delegate->allOnMain());
}

class ChannelOpenTimeout : public ChannelFixture {
protected:
    void SetUp() override {
        // The open attempt gives up only while the network is reported down.
        networkStatus = 0;
        openTimeoutMs = 1000;
        reconnectDelayMs = 60000;
        ChannelFixture::SetUp();
    }
};

TEST_F(ChannelOpenTimeout, GivingUpOnTheOpenAttemptGivesStatusTwo) {
    orvane::testing::RefusingPort refusing;
    channel->open(std::string("127.0.0.1"), refusing.port());
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 2") == 1; }, 15s));
    EXPECT_EQ(delegate->events().front(), "status 1");
}

TEST_F(ChannelEvents, EveryStatusValuePassesUnchangedToEachRegistration) {
    auto twice = std::make_shared<Recorder>(mainThread);
    auto leaving = std::make_shared<Recorder>(mainThread);
    channel->addZQServiceDelegate(twice);
    channel->addZQServiceDelegate(leaving);
    channel->addZQServiceDelegate(twice);
    // Removing itself during a delivery: the others of that delivery are still
    // called, and it hears nothing more.
    leaving->hook = [&](Recorder&, const std::string&) { channel->removeZQServiceDelegate(leaving); };
    const int values[] = {1, 2, 3, 4, 5, 6, 255};
    for (int v : values) EXPECT_EQ(channel->mImplEvent()->OnStatus(v), 0);
    ASSERT_TRUE(mainUntil([&] { return delegate->events().size() == 7; }));
    std::vector<std::string> expected;
    for (int v : values) expected.push_back("status " + std::to_string(v));
    EXPECT_EQ(delegate->events(), expected);
    std::vector<std::string> doubled;
    for (auto& e : expected) doubled.insert(doubled.end(), {e, e});
    EXPECT_EQ(twice->events(), doubled);
    EXPECT_EQ(leaving->events(), std::vector<std::string>{"status 1"});

    channel->removeZQServiceDelegate(twice);  // one call removes both entries
    channel->mImplEvent()->OnStatus(3);
    ASSERT_TRUE(mainUntil([&] { return delegate->events().size() == 8; }));
    EXPECT_EQ(twice->events().size(), doubled.size());
}

TEST_F(ChannelEvents, PushesReachEveryDelegateInOrderOnTheMainQueue) {
    auto second = std::make_shared<Recorder>(mainThread);
    channel->addZQServiceDelegate(second);
    connect();
    auto login = std::make_shared<LoginRequest>();
    login->setMUid(42);
    ASSERT_TRUE(oneOutcome(channel->bindOption(login, nullptr, outcomes.success<LoginResponse>(), outcomes.failure())));
    ASSERT_TRUE(mainUntil([&] { return delegate->count("status 6") == 1; }));

    PushFields u;
    u.serverName = "chat";
    u.functionName = "say";
    u.data = std::string("u\0x", 3);
    u.seqId = 1;
    svc->unicast(42, u);
    PushFields b = u;
    b.serverName = "meeting";
    b.functionName = "lock";
    b.data = "b";
    b.seqId = 2;
    svc->broadcast(1, 100, b);
    b.data = "s";
    b.seqId = 3;
    svc->broadcastV2("room-9", b);
    PushFields bad = u;
    bad.serverName = "\xff\xfe";  // not UTF-8: arrives absent, the payload unchanged
    bad.seqId = 4;
    svc->unicast(42, bad);
    svc->kick(42, 3, "logged in elsewhere");

    const std::vector<std::string> expected = {
        std::string("unicast 42 chat say protobuf u\0x", 32),
        "broadcast 42 1/100 meeting lock protobuf b",
        "strbroadcast 42 room-9 meeting lock protobuf s",
        std::string("unicast 42 <absent> say protobuf u\0x", 36),
        "kick 42 3 logged in elsewhere",
    };
    auto pushesOf = [](const Recorder& r) {
        std::vector<std::string> out;
        for (auto& e : r.events())
            if (e.rfind("status", 0) != 0) out.push_back(e);
        return out;
    };
    ASSERT_TRUE(mainUntil([&] { return pushesOf(*second).size() == expected.size(); }));
    EXPECT_EQ(pushesOf(*delegate), expected);
    EXPECT_EQ(pushesOf(*second), expected);
    EXPECT_TRUE(delegate->allOnMain());

    // The kick-off of the bound user ended the login without a report.
    const std::size_t sixes = delegate->count("status 6");
    channel->notifyStatus();
    ASSERT_TRUE(mainUntil([&] { return delegate->events().back() == "status 3"; }));
    EXPECT_EQ(delegate->count("status 6"), sixes);
}

class PktErrors : public ZQServicePktErrDelegate {
public:
    void onReportPktErr(int kind, const Bytes& pkt, const OptString& uri) override {
        std::lock_guard<std::mutex> l(mu);
        reports.push_back({kind, pkt, uri, std::this_thread::get_id()});
    }
    struct Report {
        int kind;
        Bytes pkt;
        OptString uri;
        std::thread::id thread;
    };
    std::size_t size() {
        std::lock_guard<std::mutex> l(mu);
        return reports.size();
    }
    std::mutex mu;
    std::vector<Report> reports;
};

TEST_F(ChannelEvents, RejectedPacketsReachThePacketErrorDelegate) {
    auto errors = std::make_shared<PktErrors>();
    channel->setPktErrDelegate(errors);
    connect();
    svc->sendToAll(orvane::testing::kUriUnicast, Bytes{1, 2, 3});  // a body that cannot be read
    ASSERT_TRUE(mainUntil([&] { return errors->size() >= 1; }));
    {
        std::lock_guard<std::mutex> l(errors->mu);
        const auto& r = errors->reports[0];
        EXPECT_EQ(r.kind, 4);
        EXPECT_FALSE(r.pkt.empty());
        EXPECT_TRUE(r.uri.has_value());
        EXPECT_EQ(r.thread, mainThread);
    }
    // Without a delegate the reports are dropped. The core reconnects after
    // each such packet; the report was posted before the new link is up.
    channel->setPktErrDelegate(nullptr);
    ASSERT_TRUE(mainUntil([&] { return peer.keyExchanges() >= 2 && peer.establishedSessions() == 1; }, 15s));
    const std::size_t exchanges = peer.keyExchanges();
    svc->sendToAll(orvane::testing::kUriUnicast, Bytes{4, 5, 6});
    ASSERT_TRUE(mainUntil([&] { return peer.keyExchanges() > exchanges && peer.establishedSessions() == 1; }, 15s));
    EXPECT_EQ(errors->size(), 1u);
}

TEST_F(ChannelEvents, ServerTimeComesWithTheKeepAliveAnswer) {
    EXPECT_EQ(channel->getServerTimeDiff(), 0);
    EXPECT_EQ(channel->getLastSyncServerTS(), 0);
    const std::int64_t before = wallMs();
    connect();
    ASSERT_TRUE(mainUntil([&] { return channel->getLastSyncServerTS() != 0; }));
    const std::int64_t after = wallMs();
    // The peer stamps its own clock, which is ours.
    EXPECT_GE(channel->getLastSyncServerTS(), before);
    EXPECT_LE(channel->getLastSyncServerTS(), after);
    EXPECT_LE(channel->getServerTimeDiff(), 0);
    EXPECT_GE(channel->getServerTimeDiff(), before - after);
}

TEST_F(ChannelEvents, TimeDifferenceFollowsTheServerClockEitherWay) {
    for (std::int64_t offset : {500, -2500}) {
        const std::int64_t t0 = wallMs();
        const std::int64_t server = t0 + offset;
        channel->mImplEvent()->OnSyncServiceTime(std::uint64_t(server));
        const std::int64_t t1 = wallMs();
        EXPECT_EQ(channel->getLastSyncServerTS(), server);
        EXPECT_LE(channel->getServerTimeDiff(), offset);
        EXPECT_GE(channel->getServerTimeDiff(), offset - (t1 - t0));
    }
}

TEST_F(ChannelEvents, CredentialTextFromTheProvider) {
    struct Fixed : ZQServiceTokenDelegate {
        std::optional<Bytes> value;
        std::optional<Bytes> requestTokenBin(std::uint64_t) override { return value; }
    };
    ChannelProxy* adapter = channel->mImplEvent();
    EXPECT_EQ(adapter->OnRequestToken(7).length, 0);  // no provider
    EXPECT_FALSE(channel->RequestToken(7).has_value());

    auto fixed = std::make_shared<Fixed>();
    fixed->value = Bytes(40);
    for (std::size_t i = 0; i < 40; ++i) (*fixed->value)[i] = std::uint8_t(i * 7);
    channel->bindTokenProvider(nullptr, fixed, nullptr, nullptr, nullptr);  // uid absent: refused, provider kept
    Service::CString text = adapter->OnRequestToken(7);
    ASSERT_EQ(text.length, 40);
    EXPECT_EQ(Bytes(text.data, text.data + text.length), *fixed->value);

    fixed->value = std::nullopt;
    EXPECT_EQ(adapter->OnRequestToken(7).length, 0);
    platform::drainMainQueue();
}

// The adapter passes every pair of codes through unchanged; the error's code
// is the server code when the sdk code is 1, else the sdk code.
TEST_F(ChannelEvents, OutcomesFromTheAdapterFindTheirEntryOnce) {
    struct Case {
        int sdk, srv;
        std::int64_t errorCode;
    };
    const Case cases[] = {{1, 404, 404}, {-1, -255, -1}, {-2, -255, -2}, {-3, -255, -3}, {-4, -255, -4}};
    // The core would connect through the lookup and send the calls; a silent
    // server and a long time-out leave them pending there.
    svc->setSilent(true);
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < std::size(cases); ++i) ids.push_back(call("any", "x", timeout(600000)));
    Service::RPCTask::RequestParam req;
    req.serverName = "meeting";
    for (std::size_t i = 0; i < ids.size(); ++i)
        channel->mImplEvent()->OnFail(req, ids[i], "trace", cases[i].sdk, cases[i].srv, "desc " + std::to_string(i));
    // A second report for the same id, and one for an id nobody waits for.
    channel->mImplEvent()->OnFail(req, ids[0], "trace", -3, -255, "again");
    Service::RPCTask::ResponseParam res;
    res.resCode = 200;
    channel->mImplEvent()->OnSuccess(req, ids[1], "trace", res);
    channel->mImplEvent()->OnSuccess(req, 123456789, "trace", res);
    ASSERT_TRUE(mainUntil([&] { return outcomes.total() == ids.size(); }));
    platform::drainMainQueue();
    EXPECT_EQ(outcomes.total(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Outcome o = outcomes.first(ids[i]);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.sdk, cases[i].sdk);
        EXPECT_EQ(o.srv, cases[i].srv);
        EXPECT_EQ(o.error.code, cases[i].errorCode);
        EXPECT_EQ(o.error.domain, "desc " + std::to_string(i));
    }
    EXPECT_EQ(channel->pendingRpcCount(), 0u);
}

TEST_F(ChannelEvents, SuccessTextsThatAreNotUtf8ArriveAbsent) {
    svc->setSilent(true);
    std::shared_ptr<RPCResponse> kept;
    const std::uint32_t id = channel->rpcCallWithTrace(request("any"), timeout(600000),
                                                       outcomes.successWithTrace(&kept), outcomes.failureWithTrace());
    Service::RPCTask::RequestParam req;
    Service::RPCTask::ResponseParam res;
    res.resCode = 200;
    res.serverName = "meeting";
    res.functionName = "\xc0\xaf";
    res.traceId = "\xff";
    res.responseData = std::string("\0\xff", 2);
    res.serverHeaders = {{"ok", "yes"}, {"\xff", "key"}, {"value", "\xfe"}};
    channel->mImplEvent()->OnSuccess(req, id, "ignored-on-success", res);
    ASSERT_TRUE(oneOutcome(id));
    EXPECT_FALSE(outcomes.first(id).traceId.has_value());
    EXPECT_EQ(kept->mServerName(), "meeting");
    EXPECT_FALSE(kept->mFunctionName().has_value());
    EXPECT_FALSE(kept->mTraceId().has_value());
    EXPECT_EQ(kept->mResponseData(), (Bytes{0, 0xff}));
    EXPECT_EQ(kept->mServerHeaders(), nlohmann::json({{"ok", "yes"}}));
}

TEST_F(ChannelEvents, AfterDeInitOpenAndCloseDoNothing) {
    channel->deInit();
    EXPECT_EQ(channel->mImplEvent(), nullptr);
    open();
    channel->close();
    channel->notifyStatus();
    taskBarrier();
    platform::drainMainQueue();
    EXPECT_EQ(peer.keyExchanges(), 0u);
    EXPECT_TRUE(delegate->events().empty());
}

// deInit deletes the adapter and nothing more: the core channel keeps what
// was attached to it. A second object opened over the same core channel goes
// on answering credentials and hearing pushes after the first one's deInit.
TEST_F(ChannelEvents, DeInitLeavesTheCoreChannelToTheObjectOpenedAfterIt) {
    struct Fixed : ZQServiceTokenDelegate {
        std::optional<Bytes> requestTokenBin(std::uint64_t) override { return Bytes{'t', 'o', 'k'}; }
    };
    connect();
    auto later = std::make_shared<ChannelService>()->init(0, networkStatus);
    auto heard = std::make_shared<Recorder>(mainThread);
    later->addZQServiceDelegate(heard);
    later->open(std::string("127.0.0.1"), apPort());
    channel->deInit();

    auto login = std::make_shared<LoginRequest>();
    login->setMUid(42);
    ASSERT_TRUE(oneOutcome(later->bindTokenProvider(login, std::make_shared<Fixed>(), nullptr,
                                                    outcomes.success<LoginResponse>(), outcomes.failure())));
    const auto logins = svc->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].token, "tok");
    PushFields u;
    u.serverName = "chat";
    u.functionName = "say";
    u.data = "hi";
    u.seqId = 1;
    svc->unicast(42, u);
    EXPECT_TRUE(mainUntil([&] { return heard->count("unicast 42 chat say protobuf hi") == 1; }));

    // The core goes first, as at the start-up's full stop.
    Service::ServiceCore::sInstance->StopWorker(0);
    Service::ServiceCore::deInit();
    later->deInit();
}

TEST(ChannelWithoutCore, CallsFailAtOnceAndStateCallsDoNothing) {
    ASSERT_EQ(Service::ServiceCore::sInstance, nullptr);
    const std::thread::id mainThread = std::this_thread::get_id();
    auto channel = std::make_shared<ChannelService>()->init(0, 1);
    EXPECT_EQ(channel->mImpl(), nullptr);
    auto delegate = std::make_shared<Recorder>(mainThread);
    channel->addZQServiceDelegate(delegate);
    channel->open(std::nullopt, 0);
    channel->notifyStatus();
    channel->OnNetworkChange(1);
    channel->setDefaultRouteArgs({{"a", "b"}});
    EXPECT_EQ(channel->getInstId(), 0u);
    EXPECT_EQ(channel->getNetOptimizeSwitch(), 0);

    Outcomes outcomes(mainThread);
    auto login = std::make_shared<LoginRequest>();
    login->setMUid(5);
    const std::uint32_t ids[] = {
        channel->rpcCall(std::make_shared<RPCRequest>(), nullptr, outcomes.success<RPCResponse>(), outcomes.failure()),
        channel->bindOption(login, nullptr, outcomes.success<LoginResponse>(), outcomes.failure()),
        channel->unBind(nullptr, nullptr, outcomes.success<LogoutResponse>(), outcomes.failure()),
        channel->subScribeBroad(nullptr, nullptr, outcomes.success<BroadScribeResponse>(), outcomes.failure()),
    };
    for (std::uint32_t id : ids) EXPECT_EQ(id, 0u);
    ASSERT_TRUE(mainUntil([&] { return outcomes.total() == 4; }));
    EXPECT_EQ(channel->pendingRpcCount() + channel->pendingLoginCount() + channel->pendingLogoutCount() +
                  channel->pendingScribeCount(),
              0u);
    EXPECT_TRUE(delegate->events().empty());
    channel->deInit();
}

// The core asks for credentials on its own thread while the application puts
// a new provider in place: each request is answered by one whole provider,
// the old or the new (the pointer is swapped under a small lock; the
// thread-sanitizer pass reports the swap otherwise).
TEST_F(ChannelEvents, ProviderReplacedWhileTheCoreAsksForACredential) {
    struct Named : ZQServiceTokenDelegate {
        explicit Named(std::uint8_t b) : byte(b) {}
        std::uint8_t byte;
        std::optional<Bytes> requestTokenBin(std::uint64_t) override { return Bytes(8, byte); }
    };
    auto first = std::make_shared<Named>(1);
    channel->bindTokenProvider(nullptr, first, nullptr, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread core([&] {
        while (!done.load()) {
            std::optional<Bytes> t = channel->RequestToken(7);
            if (!t || t->size() != 8 || ((*t)[0] != 1 && (*t)[0] != 2) || (*t)[7] != (*t)[0]) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i)
        channel->bindTokenProvider(nullptr, std::make_shared<Named>(std::uint8_t(1 + i % 2)), nullptr, nullptr,
                                   nullptr);
    done = true;
    core.join();
    EXPECT_EQ(torn.load(), 0);
    platform::drainMainQueue();
}

}  // namespace
}  // namespace channel_test
