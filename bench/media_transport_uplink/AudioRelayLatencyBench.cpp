// Mouth-to-ear latency of the transport over the test proxy's relay on
// loopback: this process's engine publishes a voice, a listener engine in a
// process of its own pulls it every 10 ms (see the uplink tests'
// ListenerTransportMain.cpp). A frame's latency runs from its hand-over to
// the publishing transport to the listener's pull that returned it (both
// stamps on the one monotonic clock of the machine); capture, encoding,
// decoding and the device buffers are not part of it. The argument is the
// share of the arriving uplink audio the proxy loses (repaired by the
// uplink's resends and FEC).
//
// The listener pulls at the render pace only: it does not play faster when
// the pull asks it to accelerate, as the audio engine would, so the
// listener's jitter buffer keeps the delay it built at the start of the
// talk; the uplink half shows what the publisher's side adds.
//
// One iteration is a talk of kFrames frames at their real pace, after one
// talk that warms the listener up; the time reported is the median latency
// of its frames, the counters the median, 95th percentile and largest over
// all counted talks, the frames the listener never played, and the uplink
// half (hand-over to the frame's first arrival at the proxy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/engine/TransEngine.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "media/transport/links/module/LinkModuleImp.h"
#include "media/transport/uplink/PublishModuleImp.h"
#include "media/transport/uplink/tests/ListenerProcess.h"
#include "testing/WaitUntil.h"
#include "testing/media_engine/TestMediaEngine.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"

