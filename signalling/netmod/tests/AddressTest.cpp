#include "signalling/netmod/APIPMgr.h"
#include "signalling/netmod/ApLinkMgr.h"
#include "signalling/netmod/LbsIPMgr.h"
#include "signalling/netmod/basemodmgr.h"
#include "signalling/netmod/dnstask.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <set>
#include <thread>

using namespace BaseNetMod;
using nettest::waitUntil;

namespace {
uint32_t ip(const char* t) { return inet_addr(t); }
ipaddr_union v6(const char* t, uint16_t port, uint32_t scope) {
    ipaddr_union u;
    std::memset(&u, 0, sizeof(u));
    u.v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, t, &u.v6.sin6_addr);
    u.v6.sin6_port = htons(port);
    u.v6.sin6_scope_id = scope;
    return u;
}
}  // namespace

// The defaults reach no real lookup server: the host is a reserved name that
// never resolves, and the four built-in addresses are dotted IPv4 texts in
// the blocks reserved for documentation, which are never routed.
TEST(NetSettingsDefaults, FourBuiltInLookupAddressesThatReachNobody) {
    NetSettings defaults;
    const std::string suffix = ".invalid";
    ASSERT_GE(defaults.lookupHost.size(), suffix.size());
    EXPECT_EQ(defaults.lookupHost.substr(defaults.lookupHost.size() - suffix.size()), suffix);
    ASSERT_EQ(defaults.builtinLookupIps.size(), 4u);
    std::set<std::string> distinct;
    for (const auto& text : defaults.builtinLookupIps) {
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, text.c_str(), &a), 1) << text;
        const uint32_t net = ntohl(a.s_addr) & 0xFFFFFF00u;
        EXPECT_TRUE(net == 0xC0000200u || net == 0xC6336400u || net == 0xCB007100u) << text;
        distinct.insert(text);
    }
    EXPECT_EQ(distinct.size(), 4u);
}

// A module on the defaults asks the resolver for its lookup host like for
// any other: the reserved name fails, is logged and tried again.
TEST(NetSettingsDefaults, TheDefaultLookupHostIsAskedAndItsFailureRetried) {
    NetSettings::reset();
    nettest::TestLog tl{0};
    nettest::TestProvider prov;
    auto* mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, 1, &prov));
    const std::string& host = NetSettings::get().lookupHost;
    // Each try waits for the system's resolver to give up on the reserved
    // name, which on a loaded machine took more than 5 s for the two.
    EXPECT_TRUE(waitUntil([&] { return tl.sink.has("host/errorcode " + host); }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return tl.sink.has("host no address: " + host + " ,repeat num 1"); },
                          std::chrono::seconds(30)));
    std::vector<ipaddr_union> addrs;
    int cost = 0;
    EXPECT_FALSE(mgr->getDnsTool()->gethosts("B", addrs, cost));
    mgr->stopInstance();
    IBaseMod::releaseInstance(mgr);
}

TEST(ProtoIPInfo, PortsAreConsumedOnceEachThenZero) {
    ProtoIPInfo r(ip("10.0.0.1"), {80, 443, 8080}, 1);
    std::set<uint16_t> seen;
    for (int i = 0; i < 3; ++i) {
        socketaddress a;
        r.getRemoteAddress(a);
        EXPECT_FALSE(a.useAsIs());
        EXPECT_EQ(a.getIpStr(), "10.0.0.1");
        seen.insert(ntohs(a.getPort()));
    }
    EXPECT_EQ(seen, (std::set<uint16_t>{80, 443, 8080}));
    socketaddress last;
    r.getRemoteAddress(last);
    EXPECT_EQ(last.getPort(), 0);

    ProtoIPInfo s(v6("::1", 0, 0), {9}, 1);
    socketaddress a6;
    s.getRemoteAddress(a6);
    EXPECT_TRUE(a6.useAsIs());
    EXPECT_EQ(a6.getSockAddrFamily(), AF_INET6);
    EXPECT_EQ(a6.getPortStr(), "9");
}

