// Capture to display of the user's camera in one run, the whole way the
// product takes it: the synthetic camera (1280 x 720 at 30 frames a second,
// numbered pictures) opened by the application's media bridge
// (OVVoltaneManager) through the media engine's camera source and preview
// stage, with the beauty filter on as a first launch leaves it, the
// product's encoder, the transport, the loopback media room (access point,
// proxy, relay), the downlink and its jitter buffer, the decoder, and a
// remote tile of the room (OVMeetingGalleryMediaView with its
// OVVideoRenderView, bound by the bridge as the room binds a member) drawn
// on a private Xvfb. The engine is one per process, so the user views his
// own stream: the relay sends it back to his viewer session.
//
// A picture's latency runs from its capture stamp (the presentation stamp
// the camera source gives each picture as the camera delivers it, carried
// through the encoder, the transport and the decoder) to the first paint of
// the tile that drew it. The decoded pictures reach the tile's view through
// an observer of the bench that notes each picture's stamp and passes it on
// unchanged; the view's drawn-picture probe says when a paint drew a
// picture and when that picture had reached the view, which names the
// delivery and so the stamp. The frame number the camera paints into its
// top rows, read back from the drawn picture, must be that of the camera's
// picture with the stamp (the encoder crops the picture to its 5:3 size, so
// the outermost bits are not seen); a drawn picture that disagrees counts.
//   capture_to_draw_p50/p10/p90_ms  the figure and its spread
//   capture_to_view_p50_ms  capture to the decoded picture reaching the tile
//                           (before its paint), the end point of the engine's
//                           video-call bench (media_engine_video_call_bench),
//                           on the same pictures
//   drawn_fps, camera_fps   pictures drawn in the tile and delivered by the
//                           camera (the camera stage thins to the encode rate)
//   code_mismatches         drawn pictures whose frame number is not the
//                           stamped picture's; unmatched_draws: paints whose
//                           picture no delivery accounts for
//   cpu_process_pct         this process (camera, beauty, encoder, both
//                           transport sides, media peers, decoder, Qt) in %
//                           of one core
// Each call also prints its pictures' way part by part (videoway::printSplit:
// the viewer's stream marks, its jitter buffer's hold and decode delta, the
// decode, the hand to the tile and its paint), the waits the parts' own
// rules set apart from the rest.
// Arguments: the percentage of video packets the media peer's uplink loses
// on arrival (0, 10), and the beauty filter as the user leaves it (1, the
// product's default) or turns it off (0). Each call measures ORVANE_CAMERA_TILE_SECONDS (15 by
// default) after two seconds of settling; one call per run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "app/bridge/OVVideoRenderView.h"
#include "bench/media_engine/VideoWaySplit.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/meetingroom/view/OVGridViewUtil.h"
#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "media/engine/audio/tests/AudioTestSupport.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/engine/service/LiveServiceChannel.h"
#include "media/sdk/facade/ZQVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/MediaRoom.h"
#include "testing/media_room/RoomVideo.h"

