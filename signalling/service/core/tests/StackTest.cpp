// The whole service core (service application, channel object, service
// channel, task manager, statistics) over the real network layer against the
// loopback signalling peer with its service side.
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/linklayerenc.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceSettings.h"
#include "signalling/service/core/StatisReport.h"
#include "testing/FreePort.h"
#include "testing/ResettingServer.h"
#include "testing/WaitUntil.h"
#include "testing/signalling_peer/ServicePeer.h"

#include <gtest/gtest.h>

#include <lz4.h>

#include <future>
#include <mutex>

using namespace Service;
using orvane::testing::Bytes;
using orvane::testing::PushFields;
using orvane::testing::RpcAnswer;
using orvane::testing::RpcCall;
using orvane::testing::ServicePeer;
using orvane::testing::SignallingPeer;
using orvane::testing::waitUntil;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

struct Outcome {
    bool success = false;
    int sdk = 0, srv = 0;
    std::string desc, data, traceId;
};

// Records every outcome per request id; each id must get exactly one.
class Results : public IMobCallback {
public:
    void OnSuccess(const RPCTask::RequestParam&, uint32_t id, const std::string& trace,
                   const RPCTask::ResponseParam& r) override {
        add(id, {true, 1, int(r.resCode), "", r.responseData, trace});
    }
    void OnFail(const RPCTask::RequestParam&, uint32_t id, const std::string& trace, int sdk, int srv,
                const std::string& d) override {
        add(id, {false, sdk, srv, d, "", trace});
    }
    void OnSuccess(const LoginTask::RequestParam&, uint32_t id, const std::string&,
                   const LoginTask::ResponseParam& r) override {
        add(id, {true, 1, int(r.resCode), "", "", ""});
    }
    void OnFail(const LoginTask::RequestParam&, uint32_t id, const std::string&, int sdk, int srv,
                const std::string& d) override {
        add(id, {false, sdk, srv, d, "", ""});
    }
    void OnSuccess(const LogoutTask::RequestParam&, uint32_t id, const std::string&,
                   const LogoutTask::ResponseParam& r) override {
        add(id, {true, 1, int(r.resCode), "", "", ""});
    }
    void OnSuccess(const BroadSubOrUnSubTask::RequestParam&, uint32_t id,
                   const BroadSubOrUnSubTask::ResponseParam& r) override {
        add(id, {true, 1, int(r.resCode), "", "", ""});
    }
    void OnFail(const BroadSubOrUnSubTask::RequestParam&, uint32_t id, int sdk, int srv,
                const std::string& d) override {
        add(id, {false, sdk, srv, d, "", ""});
    }
    void add(uint32_t id, Outcome o) {
        std::lock_guard<std::mutex> g(mu);
        all[id].push_back(o);
    }
    size_t count(uint32_t id) {
        std::lock_guard<std::mutex> g(mu);
        return all.count(id) ? all[id].size() : 0;
    }
    Outcome first(uint32_t id) {
        std::lock_guard<std::mutex> g(mu);
        return all[id].at(0);
    }
    std::mutex mu;
    std::map<uint32_t, std::vector<Outcome>> all;
};

class Watcher : public IMobDataWatcher, public IReportWatcher, public IServiceStatusNotify, public IAuthTokenProvider {
public:
    void OnForceOut(const ForceOutNotify& n) override { push(forceOuts, n.code); }
    void OnUnicastNotify(const UnicastNotify& n) override { push(unicasts, n.data); }
    void OnDLServiceResponse(const RPCTask::ResponseParam& r) override { push(downlinks, r.responseData); }
    void OnBroadcastNotify(const BrocastNotify& n) override { push(broadcasts, n.data); }
    void OnBroadcastV2Notify(const BrocastV2Notify& n) override { push(broadcastsV2, n.data); }
    void OnReportActRtt(const ReportServiceActRtt& r) override {
        std::lock_guard<std::mutex> g(mu);
        actRtt.push_back({r.serviceAct.actName, r.serviceRtt.code});
        if (r.serviceAct.actName == "rvxsvclogin")
            for (auto& line : r.serviceAct.keyItems) {
                auto ip = line.strValues.find("apip");
                loginApIps.push_back(ip != line.strValues.end() ? ip->second : "(none)");
            }
    }
    void OnReportRtt(const ReportServiceRtt& r) override { push(rtts, r.code); }
    void OnReportActCount(const ReportServiceActCount& r) override {
        std::lock_guard<std::mutex> g(mu);
        for (auto& c : r.serviceCount.countItems) counts[c.name] += c.count;
        ++flushes[r.serviceCount.key.substr(r.serviceCount.key.find('/') + 1)];
    }
    void OnReportPktError(int kind, const std::string&, const std::string&) override { push(pktErrors, kind); }
    int OnStatus(int s) override {
        push(statuses, s);
        return 0;
    }
    void OnSyncServiceTime(uint64_t t) override { serverTime = t; }
    CString OnRequestToken(const uint64_t& uid) override {
        if (onToken) onToken();
        token = "tok-" + std::to_string(uid);
        return CString(token);
    }
    std::function<void()> onToken;  // set and cleared on the task thread
    template <class V, class T>
    void push(V& v, const T& x) {
        std::lock_guard<std::mutex> g(mu);
        v.push_back(x);
    }
    template <class V>
    size_t size(V& v) {
        std::lock_guard<std::mutex> g(mu);
        return v.size();
    }
    uint64_t countOf(const std::string& name) {
        std::lock_guard<std::mutex> g(mu);
        return counts[name];
    }
    bool hasActRtt(const std::string& act, const std::string& code) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& [a, c] : actRtt)
            if (a == act && c == code) return true;
        return false;
    }
    std::mutex mu;
    std::vector<uint32_t> forceOuts;
    std::vector<std::string> unicasts, downlinks, broadcasts, broadcastsV2, rtts;
    std::vector<std::pair<std::string, std::string>> actRtt;
    std::vector<std::string> loginApIps;  // of each login outcome reported
    std::map<std::string, uint64_t> counts;
    std::map<std::string, int> flushes;
    std::vector<int> pktErrors, statuses;
    std::atomic<uint64_t> serverTime{0};
    std::string token;
};

