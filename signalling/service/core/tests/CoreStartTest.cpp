// The service core's life: start, request ids, channel table, log bridge,
// provider questions, and the counted start-up and stop of every kit.
#include "platform/foundation/Bundle.h"
#include "signalling/netmod/NetSettings.h"
#include "signalling/netmod/ProtoHelper.h"
#include "signalling/netmod/ProtoTaskThread.h"
#include "signalling/service/core/ChannelImpl.h"
#include "signalling/service/core/ServiceCore.h"
#include "signalling/service/core/ServiceLog.h"
#include "signalling/service/core/ZQServiceCore.h"
#include "testing/FreePort.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace Service;

namespace {

class Lines : public IServiceLog {
public:
    void OnLog(const char* line) override {
        std::lock_guard<std::mutex> g(mu);
        lines.emplace_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> g(mu);
        return lines;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

class AppProvider : public IServiceAppProvider {
public:
    std::vector<std::string> dnsResolve(const std::string&) override { return {}; }
    std::vector<std::string> dnsStoreLoad() override { return {}; }
    int dnsStoreFlush(const std::vector<std::string>&) override { return 0; }
    std::string hdid() override {
        ++asked;
        return answer;
    }
    void jniRelease() override {}
    int asked = 0;
    std::string answer;
};

// Bytes written as they are, as a message body.
struct RawBody : BaseNetMod::Marshallable {
    explicit RawBody(std::string b) : bytes(std::move(b)) {}
    void marshal(BaseNetMod::Pack& p) const override { p.push(bytes.data(), bytes.size()); }
    std::string bytes;
};

// Keeps the network layer on loopback whatever a start-up opens.
void loopbackOnly(uint16_t port) {
    auto& n = BaseNetMod::NetSettings::get();
    BaseNetMod::NetSettings::reset();
    n.lookupHost = "localhost";
    n.builtinLookupIps = {"127.0.0.1"};
    n.lookupPorts = {port};
}

}  // namespace

TEST(ServiceCoreStart, SecondInitKeepsTheFirstAndIdsCountAcrossTheProcess) {
    Lines sink;
    uint32_t before = uint32_t(BaseNetMod::currentSystemTimeMs() / 1000);
    ServiceCore* a = ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    uint32_t after = uint32_t(BaseNetMod::currentSystemTimeMs() / 1000);
    ServiceCore* b = ServiceCore::init(22, "b", "2", "t", "q", &sink, false, false, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(gApp->appId(), 11u);
    uint32_t first = a->GetReqId();
    EXPECT_GE(first, before + 1);
    EXPECT_LE(first, after + 1);
    EXPECT_EQ(a->GetReqId(), first + 1);
    gApp->setIdCounter(0xFFFFFFFEu);
    EXPECT_EQ(a->GetReqId(), 0xFFFFFFFFu);
    EXPECT_EQ(a->GetReqId(), 0u);
    SLOG("Test", "nudge", "next line");  // held lines reach the sink ahead of the next one
    bool found = false;
    for (auto& l : sink.all())
        found |= l.find("appId:11,appName:a,appVer:1,sdkVer:s,useTrans:0,ABTest:0") != std::string::npos;
    EXPECT_TRUE(found);
    ServiceCore::deInit();
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    EXPECT_EQ(gApp, nullptr);
    ServiceCore::deInit();  // nothing left: safe
}

TEST(ServiceCoreStart, ChannelTableAndWorkers) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    Lines sink;
    ServiceCore* core = ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    core->StartWorker(0, 1);
    ICoreChannel* c0 = core->NewChannel(0, 1);
    ASSERT_NE(c0, nullptr);
    EXPECT_EQ(core->NewChannel(0, 1), c0);
    EXPECT_EQ(core->NewChannel(10, 1), nullptr);
    EXPECT_EQ(core->GetChannel(0), c0);
    core->DeleteChannel(c0);
    EXPECT_EQ(core->GetChannel(0), nullptr);
    core->StopWorker(0);
    ServiceCore::deInit();
    BaseNetMod::NetSettings::reset();
}

TEST(ServiceCoreStart, LogBridgeAndDeviceIdQuestions) {
    Lines sink, other;
    ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    gApp->SetLogger(0, &other, false);  // not the registered sink: nothing changes
    gApp->Log("kept");
    gApp->SetLogger(0, &sink, false);
    gApp->Log("dropped");
    auto lines = sink.all();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "kept"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "dropped"), 0);
    EXPECT_EQ(gApp->provider().dnsStoreFlush({"x"}), -1);  // no provider yet
    AppProvider p;
    ServiceCore::sInstance->SetProvider(&p);
    EXPECT_EQ(gApp->getHdId(), "");
    EXPECT_EQ(gApp->getHdId(), "");
    EXPECT_EQ(p.asked, 2);  // an empty answer is asked again
    p.answer = "dev-1";
    EXPECT_EQ(gApp->getHdId(), "dev-1");
    EXPECT_EQ(gApp->getHdId(), "dev-1");
    EXPECT_EQ(p.asked, 3);
    ServiceCore::deInit();
}