namespace {

namespace peer = orvane::testing::media;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTextUid = "alice";
constexpr const char* kRoom = "500";
constexpr std::uint32_t kAppId = 15;
// The synthetic camera's number bar: 32 bits, one block of width/32 per
// bit (the first holding the highest), in its top 16 rows.
constexpr int kBarRows = 16, kBits = 32;

double seconds() {
    const char* s = std::getenv("ORVANE_CAMERA_TILE_SECONDS");
    return s && std::atof(s) > 0 ? std::atof(s) : 15.0;
}

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Milliseconds from a 32-bit millisecond stamp to a later one (the stamps wrap).
double msBetween(std::uint32_t from, std::uint32_t to) { return double(std::int32_t(to - from)); }

// The product's synthetic camera with each delivery noted: every call is
// forwarded unchanged, and the frame number painted into each picture is
// kept with the millisecond tick it was delivered at (the camera source
// stamps the picture just after).
class NotedCamera : public platform::CaptureDevice {
public:
    NotedCamera() : camera_(std::make_shared<platform::SyntheticCamera>("cam", 2)) {}
    std::string uniqueID() const override { return camera_->uniqueID(); }
    std::string localizedName() const override { return camera_->localizedName(); }
    std::int64_t position() const override { return camera_->position(); }
    std::vector<platform::CaptureDeviceFormat> formats() const override { return camera_->formats(); }
    bool lockForConfiguration() override { return camera_->lockForConfiguration(); }
    void unlockForConfiguration() override { camera_->unlockForConfiguration(); }
    void setActiveFormat(const platform::CaptureDeviceFormat& f) override { camera_->setActiveFormat(f); }
    platform::CaptureDeviceFormat activeFormat() const override { return camera_->activeFormat(); }
    void setFrameRate(int fps) override { camera_->setFrameRate(fps); }
    int frameRate() const override { return camera_->frameRate(); }
    void start(FrameCallback callback) override {
        camera_->start([this, callback](const platform::CVPixelBufferRef& frame) {
            frame->lockBaseAddress();
            const std::uint32_t n = platform::SyntheticCamera::frameNumberOf(
                frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->width());
            frame->unlockBaseAddress();
            {
                std::lock_guard<std::mutex> lock(mu_);
                delivered_.push_back({n, std::uint32_t(platform::nowMonotonicMs())});
            }
            if (callback) callback(frame);
        });
    }
    void stop() override { camera_->stop(); }
    bool isRunning() const override { return camera_->isRunning(); }

    // The number of the last picture delivered at or before `stamp`.
    std::optional<std::uint32_t> numberStampedAt(std::uint32_t stamp) const {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = delivered_.rbegin(); it != delivered_.rend(); ++it)
            if (msBetween(it->tick, stamp) >= 0) return it->number;
        return std::nullopt;
    }
    // Pictures delivered from tick `from` on.
    std::size_t deliveredSince(std::uint32_t from) const {
        std::lock_guard<std::mutex> lock(mu_);
        return std::size_t(std::count_if(delivered_.begin(), delivered_.end(),
                                         [&](const Delivery& d) { return msBetween(from, d.tick) >= 0; }));
    }

private:
    struct Delivery {
        std::uint32_t number, tick;
    };
    std::shared_ptr<platform::SyntheticCamera> camera_;
    mutable std::mutex mu_;
    std::vector<Delivery> delivered_;
};

// The bits of the frame number a drawn picture shows, and which bits those
// are. The picture is the camera's cropped to its own aspect about the
// centre and scaled; a block is read at its centre by luma, when the whole
// middle half of it lies in the picture.
struct BarReading {
    std::uint32_t value = 0, mask = 0;
};
BarReading readBar(const QImage& picture, int cameraWidth, int cameraHeight) {
    BarReading r;
    const int w = picture.width(), h = picture.height();
    if (w < kBits || h < 2 || cameraWidth <= 0 || cameraHeight <= 0) return r;
    double shownW = cameraWidth, shownH = cameraHeight;
    if (double(w) / h < double(cameraWidth) / cameraHeight)
        shownW = double(cameraHeight) * w / h;
    else
        shownH = double(cameraWidth) * h / w;
    const double left = (cameraWidth - shownW) / 2, top = (cameraHeight - shownH) / 2;
    const int row = int((kBarRows / 2.0 - top) * h / shownH);
    if (kBarRows / 2.0 - top < kBarRows / 4.0 || row < 0 || row >= h) return r;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
    const double block = double(cameraWidth) / kBits;
    for (int b = 0; b < kBits; ++b) {
        const double from = (b + 0.25) * block - left, to = (b + 0.75) * block - left;
        if (from < 0 || to > shownW) continue;
        const QRgb c = line[std::clamp(int(((b + 0.5) * block - left) * w / shownW), 0, w - 1)];
        const std::uint32_t bit = 1u << (kBits - 1 - b);
        r.mask |= bit;
        if (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c) > 128.0) r.value |= bit;
    }
    return r;
}