class LogCapture : public IServiceLog {
public:
    void OnLog(const char* line) override {
        std::lock_guard<std::mutex> g(mu);
        lines.emplace_back(line);
    }
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    bool hasBoth(const std::string& a, const std::string& b) {
        std::lock_guard<std::mutex> g(mu);
        for (auto& l : lines)
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
        return false;
    }
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> g(mu);
        size_t n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

class Stack : public ::testing::Test {
protected:
    void SetUp() override {
        BaseNetMod::gToExit = false;
        ASSERT_TRUE(peer.start());
        auto& n = BaseNetMod::NetSettings::get();
        BaseNetMod::NetSettings::reset();
        // Never leave loopback: the lookup points at the peer too.
        n.lookupHost = "localhost";
        n.builtinLookupIps = {"127.0.0.1"};
        n.lookupPorts = peer.lookupPorts();
        n.apLinkTimeoutsMs[0] = n.apLinkTimeoutsMs[1] = n.apLinkTimeoutsMs[2] = n.apLinkTimeoutsMs[3] = 800;
        n.apLinkTimeoutBeyondMs = 800;
        n.apLinkStartSpacingMs = 5;
        n.apRemoveDelayMs = 200;
        BaseNetMod::ApLinkMgr::resetProcessValues();
        auto& s = ServiceSettings::get();
        ServiceSettings::reset();
        s.resendPassMs = 100;
        s.reconnectDelayMs = 300;
        s.lateAnswerKeepMs = 4000;
        s.statisFlushMs = statisFlushMs;
        ServiceCore::init(4242, "orvane", "1.0", "sdk-1", "cn", &log, false, false, 0);
        ServiceCore::sInstance->StartWorker(0, 1);
        ch = static_cast<ChannelImpl*>(ServiceCore::sInstance->NewChannel(0, 1));
        ASSERT_NE(ch, nullptr);
        ch->SetMobDataWatcher(&w);
        ch->SetReporter(&w);
        ch->SetTokenProvider(&w);
        g_statusListener.SetUIListener(&w);
    }
    void TearDown() override {
        g_statusListener.SetUIListener(nullptr);
        if (ServiceCore::sInstance) ServiceCore::sInstance->StopWorker(0);
        ServiceCore::deInit();
        svc.reset();
        peer.stop();
        BaseNetMod::NetSettings::reset();
        ServiceSettings::reset();
    }

    // The service takes calls of the meeting method `fn` and answers none.
    void leaveUnanswered(const std::string& fn) {
        svc->setRpcHandler("meeting", fn, [](const RpcCall&) {
            RpcAnswer a;
            a.answer = false;
            return a;
        });
    }
    void open() { ch->Open("127.0.0.1", peer.accessPointPorts()[0]); }
    void connect() {
        open();
        ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_CONNECTED; }, seconds(15)));
    }
    ServiceChannel* sc() { return ch->serviceChannel(); }

    // Runs fn on the channel's task thread and waits for it.
    template <class F>
    auto onTask(F fn) {
        std::promise<decltype(fn())> p;
        auto fut = p.get_future();
        BaseNetMod::postFunc(gApp->getNetMod(0)->getTaskThread(), [&] { p.set_value(fn()); });
        return fut.get();
    }

    uint32_t rpc(const std::string& fn, std::string data = "hi", std::vector<uint32_t> strategy = {},
                 uint32_t timeoutMs = 0) {
        auto* t = new RPCTask();
        t->reqId = gApp->generateId();
        t->req.serverName = "meeting";
        t->req.functionName = fn;
        t->req.protoType = "protobuf";
        t->req.requestData = std::move(data);
        if (!strategy.empty()) t->options.listOpts[OPT_RETRYSTRATEGY].list = strategy;
        if (timeoutMs) t->options.intOpts[OPT_TIMOUTTS] = timeoutMs;
        uint32_t id = t->reqId;
        ch->MobCall(t, &results);
        return id;
    }
    uint32_t login(uint64_t uid) {
        auto* t = new LoginTask();
        t->reqId = gApp->generateId();
        t->req.uid = uid;
        t->req.tokenType = 2;
        t->req.loginSeq = t->reqId;
        uint32_t id = t->reqId;
        ch->MobCall(t, &results);
        return id;
    }
    uint32_t scribe(bool subscribe, std::set<UserGroupIdType> groups, uint32_t timeoutMs) {
        auto* t = new BroadSubOrUnSubTask();
        t->reqId = gApp->generateId();
        t->req.subscribe = subscribe;
        t->req.groups = std::move(groups);
        t->options.intOpts[OPT_TIMOUTTS] = timeoutMs;
        uint32_t id = t->reqId;
        ch->MobCall(t, &results);
        return id;
    }
    bool exactlyOne(uint32_t id, milliseconds bound = seconds(10)) {
        return waitUntil([&] { return results.count(id) >= 1; }, bound) && results.count(id) == 1;
    }
    void echo(const std::string& fn) {
        svc->setRpcHandler("meeting", fn, [](const RpcCall& c) {
            RpcAnswer a;
            a.data = "re:" + c.requestData;
            return a;
        });
    }

    uint32_t statisFlushMs = 240000;
    SignallingPeer peer{SignallingPeer::Options{1, 0, 1, 0}};
    std::unique_ptr<ServicePeer> svc = std::make_unique<ServicePeer>(peer);
    LogCapture log;
    Watcher w;
    Results results;
    ChannelImpl* ch = nullptr;
};

}  // namespace

TEST_F(Stack, RpcRoundTripOverTheEncryptedLinkWithLoginAndDefaults) {
    echo("join");
    connect();
    CString k("region", 6), v("east", 4);
    CStringKeyValue kv{k, v};
    ch->SetGlobalRoutes(&kv, 1);
    uint32_t lid = login(42);
    ASSERT_TRUE(exactlyOne(lid));
    EXPECT_TRUE(results.first(lid).success);
    EXPECT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }));
    uint32_t id = rpc("join", "payload");
    ASSERT_TRUE(exactlyOne(id));
    Outcome o = results.first(id);
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.data, "re:payload");
    auto logins = svc->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].token, "tok-42");
    EXPECT_EQ(logins[0].clientHeaders.at("SCKTerminal"), "mobile");
    auto calls = svc->rpcCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].uid, 42u);
    EXPECT_EQ(calls[0].appId, 4242u);
    EXPECT_EQ(calls[0].routeArgs.at("region"), "east");
    EXPECT_EQ(calls[0].traceId, "ios_" + std::to_string(ch->GetInstId()) + "_" + std::to_string(id) + ".1");
    EXPECT_EQ(w.size(w.rtts), 1u);    // one success report with the round trip
    EXPECT_FALSE(log.has("tok-42"));  // the token never reaches the log
}

