// Capture-to-render latency of a screen share through the capture helper's
// own path: the helper service records a private Xvfb screen (1280×720, a
// detailed still picture with a moving box, so that key frames are large as
// a shared document's are), its media engine joins the loopback media room
// as the sharing sub-uid and publishes the screen through its own screen
// encoder, and the media peer's relay sends the published stream back to
// the same engine's viewer session, whose playout decodes it into a remote
// view. The application's end of the helper's socket is this program, as
// the helper service test has it.
//
// A picture's latency runs from its capture stamp (the recorder stamps each
// picture with the tick it was taken, and the stamp travels as the
// picture's presentation time) to the remote view's render notice of that
// picture. Arguments: the percentage of video packets the media peer's
// uplink loses on arrival (0, 10). One iteration is one share of kSeconds;
// the reported time is the median latency. Counters: median and 90th
// percentile, the share of the published pictures shown, the sizes of the
// published frames (median and largest, so the key frames show), and the
// processor time of this process in percent of one core.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "capture_helper/OVXPCVoltaneCaptureHelper.h"
#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/sdk/facade/VoltaneEngine.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/MediaRoom.h"
#include "testing/media_room/RoomVideo.h"

namespace {

using namespace std::chrono_literals;
namespace media = orvane::testing::media;

constexpr auto kLong = 30s;
constexpr int kSeconds = 20;
constexpr int kWidth = 1280, kHeight = 720;
const std::string kRoom = "500";
const std::string kSubUid = "34359738369";  // uid 1 with bit 35 set, as the application hands it over

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentileOf(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The view's render notices: the tick each picture was drawn at, by its stamp.
struct DrawnAt : enginetest::ViewToEngine {
    std::mutex mu;
    std::map<uint32_t, uint32_t> tick;
    void videoViewDidRender(uint64_t sid, uint64_t pts, uint64_t g, uint64_t render, uint64_t d,
                            bool discarded) override {
        if (!discarded) {
            std::lock_guard<std::mutex> lock(mu);
            tick.emplace(uint32_t(pts), TimerUtils::getTickCount());
        }
        enginetest::ViewToEngine::videoViewDidRender(sid, pts, g, render, d, discarded);
    }
};

// A screen with detail everywhere (cells of 16×16 in scattered colours, as
// text and icons give) and a band along the bottom where a box moves.
std::vector<std::pair<xcb_rectangle_t, uint32_t>> stillScreen() {
    std::vector<std::pair<xcb_rectangle_t, uint32_t>> r;
    uint32_t seed = 12345;
    for (int16_t y = 0; y < kHeight - 120; y += 16)
        for (int16_t x = 0; x < kWidth; x += 16) {
            seed = seed * 1103515245u + 12345u;
            r.push_back({{x, y, 16, 16}, (seed >> 8) & 0xFFFFFF});
        }
    return r;
}
std::vector<std::pair<xcb_rectangle_t, uint32_t>> band(int frame) {
    const int16_t x = int16_t((frame * 24) % (kWidth - 100));
    return {{{0, int16_t(kHeight - 120), uint16_t(kWidth), 120}, 0x202020},
            {{x, int16_t(kHeight - 110), 100, 100}, 0xF0C030}};
}

size_t publishedFrames(media::UplinkVideoPeer& video) {
    std::set<uint32_t> ids;
    for (const media::UplinkVideoSeen& s : video.video()) ids.insert(s.frameId);
    return ids.size();
}

struct ShareResult {
    bool ok = false;
    std::string error;
    std::vector<double> latencies;
    size_t published = 0;
    std::vector<double> frameKb;
    double cpuPct = 0;
};

ShareResult runShare(uint32_t loss, uint32_t hopLoss, const std::string& display) {
    ShareResult result;
    media::MediaRoom room;
    if (!room.start()) {
        result.error = "the media room did not start";
        return result;
    }
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    media::RelayPeer relay{room.proxy};
    media::UplinkPeer uplink{room.proxy, &relay};
    media::UplinkVideoPeer video{room.proxy, &relay};
    media::DownlinkPeer down{room.proxy};
    video.setLoss(loss);
    // Loss on every hop: each datagram to and from the proxy, both ways.
    room.proxy.server().setDatagramLoss(hopLoss, 9);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        result.error = "no socket pair";
        return result;
    }
    auto app = OVXPCConnection::create(fds[0], platform::DispatchQueue::main());
    app->setRequestHandler([](const OVXPCMessage&, OVXPCConnection::Answer answer) {
        answer({{"token", std::string("renewed-token")}});
    });
    app->resume();
    bool helperEnded = false;
    auto helper =
        OVXPCVoltaneCaptureHelper::create(OVXPCConnection::create(fds[1], platform::DispatchQueue::main()), "15");
    helper->resume([&] { helperEnded = true; });

    OVXPCMessage start;
    start.setInfo({std::string("media-token"), kSubUid, kRoom});
    start.fields["region"] = OVXPCRect{0, 0, double(kWidth), double(kHeight)};
    int started = -1;
    app->send(OVXPCMethod::StartScreenRecord, start.fields,
              [&](const OVXPCMessage& r) { started = r.boolField("result").value_or(false) ? 1 : 0; });
    // The room's streams arrive until the start is answered.
    bool ok = platform::drainMainQueueUntil(
        [&] {
            if (started < 0 && UserInfo::instance() && UserInfo::instance()->isMediaJoined())
                room.listStreams(kRoom, 4242, {{"15_bot_v", 7, 1, "bot"}});
            return started >= 0;
        },
        kLong);
    ok = ok && started == 1 && platform::drainMainQueueUntil([&] { return !video.video().empty(); }, kLong);
    if (!ok) result.error = "the share did not start";

    std::shared_ptr<ZQVideolibView> view;
    auto drawn = std::make_shared<DrawnAt>();
    std::atomic<bool> stop{false};
    std::thread painter;
    uint32_t measuredFrom = 0;
    size_t framesBefore = 0;
    double cpu0 = 0;
    auto wall0 = std::chrono::steady_clock::now();
    if (ok) {
        const media::UplinkVideoSeen first = video.video().front();
        relay.subscribe(first.uid, first.uid);
        auto* live = static_cast<LiveEngine*>(ILiveEngine::instance());
        media::playVideoOf(*live, down, first.uid, first.streamId, "share");
        // The helper's video engine takes the arriving stream for a view of
        // its own (which nothing shows); the measuring view takes it over
        // once that has happened, with the decoder bound to it.
        platform::drainMainQueueUntil([] { return false; }, 1500ms);
        view = ZQVideolibView::initWithFrame({{0, 0}, {double(kWidth), double(kHeight)}});
        drawn->engine = live;
        view->setRenderDelegate(drawn);
        view->setScaleMode(0);
        view->connectToVideoInfo(first.streamId, 0);
        measuredFrom = TimerUtils::getTickCount();
        framesBefore = publishedFrames(video);
        cpu0 = processCpuSeconds();
        wall0 = std::chrono::steady_clock::now();
        painter = std::thread([&] {
            auto next = std::chrono::steady_clock::now();
            for (int n = 0; !stop; ++n) {
                fillRootRectangles(display, band(n));
                next += 66ms;
                std::this_thread::sleep_until(next);
            }
        });
        platform::drainMainQueueUntil([] { return false; }, std::chrono::seconds(kSeconds));
        stop = true;
        painter.join();
        // The last pictures' way to the view.
        platform::drainMainQueueUntil([] { return false; }, 1000ms);
    }
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (view) view->disconnectFromVideoStream();
    app.reset();
    platform::drainMainQueueUntil([&] { return helperEnded; }, kLong);
    helper.reset();
    VoltaneEngine::destroyEngine();
    platform::drainMainQueue();
    room.stop();
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    if (!ok) return result;

    // Published pictures: frames of the helper's stream, by frame id; those
    // published before the measuring view took the stream are not counted.
    std::map<uint32_t, uint32_t> frameBytes;
    for (const media::UplinkVideoSeen& s : video.video()) frameBytes[s.frameId] += s.payloadSize;
    result.published = frameBytes.size() - std::min(frameBytes.size(), framesBefore);
    for (const auto& [id, bytes] : frameBytes) result.frameKb.push_back(bytes / 1000.0);
    {
        std::lock_guard<std::mutex> lock(drawn->mu);
        for (const auto& [pts, at] : drawn->tick)
            if (int32_t(pts - measuredFrom) >= 0) result.latencies.push_back(double(uint32_t(at - pts)));
    }
    result.cpuPct = wall > 0 ? 100.0 * cpu / wall : 0;
    result.ok = true;
    return result;
}

void BM_ScreenShareToRender(benchmark::State& state) {
    const uint32_t loss = uint32_t(state.range(0));
    const uint32_t hopLoss = uint32_t(state.range(1));
    static orvane::testing::TempDir home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    auto screen = stillScreen();
    if (!fillRootRectangles(xvfb.display(), screen)) {
        state.SkipWithError("the screen cannot be drawn");
        return;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    for (auto _ : state) {
        const ShareResult r = runShare(loss, hopLoss, xvfb.display());
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        const double p50 = percentileOf(r.latencies, 0.5);
        state.SetIterationTime(p50 / 1000.0);
        state.counters["capture_to_render_p50_ms"] = p50;
        state.counters["capture_to_render_p90_ms"] = percentileOf(r.latencies, 0.9);
        state.counters["shown_pct"] =
            r.published == 0 ? 0 : 100.0 * double(std::min(r.latencies.size(), r.published)) / double(r.published);
        state.counters["frame_kb_p50"] = percentileOf(r.frameKb, 0.5);
        state.counters["frame_kb_max"] = percentileOf(r.frameKb, 1.0);
        state.counters["published_fps"] = double(r.published) / kSeconds;
        state.counters["cpu_process_pct"] = r.cpuPct;
    }
    unsetenv("DISPLAY");
}

BENCHMARK(BM_ScreenShareToRender)
    ->ArgNames({"loss_pct", "hop_pct"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({0, 5})
    ->Args({0, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
