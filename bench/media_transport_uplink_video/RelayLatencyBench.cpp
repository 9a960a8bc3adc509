#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
// it, with the given share of the uplink lost (resends repair the loss):
// frame by frame, and for a publisher whose key frames are large.
namespace {

using namespace orvane::testing::media;
using orvane::testing::waitUntil;

constexpr uint32_t kUid = 6161;
using Clock = std::chrono::steady_clock;

// The engine publishing video through the test proxy, and a viewer session
// subscribed to it through the relay, which notes when each frame (by the
// preparer's frame id) is first whole.
class RelayCall {
public:
    explicit RelayCall(benchmark::State& state) : m_state(state) {}
    ~RelayCall() {
        m_done = true;
        if (m_reader.joinable()) m_reader.join();
        if (!m_started) return;
        m_media.setTransport(nullptr);
        ITransEngine::releaseTransEngine();
        LinkModule::setFactory(nullptr);
        PublishModule::setFactory(nullptr);
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        m_proxy.stop();
        m_ap.stop();
    }
    // False (with the benchmark skipped) when the call could not be set up.
    // flowControl: the product's default send policy and estimate (flow
    // control and the send-side controller, as the client ships its keys)
    // instead of the fixed-time policy without an estimate.
    bool start(uint32_t kbps, uint32_t lossPercent, bool flowControl = false) {
        if (!m_ap.start() || !m_proxy.start()) {
            m_state.SkipWithError("peer did not start");
            return false;
        }
        m_started = true;
        m_ap.setProxyList({m_proxy.entry()});
        ApLinkSettings s;
        s.ports = {m_ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);
        LinkModuleImp::install();
        PublishModuleImp::install();
        ITransEngine::createTransEngine();
        m_engine = TransEngine::instance();
        m_media.setTransport(m_engine);
        AccountInitData account;
        account.uid = kUid;
        account.sid = 61;
        account.subSid = 62;
        account.smartDns = &m_media;
        m_engine->startTransEngine(false, account, &m_media);
        constexpr auto kLong = std::chrono::seconds(30);
        Writer login;
        login << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint8_t{0} << uint16_t{0} << uint32_t{888};
        std::string p = packet(MediaProxy::avp(30001), login.bytes());
        m_viewer.sendTo(m_proxy.port(), {reinterpret_cast<const uint8_t*>(p.data()), p.size()});
        if (!waitUntil([&] { return m_ap.logins() >= 1 && m_relay.knows(888); }, kLong)) {
            m_state.SkipWithError("no login");
            return false;
        }
        m_relay.subscribe(888, kUid);
        QZQSdkCallTransLiveSetNimboConfig cfg;
        cfg.configType = 3;
        // The pushed keys replace the defaults: with flow control the
        // estimate keys go too, as the client ships them (send-side
        // controller, mode 2).
        if (flowControl)
            cfg.configs = {{94, 13}, {90, 0x045144C3}, {206, 34}};
        else
            cfg.configs = {{94, 0}};
        m_engine->call(&cfg);
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        m_engine->call(&join);
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        m_engine->call(&anchor);
        waitUntil([&] { return UserInfo::instance()->isMediaJoined() && UserInfo::instance()->isInAnchorSys(); },
                  kLong);
        QZQSdkCallTransLiveStartVideoPublish start;
        start.streamName = "cam";
        start.configs = {{3, 1}, {4, kbps}, {11, 15}};
        m_engine->call(&start);
        auto* root = static_cast<PublishModuleImp*>(m_engine->publishDelegate());
        waitUntil(
            [&] {
                return root->videoPublishModule()->isPublishingVideo() &&
                       !m_uplink.publishes(MediaProxy::avp(30009)).empty();
            },
            kLong);
        m_video.setLoss(lossPercent, 5);
        m_reader = std::thread([this] { read(); });
        return true;
    }
    // Hands the i-th encoded frame of a 15 fps stream to the transport.
    void send(const std::string& bytes, bool key, uint32_t i) {
        QZQSdkCallTransUploadVideoData e;
        e.pts = e.dts = 1000 + 66 * i;
        e.length = static_cast<uint32_t>(bytes.size());
        e.frameType = key ? 0 : 1;
        e.data = reinterpret_cast<const uint8_t*>(bytes.data());
        m_engine->call(&e);
    }
    // The lowest frame id seen so far (the first frame sent), if any.
    bool firstFrameId(uint32_t& id) {
        std::lock_guard<std::mutex> g(m_mu);
        if (m_got.empty()) return false;
        id = m_got.begin()->first;
        return true;
    }
    // When the frame was first whole at the viewer, if it was.
    bool wholeAt(uint32_t frameId, Clock::time_point& at) {
        std::lock_guard<std::mutex> g(m_mu);
        auto it = m_whole.find(frameId);
        if (it == m_whole.end()) return false;
        at = it->second;
        return true;
    }

private:
    void read() {
        while (!m_done) {
            auto bytes = m_viewer.receive(std::chrono::milliseconds(50));
            if (!bytes) continue;
            Frame f;
            if (!parse(std::string(bytes->begin(), bytes->end()), f) || f.uri != mediaUri::PLiveVideoStreamDataDown)
                continue;
            mediaSox::Unpack up(f.body.data(), f.body.size());
            protocol::media::PLiveVideoStreamDataDown m;
            m.unmarshal(up);
            std::lock_guard<std::mutex> g(m_mu);
            auto& seqs = m_got[m.frameId];
            seqs.insert(m.seqNum);
            if (seqs.size() == m.frameNum && m_whole.count(m.frameId) == 0) m_whole[m.frameId] = Clock::now();
        }
    }