TEST(ProtoIPInfo, AddressComparison) {
    ProtoIPInfo a(v6("fe80::1", 1, 1), {1}, 1), b(v6("fe80::1", 2, 2), {1}, 1);
    ProtoIPInfo c(ip("1.2.3.4"), {1}, 1), d(ip("1.2.3.4"), {2}, 1);
    EXPECT_TRUE(a.addr.compare(b.addr));
    EXPECT_TRUE(c.addr.compare(d.addr));
    EXPECT_FALSE(a.addr.compare(c.addr));
}

TEST(APIPMgr, AddRefreshSelectResetAndExpire) {
    nettest::TestLog tl;
    ProtoTaskThreadImp thread(tl.log, nullptr);
    APIPMgr pool(&thread);
    auto* first = new ProtoIPInfo(ip("10.0.0.1"), {443}, 1);
    ASSERT_TRUE(pool.addApIp(first));
    first->used = true;
    auto* again = new ProtoIPInfo(ip("10.0.0.1"), {80}, 2);
    EXPECT_FALSE(pool.addApIp(again));
    delete again;
    ASSERT_EQ(pool.apList().size(), 1u);
    EXPECT_EQ(first->ports, (std::vector<uint16_t>{443, 80}));
    EXPECT_FALSE(first->used);
    EXPECT_EQ(first->ispType, 2u);
    // Given again (a reopen, the next lookup answer), the address gains every
    // port given, those it holds already too.
    auto* same = new ProtoIPInfo(ip("10.0.0.1"), {80, 443, 8080, 8080}, 2);
    EXPECT_FALSE(pool.addApIp(same));
    delete same;
    EXPECT_EQ(first->ports, (std::vector<uint16_t>{443, 80, 80, 443, 8080, 8080}));
    auto* noPorts = new ProtoIPInfo(ip("10.0.0.2"), {}, 1);
    EXPECT_FALSE(pool.addApIp(noPorts));
    delete noPorts;

    bool debug = true;
    EXPECT_EQ(pool.getUnused(debug), first);
    EXPECT_FALSE(debug);
    EXPECT_EQ(pool.getUnused(std::set<uint32_t>{0}, 2), first);

    for (int i = 0; i < 12; ++i) {
        auto* r = new ProtoIPInfo(ip(("10.1.0." + std::to_string(i + 1)).c_str()), {1}, 0);
        ASSERT_TRUE(pool.addTransApIp(r));
        r->used = true;
    }
    pool.resetTransUsed(0, 10);
    std::vector<ProtoIPInfo*> unused;
    pool.getTransUnused(0, 20, unused);
    EXPECT_EQ(unused.size(), 10u);
    EXPECT_EQ(unused.back()->getIpStr(), "10.1.0.10");

    uint64_t now = currentSystemTimeMs();
    first->addedTimeMs = now - 3601000;
    pool.transList()[0]->addedTimeMs = now - 3599000;
    pool.timeoutCheck();
    EXPECT_TRUE(pool.apList().empty());
    EXPECT_EQ(pool.transList().size(), 12u);

    EXPECT_TRUE(pool.addDebugIp(ip("127.0.0.1"), {5000}, false));
    pool.apList()[0]->addedTimeMs = 1;
    pool.timeoutCheck();
    EXPECT_EQ(pool.apList().size(), 1u);  // test mode never expires
    EXPECT_NE(pool.getUnused(debug), nullptr);
    EXPECT_TRUE(debug);
    EXPECT_EQ(APIPMgr::ConvVecToString({4002, 80}), "4002-80");
    EXPECT_EQ(APIPMgr::ConvVecToString({7}), "7");
}

class WithChannel : public ::testing::Test {
protected:
    void SetUp() override {
        NetSettings::reset();
        NetSettings::get().lookupHost = "localhost";
        // Built-in lookup addresses as a deployment sets them (documentation
        // addresses: these tests only hand them out, never contact them).
        NetSettings::get().builtinLookupIps = {"192.0.2.10", "192.0.2.11", "192.0.2.12", "192.0.2.13"};
        ApLinkMgr::resetProcessValues();
        mgr = static_cast<BaseModMgr*>(IBaseMod::createInstance(tl.log, 1, &prov));
        ch = static_cast<NetChannel*>(mgr->createChannel(1, "cn"));
        mgr->getLock()->lock();
    }
    void TearDown() override {
        mgr->deleteChannel(ch);
        mgr->getLock()->unlock();
        mgr->stopInstance();
        IBaseMod::releaseInstance(mgr);
        NetSettings::reset();
    }
    nettest::TestLog tl{0};
    nettest::TestProvider prov;
    BaseModMgr* mgr = nullptr;
    NetChannel* ch = nullptr;
};