// The network layer asks the core's provider for the start-up values; the
// A/B test group is a number, not a switch, and reaches it as given.
TEST(ServiceCoreStart, ProviderAnswersTheStartUpValues) {
    for (int group : {0, 1, 3, -2}) {
        ServiceCore::init(12, "a", "1", "s", "eu", static_cast<IServiceLog*>(nullptr), false, true, group);
        BaseNetMod::IBaseProvider& p = gApp->provider();
        EXPECT_EQ(p.getABTest(), group);
        EXPECT_EQ(p.getAppId(), 12u);
        EXPECT_EQ(p.getRegion(), "eu");
        EXPECT_FALSE(p.getUseTrans());  // whatever the start-up flag
        ServiceCore::deInit();
    }
}

TEST(ZQServiceCoreStart, StartUpsAreCountedAndTheLastStopEndsTheCore) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    Lines native;
    auto a = ZQServiceCore::initFromNative("app", "1.0", "sdk", &native, 77, "", nullptr, "127.0.0.1", refusing.port());
    ASSERT_NE(a, nullptr);
    auto b = ZQServiceCore::initCoreTestWithLogger(77, 0, "app", "1.0", "sdk", nullptr, "127.0.0.1", refusing.port());
    EXPECT_EQ(a, b);
    auto c = ZQServiceCore::initCoreWithLoggerAndGSLB(77, 0, "app", "1.0", "sdk", nullptr);  // running: no count
    EXPECT_EQ(c, a);
    EXPECT_EQ(ZQServiceCore::initCoreWithLogPathAndGSLB(77, 0, "app", "1.0", "sdk", ""), a);
    EXPECT_EQ(ZQServiceCore::initCoreTestWithLogPathAndGSLB(77, 0, "app", "1.0", "sdk", "", "127.0.0.1", 1), a);
    EXPECT_EQ(ZQServiceCore::initRefCount(), 2);
    EXPECT_EQ(ZQServiceCore::getInstId(), a->getInstId());
    EXPECT_EQ(ZQServiceCore::deInit(), 1);
    bool repeated = false;
    for (auto& l : native.all())
        repeated |=
            l.find("deInit zqservicesdk current state:1\tafter deInit zqservicesdk times:1") != std::string::npos;
    EXPECT_TRUE(repeated);
    EXPECT_NE(ServiceCore::sInstance, nullptr);
    EXPECT_EQ(ZQServiceCore::deInit(), 0);
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    EXPECT_EQ(ZQServiceCore::getInstance(), nullptr);
    EXPECT_EQ(ZQServiceCore::deInit(), -2);
    g_serviceLogger.SetNativeLogger(nullptr);
    g_statusListener.SetNativeListener(nullptr);
    BaseNetMod::NetSettings::reset();
}

TEST(ZQServiceCoreStart, NativeEntryMarksTheSdkVersion) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    std::string name = "media", ver = "2", region = "", ip = "127.0.0.1";
    ICoreChannel* ch = initSDKWithTest(CString(name), CString(ver), nullptr, 5, CString(region), nullptr, CString(ip),
                                       refusing.port());
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(g_hasNativeInit);
    EXPECT_EQ(gApp->sdkVer(), "initFromNative");
    deInitSDK();
    EXPECT_FALSE(g_hasNativeInit);
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    BaseNetMod::NetSettings::reset();
}