TEST_F(Stack, RetryScheduleThenTimeoutAfterSendAndLateAnswerIsCounted) {
    leaveUnanswered("slow");
    connect();
    // Each further send waits for the first resend pass after its interval
    // (passes come every 100 ms here), and is stamped once it has gone out.
    // Under the thread sanitizer the first send from a pass went out 140-160
    // ms after the pass chose it (the deadlock detector recording the lock
    // order of that path the first time: none with detect_deadlocks=0, none
    // in a plain build), and more on a loaded machine; with a last interval
    // of 300 ms the third send then fell past the deadline (the intervals'
    // sum). The longer last interval leaves the deadline well after the third
    // send, which is still the end that fails the call.
    uint32_t id = rpc("slow", "x", {300, 300, 1200});
    ASSERT_TRUE(exactlyOne(id));
    Outcome o = results.first(id);
    EXPECT_EQ(o.sdk, -3);
    EXPECT_EQ(o.srv, -255);
    EXPECT_EQ(o.desc, "客户端请求超时-请求已发送出去但未收到响应(-3)");
    // No send follows the failure; the last one may still be on its way.
    EXPECT_TRUE(waitUntil([&] { return svc->rpcCalls().size() >= 3u; }));
    auto calls = svc->rpcCalls();
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(calls[i].traceId.substr(calls[i].traceId.size() - 2), "." + std::to_string(i + 1));
    // A late answer to the timed-out call is counted, not delivered.
    RpcAnswer late;
    orvane::testing::PeerWriter cw;
    cw.u32(id).str16(std::string_view());
    std::string ctx(cw.bytes().begin(), cw.bytes().end());
    svc->sendToAll(orvane::testing::kUriRouteRes, ServicePeer::routeResponseBody(ctx, late, "meeting", "slow"));
    EXPECT_TRUE(waitUntil([&] { return w.hasActRtt("rvxrpc", "20000"); }));
    // Its record waits for the other sends' answers until the keep time ends.
    EXPECT_TRUE(waitUntil([&] { return w.hasActRtt("rvxrpc", "-3"); }, seconds(10)));
    EXPECT_EQ(onTask([&] { return sc()->taskManager->lateCount(); }), 0u);
    EXPECT_EQ(results.count(id), 1u);
}

TEST_F(Stack, TimeoutUnsentWhenTheAccessPointRefuses) {
    orvane::testing::RefusingPort refusing;
    ch->Open("127.0.0.1", refusing.port());
    uint32_t id = rpc("never", "x", {}, 1000);
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_EQ(results.first(id).sdk, -4);
    EXPECT_EQ(results.first(id).srv, -255);
    EXPECT_TRUE(waitUntil([&] { return w.hasActRtt("rvxrpc", "-4"); }));
    EXPECT_TRUE(svc->rpcCalls().empty());
}

TEST_F(Stack, RequestWhileDisconnectedIsCachedAndReplayed) {
    echo("early");
    connect();
    auto& ap = peer.accessPointServer(0);
    ap.setAccepting(false);
    ap.closeAll();
    ASSERT_TRUE(waitUntil([&] { return sc()->status() != ST_CONNECTED; }, seconds(10)));
    uint32_t id = rpc("early", "while-down", {}, 20000);
    // It waits for the link: kept by the task manager, nothing sent.
    EXPECT_TRUE(waitUntil([&] { return onTask([&] { return sc()->taskManager->isPending(id); }); }));
    EXPECT_EQ(results.count(id), 0u);
    EXPECT_TRUE(svc->rpcCalls().empty());
    ap.setAccepting(true);
    ASSERT_TRUE(exactlyOne(id, seconds(18)));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(results.first(id).data, "re:while-down");
    EXPECT_EQ(svc->rpcCalls().size(), 1u);
    // Every connect asks for compression again.
    auto modes = svc->compressRequests();
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes.back(), 1);
}

TEST_F(Stack, DuplicatePushesAreSuppressedAndBadCrcIsDropped) {
    connect();
    PushFields f;
    f.data = "u1";
    f.srvId = 7;
    f.seqId = 11;
    svc->unicast(0, f);
    svc->unicast(0, f);  // same server and sequence: a duplicate
    PushFields bad = f;
    bad.seqId = 12;
    bad.crc = PushFields::Crc::Wrong;
    svc->unicast(0, bad);
    PushFields b;
    b.data = "b1";
    b.srvId = 3;
    b.seqId = 5;
    svc->broadcast(1, 5, b);
    svc->broadcast(1, 5, b);
    svc->broadcastV2("room-9", b);
    svc->broadcastV2("room-9", b);
    ASSERT_TRUE(waitUntil([&] { return svc->unicastAcks() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return w.size(w.broadcastsV2) == 1u; }));
    EXPECT_EQ(w.size(w.unicasts), 1u);
    EXPECT_EQ(w.size(w.broadcasts), 1u);
    EXPECT_EQ(onTask([&] { return sc()->statis->count("ucscrc", 1); }), 1u);
    EXPECT_EQ(onTask([&] { return sc()->statis->count("ucscrc", 0); }), 2u);
    // The second copy of each broadcast may still be on its way.
    EXPECT_TRUE(waitUntil([&] { return onTask([&] { return sc()->statis->count("bcscrc", 0); }) == 4u; }));
}

// A server may put its first push into the key answer itself: the link is
// the active one by the time that push is handed on, so it is not dropped as
// data of a link still connecting.
TEST_F(Stack, APushCarriedInTheKeyAnswerReachesTheWatcher) {
    orvane::testing::PeerWriter body;
    body.str16(std::string_view("uc-ctx")).u64(0).u32(0).u32(0);
    const std::string data = "carried";
    body.str16(std::string_view("svc")).str16(std::string_view("fn")).str16(std::string_view("protobuf"));
    body.str32(data).u32(orvane::testing::peerCrc32(data)).u64(9).u64(1).str16(std::string_view("push"));
    peer.setAnswerForm(SignallingPeer::AnswerForm::Extended);
    peer.setOobPacket(orvane::testing::framePacket(orvane::testing::kUriUnicast, body.bytes()));
    connect();
    ASSERT_TRUE(waitUntil([&] { return w.size(w.unicasts) == 1u; }));
    EXPECT_EQ(w.unicasts[0], data);
}

