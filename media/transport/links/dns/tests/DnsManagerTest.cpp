#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/ipstackdetect.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/ISmartDnsProxy.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/dns/tests/PrivateResolver.h"
#include "media/transport/links/dns/tests/TestHosts.h"
#include "testing/WaitUntil.h"

namespace {

uint32_t ip(const char* t) {
    in_addr a{};
    inet_pton(AF_INET, t, &a);
    return a.s_addr;
}

struct StubResolver : ISmartDnsProxy {
    void getByName(const std::string& host, std::vector<std::string>& out) override {
        std::lock_guard<std::mutex> g(mu);
        ++asked;
        if (host == answerFor) out = answer;
    }
    std::mutex mu;
    std::string answerFor;
    std::vector<std::string> answer;
    int asked = 0;
};

struct Receiver : IDnsResolveCallBack {
    void onDnsResolved(const std::string& host, const std::deque<uint32_t>& a) override {
        ++calls;
        lastHost = host;
        last = a;
    }
    int calls = 0;
    std::string lastHost;
    std::deque<uint32_t> last;
};

class DnsManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        DnsManager::release();
        DnsHostSettings::set(DnsHostSettings::defaults());
    }
    const std::string& host(int role) { return DnsHostSettings::current().hosts[role]; }
};

TEST_F(DnsManagerTest, BeforeAnyAnswerReadsComeFromTheBuiltInLists) {
    DnsManager::create(nullptr);
    DnsManager* d = DnsManager::instance();
    const auto& fb = DnsHostSettings::current().fallbacks[DnsHostSettings::kApMain];
    uint32_t a = d->getHostIp(host(DnsHostSettings::kApMain));
    EXPECT_NE(std::find(fb.begin(), fb.end(), a), fb.end());
    std::deque<uint32_t> out;
    bool isDefault = false;
    d->getHostIps(host(DnsHostSettings::kApMain), out, isDefault);
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(out.size(), 19u);
    // The third domain has no list: nothing, and the flag is left alone.
    bool untouched = false;
    d->getHostIps(host(DnsHostSettings::kApThird), out, untouched);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(untouched);
    EXPECT_EQ(d->getHostIp("unknown.invalid"), 0u);
}

TEST_F(DnsManagerTest, TheTaskQueueHoldsThirtyOneNames) {
    DnsManager::create(nullptr);  // thread not started: names wait
    DnsManager* d = DnsManager::instance();
    for (int i = 0; i < 32; ++i) d->addTaskHosts("h" + std::to_string(i) + ".invalid");
    EXPECT_EQ(d->pendingTasks(), 31u);
    d->addTaskHosts("");
    EXPECT_EQ(d->pendingTasks(), 31u);
}

TEST_F(DnsManagerTest, AFailingHostBacksOffAndOneSuccessResetsIt) {
    DnsManager::create(nullptr);
    DnsManager* d = DnsManager::instance();
    const std::string h = "backoff.invalid";
    d->addHostIpInfo(h, 10, 3600, 0);
    HostIpInfo info;
    ASSERT_TRUE(d->hostInfo(h, info));
    uint32_t now = info.lastTick;
    // Gaps between queueings while it never resolves.
    std::vector<uint32_t> gaps;
    uint32_t last = now;
    for (int s = 1; s <= 12000 && gaps.size() < 11; ++s) {
        uint32_t t = now + static_cast<uint32_t>(s) * 1000u;
        d->doCycleDns(t);
        d->hostInfo(h, info);
        if (info.lastTick == t) {
            gaps.push_back((t - last) / 1000);
            last = t;
        }
    }
    EXPECT_EQ(gaps, (std::vector<uint32_t>{10, 10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600}));
    // Forty more hourly cycles: the doubling factor would have run past 32
    // bits (to 0, an interval of 0 and a name queued every second); it stays
    // at the cap instead.
    for (int c = 0; c < 40; ++c) {
        last += 3600u * 1000u;
        d->doCycleDns(last);
    }
    d->hostInfo(h, info);
    EXPECT_EQ(info.interval, 3600u);
    EXPECT_NE(info.multiplier, 0u);
    // A host with addresses is only refreshed at the max interval.
    d->addDnsResolveTask(h);
    d->hostInfo(h, info);
    EXPECT_EQ(info.multiplier, 1u);
    EXPECT_TRUE(info.addresses.empty());
}