namespace {

using orvane::testing::TestCodec;
using orvane::testing::waitUntil;
using orvane::testing::media::MediaProxy;

constexpr uint32_t kSpeaker = 7171;
constexpr uint32_t kListener = 7272;
constexpr uint32_t kFrames = 150;
constexpr auto kLong = std::chrono::seconds(60);

std::string numberedFrame(uint32_t index) {
    std::string f(1, static_cast<char>(8));
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>((index >> shift) & 0xFF));
    f += "talk";
    return f;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

void BM_AudioMouthToEarOverRelay(benchmark::State& state) {
    const uint32_t loss = static_cast<uint32_t>(state.range(0));
    orvane::testing::media::MediaAccessPoint ap;
    MediaProxy proxy;
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::TestMediaEngine media;
    uplink_test::ListenerProcess listener;
    if (!ap.start() || !proxy.start()) {
        state.SkipWithError("peers did not start");
        return;
    }
    ap.setProxyList({proxy.entry()});
    ApLinkSettings s;
    s.ports = {ap.port()};
    s.tickMs = 100;
    ApLinkSettings::set(s);
    LinkBase::setPingPeriodForTesting(100);
    LinkModuleImp::install();
    PublishModuleImp::install();
    TransEngine::setTickPeriodForTesting(100);
    ITransEngine::createTransEngine();
    TransEngine* engine = TransEngine::instance();
    media.setTransport(engine);
    AccountInitData account;
    account.uid = kSpeaker;
    account.sid = 41;
    account.subSid = 42;
    account.smartDns = &media;
    engine->startTransEngine(false, account, &media);

    bool ready = waitUntil([&] { return ap.logins() >= 1; }, kLong) &&
                 listener.start(ORVANE_UPLINK_LISTENER,
                                {"--ap-port", std::to_string(ap.port()), "--uid", std::to_string(kListener),
                                 "--speaker", std::to_string(kSpeaker)},
                                kLong) &&
                 waitUntil([&] { return relay.knows(kListener); }, kLong);
    if (ready) {
        relay.subscribe(kListener, kSpeaker);
        uplink.setLoss(loss, 5);
        QZQSdkCallTransNofiyJoinMeidaStatus join;
        join.joined = true;
        engine->call(&join);
        QZQSdkCallTransLiveSwitchAnchorSys anchor;
        anchor.isAnchor = true;
        engine->call(&anchor);
        ready = waitUntil([&] { return UserInfo::instance()->isInAnchorSys(); }, kLong);
    }
    if (ready) {
        QZQSdkCallTransLiveStartAudioPublish start;
        start.streamName = "voice";
        start.configs = {{3, 2}};
        start.groups = {"room"};
        engine->call(&start);
        QZQSdkCallOnMediaStatus status;
        status.isAudio = true;
        status.isStart = true;
        engine->call(&status);
        ready = waitUntil([&] { return !uplink.publishes(MediaProxy::avp(30082)).empty(); }, kLong) &&
                waitUntil([&] { return MediaChatState::instance()->isAudioUploading(); }, kLong) &&
                waitUntil([&] { return LinkModule::instance()->isAvpLinkReady(1); }, kLong);
    }

    // The uplink half: when each frame reached the proxy (its first arrival,
    // read off the peer's records every millisecond).
    std::mutex arrivedMu;
    std::map<uint32_t, int64_t> arrived;
    std::atomic<bool> stopWatch{false};
    std::thread watch([&] {
        size_t done = 0;
        while (!stopWatch) {
            const auto seen = uplink.audio();
            const int64_t t = nowNs();
            for (; done < seen.size(); ++done) {
                const std::string& chat = seen[done].chat;
                const size_t at = chat.find("talk");
                if (seen[done].dropped || at == std::string::npos || at < 4) continue;
                uint32_t index = 0;
                for (size_t b = at - 4; b < at; ++b) index = index << 8 | static_cast<uint8_t>(chat[b]);
                std::lock_guard<std::mutex> g(arrivedMu);
                arrived.emplace(index, t);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::map<std::string, uint32_t> known;
    std::vector<int64_t> handed;
    std::vector<double> all, uplinkHalf, lastTalk;
    size_t missing = 0, seen = 0;
    uint32_t next = 0;
    if (!ready) state.SkipWithError("the room did not come up");
    // One talk: kFrames frames at their real pace; the latencies of the
    // frames the listener played, each once.
    auto talkOnce = [&]() -> std::vector<double> {
        const uint32_t first = next;
        auto due = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kFrames; ++i, ++next) {
            std::string frame = numberedFrame(next);
            known[frame] = next;
            QZQSdkCallTransUploadAudioData e;
            e.data = reinterpret_cast<const uint8_t*>(frame.data());
            e.length = static_cast<uint32_t>(frame.size());
            e.codecType = TestCodec::kId;
            e.bitrate = 32000;
            // Capture stamps follow the clock, so that the pause between
            // two talks is a pause and not a delay to the listener.
            const int64_t t = nowNs();
            e.captureStamp = static_cast<uint32_t>(t / 1000000);
            e.encodeTick = e.captureStamp;
            e.active = true;
            handed.push_back(t);
            engine->call(&e);
            due += std::chrono::milliseconds(TestCodec::kFrameMs);
            std::this_thread::sleep_until(due);
        }
        // The talk's last frame played, or three seconds' grace for a lost tail.
        auto lastPlayed = [&] {
            for (const auto& f : listener.frames()) {
                auto it = known.find(f.payload);
                if (it != known.end() && it->second == next - 1) return true;
            }
            return false;
        };
        waitUntil(lastPlayed, std::chrono::seconds(3));
        std::vector<double> talk;
        std::vector<bool> got(kFrames, false);
        const auto frames = listener.frames();
        for (size_t k = seen; k < frames.size(); ++k) {
            auto it = known.find(frames[k].payload);
            if (it == known.end() || it->second < first || it->second >= next || got[it->second - first]) continue;
            got[it->second - first] = true;
            talk.push_back(static_cast<double>(frames[k].atNs - handed[it->second]) / 1e6);
        }
        seen = frames.size();
        return talk;
    };
    // The first talk after joining warms the listener's jitter buffer up
    // (its start-up delay is not what a conversation meets); not counted.
    if (ready) talkOnce();
    for (auto _ : state) {
        if (!ready) break;
        std::vector<double> talk = talkOnce();
        missing += kFrames - talk.size();
        all.insert(all.end(), talk.begin(), talk.end());
        lastTalk = talk;
        state.SetIterationTime(percentile(talk, 0.5) / 1000.0);
    }
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
    state.counters["max_ms"] = percentile(all, 1.0);
    state.counters["frames_missing"] = static_cast<double>(missing);
    state.counters["last_talk_p50_ms"] = percentile(lastTalk, 0.5);
    stopWatch = true;
    watch.join();
    for (const auto& [index, t] : arrived)
        if (index >= kFrames && index < handed.size())
            uplinkHalf.push_back(static_cast<double>(t - handed[index]) / 1e6);
    state.counters["to_proxy_p50_ms"] = percentile(uplinkHalf, 0.5);
    state.counters["to_proxy_p95_ms"] = percentile(uplinkHalf, 0.95);

    listener.stop(std::chrono::seconds(20));
    media.setTransport(nullptr);
    ITransEngine::releaseTransEngine();
    LinkModule::setFactory(nullptr);
    PublishModule::setFactory(nullptr);
    TransEngine::setTickPeriodForTesting(TransEngine::kTickPeriod);
    LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
    ApLinkSettings::set(ApLinkSettings());
    proxy.stop();
    ap.stop();
}
BENCHMARK(BM_AudioMouthToEarOverRelay)->Arg(0)->Arg(10)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