TEST_F(Stack, KickOffUnbindsTheLoggedInUser) {
    connect();
    ASSERT_TRUE(exactlyOne(login(42)));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }));
    svc->kick(7, 1, "someone else");  // another uid: delivered, state unchanged
    svc->kick(42, 3, "logged in elsewhere");
    ASSERT_TRUE(waitUntil([&] { return w.size(w.forceOuts) == 2u; }));
    EXPECT_EQ(sc()->status(), ST_CONNECTED);
    EXPECT_EQ(onTask([&] { return sc()->boundUid; }), 0u);
    EXPECT_FALSE(onTask([&] { return sc()->needBind; }));
}

class StackFlush : public Stack {
protected:
    void SetUp() override {
        statisFlushMs = 300;
        Stack::SetUp();
    }
};

TEST_F(StackFlush, CountersAreFlushedPerNameAndReset) {
    connect();
    PushFields f;
    f.data = "x";
    svc->unicast(0, f);
    ASSERT_TRUE(waitUntil([&] { return w.countOf("ucscrc_success") >= 1; }));
    for (const char* name : {"bcs", "bcscrc", "rcrc", "ucscrc", "zip"})
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> g(w.mu);
            return w.flushes[name] >= 2;
        })) << name;
    // Reset after each flush: the one unicast is counted once over all flushes.
    EXPECT_EQ(w.countOf("ucscrc_success"), 1u);
}

TEST_F(Stack, UnknownDuplicatedAndReorderedResponses) {
    svc->setRpcHandler("meeting", "twice", [](const RpcCall& c) {
        RpcAnswer a;
        a.data = c.requestData;
        a.copies = 2;
        return a;
    });
    svc->setRpcHandler("meeting", "late", [](const RpcCall& c) {
        RpcAnswer a;
        a.data = c.requestData;
        a.delayMs = 400;
        return a;
    });
    echo("now");
    connect();
    uint32_t a = rpc("twice"), b = rpc("late", "L"), c = rpc("now", "N");
    ASSERT_TRUE(exactlyOne(a));
    ASSERT_TRUE(exactlyOne(b));
    ASSERT_TRUE(exactlyOne(c));
    EXPECT_EQ(results.first(b).data, "L");
    // A response for a request nobody made, and one without a request id.
    orvane::testing::PeerWriter cw;
    cw.u32(123456).str16(std::string_view());
    std::string ctx(cw.bytes().begin(), cw.bytes().end());
    RpcAnswer stray;
    svc->sendToAll(orvane::testing::kUriRouteRes, ServicePeer::routeResponseBody(ctx, stray, "x", "y"));
    RpcAnswer dl;
    dl.data = "server-initiated";
    svc->pushRouteResponse(dl, "meeting", "notice");
    ASSERT_TRUE(waitUntil([&] { return w.size(w.downlinks) == 1u; }));
    EXPECT_TRUE(waitUntil([&] { return log.has("maybe retryed response"); }));
    EXPECT_EQ(results.all.size(), 3u);
}

// Responses are told apart by their message number alone: a route answer
// whose service byte is not the usual one still ends its call, and an
// unknown number is still a packet error.
TEST_F(Stack, ResponsesAreMatchedByTheirMessageNumber) {
    leaveUnanswered("held");
    connect();
    uint32_t id = rpc("held", "H", {}, 20000);
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() == 1u; }));
    RpcAnswer a;
    a.data = "answered";
    svc->sendToAll((5662u << 8) | 1u,
                   ServicePeer::routeResponseBody(svc->rpcCalls()[0].sdkContext, a, "meeting", "held"));
    ASSERT_TRUE(exactlyOne(id, seconds(5)));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(results.first(id).data, "answered");
    svc->sendToAll((5663u << 8) | 1u, Bytes{1, 2, 3});
    ASSERT_TRUE(waitUntil([&] { return w.size(w.pktErrors) >= 1u; }));
    std::lock_guard<std::mutex> g(w.mu);
    EXPECT_EQ(w.pktErrors[0], 3);
}

TEST_F(Stack, CompressedDownlinkDecodesAndBadBlocksAskForARestart) {
    echo("zipped");
    svc->setCompressDownlink(true);
    connect();
    ASSERT_TRUE(waitUntil([&] { return !svc->compressRequests().empty(); }));
    uint32_t id = rpc("zipped", std::string(3000, 'q'));
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_EQ(results.first(id).data, "re:" + std::string(3000, 'q'));
    EXPECT_TRUE(waitUntil([&] { return svc->compressAcks() >= 1; }));
    EXPECT_GE(onTask([&] { return sc()->statis->count("zip", 0); }), 1u);
    // A block that does not decode: counted, and a restart is asked for.
    svc->pushCompressed({}, true, Bytes{0xff, 0xff, 0xff, 0xff, 0x00});
    ASSERT_TRUE(waitUntil([&] {
        auto m = svc->compressRequests();
        return std::find(m.begin(), m.end(), 2) != m.end();
    }));
    // An inner packet whose length field lies is not dispatched.
    orvane::testing::PeerWriter pw;
    pw.str16(std::string_view("c")).u64(0).u32(0).u32(0).str16(std::string_view("s")).str16(std::string_view("f"));
    pw.str16(std::string_view("p")).str32(std::string_view("lie")).u32(0).u64(9).u64(9).str16(std::string_view("t"));
    Bytes inner = orvane::testing::framePacket(orvane::testing::kUriUnicast, pw.bytes());
    inner[0] = uint8_t(inner[0] + 7);
    uint32_t failsBefore = onTask([&] { return sc()->statis->count("zip", 1); });
    svc->pushCompressed(inner, false);
    ASSERT_TRUE(waitUntil([&] { return onTask([&] { return sc()->statis->count("zip", 1); }) > failsBefore; }));
    EXPECT_EQ(w.size(w.unicasts), 0u);
}