// Passes the decoded pictures on to the tile's own receiver, noting each
// picture's stamp and when it was handed over.
class NotingObserver : public VoltaneVideoDecodeFrameObserver {
public:
    explicit NotingObserver(std::shared_ptr<VoltaneVideoDecodeFrameObserver> to) : to_(std::move(to)) {}
    void onVideoDecodeFrame(const platform::CVPixelBufferRef& pb, uint64_t pts, const std::string& uid) override {
        Handover h{std::uint32_t(pts), std::uint32_t(platform::nowMonotonicMs()), Clock::now(), {}};
        to_->onVideoDecodeFrame(pb, pts, uid);
        h.after = Clock::now();
        std::lock_guard<std::mutex> lock(mu_);
        handed_.push_back(h);
        if (handed_.size() > 256) handed_.pop_front();
    }
    struct Handover {
        std::uint32_t pts = 0, tick = 0;
        Clock::time_point before, after;
    };
    // The handover during which the view received a picture at `at`.
    std::optional<Handover> handedAt(Clock::time_point at) const {
        std::lock_guard<std::mutex> lock(mu_);
        for (const Handover& h : handed_)
            if (h.before <= at && at <= h.after) return h;
        return std::nullopt;
    }

private:
    const std::shared_ptr<VoltaneVideoDecodeFrameObserver> to_;
    mutable std::mutex mu_;
    std::deque<Handover> handed_;
};