// The media engine hands its texts over as C strings: each is read up to its
// terminating NUL, whatever length the text carries beside it.
TEST(ZQServiceCoreStart, NativeEntryReadsEachTextUpToItsNul) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    const char name[] = "media\0tail";
    const char ver[] = "2.1";
    const char region[] = "86";
    std::string ip = "127.0.0.1";
    ICoreChannel* ch = initSDKWithTest(CString(name, int(sizeof name - 1)), CString(ver, 1), nullptr, 5,
                                       CString(region, 0), nullptr, CString(ip), refusing.port());
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(gApp->appName(), "media");
    EXPECT_EQ(gApp->appVer(), "2.1");
    EXPECT_EQ(gApp->region(), "86");
    deInitSDK();
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    BaseNetMod::NetSettings::reset();
}

// Region 0 is the "no region" every kit passes: the core, and so the lookup
// request, carries no region text then, not the digit.
TEST(ZQServiceCoreStart, RegionZeroReachesTheCoreAsNoRegion) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    struct Case {
        uint32_t region;
        const char* want;
    } cases[] = {{0, ""}, {86, "86"}};
    for (auto& c : cases) {
        ASSERT_NE(ZQServiceCore::initCoreTestWithLogger(77, c.region, "app", "1.0", "", nullptr, "127.0.0.1",
                                                        refusing.port()),
                  nullptr);
        EXPECT_EQ(gApp->region(), c.want) << c.region;
        EXPECT_EQ(gApp->sdkVer(), "");
        EXPECT_EQ(ZQServiceCore::deInit(), 0);
    }
    BaseNetMod::NetSettings::reset();
}

// A user whose locale names one the system does not have (LANG set, the
// locale never generated) still gets a running core.
TEST(ZQServiceCoreStart, StartsUnderALocaleTheSystemLacks) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    ::setenv("LC_ALL", "xx_YY.UTF-8", 1);
    std::shared_ptr<IZQChannelObject> ch;
    EXPECT_NO_THROW(
        ch = ZQServiceCore::initCoreTestWithLogger(77, 0, "app", "1.0", "sdk", nullptr, "127.0.0.1", refusing.port()));
    if (old)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    EXPECT_NE(ch, nullptr);
    EXPECT_NE(ServiceCore::sInstance, nullptr);
    ZQServiceCore::deInit();
    BaseNetMod::NetSettings::reset();
}

// With no core running, a GSLB log-path form starts one and owns a count.
TEST(ZQServiceCoreStart, LogPathGslbFormStartsACoreThatIsNotRunning) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    orvane::testing::TempDir logs("svc-logs");
    auto a = ZQServiceCore::initCoreTestWithLogPathAndGSLB(77, 0, "app", "1.0", "sdk", logs.path().string(),
                                                           "127.0.0.1", refusing.port());
    ASSERT_NE(a, nullptr);
    EXPECT_NE(ServiceCore::sInstance, nullptr);
    EXPECT_EQ(ZQServiceCore::initRefCount(), 1);
    EXPECT_EQ(ZQServiceCore::deInit(), 0);
    EXPECT_EQ(ServiceCore::sInstance, nullptr);
    BaseNetMod::NetSettings::reset();
}

TEST(ZQServiceCoreStart, ReachabilityFlags) {
    struct Case {
        uint32_t flags, want;
    } cases[] = {{2, 1}, {2 | 4 | 32 | 16, 0}, {2 | 4 | 8, 1}, {2 | 32 | 16, 1}, {0, 0}, {4 | 8, 0}};
    for (auto& c : cases) EXPECT_EQ(SvcNetworkStatus::networkStatusForFlags(c.flags), c.want) << c.flags;
}