// A compressed message whose decoded packet is itself a compressed message is
// not dispatched: it is counted and logged as an inner packet that cannot be
// taken, after one decode. The block here is crafted so that, with the
// stream's history, the inner message decodes to itself again: recursing
// into it would never end. The stream itself decoded well, so no restart is
// asked and no packet error reported.
TEST_F(Stack, CompressedMessageInsideACompressedOneIsRefused) {
    echo("after");
    connect();
    ASSERT_TRUE(waitUntil([&] { return svc->compressRequests().size() == 1u; }));
    // X copies the last len(B) decoded bytes (B itself, but its last five)
    // and ends with five literal zeros; B is the packet of a compressed
    // message carrying X, whose last five bytes are zeros too.
    auto blockX = [](uint32_t lenB) {
        const uint32_t match = lenB - 5;
        std::string x;
        x.push_back(char(0x0F));
        x.push_back(char(lenB & 0xFF));
        x.push_back(char(lenB >> 8));
        x.push_back(char(match - 4 - 15));
        x.push_back(char(0x50));
        x.append(5, '\0');
        return x;
    };
    protocol::service::PCS_CompressMsg inner;
    inner.innerUri = protocol::service::URI_UNICAST;
    inner.needAck = false;
    inner.data = blockX(0);
    std::string b = BaseNetMod::ProtoHelper::ProtoToString(protocol::service::URI_COMPRESS_MSG, inner);
    inner.data = blockX(uint32_t(b.size()));
    b = BaseNetMod::ProtoHelper::ProtoToString(protocol::service::URI_COMPRESS_MSG, inner);
    ASSERT_EQ(b.substr(b.size() - 5), std::string(5, '\0'));
    std::string first(size_t(LZ4_compressBound(int(b.size()))), '\0');
    first.resize(size_t(LZ4_compress_default(b.data(), first.data(), int(b.size()), int(first.size()))));
    protocol::service::PCS_CompressMsg outer;
    outer.innerUri = protocol::service::URI_COMPRESS_MSG;
    outer.data = first;

    struct Seen {
        int advanced;
        uint32_t fails, oks;
    };
    Seen seen = onTask([&] {
        uint32_t fails = sc()->statis->count("zip", 1), oks = sc()->statis->count("zip", 0);
        int pos = sc()->decoder.decoder.position();
        sc()->handleCompressMsg(outer);
        int now = sc()->decoder.decoder.position();
        return Seen{now >= pos ? now - pos : now, sc()->statis->count("zip", 1) - fails,
                    sc()->statis->count("zip", 0) - oks};
    });
    EXPECT_EQ(seen.advanced, int(b.size())) << "the inner message must not be decoded";
    EXPECT_EQ(seen.fails, 1u);
    EXPECT_EQ(seen.oks, 0u);
    EXPECT_EQ(onTask([&] { return int(sc()->resetNum); }), 0);
    // The channel carries on, with the stream it has.
    uint32_t id = rpc("after");
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(svc->compressRequests().size(), 1u);
    EXPECT_EQ(w.size(w.pktErrors), 0u);
}

// A call whose every answer breaks the link (here an answer that cannot be
// unpacked, which makes the channel reconnect) is handed back after each
// reconnection and sent again; it still ends at its own time-out, counted
// from its first start, instead of starting afresh at every reconnection and
// never reaching its caller.
TEST_F(Stack, ACallWhoseAnswerBreaksTheLinkStillEndsAtItsTimeOut) {
    leaveUnanswered("poison");
    connect();
    uint32_t id = rpc("poison", "x", {}, 2000);
    // Each send is answered with a route response that cannot be unpacked.
    size_t answered = 0;
    auto start = std::chrono::steady_clock::now();
    while (results.count(id) == 0 && std::chrono::steady_clock::now() - start < seconds(12)) {
        if (svc->rpcCalls().size() > answered) {
            ++answered;
            svc->sendToAll(orvane::testing::kUriRouteRes, Bytes{1, 2, 3});
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_GE(answered, 2u);  // sent again after a reconnection
    ASSERT_TRUE(exactlyOne(id, milliseconds(100)));
    EXPECT_LT(results.first(id).sdk, 0);
}

// A call that went out on a link that was then lost is handed back at the
// reconnection and waits there for the re-login. When its time runs out before
// it could go out again, it still has been sent: it fails as sent (-3), not as
// never sent, and the server may well have acted on it.
TEST_F(Stack, ACallSentBeforeTheLinkWasLostTimesOutAsSentWhileWaitingForTheReLogin) {
    leaveUnanswered("hold");
    connect();
    ASSERT_TRUE(exactlyOne(login(42)));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }));
    auto* t = new RPCTask();
    t->reqId = gApp->generateId();
    t->req.serverName = "meeting";
    t->req.functionName = "hold";
    t->options.boolOpts[OPT_NEEDBIND] = true;
    t->options.intOpts[OPT_TIMOUTTS] = 2500;
    const uint32_t id = t->reqId;
    ch->MobCall(t, &results);
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() == 1u; }));
    // The re-login after the reconnection is never answered, so the call
    // cannot go out on the new link before its time is up.
    svc->setSilent(true);
    peer.accessPointServer(0).closeAll();
    ASSERT_TRUE(waitUntil([&] { return svc->logins().size() == 2u; }, seconds(5)));
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_EQ(results.first(id).sdk, -3);
    EXPECT_EQ(svc->rpcCalls().size(), 1u);
}

// A response names its request by the id in its context, but only a response
// of the request's own kind answers it: a logout answer carrying the id of a
// waiting remote call leaves the call waiting for its route answer.
TEST_F(Stack, AResponseOfAnotherKindDoesNotEndTheRequestItNames) {
    svc->setRpcHandler("meeting", "hold", [](const RpcCall& c) {
        RpcAnswer a;
        a.data = "re:" + c.requestData;
        a.delayMs = 800;
        return a;
    });
    connect();
    uint32_t id = rpc("hold", "keep", {}, 6000);
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() == 1u; }));
    orvane::testing::PeerWriter cw;
    cw.u32(id).str16(std::string_view());
    std::string ctx(cw.bytes().begin(), cw.bytes().end());
    orvane::testing::PeerWriter body;
    body.str16(ctx).u32(200).str16("ok").str16(std::string_view());
    svc->sendToAll(orvane::testing::kUriLogoutRes, body.bytes());
    ASSERT_TRUE(exactlyOne(id));
    Outcome o = results.first(id);
    EXPECT_TRUE(o.success);
    EXPECT_EQ(o.data, "re:keep");
}

TEST_F(Stack, PushWithBadBodyReportsAndReconnectsWithoutLosingCalls) {
    svc->setRpcHandler("meeting", "hold", [](const RpcCall& c) {
        RpcAnswer a;
        a.data = c.requestData;
        a.delayMs = 1500;
        return a;
    });
    connect();
    uint32_t id = rpc("hold", "keep", {}, 6000);
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() == 1u; }));
    svc->sendToAll(orvane::testing::kUriUnicast, Bytes{1, 2, 3});  // cannot unpack
    ASSERT_TRUE(waitUntil([&] { return w.size(w.pktErrors) >= 1u; }));
    {
        std::lock_guard<std::mutex> g(w.mu);
        EXPECT_EQ(w.pktErrors[0], 4);
    }
    ASSERT_TRUE(exactlyOne(id, seconds(15)));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_CONNECTED; }, seconds(15)));
}