TEST_F(DnsManagerTest, ResolvedHostsReachEachHandlerOnceOnTheTransportPass) {
    DnsHostSettings s = testhosts::only({});
    s.hosts[DnsHostSettings::kApMain] = "ap.test.invalid";
    DnsHostSettings::set(s);
    StubResolver stub;
    stub.answerFor = "ap.test.invalid";
    // Dotted-decimal text in its short form as well: "127.2" is 127.0.0.2.
    stub.answer = {"127.0.0.1", "127.2"};
    DnsManager::create(&stub);
    DnsManager* d = DnsManager::instance();
    Receiver r;
    d->registerHandler(&r);
    d->registerHandler(&r);
    d->startThread();
    // The result waits for the transport thread's next pass, which does not
    // sleep while it is there.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return !d->isTransAbleToSleep(); }));
    d->onTransRun();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.lastHost, "ap.test.invalid");
    EXPECT_EQ(r.last, (std::deque<uint32_t>{ip("127.0.0.1"), ip("127.0.0.2")}));
    std::deque<uint32_t> out;
    bool isDefault = true;
    d->getHostIps("ap.test.invalid", out, isDefault);
    EXPECT_FALSE(isDefault);
    EXPECT_EQ(d->getHostIp("ap.test.invalid"), ip("127.0.0.1"));
    d->eraseCurrentHostIp("ap.test.invalid", ip("10.0.0.1"));  // not there: nothing
    d->eraseCurrentHostIp("ap.test.invalid", ip("127.0.0.1"));
    EXPECT_EQ(d->getHostIp("ap.test.invalid"), ip("127.0.0.2"));
    // A name that is not an access-point domain never asks the proxy.
    int before = 0;
    {
        std::lock_guard<std::mutex> g(stub.mu);
        before = stub.asked;
    }
    d->addTaskHosts("127.0.0.3");  // answered by the system resolver without the network
    d->addTaskHosts("ap.test.invalid");
    ASSERT_TRUE(orvane::testing::waitUntil([&] {
        std::lock_guard<std::mutex> g(stub.mu);
        return stub.asked == before + 1;
    }));
    d->removeHandler(&r);
    d->stopThread();
    d->stopThread();  // logged, harmless
    EXPECT_EQ(d->getRunningTime(0), 0u);
}

// A resolver answer that comes back while the manager is being destroyed is
// freed with it: the thread is stopped before the answers it left are
// dropped (dropped first, an answer stored meanwhile outlived the manager,
// which the leak checker of the sanitizer build reports).
TEST_F(DnsManagerTest, AnAnswerThatArrivesDuringDestructionIsFreedWithTheManager) {
    DnsHostSettings s = DnsHostSettings::defaults();
    s.hosts[DnsHostSettings::kApMain] = "ap.test.invalid";
    DnsHostSettings::set(s);
    struct SlowResolver : ISmartDnsProxy {
        void getByName(const std::string&, std::vector<std::string>& out) override {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            out = {"127.0.0.1"};
        }
        std::atomic<bool> entered{false};
    } slow;
    DnsManager::create(&slow);
    DnsManager::instance()->startThread();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return slow.entered.load(); }));
    DnsManager::release();  // the answer is stored while this waits for the thread
    EXPECT_EQ(DnsManager::instance(), nullptr);
}

// The placeholder names under ".invalid" are asked of the system resolver
// like any other: a resolver that knows them answers, and the answer is kept.
TEST_F(DnsManagerTest, NamesUnderInvalidAreAskedOfTheSystemResolver) {
    const DnsHostSettings s = DnsHostSettings::defaults();
    int rc = privateresolver::run([&] {
        privateresolver::DnsPeer peer(ip("192.0.2.99"), std::chrono::milliseconds(0));
        if (!peer.ok()) return privateresolver::kUnavailable;
        DnsManager::create(nullptr);
        DnsManager* d = DnsManager::instance();
        d->startThread();
        const std::string ap = s.hosts[DnsHostSettings::kApMain];
        const std::string report = s.hosts[DnsHostSettings::kReport1];
        int result = 0;
        HostIpInfo info;
        if (!orvane::testing::waitUntil([&] { return d->hostInfo(report, info) && !info.addresses.empty(); })) {
            std::fprintf(stderr, "no answer kept for %s\n", report.c_str());
            result = 1;
        }
        for (const std::string& name : {ap, report}) {
            if (!peer.asked(name)) {
                std::fprintf(stderr, "the resolver was not asked for %s\n", name.c_str());
                result = 1;
            }
        }
        if (d->getHostIp(ap) != ip("192.0.2.99")) {
            std::fprintf(stderr, "the access-point host reads no resolver answer\n");
            result = 1;
        }
        DnsManager::release();
        return result;
    });
    if (rc == privateresolver::kUnavailable) GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(rc, 0);
}

