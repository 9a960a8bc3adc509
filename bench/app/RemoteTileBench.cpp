// What one remote 720p30 video costs on a machine without a GPU: the
// member's stream, encoded with the real encoder, fed in real time (30
// frames a second) to the video library, which decodes it and hands every
// picture to the tile's render view, as the media bridge registers it; the
// view is a tile of the grid (OVGridViewUtil's rectangle for 1, 4 or 9 tiles
// in a 1280 x 720 window) on a private Xvfb, drawn by Mesa's llvmpipe.
//   cpu %         this process (decode thread, GUI thread, GL driver) over
//                 the run, as a share of one core
//   x_server %    the X server's share (it receives the drawn window)
//   decode_only % the same frames through the decoder alone, at 30 frames a
//                 second: the anchor no drawing can go below
// The second argument picks what draws: 0 the tile's view as the product
// chooses (on llvmpipe, the raster engine), 2 the tile's view made to draw
// with GL, 1 a plain raster widget painting the same converted pictures, for
// comparison. Without a GPU the GL widget costs the window's composition by
// llvmpipe on every picture.
// Each run lasts ORVANE_TILE_SECONDS (6 by default).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "app/bridge/OVVideoRenderView.h"
#include "app/meetingroom/view/OVGridViewUtil.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using Clock = std::chrono::steady_clock;

namespace {

double seconds() {
    const char* s = std::getenv("ORVANE_TILE_SECONDS");
    return s && std::atof(s) > 0 ? std::atof(s) : 6.0;
}

const std::vector<mvt::CodedFrame>& stream720p() {
    static std::vector<mvt::CodedFrame> frames;
    if (frames.empty()) {
        ts::EncodeOptions o;
        o.width = 1280;
        o.height = 720;
        o.frames = 90;
        o.gop = 90;
        o.bitrateKbps = 1500;
        frames = mvt::packStream(ts::encodeStream(o), false);
    }
    return frames;
}

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// user + system seconds of another process.
double cpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream f(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; f >> field && i <= 15; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The X server this process started (a child named Xvfb).
pid_t xServerPid() {
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        const pid_t p = std::atoi(e->d_name);
        if (p <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream f(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        f >> state >> parent;
        if (parent == getpid() && stat.substr(open + 1, close - open - 1) == "Xvfb") found = p;
    }
    if (d) closedir(d);
    return found;
}

XvfbServer* server() {
    static XvfbServer* s = [] {
        auto* x = new XvfbServer("1600x900x24");
        if (x->valid()) {
            setenv("DISPLAY", x->display().c_str(), 1);
            qputenv("QT_QPA_PLATFORM", "xcb");
            static int argc = 1;
            static char name[] = "remote-tile-bench";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            INimboServiceManager::create();
        }
        return x;
    }();
    return s;
}

void pump(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    platform::drainMainQueueUntil(
        [&] {
            QApplication::processEvents();
            return done();
        },
        bound);
}

// The decoder alone: CPU seconds per frame, as % of a core at 30 frames a second.
double decodeOnlyPercent() {
    static double percent = -1;
    if (percent >= 0) return percent;
    const auto& frames = stream720p();
    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(1);
    struct Sink : ZQMediaFilter {
        bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override { return true; }
    };
    filter->setDownstream(std::make_shared<Sink>());
    const double c0 = processCpu();
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r)
        for (const auto& f : frames) {
            ZQVideoFrameDescription d;
            d.iFrameType = f.frameType;
            d.iPts = f.pts;
            d.iDts = f.dts;
            filter->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(f.bytes), d, nullptr);
        }
    percent = 100.0 * (processCpu() - c0) / double(rounds * frames.size()) * 30.0;
    return percent;
}

// The comparison's widget: paints the newest converted picture of a view
// kept out of the window, with the raster engine, whenever there is a new one.
class RasterTile : public QWidget {
public:
    RasterTile(OVVideoRenderView* view, QWidget* parent) : QWidget(parent), view_(view) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] {
            if (view_->framesConverted() != drawn_) update();
        });
        poll_.start(5);
    }
    std::uint64_t painted = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        drawn_ = view_->framesConverted();
        const QImage picture = view_->picture();
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (picture.isNull()) return;
        const QSize placed = view_->frameSize().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - placed.width()) / 2, (height() - placed.height()) / 2), placed), picture);
        ++painted;
    }

private:
    OVVideoRenderView* view_;
    QTimer poll_;
    std::uint64_t drawn_ = 0;
};