    benchmark::State& m_state;
    MediaAccessPoint m_ap;
    MediaProxy m_proxy;
    RelayPeer m_relay{m_proxy};
    UplinkPeer m_uplink{m_proxy, &m_relay};
    UplinkVideoPeer m_video{m_proxy, &m_relay};
    orvane::testing::TestMediaEngine m_media;
    orvane::testing::UdpTestClient m_viewer;
    TransEngine* m_engine = nullptr;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    std::thread m_reader;
    std::mutex m_mu;
    std::map<uint32_t, std::set<uint32_t>> m_got;
    std::map<uint32_t, Clock::time_point> m_whole;
};

void BM_FrameLatencyOverRelay(benchmark::State& state) {
    RelayCall call(state);
    if (!call.start(600, static_cast<uint32_t>(state.range(0)))) return;
    std::string buffer(5000, 'F');  // 600 kbit/s at 15 frames per second
    uint32_t frameId = 0, i = 0;
    bool first = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        call.send(buffer, i % 30 == 0, i);
        ++i;
        // Frame ids are the preparer's; the first one seen is the first frame.
        Clock::time_point t1;
        bool whole = waitUntil(
            [&] {
                if (first && !call.firstFrameId(frameId)) return false;
                return call.wholeAt(frameId, t1);
            },
            std::chrono::seconds(10));
        if (!whole) {
            state.SkipWithError("a frame did not arrive whole");
            break;
        }
        first = false;
        ++frameId;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(66));  // the encoder's pace
    }
}
BENCHMARK(BM_FrameLatencyOverRelay)->Arg(0)->Arg(10)->Iterations(150)->UseManualTime()->Unit(benchmark::kMillisecond);

// A publisher with large key frames, as a screen share or x264 at a long
// key-frame interval gives: 60 KB every 2 s, 3 KB frames between (together
// about 600 kbit/s), sent at the encoder's pace for 20 s whatever arrives.
// Reported: the key frames' and the other frames' send-to-whole times
// (median and 90th percentile) and the share of frames whole within 300 ms;
// a frame never whole counts as late. The iteration time is the key frames'
// median. Arguments: the loss, and the send policy: the fixed-time policy
// (0) or flow control (1), which the client runs by default.
void BM_LargeKeyFramesOverRelay(benchmark::State& state) {
    constexpr uint32_t kFrames = 300, kKeyEvery = 30;
    RelayCall call(state);
    if (!call.start(600, static_cast<uint32_t>(state.range(0)), state.range(1) != 0)) return;
    const std::string key(60000, 'K'), delta(3000, 'P');
    for (auto _ : state) {
        std::vector<Clock::time_point> sent;
        const auto start = Clock::now();
        for (uint32_t i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(66 * i));
            sent.push_back(Clock::now());
            call.send(i % kKeyEvery == 0 ? key : delta, i % kKeyEvery == 0, i);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the last resends
        uint32_t base = 0;
        if (!call.firstFrameId(base)) {
            state.SkipWithError("nothing arrived");
            return;
        }
        std::vector<double> keyMs, deltaMs;
        uint32_t inTime = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            Clock::time_point at;
            double ms =
                call.wholeAt(base + i, at) ? std::chrono::duration<double, std::milli>(at - sent[i]).count() : 1e9;
            (i % kKeyEvery == 0 ? keyMs : deltaMs).push_back(ms);
            if (ms <= 300) ++inTime;
        }
        auto quantile = [](std::vector<double> v, double q) {
            std::sort(v.begin(), v.end());
            return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
        };
        state.SetIterationTime(quantile(keyMs, 0.5) / 1000);
        state.counters["key_p50_ms"] = quantile(keyMs, 0.5);
        state.counters["key_p90_ms"] = quantile(keyMs, 0.9);
        state.counters["other_p50_ms"] = quantile(deltaMs, 0.5);
        state.counters["other_p90_ms"] = quantile(deltaMs, 0.9);
        state.counters["whole_in_300ms_pct"] = 100.0 * inTime / kFrames;
    }
}
BENCHMARK(BM_LargeKeyFramesOverRelay)
    ->ArgNames({"loss_pct", "flow_control"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({0, 1})
    ->Args({10, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
