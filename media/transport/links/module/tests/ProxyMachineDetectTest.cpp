// Proxy-machine detection inside the running transport engine: the links
// come up against the media peer's access point and proxy, the client syncs
// its proxy to the PA stand-in, receives detect lists, pings the peer's
// detect machines over UDP and reports what it measured.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/AvpLink.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/links/module/ProxyLinkMsgs.h"
#include "media/transport/statistics/AudioGlobalStaticsImp.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/DetectMachine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/PaDetectService.h"

using namespace std::chrono_literals;
using orvane::testing::waitUntil;
using orvane::testing::media::DetectMachine;
using orvane::testing::media::MediaProxy;
using orvane::testing::media::PaDetectService;

namespace {

constexpr uint32_t kUid = 8181;
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A downlink that watches one stream, so that proxies are asked for.
class WatchingPlay : public PlayModule {
public:
    using PlayModule::PlayModule;
    bool assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) override {
        out["stream-a"].refStreamKey = "ref-a";
        return true;
    }
};

class ProxyMachineDetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        PlayModule::setFactory([](IPlayModuleCallback* cb) -> PlayModule* { return new WatchingPlay(cb); });
        TransEngine::setTickPeriodForTesting(100);
        ITransEngine::createTransEngine();
        engine = TransEngine::instance();
        media.setTransport(engine);
        account.uid = kUid;
        account.sid = 51;
        account.smartDns = &media;
        engine->startTransEngine(false, account, &media);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1 && media.logCount("login ap successful") > 0; }));
    }
    void TearDown() override {
        media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PlayModule::setFactory(nullptr);
        TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    }
    void configure(std::map<uint32_t, uint32_t> keys) {
        QZQSdkCallTransLiveSetNimboConfig global;
        global.configType = 1;
        for (auto& [k, v] : keys) global.configs[k] = v;
        engine->call(&global);
    }
    // Detection switched on with short intervals: a ping every 20 ms, 1 s a
    // machine, a sync every second.
    void enableDetection() {
        UserInfo::instance()->setInAnchorSys(true);
        configure({{100, 1}, {102, 40}, {103, 20}, {104, 1000}, {105, 1}});
        QZQSdkCallTransNofiyJoinMeidaStatus e;
        e.joined = true;
        engine->call(&e);
        ASSERT_TRUE(waitUntil([&] { return !pa.syncs().empty(); }, 20s));
    }
    uint32_t appId() const { return AppIdInfo::instance() != nullptr ? AppIdInfo::instance()->getAppId() : 0; }
    PaDetectService::Machine machine(std::vector<uint16_t> ports, uint32_t group) {
        PaDetectService::Machine m;
        m.ip = kLoopback;
        m.lowId = 7;
        m.groupId = group;
        m.flag = 3;
        m.echoValue1 = 11;
        m.echoValue2 = 12;
        m.ports = std::move(ports);
        return m;
    }

    orvane::testing::media::MediaAccessPoint ap;
    PaDetectService pa{ap};
    MediaProxy proxy;
    orvane::testing::TestMediaEngine media;
    AccountInitData account;
    TransEngine* engine = nullptr;
};

TEST_F(ProxyMachineDetectTest, SyncCarriesTheProxyInUseAndTheLinkQuality) {
    UserInfo::instance()->setServiceType(7);
    enableDetection();
    const PaDetectService::Sync s = pa.syncs().front();
    EXPECT_EQ(s.serviceType, 0u) << "the live session's service type, not the account's";
    EXPECT_EQ(s.uid, kUid);
    EXPECT_EQ(s.sid, 51u);
    EXPECT_EQ(s.role, 1u);
    EXPECT_EQ(static_cast<uint32_t>(s.proxyId >> 32), kLoopback);
    EXPECT_EQ(s.clientType, 3u);
    for (uint32_t key : {0u, 1u, 2u, 3u, 12u, 17u}) EXPECT_EQ(s.userMedia.count(key), 1u) << key;
    // The service's answer is taken.
    EXPECT_TRUE(waitUntil([&] { return media.logCount("recv PUserInfoSync2PARes paId 72623859790382856") > 0; }));
}