// A stop while the system resolver waits for an answer lets that lookup
// finish, and its answer is kept; the names queued behind it in the same
// pass are not asked.
TEST_F(DnsManagerTest, AStopDuringALookupLetsItFinishAndSkipsTheNamesBehindIt) {
    const DnsHostSettings s = DnsHostSettings::defaults();
    int rc = privateresolver::run([&] {
        // Holds the answers for the first 500 ms of its life, so that the
        // stop below comes while the first lookup waits.
        privateresolver::DnsPeer peer(ip("192.0.2.99"), std::chrono::milliseconds(500));
        if (!peer.ok()) return privateresolver::kUnavailable;
        DnsManager::create(nullptr);
        DnsManager* d = DnsManager::instance();
        d->startThread();
        if (!orvane::testing::waitUntil([&] { return peer.queries() > 0; })) {
            std::fprintf(stderr, "no lookup reached the resolver\n");
            return 1;
        }
        d->stopThread();
        int result = 0;
        if (!peer.answered()) {
            std::fprintf(stderr, "the stop returned before the lookup in progress had its answer\n");
            result = 1;
        }
        const std::string first = s.hosts[DnsHostSettings::kApMain];
        HostIpInfo info;
        if (!d->hostInfo(first, info) || info.addresses != std::deque<uint32_t>{ip("192.0.2.99")}) {
            std::fprintf(stderr, "the answer of the lookup in progress was not kept\n");
            result = 1;
        }
        for (int r = DnsHostSettings::kApSecond; r < DnsHostSettings::kRoleCount; ++r) {
            if (peer.asked(s.hosts[r])) {
                std::fprintf(stderr, "%s was asked after the stop\n", s.hosts[r].c_str());
                result = 1;
            }
        }
        DnsManager::release();
        return result;
    });
    if (rc == privateresolver::kUnavailable) GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(rc, 0);
}

struct AnswerCase {
    int family;
    const char* text;
    bool used;
    const char* v4;
};

TEST_F(DnsManagerTest, ResolverAnswersBecomeIpv4OnlyWhenTheyCarryOne) {
    const AnswerCase cases[] = {
        {AF_INET, "127.0.0.1", true, "127.0.0.1"},
        {AF_INET6, "::ffff:10.1.2.3", true, "10.1.2.3"},
        {AF_INET6, "64:ff9b::192.0.2.33", true, "192.0.2.33"},
        {AF_INET6, "::1", false, nullptr},
        {AF_INET6, "2001:db8::1", false, nullptr},
    };
    for (const auto& c : cases) {
        sockaddr_storage ss{};
        if (c.family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            inet_pton(AF_INET, c.text, &a->sin_addr);
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            inet_pton(AF_INET6, c.text, &a->sin6_addr);
        }
        std::deque<uint32_t> out;
        bool used = !c.used;
        DnsManager::appendResolverAnswer(reinterpret_cast<sockaddr*>(&ss), out, used);
        EXPECT_EQ(used, c.used) << c.text;
        if (c.used) {
            ASSERT_EQ(out.size(), 1u) << c.text;
            EXPECT_EQ(out[0], ip(c.v4)) << c.text;
        } else {
            EXPECT_TRUE(out.empty()) << c.text;
        }
    }
}

// The resolver's answer line names the device's IP stack (what the socket
// layer detected), not the family of the answer itself: an IPv4 answer on a
// dual-stack device says so.
TEST_F(DnsManagerTest, EachResolverAnswerLogsTheDevicesIpStack) {
    ipstackdetect::gm_elocalstack.store(IPSTACK_DUAL);
    // Detected 5 s ago, well inside the detection's minute: no new detection.
    // Stamped a little in the past because the detection reads the transport's
    // cached tick, which may lag the clock read here; a stamp ahead of it read
    // as a minute gone by, and the real stack (IPv4 here) was detected again.
    ipstackdetect::gm_ustacktime.store((TimeUtils::readTick() - 5000) | 1u);
    LogCapture log;
    DnsHostSettings::set(testhosts::only({}));
    DnsManager::create(nullptr);
    DnsManager* d = DnsManager::instance();
    d->startThread();
    d->addTaskHosts("127.0.0.1");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return log.contains("set host ip host 127.0.0.1"); }));
    EXPECT_TRUE(log.contains("[dnsMgr] dns result.(127.0.0.1 [127.0.0.1]) [stack-dual]"));
    EXPECT_FALSE(log.contains("dns result.(127.0.0.1 [127.0.0.1]) [stack-ipv4]"));
    d->stopThread();
    ipstackdetect::gm_elocalstack.store(IPSTACK_NONE);
    ipstackdetect::gm_ustacktime.store(0);
}

}  // namespace

// The running time counts from the thread's first pass; a reading taken
// before it (by up to 2147483646 ms, in wrap-around order) counts as 0.
TEST_F(DnsManagerTest, RunningTimeCountsFromTheFirstPassAndWrapsAtHalfTheTick) {
    DnsManager::create(nullptr);
    DnsManager* d = DnsManager::instance();
    EXPECT_EQ(d->getRunningTime(TimeUtils::readTick()), 0u);  // no pass yet
    d->startThread();
    const uint32_t probe = TimeUtils::readTick() + 1000000u;
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return d->getRunningTime(probe) != 0; }));
    const uint32_t first = probe - d->getRunningTime(probe);
    struct Case {
        uint32_t since;  // now - first run tick
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {1, 1},
        {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x80000000u, 0x80000000u},
        {0x80000001u, 0x80000001u},  // 2147483647 ms before: not "less than" that
        {0x80000002u, 0},            // 2147483646 ms before
        {0xFFFFFFFFu, 0},            // 1 ms before
    };
    for (const Case& c : cases) EXPECT_EQ(d->getRunningTime(first + c.since), c.expected) << c.since;
    d->stopThread();
}