TEST(ZQServiceCoreStart, AddressStoreRoundTrip) {
    orvane::testing::TempDir dir;
    platform::Bundle::setDirectoryRoot(dir.path());
    ServiceProvider p;
    EXPECT_TRUE(p.dnsStoreLoad().empty());
    EXPECT_EQ(p.dnsStoreFlush({"10.0.0.1", "10.0.0.2"}), 0);
    EXPECT_EQ(p.dnsStoreLoad(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(p.dnsStoreFlush({}), 0);
    EXPECT_TRUE(p.dnsStoreLoad().empty());
    EXPECT_EQ(p.dnsStoreFlush({std::string("\xff\xfe bad"), "ok"}), 0);  // a broken text does not end the process
    EXPECT_EQ(p.dnsStoreLoad(), (std::vector<std::string>{"ok"}));
    platform::Bundle::setDirectoryRoot({});
}

namespace {
struct UniListener : IUnicastNotify {
    void OnUnicastNotify(const UnicastMsg& m) override { got.push_back(m.data.str()); }
    std::vector<std::string> got;
};
struct KickListener : IAuthForceOutNotify {
    void OnForceOut(const ForceOutMsg& m) override { codes.push_back(m.code); }
    std::vector<uint32_t> codes;
};
}  // namespace

TEST(ServiceCoreStart, NativeListenersAndSerializedRequests) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    Lines sink;
    ServiceCore* core = ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    core->StartWorker(0, 1);
    auto* ch = static_cast<ChannelImpl*>(core->NewChannel(0, 1));
    UniListener u;
    KickListener k, other;
    ch->RegistUnicastListener(true, &u);
    ch->RegistUnicastListener(true, &u);
    UnicastNotify n;
    n.data = "one";
    g_hasNativeInit = false;
    ch->OnUnicastNotify(n);  // the native side is not up: nothing
    g_hasNativeInit = true;
    ch->OnUnicastNotify(n);
    ch->RegistUnicastListener(false, &u);
    ch->OnUnicastNotify(n);
    EXPECT_EQ(u.got, (std::vector<std::string>{"one"}));  // registered twice, held once, removed once
    ch->RegistAuthForceoutListener(true, &k);
    ch->RegistAuthForceoutListener(false, &other);  // clears whichever is registered
    ForceOutNotify f;
    f.code = 3;
    ch->OnForceOutNotify(f);
    EXPECT_TRUE(k.codes.empty());
    g_hasNativeInit = false;

    // A serialized request: a packet whose URI is the task type.
    BaseNetMod::MarshalBuffer buf;
    BaseNetMod::Pack p(buf);
    p << std::string("biz") << std::string("srv") << std::string("fn");
    p.push_varstr32(std::string("D"));
    p << std::string("json") << StrMap{} << StrMap{} << std::string("") << uint32_t(77);
    p.push_uint32(0);
    p.push_uint32(0);
    p.push_uint32(0);
    p.push_uint32(0);
    std::string pkt = BaseNetMod::ProtoHelper::ProtoToString(TASK_RPC, RawBody(std::string(p.data(), p.size())));
    std::unique_ptr<AbstractTask> t(taskFromSerialized(pkt.data(), pkt.size()));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->uri(), uint32_t(TASK_RPC));
    EXPECT_EQ(static_cast<RPCTask*>(t.get())->req.serverName, "srv");
    EXPECT_EQ(t->reqId, 77u);
    std::string bad = BaseNetMod::ProtoHelper::ProtoToString(99, RawBody(""));
    EXPECT_EQ(taskFromSerialized(bad.data(), bad.size()), nullptr);
    core->StopWorker(0);
    ServiceCore::deInit();
    BaseNetMod::NetSettings::reset();
}

namespace {
// Unregisters itself from inside the delivery, on the delivering thread.
struct OneShotListener : IUnicastNotify {
    void OnUnicastNotify(const UnicastMsg& m) override {
        got.push_back(m.data.str());
        channel->RegistUnicastListener(false, this);
    }
    ChannelImpl* channel = nullptr;
    std::vector<std::string> got;
};
}  // namespace

TEST(ServiceCoreStart, NativeListenersMayUnregisterThemselvesInsideADelivery) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    Lines sink;
    ServiceCore* core = ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    core->StartWorker(0, 1);
    auto* ch = static_cast<ChannelImpl*>(core->NewChannel(0, 1));
    std::vector<std::unique_ptr<OneShotListener>> listeners;
    for (int i = 0; i < 64; ++i) {
        listeners.push_back(std::make_unique<OneShotListener>());
        listeners.back()->channel = ch;
        ch->RegistUnicastListener(true, listeners.back().get());
    }
    g_hasNativeInit = true;
    UnicastNotify n;
    n.data = "first";
    ch->OnUnicastNotify(n);
    n.data = "second";
    ch->OnUnicastNotify(n);
    g_hasNativeInit = false;
    for (const auto& l : listeners) EXPECT_EQ(l->got, (std::vector<std::string>{"first"}));
    core->StopWorker(0);
    ServiceCore::deInit();
    BaseNetMod::NetSettings::reset();
}