XvfbServer* server() {
    static XvfbServer* s = [] {
        auto* x = new XvfbServer("1600x900x24");
        if (x->valid()) {
            setenv("DISPLAY", x->display().c_str(), 1);
            qputenv("QT_QPA_PLATFORM", "xcb");
            static int argc = 1;
            static char name[] = "camera-to-tile-bench";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        return x;
    }();
    return s;
}

bool pump(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
    return platform::drainMainQueueUntil(
        [&] {
            QApplication::processEvents();
            return done();
        },
        bound);
}

// What one call gives.
struct CallResult {
    std::string error;
    std::vector<double> drawnMs, viewMs;
    // Each drawn picture's stamps along its way, for the split.
    std::vector<videoway::Picture> pictures;
    std::vector<std::string> jitterLines;
    videoway::TickClock clock;
    std::size_t cameraFrames = 0, mismatches = 0, unmatched = 0;
    double wall = 0, cpuPct = 0;
    bool beauty = false;
};

CallResult runCall(std::uint32_t loss, bool beauty, std::uint32_t hopLoss) {
    CallResult result;
    orvane::testing::TempDir dir("orvane-camera-tile");
    platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
    platform::UserDefaults::resetSharedInstances();
    auto camera = std::make_shared<NotedCamera>();
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(camera);
    ZQVideoLibTransMediator::shareInstance().resetForTesting();

    peer::MediaRoom room;
    if (!room.start()) {
        result.error = "the media room did not start";
        return result;
    }
    LiveServiceChannel::setEnabledForTesting(false);
    peer::RelayPeer relay{room.proxy};
    peer::UplinkPeer uplink{room.proxy, &relay};
    peer::UplinkVideoPeer video{room.proxy, &relay};
    peer::DownlinkPeer down{room.proxy};
    video.setLoss(loss);
    // Loss on every hop: each datagram to and from the proxy, both ways.
    room.proxy.server().setDatagramLoss(hopLoss, 9);
    auto device = enginetest::defaultVirtualDevice("Camera bench device");

    OVVoltaneManager::setIdentity({[] { return std::string(kTextUid); }, [] { return std::string("media-token"); },
                                   [] { return std::uint64_t(4242) | 0x800000000ull; }});
    OVVoltaneManager::setAppId(std::to_string(kAppId));
    OVVoltaneManager::resetSharedManager();
    auto bridge = OVVoltaneManager::sharedManager();

    // The room's window: the remote member's tile filling it as the grid
    // lays out one tile, the user's own preview in its corner.
    QWidget window;
    window.setFixedSize(1280, 720);
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(OVGridViewUtil::frameForTile(1, 0, QSizeF(1280, 720)).toRect());
    auto* remote = new OVVideoRenderView;
    ov_fillHost(tile->mediaView(), remote);
    auto* own = new OVMeetingGalleryMediaView(&window);
    own->setGeometry(20, 20, 160, 90);
    auto* local = new OVVideoRenderView;
    ov_fillHost(own->mediaView(), local);
    window.show();
    pump([&] { return window.isVisible(); });

    auto finish = [&] {
        remote->setDrawnPictureProbe({});
        if (bridge) {
            bridge->removeRemoteVideoCanvasWithUid(kTextUid);
            bridge->enableLocalVideo(false);
            bridge->leaveRoom();
        }
        OVVoltaneManager::resetSharedManager();
        bridge.reset();
        platform::drainMainQueue();
        OVVoltaneManager::setIdentity({});
        video.stop();
        room.stop();
        LiveServiceChannel::setEnabledForTesting(true);
        platform::CaptureDevice::unregisterAll();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        platform::UserDefaults::setRootDirectory({});
        platform::UserDefaults::resetSharedInstances();
    };
    auto fail = [&](const char* why) {
        result.error = why;
        finish();
        return result;
    };

    bridge->setupVoltane();
    if (!bridge->voltane() || !orvane::testing::waitUntil([&] { return room.ap.logins() >= 1; }, 30s))
        return fail("the engine did not reach the access point");
    // The user's choice over the first launch's default, as the preferences
    // page sets it.
    bridge->setBeautyEnabled(beauty);
    bridge->createLocalVideoCanvasWithCanvasView(local);
    bridge->joinRoom(kRoom);
    if (!pump([&] { return bridge->voltane()->myUid() != 0 && UserInfo::instance()->isMediaJoined(); }))
        return fail("the room was not joined");
    const std::uint32_t me = bridge->voltane()->myUid();
    std::optional<videoway::JitterLog> jitterLog;
    jitterLog.emplace();
    room.listStreams(kRoom, me, {{"15_bob_a", 7, 2, "bob"}}, kAppId);
    if (!pump([&] { return bridge->hasJoinRoom(); })) return fail("the join was not reported");
    // The camera as the room turns it on, the beauty filter on its path.
    bridge->enableLocalVideo(true);
    result.beauty = bridge->beautyEnabled() && bridge->beautyPreprocessor() != nullptr;
    if (!pump([&] { return !video.video().empty(); })) return fail("no video reached the media peer");
    // The user's own stream comes back to him as a member's would, bound
    // to the tile as the room binds a member's.
    const std::uint64_t streamId = video.video().front().streamId;
    relay.subscribe(me, me);
    // The viewer's stream is made by the play request: its statistics
    // receiver comes from the timeline from here on.
    std::optional<videoway::TimelineSource> timeline;
    timeline.emplace();
    result.clock = {TimeUtils::readTick(), Clock::now()};
    peer::playVideoOf(*ILiveEngine::instance(), down, me, streamId, std::string("v_") + kTextUid + "_" + kRoom + "_0_0",
                      kAppId);
    bridge->createRemoteVideoCanvasWithUid(kTextUid, remote);
    auto noting = std::make_shared<NotingObserver>(remote->frameObserver());
    bridge->voltane()->registerVideoDecodeFrameObserver(noting, kTextUid);
    if (!pump([&] { return remote->framesPainted() > 0; }, 60s)) return fail("the tile drew no picture");
    pump([] { return false; }, 2s);

    const platform::CaptureDeviceFormat format = camera->activeFormat();
    bool measuring = true;
    const std::uint32_t tick0 = std::uint32_t(platform::nowMonotonicMs());
    remote->setDrawnPictureProbe([&](const QImage& picture, Clock::time_point delivered) {
        const auto drawnTick = std::uint32_t(platform::nowMonotonicMs());
        if (!measuring) return;
        const auto handover = noting->handedAt(delivered);
        if (!handover) {
            ++result.unmatched;
            return;
        }
        if (msBetween(tick0, handover->pts) < 0) return;  // taken before the measurement
        result.drawnMs.push_back(msBetween(handover->pts, drawnTick));
        result.viewMs.push_back(msBetween(handover->pts, handover->tick));
        videoway::Picture p;
        p.sent = result.clock.at(handover->pts);
        p.marks.capture = handover->pts;  // the viewer's marks join below, by stamp
        p.shown = handover->before;
        p.drawn = Clock::now();
        result.pictures.push_back(p);
        const BarReading bar = readBar(picture, format.width, format.height);
        const auto number = camera->numberStampedAt(handover->pts);
        if (!number || bar.mask == 0 || (*number & bar.mask) != bar.value) ++result.mismatches;
    });
    const double cpu0 = processCpu();
    const auto t0 = Clock::now();
    const auto run = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds()));
    pump([&] { return Clock::now() - t0 >= run; }, run + 5s);
    result.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    result.cpuPct = 100.0 * (processCpu() - cpu0) / result.wall;
    result.cameraFrames = camera->deliveredSince(tick0);
    measuring = false;
    remote->setDrawnPictureProbe({});
    result.jitterLines = jitterLog->lines();
    jitterLog.reset();
    // The viewer's marks of each picture, by its capture stamp.
    {
        const std::map<std::uint32_t, videoway::FrameMarks> marks = timeline->marks();
        for (videoway::Picture& p : result.pictures)
            if (auto m = marks.find(p.marks.capture); m != marks.end()) p.marks = m->second;
    }
    finish();
    timeline.reset();
    return result;
}