// The audio statistics' per-user quality values ride along with the link's
// figures in every sync, keys the link already set keeping its values.
TEST_F(ProxyMachineDetectTest, SyncCarriesTheAudioQualityValues) {
    AudioGlobalStaticsImp audio;
    audio.prepareUserAvpAudioQos({{223, 100}, {224, 90}, {512, 8}});
    AudioGlobalStatics::setInstance(&audio);
    struct AudioGoes {
        ~AudioGoes() { AudioGlobalStatics::setInstance(nullptr); }
    } audioGoes;
    enableDetection();
    const PaDetectService::Sync s = pa.syncs().front();
    const std::map<uint32_t, uint32_t> expected = {{4, 100}, {5, 90}, {14, 8}, {7, 0}, {16, 0}};
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(s.userMedia.count(key), 1u) << key;
        EXPECT_EQ(s.userMedia.at(key), value) << key;
    }
    EXPECT_EQ(s.userMedia.count(17), 1u) << "the link's loss rate stays";
}

// Two machines: the first answers on its second port after the first stays
// silent; the second never answers. The list is the last of its cycle.
TEST_F(ProxyMachineDetectTest, MachinesAreProbedMeasuredAndReported) {
    DetectMachine silent, answering, dead;
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(answering.start());
    ASSERT_TRUE(dead.start());
    silent.setSilent(true);
    dead.setSilent(true);
    answering.setServerTime(4242);
    enableDetection();

    pa.pushDetectList(appId(), kUid, 99, 2, {machine({silent.port(), answering.port()}, 1), machine({dead.port()}, 2)});
    ASSERT_TRUE(waitUntil([&] { return pa.reports().size() >= 2; }, 20s));
    const auto reports = pa.reports();
    ASSERT_EQ(reports.size(), 2u);

    // After the first machine: an unfinished list.
    EXPECT_EQ(reports[0].flag, 0u);
    EXPECT_EQ(reports[0].seqNum, 1u);
    EXPECT_EQ(reports[0].cycleNum, 1u);
    EXPECT_EQ(reports[0].hashId, 99u);
    EXPECT_EQ(reports[0].role, 1u);
    EXPECT_EQ(reports[0].oldResults, 0u);
    ASSERT_EQ(reports[0].results.size(), 1u);
    const auto& first = reports[0].results[0];
    EXPECT_EQ(first.version, 1u);
    EXPECT_EQ(first.proxyId, static_cast<uint64_t>(kLoopback) << 32 | 7);
    EXPECT_EQ(first.groupId, 1u);
    EXPECT_EQ(first.echoValue1, 11u);
    EXPECT_EQ(first.pkgCount, 50u);  // 1000 ms / 20 ms
    EXPECT_GT(first.downRecv, 10u);
    EXPECT_GE(first.upSent, first.downRecv);
    EXPECT_GT(first.upRecv, 0u);
    EXPECT_GE(first.downSent, first.upRecv);
    EXPECT_LE(first.minRtt, first.avgRtt);
    EXPECT_LE(first.avgRtt, first.maxRtt);

    // After the second: the whole list, the silent machine with nothing.
    EXPECT_EQ(reports[1].flag, 2u);
    ASSERT_EQ(reports[1].results.size(), 2u);
    const auto& second = reports[1].results[1];
    EXPECT_EQ(second.groupId, 2u);
    EXPECT_EQ(second.upSent + second.upRecv + second.downSent + second.downRecv, 0u);
    EXPECT_EQ(second.avgRtt + second.maxRtt + second.minRtt + second.rttDeviation, 0u);

    // Probe pings (sequence 0) went first to the silent port; measured pings
    // are numbered from 1 with the configured payload and the client's uid.
    const auto probed = silent.pings();
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.front().seq, 0u);
    const auto pings = answering.pings();
    ASSERT_GT(pings.size(), 2u);
    EXPECT_EQ(pings.front().seq, 0u);
    uint32_t expected = 1;
    for (size_t i = 1; i < pings.size(); ++i, ++expected) {
        EXPECT_EQ(pings[i].seq, expected);
        EXPECT_EQ(pings[i].version, 1u);
        EXPECT_EQ(pings[i].payloadSize, 40u);
        EXPECT_EQ(pings[i].uid, kUid);
    }
    EXPECT_GE(dead.pingCount(), 1u);

    // The next list starts a new cycle, and the sync reports the server time
    // of the last answer.
    pa.pushDetectList(appId(), kUid, 100, 1, {machine({dead.port()}, 3)});
    ASSERT_TRUE(waitUntil([&] { return pa.reports().size() >= 3; }, 20s));
    EXPECT_EQ(pa.reports()[2].cycleNum, 2u);
    EXPECT_EQ(pa.reports()[2].seqNum, 1u);
    EXPECT_EQ(pa.reports()[2].flag, 1u);
    ASSERT_TRUE(waitUntil([&] { return pa.syncs().back().lastDetectTime == 4242u; }, 20s));
}