namespace {
// Hears every native push; the first of a pair to hear one takes the other
// out of the channel, as a caller that owns both and is about to free the
// other may.
struct PairedListener : IUnicastNotify, IBroadcastNotify {
    void OnUnicastNotify(const UnicastMsg& m) override { heard(m.data.str()); }
    void OnDLServiceResponse(const RPCResponseParam&) override { heard("response"); }
    void OnBroadcast(const BroadcastMsg& m) override { heard(m.data.str()); }
    void heard(const std::string& what) {
        got->push_back(what);
        if (partner->out) return;
        channel->RegistUnicastListener(false, partner);
        channel->RegistBroadcastListener(false, partner);
        partner->out = true;
        out = true;  // the pair is done: neither takes the other out again
    }
    ChannelImpl* channel = nullptr;
    std::vector<std::string>* got = nullptr;
    PairedListener* partner = nullptr;
    bool out = false;
};
}  // namespace

// A listener taken out by another inside the same delivery is not called
// with that delivery: the one that took it out may have freed it.
TEST(ServiceCoreStart, ANativeListenerTakenOutByAnotherInsideADeliveryHearsNothingMore) {
    orvane::testing::RefusingPort refusing;
    loopbackOnly(refusing.port());
    Lines sink;
    ServiceCore* core = ServiceCore::init(11, "a", "1", "s", "r", &sink, false, false, 0);
    core->StartWorker(0, 1);
    auto* ch = static_cast<ChannelImpl*>(core->NewChannel(0, 1));
    const std::vector<std::pair<std::string, std::function<void()>>> pushes = {
        {"unicast",
         [&] {
             UnicastNotify n;
             n.data = "unicast";
             ch->OnUnicastNotify(n);
         }},
        {"response", [&] { ch->OnDLServiceResponse(RPCTask::ResponseParam{}); }},
        {"broadcast",
         [&] {
             BrocastNotify n;
             n.data = "broadcast";
             ch->OnBrocastNotify(n);
         }},
    };
    g_hasNativeInit = true;
    for (const auto& [name, push] : pushes) {
        std::vector<std::string> got;
        PairedListener a, b;
        for (auto* l : {&a, &b}) {
            l->channel = ch;
            l->got = &got;
            ch->RegistUnicastListener(true, l);
            ch->RegistBroadcastListener(true, l);
        }
        a.partner = &b;
        b.partner = &a;
        push();
        EXPECT_EQ(got, (std::vector<std::string>{name})) << name;
        for (auto* l : {&a, &b}) {
            ch->RegistUnicastListener(false, l);
            ch->RegistBroadcastListener(false, l);
        }
    }
    g_hasNativeInit = false;
    core->StopWorker(0);
    ServiceCore::deInit();
    BaseNetMod::NetSettings::reset();
}

namespace {
// Answers a device id of its own each time it is asked.
struct CountingIdProvider : IServiceAppProvider {
    std::vector<std::string> dnsResolve(const std::string&) override { return {}; }
    std::vector<std::string> dnsStoreLoad() override { return {}; }
    int dnsStoreFlush(const std::vector<std::string>&) override { return 0; }
    std::string hdid() override { return std::string(48, 'd') + "-" + std::to_string(++asked); }
    void jniRelease() override {}
    std::atomic<int> asked{0};
};
}  // namespace

// The workers' threads and the front end ask for the device id at once: the
// cache is filled once and every caller gets that answer.
TEST(ServiceCoreStart, DeviceIdAskedFromManyThreadsAtOnceIsFilledOnce) {
    for (int round = 0; round < 200; ++round) {
        BaseServiceProvider provider;
        CountingIdProvider app;
        provider.setProvider(&app);
        std::atomic<bool> go{false};
        std::vector<std::string> got(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                got[i] = provider.hdid();
            });
        go = true;
        for (auto& t : threads) t.join();
        const std::string kept = provider.hdid();
        for (const auto& g : got) ASSERT_EQ(g, kept) << "round " << round;
        ASSERT_EQ(app.asked, 1) << "round " << round;
    }
}