TEST_F(WithChannel, CacheIsHandedOutNewestFirstAndFlushedNewestThree) {
    LbsIPMgr m(ch);
    for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"})
        ASSERT_TRUE(m.addCacheIp(new ProtoIPInfo(ip(a), m.ports(), 1)));
    std::vector<ProtoIPInfo*> out;
    EXPECT_EQ(m.getLBSIP(SRC_CACHE, {1}, 1, out), 0);
    EXPECT_EQ(m.getLBSIP(SRC_CACHE, {1}, 1, out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->getIpStr(), "10.0.0.5");
    EXPECT_EQ(out[1]->getIpStr(), "10.0.0.4");
    m.flushCacheIps();
    EXPECT_EQ(prov.stored, (std::vector<std::string>{"10.0.0.5", "10.0.0.4", "10.0.0.3"}));
    // A built-in address is never cached.
    auto* builtin = new ProtoIPInfo(ip(NetSettings::get().builtinLookupIps[0].c_str()), m.ports(), 1);
    EXPECT_FALSE(m.addCacheIp(builtin));
    delete builtin;
    // Every cached address used: nothing, and no re-arm.
    for (auto* r : m.cacheList()) r->used = true;
    out.clear();
    EXPECT_EQ(m.getLBSIP(SRC_CACHE, {1}, 1, out), -1);
    EXPECT_TRUE(out.empty());
}

// On the defaults the built-in source holds the four addresses, each with
// the whole port list and ISP type 1, so the lookup schedule counts on it.
TEST_F(WithChannel, TheDefaultBuiltInListHoldsFourRecordsWithEveryPort) {
    NetSettings::reset();
    const NetSettings& d = NetSettings::get();
    LbsIPMgr m(ch);
    EXPECT_TRUE(m.hasDefaultIPs());
    ASSERT_EQ(m.builtinList().size(), d.builtinLookupIps.size());
    std::set<std::string> got;
    for (auto* r : m.builtinList()) {
        got.insert(r->getIpStr());
        EXPECT_EQ(r->ports, d.lookupPorts);
        EXPECT_EQ(r->ispType, 1u);
    }
    EXPECT_EQ(got, std::set<std::string>(d.builtinLookupIps.begin(), d.builtinLookupIps.end()));
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(WithChannel, BuiltinSourceRearmsWhenExhausted) {
    LbsIPMgr m(ch);
    std::vector<ProtoIPInfo*> out;
    EXPECT_EQ(m.getLBSIP(SRC_BUILTIN, {1}, 4, out), 0);
    EXPECT_EQ(out.size(), 4u);
    out.clear();
    EXPECT_EQ(m.getLBSIP(SRC_BUILTIN, {1}, 2, out), -1);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_TRUE(tl.sink.has("srcType/reqNum/retNum 4 2 2"));
}

TEST_F(WithChannel, DnsSourceTakesResolverResultsAndTestModes) {
    LbsIPMgr m(ch);
    std::vector<ProtoIPInfo*> out;
    mgr->getLock()->unlock();
    ASSERT_TRUE(waitUntil([&] {
        std::vector<ipaddr_union> a;
        int c = 0;
        return mgr->getDnsTool()->gethosts("B", a, c);
    }));
    mgr->getLock()->lock();
    int cost = m.getLBSIP(SRC_DNS, {1}, 3, out);
    EXPECT_GE(cost, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->getIpStr(), "127.0.0.1");
    EXPECT_EQ(out[0]->fromSockAddr, 1u);

    m.addDebugIp(ip("127.0.0.7"), {9000});
    out.clear();
    EXPECT_EQ(m.getLBSIP(SRC_DNS, {1}, 3, out), -1);  // no refresh while testing a fixed address
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(m.builtinList().size(), 1u);
    EXPECT_EQ(m.builtinList()[0]->ports.back(), 9000);

    m.enableDebugDNS({8080});
    EXPECT_TRUE(m.builtinList().empty());
    EXPECT_EQ(m.ports(), (std::vector<uint16_t>{8080}));
}

TEST_F(WithChannel, TimeoutLadder) {
    ApLinkMgr* lm = ch->linkMgr();
    uint32_t slot = 9;
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(lm->getLinkTimeout(slot));
    EXPECT_EQ(got, (std::vector<uint32_t>{5000, 9000, 15000, 25000, 30000}));
    EXPECT_EQ(slot, 0u);
    TcpTimeoutInterval[1] = 0;
    EXPECT_EQ(lm->getLinkTimeout(slot), 9000u);
    EXPECT_EQ(slot, 1u);
    ApLinkMgr::resetProcessValues();
}

// The system resolver as this program sees it, counting the calls made for
// one host before handing each to the real resolver.
namespace {
std::atomic<const char*> gCountedHost{nullptr};
std::atomic<int> gResolverCalls{0};
}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) noexcept {
    using Fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const char* counted = gCountedHost.load();
    if (node && counted && std::strcmp(node, counted) == 0) ++gResolverCalls;
    return real(node, service, hints, res);
}

namespace {
// An application resolver that notes when it is asked.
struct TimedProvider : nettest::TestProvider {
    std::vector<std::chrono::steady_clock::time_point> asked;
    std::vector<std::string> dnsResolve(const std::string& h) override {
        {
            std::lock_guard<std::mutex> g(mu);
            asked.push_back(std::chrono::steady_clock::now());
        }
        return nettest::TestProvider::dnsResolve(h);
    }
    size_t count() {
        std::lock_guard<std::mutex> g(mu);
        return asked.size();
    }
};
}  // namespace

// Every pass of the resolver thread begins with its 50-ms sleep: the first
// attempt comes no sooner after the start, and each retry no sooner after
// the attempt before it.
TEST(DNSTool, EveryPassBeginsWithItsSleep) {
    nettest::TestLog tl;
    BaseLog blog(tl.log);
    NetSettings::reset();
    NetSettings::get().lookupHost = "localhost";
    TimedProvider prov;
    prov.abTest = true;
    const auto started = std::chrono::steady_clock::now();
    DNSTool dns(&blog, &prov);
    ASSERT_EQ(dns.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return prov.count() == 6; }));
    dns.stop();
    std::lock_guard<std::mutex> g(prov.mu);
    EXPECT_GE(prov.asked[0] - started, std::chrono::milliseconds(50));
    for (size_t i = 1; i < prov.asked.size(); ++i)
        EXPECT_GE(prov.asked[i] - prov.asked[i - 1], std::chrono::milliseconds(50)) << i;
    NetSettings::reset();
}