TEST_F(Stack, ServerStopsAnsweringAndLinkClosesUnderPendingCalls) {
    echo("ok");
    connect();
    svc->setSilent(true);
    uint32_t a = rpc("ok", "a", {}, 1000);
    uint32_t b = rpc("ok", "b", {}, 3000);
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() >= 2u; }));
    peer.accessPointServer(0).closeAll();
    ASSERT_TRUE(exactlyOne(a));
    EXPECT_EQ(results.first(a).sdk, -3);
    ASSERT_TRUE(exactlyOne(b));
    EXPECT_LT(results.first(b).sdk, 0);
    // Closing the core with calls still pending delivers nothing twice and does not crash.
    uint32_t c = rpc("ok", "c", {}, 60000);
    ASSERT_TRUE(waitUntil([&] { return onTask([&] { return sc()->taskManager->isPending(c); }); }));
}

TEST_F(Stack, SubscribedGroupsAreSubscribedAgainAfterAReconnect) {
    connect();
    auto* t = new BroadSubOrUnSubTask();
    t->reqId = gApp->generateId();
    t->req.subscribe = true;
    t->req.groups = {UserGroupIdType(1, 5), UserGroupIdType(1, 6)};
    uint32_t id = t->reqId;
    ch->MobCall(t, &results);
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(onTask([&] { return sc()->joinedGroups.size(); }), 2u);
    size_t before = svc->subscribeRequests();
    peer.accessPointServer(0).closeAll();
    // After the reconnect one request subscribes both groups again.
    ASSERT_TRUE(waitUntil([&] { return svc->subscribeRequests() == before + 1; }, seconds(15)));
    EXPECT_EQ(svc->groups(), (std::set<std::pair<uint64_t, uint64_t>>{{1, 5}, {1, 6}}));
    EXPECT_EQ(results.count(id), 1u);
}

namespace {
// How many subscription requests the peer read that leave the group.
size_t unsubscribesOf(ServicePeer& svc, std::pair<uint64_t, uint64_t> group) {
    size_t n = 0;
    for (auto& c : svc.subscribeCalls()) n += c.unsubscribe.count(group);
    return n;
}
}  // namespace

// A room closed during an outage: its unsubscription times out unsent while
// the link is down, and once the link is back it goes out and ends, instead
// of failing unsent at every pass for ever.
TEST_F(Stack, AnUnsubscriptionTimedOutInAnOutageGoesOutWhenTheLinkIsBack) {
    connect();
    uint32_t sub = scribe(true, {UserGroupIdType(1, 5)}, 2000);
    ASSERT_TRUE(exactlyOne(sub));
    ASSERT_EQ(svc->groups(), (std::set<std::pair<uint64_t, uint64_t>>{{1, 5}}));
    auto& ap = peer.accessPointServer(0);
    ap.setAccepting(false);
    ap.closeAll();
    ASSERT_TRUE(waitUntil([&] { return sc()->status() != ST_CONNECTED; }, seconds(10)));
    uint32_t id = scribe(false, {UserGroupIdType(1, 5)}, 500);
    const std::string unsent = "broad fromApp/needBind/reqId/sdkResCode true false " + std::to_string(id) + " -4";
    ASSERT_TRUE(waitUntil([&] { return log.has(unsent); }, seconds(10)));
    ap.setAccepting(true);
    ASSERT_TRUE(waitUntil([&] { return svc->groups().empty(); }, seconds(15)));
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(unsubscribesOf(*svc, {1, 5}), 1u);
    EXPECT_FALSE(onTask([&] { return sc()->taskManager->isPending(id); }));
}

// A server that never answers an unsubscription: while its group is still
// wanted it never gives up. After the first send and seven tries from the
// channel's cache its count starts again and it goes out once more; its
// caller hears nothing meanwhile.
TEST_F(Stack, AnUnsubscriptionNobodyAnswersIsTriedAgainWithoutEnd) {
    connect();
    ASSERT_TRUE(exactlyOne(scribe(true, {UserGroupIdType(1, 5)}, 2000)));
    svc->setSilent(true);
    uint32_t id = scribe(false, {UserGroupIdType(1, 5)}, 300);
    const std::string reset = "reset retry for request,reqId= " + std::to_string(id);
    ASSERT_TRUE(waitUntil([&] { return log.has(reset); }, seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return unsubscribesOf(*svc, {1, 5}) >= 9u; }, seconds(10)));
    EXPECT_EQ(results.count(id), 0u);
    EXPECT_FALSE(log.has("stop retry for request,reqId= " + std::to_string(id)));
}

TEST_F(Stack, LogoutWhenNotLoggedInIsAnsweredAtOnce) {
    connect();
    auto* t = new LogoutTask();
    t->reqId = gApp->generateId();
    uint32_t id = t->reqId;
    ch->MobCall(t, &results);
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_TRUE(svc->logouts().empty());
}

// A refused login makes the channel reconnect; its outcome is reported with
// the address of the access point that refused it, not of no link at all.
TEST_F(Stack, ARefusedLoginIsReportedWithTheAccessPointThatRefusedIt) {
    svc->setLoginResult(500);
    connect();
    login(42);
    ASSERT_TRUE(waitUntil([&] { return w.size(w.loginApIps) >= 1; }));
    std::lock_guard<std::mutex> g(w.mu);
    EXPECT_EQ(w.loginApIps.front(), "127.0.0.1");
}

TEST_F(Stack, GatewayErrorIsRetriedAfterAReconnectBeforeTheCallerHears) {
    std::atomic<int> seen{0};
    svc->setRpcHandler("meeting", "flaky", [&](const RpcCall& c) {
        RpcAnswer a;
        a.resCode = seen++ == 0 ? 502 : 200;
        a.data = c.requestData;
        return a;
    });
    connect();
    uint32_t id = rpc("flaky", "again", {}, 20000);
    ASSERT_TRUE(exactlyOne(id, seconds(20)));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(seen.load(), 2);
    // The failure is written down with the access point that answered 502.
    EXPECT_TRUE(log.hasBoth("addr/reqId/uri/mcode/rtt", "-127.0.0.1:" + std::to_string(peer.accessPointPorts()[0])));
}