TEST_F(ProxyMachineDetectTest, AListForAnotherUserIsRefused) {
    DetectMachine m;
    ASSERT_TRUE(m.start());
    enableDetection();
    pa.pushDetectList(appId(), kUid + 1, 5, 1, {machine({m.port()}, 1)});
    ASSERT_TRUE(waitUntil([&] { return media.logCount("recv invalid detect list") > 0; }));
    EXPECT_EQ(m.pingCount(), 0u);
}

// With the sync switched off nothing ever enables detection.
TEST_F(ProxyMachineDetectTest, WithoutSyncEveryListIsRefused) {
    DetectMachine m;
    ASSERT_TRUE(m.start());
    UserInfo::instance()->setInAnchorSys(true);
    configure({{100, 1}, {103, 20}, {104, 1000}, {105, 0}});
    QZQSdkCallTransNofiyJoinMeidaStatus e;
    e.joined = true;
    engine->call(&e);
    ASSERT_TRUE(waitUntil([&] { return proxy.count(MediaProxy::avp(30012), true) >= 1; }, 20s));
    pa.pushDetectList(appId(), kUid, 6, 1, {machine({m.port()}, 1)});
    ASSERT_TRUE(waitUntil([&] { return media.logCount("recv detect list, but disabled enable: 0 size: [0 1]") > 0; }));
    EXPECT_TRUE(pa.syncs().empty());
    EXPECT_EQ(m.pingCount(), 0u);
    EXPECT_TRUE(pa.reports().empty());
}

TEST_F(ProxyMachineDetectTest, SettingsAreHeldWithinTheirLimits) {
    configure({{100, 1}, {102, 9000}, {103, 5}, {104, 120000}, {105, 0}});
    EXPECT_TRUE(waitUntil([&] {
        return media.logCount(
                   "Recv detect info param from Nimbo, enable 1, sync interval 0 payload size 4096, "
                   "detect interval 60000, ping interval 20") > 0;
    }));
}

TEST_F(ProxyMachineDetectTest, ForcedProxyChangeOverThePaRouteReachesTheProxyLink) {
    enableDetection();
    orvane::testing::media::ProxyEntry other = proxy.entry();
    pa.pushForceConnect(appId(), kUid, {other}, 4);
    EXPECT_TRUE(waitUntil(
        [&] { return media.logCount("recv PLiveForceConnectAvpProxy reason 4, size 1, ip: 127.0.0.1") > 0; }));
    EXPECT_TRUE(waitUntil([&] { return media.logCount("recv PLiveForceConnectAvpProxy, proxySize 1") > 0; }));
}

// An order without proxies still means something to the proxy link (leave
// the proxy in use): it is handed on, only the list line is left out.
TEST_F(ProxyMachineDetectTest, AForcedChangeWithoutProxiesOverThePaRouteStillReachesTheProxyLink) {
    enableDetection();
    ASSERT_TRUE(waitUntil([&] { return LinkModule::instance()->isAvpLinkReady(0); }, 20s));
    const size_t closesBefore = media.logCount("MediaLink CloseChannels masterLink true");
    pa.pushForceConnect(appId(), kUid, {}, 5);
    EXPECT_TRUE(waitUntil([&] {
        return media.logCount("recv PLiveForceConnectAvpProxy, proxySize 0, status 0, interval 0 reason 5 cdn 0") > 0;
    }));
    EXPECT_TRUE(waitUntil([&] { return media.logCount("MediaLink CloseChannels masterLink true") > closesBefore; }));
    EXPECT_EQ(media.logCount("recv PLiveForceConnectAvpProxy reason 5"), 0u);
}

}  // namespace