namespace {
// An application resolver that holds its first answer until released.
struct HeldProvider : nettest::TestProvider {
    std::condition_variable cv;
    bool entered = false, released = false;
    std::vector<std::string> dnsResolve(const std::string& h) override {
        std::unique_lock<std::mutex> g(mu);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return released; });
        g.unlock();
        return nettest::TestProvider::dnsResolve(h);
    }
};
}  // namespace

// A stop asked while "A" resolves ends the thread only after the pass: the
// pending "B" job still runs in it, and the stop waits for both.
TEST(DNSTool, AStopDuringAPassLetsThePassFinish) {
    nettest::TestLog tl;
    BaseLog blog(tl.log);
    NetSettings::reset();
    NetSettings::get().lookupHost = "localhost";
    HeldProvider prov;
    prov.abTest = true;
    prov.gslb = {"10.0.0.1"};
    DNSTool dns(&blog, &prov);
    ASSERT_EQ(dns.start(), 0);
    {
        std::unique_lock<std::mutex> g(prov.mu);
        ASSERT_TRUE(prov.cv.wait_for(g, std::chrono::seconds(10), [&] { return prov.entered; }));
    }
    std::thread stopper([&] { dns.stop(); });
    ASSERT_TRUE(waitUntil([&] { return tl.sink.has("start stop"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the counter follows the log line
    {
        std::lock_guard<std::mutex> g(prov.mu);
        prov.released = true;
    }
    prov.cv.notify_all();
    stopper.join();
    std::vector<ipaddr_union> out;
    int cost = -1;
    EXPECT_TRUE(dns.gethosts("A", out, cost));
    EXPECT_TRUE(dns.gethosts("B", out, cost));
    EXPECT_EQ(tl.sink.count("ing..."), 2u);
    NetSettings::reset();
}

// A module manager released without stopInstance ends the resolver thread
// before it deletes the tool, so no pass runs over deleted jobs.
TEST(DNSTool, AManagerReleasedWithoutStoppingEndsTheResolverFirst) {
    nettest::TestLog tl;
    NetSettings::reset();
    NetSettings::get().lookupHost = "localhost";
    nettest::TestProvider prov;
    IBaseMod* mgr = IBaseMod::createInstance(tl.log, 1, &prov);
    ASSERT_TRUE(waitUntil([&] { return tl.sink.has("[DNSTool::loop] start:"); }));
    IBaseMod::releaseInstance(mgr);
    EXPECT_TRUE(tl.sink.has("[DNSTool::loop] exit:"));
    EXPECT_TRUE(tl.sink.has("[DNSTool::stop] end stop"));
    NetSettings::reset();
}

// A system resolution that fails is one question to the resolver: the error
// is logged and the pass's retry rules take over, with no second call under
// other flags. "a..b" is refused by the resolver itself, so no network is
// asked.
TEST(DNSTool, AFailedSystemResolutionAsksTheResolverOnce) {
    nettest::TestLog tl;
    BaseLog blog(tl.log);
    NetSettings::reset();
    NetSettings::get().lookupHost = "a..b";
    gResolverCalls = 0;
    gCountedHost = "a..b";
    nettest::TestProvider prov;
    DNSTool dns(&blog, &prov);
    ASSERT_EQ(dns.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return tl.sink.count("host no address:") >= 2; }));
    dns.stop();
    gCountedHost = nullptr;
    const size_t failures = tl.sink.count("host/errorcode");
    EXPECT_GE(failures, 2u);
    EXPECT_EQ(size_t(gResolverCalls.load()), failures);
    NetSettings::reset();
}

TEST(DNSTool, KindsOrderRetriesAndShuffle) {
    nettest::TestLog tl;
    BaseLog blog(tl.log);
    NetSettings::reset();
    NetSettings::get().lookupHost = "localhost";
    nettest::TestProvider prov;
    prov.abTest = true;
    prov.gslb = {"10.0.0.3", "10.0.0.1", "10.0.0.2"};
    DNSTool dns(&blog, &prov);
    ASSERT_EQ(dns.start(), 0);
    std::vector<ipaddr_union> a;
    int cost = -5;
    ASSERT_TRUE(waitUntil([&] { return dns.gethosts("A", a, cost) && dns.gethosts("B", a, cost); }));
    dns.gethosts("A", a, cost);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].v4.sin_addr.s_addr, inet_addr("10.0.0.3"));
    EXPECT_EQ(a[2].v4.sin_addr.s_addr, inet_addr("10.0.0.2"));
    EXPECT_GE(cost, 0);
    dns.gethosts("B", a, cost);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0].v4.sin_addr.s_addr, inet_addr("127.0.0.1"));

    // The application resolver gives nothing: six attempts, then idle.
    prov.gslb.clear();
    dns.setHostTask({"A", "Z"});
    ASSERT_TRUE(waitUntil([&] { return tl.sink.count("host no address:") == 6 && !dns.isPending("A"); }));
    EXPECT_TRUE(tl.sink.has(",repeat num 5"));
    dns.stop();
    EXPECT_TRUE(dns.gethosts("A", a, cost));  // the earlier result stays

    nettest::TestProvider plain;
    DNSTool noAb(&blog, &plain);
    EXPECT_FALSE(noAb.hasJob("A"));
    EXPECT_FALSE(noAb.gethosts("A", a, cost));
    NetSettings::reset();
}