namespace {
struct NativeRpc : IRPCCallback {
    void OnRequestSuccess(const RPCRequestParam&, CString, const RPCResponseParam& r) override {
        data = std::string(r.responseData.data, size_t(r.responseData.length));
        ++calls;
    }
    void OnRequestFail(const RPCRequestParam&, CString, int c, CString) override {
        code = c;
        ++calls;
    }
    std::atomic<int> calls{0};
    std::string data;
    int code = 0;
};
}  // namespace

TEST_F(Stack, NativeCallsAreServedOnlyWhileTheNativeEntryIsUp) {
    echo("native");
    connect();
    std::string sn = "meeting", fn = "native", body = "n1";
    RPCRequestParam p;
    p.serverName = CString(sn);
    p.functionName = CString(fn);
    p.requestData = CString(body);
    NativeRpc cb;
    {
        BaseNetMod::AutoLock l(gLock);
        g_hasNativeInit = true;
    }
    ch->RpcCall(p, &cb);
    ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
    EXPECT_EQ(cb.data, "re:n1");
    {
        BaseNetMod::AutoLock l(gLock);
        g_hasNativeInit = false;
    }
    ch->RpcCall(p, &cb);  // still sent, never reported
    ASSERT_TRUE(waitUntil([&] { return svc->rpcCalls().size() == 2u; }));
    EXPECT_TRUE(waitUntil([&] { return onTask([&] { return ch->pendingCallCount(); }) == 0u; }));
    EXPECT_EQ(cb.calls.load(), 1);
}

// A request made before the channel is opened starts a connection through the
// lookup service; an explicit access point given while that attempt hangs
// must take over instead of being parked behind it.
TEST_F(Stack, ExplicitOpenTakesOverTheLookupStartedByAnEarlyRequest) {
    SignallingPeer silentLookup{SignallingPeer::Options{0, 1, 0, 0}};
    ASSERT_TRUE(silentLookup.start());
    BaseNetMod::NetSettings::get().lookupPorts = silentLookup.silentLookupPorts();
    echo("early");
    uint32_t id = rpc("early", "before-open", {}, 20000);
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_CONNECTING; }));
    open();
    ASSERT_TRUE(exactlyOne(id, seconds(15)));
    EXPECT_TRUE(results.first(id).success);
    EXPECT_EQ(results.first(id).data, "re:before-open");
    EXPECT_EQ(sc()->status(), ST_CONNECTED);
    silentLookup.stop();
}

// Decode failures after a connect: the first three ask for a restart, the
// fourth and later for no compression; a check that has not gone out yet is
// updated where it waits instead of being queued again.
TEST_F(Stack, RepeatedDecodeFailuresUpdateTheWaitingCheckThenStopCompression) {
    echo("after");
    connect();
    ASSERT_TRUE(waitUntil([&] { return svc->compressRequests().size() == 1u; }));
    protocol::service::PCS_CompressMsg bad;
    bad.data = std::string("\xff\xff\xff\xff", 4);
    struct Step {
        uint32_t mode;
        size_t checks;
    };
    // All four on the task thread in one go: no flush can come between them.
    auto steps = onTask([&] {
        std::vector<Step> s;
        for (int i = 0; i < 4; ++i) {
            sc()->handleCompressMsg(bad);
            size_t checks = 0;
            uint32_t waiting = 0;
            for (auto& r : sc()->noBindCache)
                if (r.task->uri() == TASK_COMPRESS_CHECK) {
                    ++checks;
                    waiting = static_cast<CompressCheckTask*>(r.task)->req.compressMode;
                }
            EXPECT_EQ(waiting, sc()->compressMode);
            s.push_back({sc()->compressMode, checks});
        }
        return s;
    });
    const uint32_t want[] = {CM_RESTART, CM_RESTART, CM_RESTART, CM_NONE};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i].mode, want[i]) << "failure " << i + 1;
        EXPECT_EQ(steps[i].checks, 1u) << "failure " << i + 1;
    }
    // The next flush sends the one waiting check, ahead of the call.
    uint32_t id = rpc("after");
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    auto modes = svc->compressRequests();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1], int(CM_NONE));
    EXPECT_EQ(onTask([&] { return sc()->statis->count("zip", 1); }), 4u);
}