void BM_VideoCallCameraToTile(benchmark::State& state) {
    const std::uint32_t loss = std::uint32_t(state.range(0));
    const bool beauty = state.range(1) != 0;
    const std::uint32_t hopLoss = std::uint32_t(state.range(2));
    if (!server()->valid()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    for (auto _ : state) {
        const CallResult r = runCall(loss, beauty, hopLoss);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        const double p50 = percentile(r.drawnMs, 0.5);
        state.SetIterationTime(p50 / 1000.0);
        state.counters["capture_to_draw_p50_ms"] = p50;
        state.counters["capture_to_draw_p10_ms"] = percentile(r.drawnMs, 0.1);
        state.counters["capture_to_draw_p90_ms"] = percentile(r.drawnMs, 0.9);
        state.counters["capture_to_view_p50_ms"] = percentile(r.viewMs, 0.5);
        state.counters["drawn_fps"] = double(r.drawnMs.size()) / r.wall;
        state.counters["camera_fps"] = double(r.cameraFrames) / r.wall;
        state.counters["code_mismatches"] = double(r.mismatches);
        state.counters["unmatched_draws"] = double(r.unmatched);
        state.counters["cpu_process_pct"] = r.cpuPct;
        state.SetLabel(r.beauty ? "beauty filter on the camera's path" : "no beauty filter");
        videoway::printSplit(state, "camera to the tile's paint", r.pictures, r.clock, true, r.jitterLines,
                             "to the tile's view (the decoded picture's observer)");
    }
}
BENCHMARK(BM_VideoCallCameraToTile)
    ->ArgNames({"loss_pct", "beauty", "hop_pct"})
    ->Args({0, 1, 0})
    ->Args({10, 1, 0})
    ->Args({0, 0, 0})
    ->Args({10, 0, 0})
    ->Args({0, 1, 5})
    ->Args({0, 1, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
