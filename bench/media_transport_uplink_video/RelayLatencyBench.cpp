#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/video/VideoPublishModule.h"
#include "testing/LoopbackClient.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"

// The time from handing an encoded frame to the transport until a viewer
// session subscribed through the test proxy's relay holds every packet of
// it, with the given share of the uplink lost (resends repair the loss).
namespace {

using namespace orvane::testing::media;
using orvane::testing::waitUntil;

constexpr uint32_t kUid = 6161;

void BM_FrameLatencyOverRelay(benchmark::State& state) {
    MediaAccessPoint ap;
    MediaProxy proxy;
    RelayPeer relay(proxy);
    UplinkPeer uplink(proxy, &relay);
    UplinkVideoPeer video(proxy, &relay);
    orvane::testing::TestMediaEngine media;
    if (!ap.start() || !proxy.start()) {
        state.SkipWithError("peer did not start");
        return;
    }
    ap.setProxyList({proxy.entry()});
    ApLinkSettings s;
    s.ports = {ap.port()};
    s.tickMs = 100;
    ApLinkSettings::set(s);
    LinkBase::setPingPeriodForTest(100);
    LinkModuleImp::install();
    PublishModuleImp::install();
    ITransEngine::createTransEngine();
    TransEngine* engine = TransEngine::instance();
    media.setTransport(engine);
    AccountInitData account;
    account.uid = kUid;
    account.sid = 61;
    account.subSid = 62;
    account.smartDns = &media;
    engine->startTransEngine(false, account, &media);
    auto cleanUp = [&] {
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        LinkBase::setPingPeriodForTest(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        proxy.stop();
        ap.stop();
    };
    constexpr auto kLong = std::chrono::seconds(30);
    orvane::testing::UdpTestClient viewer;
    Writer login;
    login << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << uint32_t{888};
    std::string p = packet(MediaProxy::avp(30001), login.bytes());
    viewer.sendTo(proxy.port(), {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
    if (!waitUntil([&] { return ap.logins() >= 1 && relay.knows(888); }, kLong)) {
        state.SkipWithError("no login");
        cleanUp();
        return;
    }
    relay.subscribe(888, kUid);
    QZQSdkCallTransLiveSetNimboConfig cfg;
    cfg.configType = 3;
    cfg.configs = {{94, 0}};
    engine->call(&cfg);
    QZQSdkCallTransNofiyJoinMeidaStatus join;
    join.joined = true;
    engine->call(&join);
    QZQSdkCallTransLiveSwitchAnchorSys anchor;
    anchor.isAnchor = true;
    engine->call(&anchor);
    waitUntil([&] { return UserInfo::instance()->isMediaJoined() && UserInfo::instance()->isInAnchorSys(); }, kLong);
    QZQSdkCallTransLiveStartVideoPublish start;
    start.streamName = "cam";
    start.configs = {{3, 1}, {4, 600}, {11, 15}};
    engine->call(&start);
    auto* root = static_cast<PublishModuleImp*>(engine->publishDelegate());
    waitUntil([&] { return root->videoPublishModule()->isPublishingVideo() &&
                           !uplink.publishes(MediaProxy::avp(30009)).empty(); },
              kLong);
    video.setLoss(static_cast<uint32_t>(state.range(0)), 5);

    // The viewer collects relayed packets per frame.
    std::mutex mu;
    std::map<uint32_t, std::set<uint32_t>> got;
    std::map<uint32_t, uint16_t> sizes;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto bytes = viewer.receive(std::chrono::milliseconds(50));
            if (!bytes) continue;
            Frame f;
            if (!parse(std::string(bytes->begin(), bytes->end()), f) || f.uri != mediaUri::PLiveVideoStreamDataDown)
                continue;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            protocol::media::PLiveVideoStreamDataDown m;
            m.unmarshal(up);
            std::lock_guard<std::mutex> g(mu);
            got[m.frameId].insert(m.seqNum);
            sizes[m.frameId] = m.frameNum;
        }
    });
    std::string buffer(5000, 'F');  // 600 kbit/s at 15 frames per second
    uint32_t frameId = 0, i = 0;
    bool first = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        QZQSdkCallTransUploadVideoData e;
        e.pts = e.dts = 1000 + 66 * i;
        e.length = static_cast<uint32_t>(buffer.size());
        e.frameType = i % 30 == 0 ? 0 : 1;
        e.data = reinterpret_cast<const uint8_t*>(buffer.data());
        engine->call(&e);
        ++i;
        // Frame ids are the preparer's; the first one seen is the first frame.
        bool whole = waitUntil(
            [&] {
                std::lock_guard<std::mutex> g(mu);
                if (first) {
                    if (got.empty()) return false;
                    frameId = got.begin()->first;
                }
                auto it = got.find(frameId);
                return it != got.end() && it->second.size() == sizes[frameId];
            },
            std::chrono::seconds(10));
        auto t1 = std::chrono::steady_clock::now();
        if (!whole) {
            state.SkipWithError("a frame did not arrive whole");
            break;
        }
        first = false;
        ++frameId;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(66));  // the encoder's pace
    }
    done = true;
    reader.join();
    cleanUp();
}
BENCHMARK(BM_FrameLatencyOverRelay)->Arg(0)->Arg(10)->Iterations(150)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