void BM_RemoteTile720p30(benchmark::State& state) {
    const int tiles = int(state.range(0));
    const bool raster = state.range(1) == 1;
    const bool forcedGl = state.range(1) == 2;
    if (!server()->valid()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    const auto& frames = stream720p();
    const double anchor = decodeOnlyPercent();
    ZQVideoLibTransMediator::shareInstance().resetForTesting();

    QWidget window;
    window.setFixedSize(1280, 720);
    const QRect rect = OVGridViewUtil::frameForTile(tiles, 0, QSizeF(1280, 720)).toRect();
    auto* tile = new OVMeetingGalleryMediaView(&window);
    tile->setGeometry(rect);
    std::unique_ptr<OVVideoRenderView> outside;
    OVVideoRenderView* video = nullptr;
    if (!raster) {
        OVVideoRenderView::setDrawing(forcedGl ? OVVideoRenderView::Drawing::OpenGL
                                               : OVVideoRenderView::Drawing::Automatic);
        video = new OVVideoRenderView(tile->mediaView());
        video->setGeometry(tile->mediaView()->rect());
        OVVideoRenderView::setDrawing(OVVideoRenderView::Drawing::Automatic);
    } else {
        // The view converts at the tile's size outside any window; a plain
        // widget in the tile paints its pictures with the raster engine.
        outside = std::make_unique<OVVideoRenderView>();
        video = outside.get();
        video->resize(tile->mediaView()->size());
        auto* painter = new RasterTile(video, tile->mediaView());
        painter->setGeometry(tile->mediaView()->rect());
    }
    window.show();
    pump([&] { return window.isVisible(); });

    ZQVideoEngineImp imp;
    const std::string key = "15_cam";
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    imp.startPlarIvoduStreamWithStreamKey(key, nullptr, 2);
    pump([&] { return imp.viewForStreamKey(key) != nullptr; });
    imp.onVideoStreamArrive(key, sid);
    pump([&] { return imp.viewForStreamKey(key)->getStreamid() == sid; });
    video->setUid("4242");
    imp.setDecodeFrameCallback(video->frameObserver(), "4242");
    std::thread([&] { ZQVideoLibLiveMediator::create(2000, sid, 0, false); }).join();

    const pid_t x = xServerPid();
    const double run = seconds();
    for (auto _ : state) {
        // The feeder: one frame every 33.3 ms, in a loop over the clip
        // (timestamps running on).
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            const auto start = Clock::now();
            for (std::size_t n = 0; !done; ++n) {
                const auto& c = frames[n % frames.size()];
                const auto pts = c.pts + std::int64_t(n / frames.size()) * std::int64_t(frames.size()) * 1000 / 30;
                const auto dts = c.dts + std::int64_t(n / frames.size()) * std::int64_t(frames.size()) * 1000 / 30;
                ZQVideoLibLiveMediator::decode(c.bytes.data(), uint32_t(c.bytes.size()), c.frameType, pts, dts, sid);
                std::this_thread::sleep_until(start + std::chrono::microseconds(33333 * (n + 1)));
            }
        });
        // Settle for a second, then measure.
        pump([] { return false; }, std::chrono::seconds(1));
        const double c0 = processCpu(), x0 = x > 0 ? cpuOf(x) : 0;
        const auto received0 = video->framesReceived(), painted0 = video->framesPainted();
        const auto t0 = Clock::now();
        platform::drainMainQueueUntil(
            [&] {
                QApplication::processEvents();
                return Clock::now() - t0 >= std::chrono::duration<double>(run);
            },
            std::chrono::seconds(int(run) + 5));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processCpu() - c0, xcpu = x > 0 ? cpuOf(x) - x0 : 0;
        done = true;
        feeder.join();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["x_server_percent"] = 100.0 * xcpu / wall;
        state.counters["decode_only_percent"] = anchor;
        state.counters["received_fps"] = double(video->framesReceived() - received0) / wall;
        state.counters["painted_fps"] = double(video->framesPainted() - painted0) / wall;
        if (raster) state.counters["painted_fps"] = double(video->framesConverted()) / (wall + 1.0);
    }
    const std::string drawer = raster                     ? ", raster widget (comparison)"
                               : video->drawsWithOpenGL() ? ", the tile's view with GL"
                                                          : ", the tile's view with the raster engine";
    state.SetLabel(std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + " tile of " +
                   std::to_string(tiles) + drawer + (forcedGl ? " (made to)" : ""));
    imp.setDecodeFrameCallback(nullptr, "4242");
    video->clearFrame();
    imp.stopPlarIvoduStreamWithStreamKey(key);
    pump([&] { return imp.viewCount() == 0; });
}

}  // namespace

BENCHMARK(BM_RemoteTile720p30)
    ->ArgsProduct({{1, 4, 9}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