namespace {
// Every native outcome and push, as text lines.
struct NativeUser : IAuthCallback, IAuthOutCallback, IScribeBroadcastCallback, IBroadcastNotify, IAuthTokenProvider {
    void OnSuccess(const LoginRequestParam& r, CString, const LoginResponseParam& res) override {
        add("bind " + std::to_string(r.uid) + " ok " + std::to_string(res.resCode));
    }
    void OnFail(const LoginRequestParam& r, CString, int code, CString) override {
        add("bind " + std::to_string(r.uid) + " fail " + std::to_string(code));
    }
    void OnSuccess(CString) override { add("unbind ok"); }
    void OnFail(CString, int code, CString) override { add("unbind fail " + std::to_string(code)); }
    void OnSuccess(const ScribeRequest& r, uint32_t, const ScribeResponse& res) override {
        add(std::string(r.subscribe ? "sub" : "unsub") + " ok " + std::to_string(res.resCode));
    }
    void OnFail(const ScribeRequest& r, uint32_t, int code, CString) override {
        add(std::string(r.subscribe ? "sub" : "unsub") + " fail " + std::to_string(code));
    }
    void OnBroadcast(const BroadcastMsg& m) override {
        add("broadcast " + std::to_string(m.group.groupType) + "/" + std::to_string(m.group.groupId) + " " +
            m.data.str());
    }
    CString OnRequestToken(const uint64_t& uid) override {
        token = "native-" + std::to_string(uid);
        return CString(token);
    }
    void add(const std::string& line) {
        std::lock_guard<std::mutex> g(mu);
        lines.push_back(line);
    }
    bool saw(const std::string& line) {
        return waitUntil([&] {
            std::lock_guard<std::mutex> g(mu);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    std::mutex mu;
    std::vector<std::string> lines;
    std::string token;
};

struct NativeEntryUp {
    NativeEntryUp() { set(true); }
    ~NativeEntryUp() { set(false); }
    static void set(bool on) {
        BaseNetMod::AutoLock l(gLock);
        g_hasNativeInit = on;
    }
};
}  // namespace

// The media engine's way in: bind with its token provider, subscribe a group,
// hear its broadcasts, unsubscribe and unbind, all through the native calls.
TEST_F(Stack, NativeBindSubscribeAndUnbindEndToEnd) {
    NativeEntryUp native;
    NativeUser user;
    connect();
    ch->RegistBroadcastListener(true, &user);
    LoginRequestParam login;
    login.uid = 77;
    login.tokenType = 2;
    ch->Bind(login, &user, &user);
    ASSERT_TRUE(user.saw("bind 77 ok 200"));
    EXPECT_EQ(sc()->status(), ST_BOUND);
    ASSERT_EQ(svc->logins().size(), 1u);
    EXPECT_EQ(svc->logins()[0].token, "native-77");

    BroadcastGroup group(3, 9);
    ScribeRequest sub;
    sub.subscribe = true;
    sub.groups = &group;
    sub.groupsCount = 1;
    ch->ScribeBroadcast(sub, &user);
    ASSERT_TRUE(user.saw("sub ok 200"));
    EXPECT_EQ(svc->groups(), (std::set<std::pair<uint64_t, uint64_t>>{{3, 9}}));
    PushFields f;
    f.data = "to-group";
    svc->broadcast(3, 9, f);
    EXPECT_TRUE(user.saw("broadcast 3/9 to-group"));

    sub.subscribe = false;
    ch->ScribeBroadcast(sub, &user);
    ASSERT_TRUE(user.saw("unsub ok 200"));
    EXPECT_TRUE(svc->groups().empty());
    ch->UnBind(&user);
    ASSERT_TRUE(user.saw("unbind ok"));
    EXPECT_EQ(svc->logouts(), std::vector<uint64_t>{77});
    EXPECT_EQ(sc()->status(), ST_CONNECTED);

    // A refused bind reaches the native caller with the server's code.
    svc->setLoginResult(403);
    login.uid = 78;
    ch->Bind(login, &user, &user);
    EXPECT_TRUE(user.saw("bind 78 fail 403"));
    ch->RegistBroadcastListener(false, &user);
}

// Pongs end after the server time or after the heartbeat time-out; the
// trailing fields are read only when present, by the channel and by the link
// under it alike: the link takes the heartbeat of the shorter pong.
TEST_F(Stack, ShortPongsSyncTheServerTimeWithoutAReconnect) {
    connect();
    ASSERT_TRUE(waitUntil([&] { return svc->compressRequests().size() == 1u; }));
    struct Case {
        uint64_t serverTime;
        bool withHeartbeat;
    };
    for (Case c : {Case{1700000000123ull, false}, Case{1700000000456ull, true}}) {
        orvane::testing::PeerWriter pw;
        pw.str16(std::string_view("ctx")).u64(c.serverTime);
        if (c.withHeartbeat) pw.u32(30);
        svc->sendToAll(orvane::testing::kUriPong, pw.bytes());
        EXPECT_TRUE(waitUntil([&] { return w.serverTime.load() == c.serverTime; })) << c.serverTime;
    }
    // No unpack failure: the link was never dropped.
    EXPECT_EQ(sc()->status(), ST_CONNECTED);
    EXPECT_EQ(svc->compressRequests().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return log.has("change heartbeat timeout: 30 10000"); }));
    EXPECT_EQ(BaseNetMod::DefaultKeepAliveTimeout.load(), 30000u);
    EXPECT_FALSE(log.has("unpack failed:uri="));
}

// The server goes: its port refuses every attempt, each one counted. The
// link is tried again while it is gone, and when it is back the bound
// channel comes back with it, on the key its first link was made with.
TEST_F(Stack, AGoneServerIsTriedAgainAndTheBoundChannelComesBackWithIt) {
    echo("ok");
    connect();
    uint32_t lid = login(42);
    ASSERT_TRUE(exactlyOne(lid));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }));
    const uint16_t port = peer.accessPointPorts()[0];
    const uint64_t keys = BaseNetMod::opensslproxy::sharedKeyGenerations();
    peer.stop();
    {
        orvane::testing::ResettingServer gone(port);
        ASSERT_TRUE(gone.started());
        ASSERT_TRUE(waitUntil([&] { return gone.attempts() >= 3; }, seconds(30)));
    }
    ASSERT_TRUE(peer.start());
    ASSERT_EQ(peer.accessPointPorts()[0], port);
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }, seconds(15)));
    uint32_t id = rpc("ok", "after");
    ASSERT_TRUE(exactlyOne(id));
    EXPECT_TRUE(results.first(id).success);
    // The link that came back holds the key it was established with.
    EXPECT_GE(BaseNetMod::opensslproxy::sharedKeyGenerations(), keys);
    EXPECT_GE(BaseNetMod::opensslproxy::sharedKeyRefs(), 1);
    EXPECT_NE(BaseNetMod::opensslproxy::sharedKey(), nullptr);
}

// The core is ended while its worker still runs and answers keep arriving:
// each channel object is deleted while the worker's task thread is kept out
// of it, then the worker is released.
TEST_F(Stack, DeInitWithoutStoppingTheWorkerWhileAnswersArrive) {
    echo("busy");
    connect();
    const uint32_t first = rpc("busy");
    for (int i = 0; i < 2000; ++i) rpc("busy");
    ASSERT_TRUE(waitUntil([&] { return results.count(first + 20) >= 1; }));
    ServiceCore::deInit();
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    EXPECT_EQ(gApp, nullptr);
}

// After a reconnect the channel hands its cached requests to the task
// manager under its lock: a thread outside that asks for the lock while the
// automatic re-login, sent by that flush, asks for its token does not get it.
TEST_F(Stack, TheFlushAfterAReconnectHoldsTheChannelLock) {
    echo("ok");
    connect();
    uint32_t lid = login(42);
    ASSERT_TRUE(exactlyOne(lid));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }));
    std::vector<bool> lockFree;  // filled on the task thread
    onTask([&] {
        w.onToken = [&] {
            bool got = false;
            std::thread([&] {
                got = sc()->lock->tryLock();
                if (got) sc()->lock->unlock();
            }).join();
            lockFree.push_back(got);
        };
        return 0;
    });
    peer.accessPointServer(0).closeAll();
    ASSERT_TRUE(waitUntil([&] { return sc()->status() != ST_BOUND; }, seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return sc()->status() == ST_BOUND; }, seconds(15)));
    const std::vector<bool> seen = onTask([&] {
        w.onToken = nullptr;
        return lockFree;
    });
    ASSERT_FALSE(seen.empty());
    for (bool free : seen) EXPECT_FALSE(free);
}
