// Capture-to-render latency of a 720p video call through the real transport
// on the loopback media peer, and the processor load while it runs. The
// engine is one per process, so one engine publishes its camera and views
// it again: the media peer's relay sends the published stream back to the
// engine's viewer session, whose playout decodes it into a remote view (as
// the engine video loopback test does). The camera's pictures are real
// H.264 from x264, encoded before the call (1280×720, 25 fps, a key frame
// every two seconds); each is handed to the engine at the camera's pace.
//
// A picture's latency runs from the moment it is handed to the engine to
// the moment the remote view is handed the decoded picture to draw (the
// render notice); the x264 encode time of a 720p picture, measured on the
// same stream, is reported beside it, and their sum as the capture-to-render
// figure. Arguments: the percentage of video packets the media peer's
// uplink loses on arrival (0, 10).
//
// A second benchmark takes the camera end to end: the synthetic camera paints
// each picture, stamped with the tick it was taken at, the product's own
// encoder (the encoder selector with the meeting's encoder, the
// hardware-shaped H.264 session) encodes it, and its encoded frames reach
// the engine as the video engine hands them on. Its latency runs from the
// capture stamp to the remote view's render notice of that picture, in one
// run; the encoder's own share (capture stamp to encoded frame) is reported
// beside it as the anchor.
//
// One iteration is one call of kFrames pictures; the reported time is the
// median latency. Counters: median and 90th percentile, the share of
// pictures shown, the encode time per picture, and the processor time of
// this process (publisher, viewer and media peer together) in percent of
// one core. Each call also prints its pictures' way cut at the stamps taken
// along it (splitOf), the waits the parts' own rules set apart from the
// rest.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/IVideoStreamHolderStatics.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/WaitUntil.h"
#include "testing/media_peer/DownlinkPeer.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/media_room/MediaRoom.h"
#include "testing/media_room/RoomVideo.h"

namespace {

namespace ts = platform::testsupport;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using orvane::testing::waitUntil;

constexpr uint32_t kUid = 8181;
constexpr int kFrames = 375;  // fifteen seconds at 25 fps
constexpr uint32_t kBase = 1000;
constexpr uint32_t kStartPublish = orvane::testing::media::MediaProxy::avp(30009);

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The camera's stream and the encode time per picture, made once.
struct Camera {
    ts::EncodedStream stream;
    double encodeMsPerFrame = 0;
};
const Camera& camera() {
    static const Camera c = [] {
        ts::EncodeOptions o;
        o.width = 1280;
        o.height = 720;
        o.frames = kFrames;
        o.gop = 50;
        o.fps = 25;
        o.bitrateKbps = 1500;
        Camera cam;
        const auto t0 = Clock::now();
        cam.stream = ts::encodeStream(o);
        cam.encodeMsPerFrame = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kFrames;
        return cam;
    }();
    return c;
}

// The view's render notices, stamped as they come.
struct Shown : enginetest::ViewToEngine {
    std::mutex mu;
    std::map<uint64_t, Clock::time_point> at;
    void videoViewDidRender(uint64_t sid, uint64_t pts, uint64_t g, uint64_t render, uint64_t d,
                            bool discarded) override {
        if (!discarded) {
            std::lock_guard<std::mutex> lock(mu);
            at.emplace(pts, Clock::now());
        }
        enginetest::ViewToEngine::videoViewDidRender(sid, pts, g, render, d, discarded);
    }
};

// Where each picture's time goes on the viewer's side, from what its
// stream tells its statistics: the tick its last packet came (the frame
// whole), the tick the jitter buffer let it go to the pending list (its
// decode delta passed: the buffer's room, as its rules set it), the tick
// the decode thread took it for decoding and the tick it was drawn, by its
// play stamp. The stream's own statistics receiver gets every call as
// before.
struct FrameMarks {
    uint32_t capture = 0, whole = 0, released = 0, toDecode = 0, drawn = 0;
};
class Timeline final : public IVideoStreamHolderStatics {
public:
    explicit Timeline(IVideoStreamHolderStatics* inner) : in_(inner) {}
    std::map<uint32_t, FrameMarks> marks() {
        std::lock_guard<std::mutex> lock(mu_);
        return marks_;
    }
    IVideoStreamHolderStatics* inner() const { return in_; }

    void onRecvVideoFrame(bool key, bool fast, uint32_t recv, uint32_t pts, uint32_t capture) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            marks_[pts].whole = recv;
            marks_[pts].capture = capture;
            ptsOfCapture_[capture] = pts;
        }
        in_->onRecvVideoFrame(key, fast, recv, pts, capture);
    }
    void updateFrameDtsAndToDecodets(uint32_t dts, uint32_t now) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto it = ptsOfCapture_.find(dts);
            if (it != ptsOfCapture_.end()) marks_[it->second].toDecode = now;
        }
        in_->updateFrameDtsAndToDecodets(dts, now);
    }
    void onFrameRendered(uint32_t pending, uint32_t render, uint32_t pts) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            FrameMarks& m = marks_[pts];
            m.released = pending;
            m.drawn = render;
        }
        in_->onFrameRendered(pending, render, pts);
    }
    void addRecvFrameCount(bool b) override { in_->addRecvFrameCount(b); }
    void addVideoLatePlayCnt() override { in_->addVideoLatePlayCnt(); }
    void addPendingFrameCount() override { in_->addPendingFrameCount(); }
    void setVideoPendingCnt(uint32_t c) override { in_->setVideoPendingCnt(c); }
    void addPushToDecodeFrameCount() override { in_->addPushToDecodeFrameCount(); }
    void addVideoDecodeDiscardCount() override { in_->addVideoDecodeDiscardCount(); }
    void setDiscardPFrame() override { in_->setDiscardPFrame(); }
    void addVideoRawDiscardCount() override { in_->addVideoRawDiscardCount(); }
    void addLossCount(uint32_t c) override { in_->addLossCount(c); }
    void addDecodedFrameCount() override { in_->addDecodedFrameCount(); }
    void addFrameDecodeSpent(uint32_t ms) override { in_->addFrameDecodeSpent(ms); }
    void addPushToRenderFrameCount() override { in_->addPushToRenderFrameCount(); }
    void addFrameRenderSpent(uint32_t ms) override { in_->addFrameRenderSpent(ms); }
    void addRenderFrameCount() override { in_->addRenderFrameCount(); }
    void addAbortDecodeFrameCount() override { in_->addAbortDecodeFrameCount(); }
    void addDecodeFailedFrameCount() override { in_->addDecodeFailedFrameCount(); }
    void addDecodeUse(uint32_t ms) override { in_->addDecodeUse(ms); }
    void onFirstVideoFrameToPending(uint32_t t) override { in_->onFirstVideoFrameToPending(t); }
    void onFirstVideoFramePrepareDecode(uint32_t t) override { in_->onFirstVideoFramePrepareDecode(t); }
    void onFirstVideoFrameDecoded(uint32_t t) override { in_->onFirstVideoFrameDecoded(t); }
    void onFirstVideoFramePlayed(uint32_t t) override { in_->onFirstVideoFramePlayed(t); }
    void onPlayStartToApp(uint32_t t) override { in_->onPlayStartToApp(t); }
    bool takeWatchDelay(uint32_t now, uint32_t& d, uint32_t& s) override { return in_->takeWatchDelay(now, d, s); }
    bool isStreamSubscribed() override { return in_->isStreamSubscribed(); }
    void notifyPlayStatus(uint64_t id, uint32_t e, uint32_t r, uint32_t p, uint32_t n, uint32_t d) override {
        in_->notifyPlayStatus(id, e, r, p, n, d);
    }
    void addPlayCount() override { in_->addPlayCount(); }
    void addPlayDelay(uint32_t ms) override { in_->addPlayDelay(ms); }
    void onVideoFrameDrawn() override { in_->onVideoFrameDrawn(); }
    void onBadQualityFrame(uint32_t l, uint32_t n) override { in_->onBadQualityFrame(l, n); }
    void addVideoNoDrawPeriod(uint32_t ms) override { in_->addVideoNoDrawPeriod(ms); }
    void onUserStall() override { in_->onUserStall(); }
    void onRenderSenseQuality(uint32_t l) override { in_->onRenderSenseQuality(l); }
    void addVideoPlayDelta(uint32_t d, uint32_t c, uint32_t r, bool f) override { in_->addVideoPlayDelta(d, c, r, f); }
    void onFrameCaptureToRender(uint32_t u, uint32_t c, uint32_t r) override { in_->onFrameCaptureToRender(u, c, r); }
    void takeCaptureToPlayDelays(uint32_t u) override { in_->takeCaptureToPlayDelays(u); }
    void onNewRecvJitter(uint32_t j) override { in_->onNewRecvJitter(j); }

private:
    struct Nothing final : IVideoStreamHolderStatics {};
    static Nothing& nothing() {
        static Nothing n;
        return n;
    }
    IVideoStreamHolderStatics* in_;
    std::mutex mu_;
    std::map<uint32_t, FrameMarks> marks_;
    std::map<uint32_t, uint32_t> ptsOfCapture_;

public:
    static IVideoStreamHolderStatics* orNothing(IVideoStreamHolderStatics* s) { return s ? s : &nothing(); }
};

// Puts a timeline in front of each stream's statistics receiver while it is
// installed; the process's own source comes back when it goes.
class TimelineSource final : public IVideoStreamHolderStaticsSource {
public:
    TimelineSource() : before_(IVideoStreamHolderStaticsSource::processSource()) { setProcessSource(this); }
    ~TimelineSource() {
        if (processSource() == this) setProcessSource(before_);
    }
    IVideoStreamHolderStatics* acquireStatics(uint64_t streamId) override {
        auto t = std::make_shared<Timeline>(
            Timeline::orNothing(before_ != nullptr ? before_->acquireStatics(streamId) : nullptr));
        std::lock_guard<std::mutex> lock(mu_);
        all_.push_back(t);
        return t.get();
    }
    void releaseStatics(IVideoStreamHolderStatics* s) override {
        auto* t = static_cast<Timeline*>(s);
        std::lock_guard<std::mutex> lock(mu_);
        // Its marks stay for the call's figures; the inner receiver goes.
        for (auto& kept : all_)
            if (kept.get() == t) {
                std::lock_guard<std::mutex> m(keptMu_);
                done_.push_back(t->marks());
            }
        if (before_ != nullptr && t->inner() != Timeline::orNothing(nullptr)) before_->releaseStatics(t->inner());
    }
    // Every stream's marks, of those still playing and of those gone.
    std::map<uint32_t, FrameMarks> marks() {
        std::map<uint32_t, FrameMarks> out;
        {
            std::lock_guard<std::mutex> m(keptMu_);
            for (const auto& d : done_) out.insert(d.begin(), d.end());
        }
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& t : all_)
            for (const auto& [pts, m] : t->marks()) out[pts] = m;
        return out;
    }

private:
    IVideoStreamHolderStaticsSource* before_;
    std::mutex mu_, keptMu_;
    std::vector<std::shared_ptr<Timeline>> all_;
    std::vector<std::map<uint32_t, FrameMarks>> done_;
};

// What one call gives: when each picture left the camera and when its
// render notice came, by presentation stamp; the processor share.
struct CallResult {
    bool ok = false;
    std::map<uint64_t, Clock::time_point> sent;
    std::map<uint64_t, Clock::time_point> shown;
    double cpuPct = 0;
    // What the relay sent again on request, and of a stream's start on a
    // pull.
    size_t resent = 0, pulled = 0;
    // The viewer's marks of each picture, on the transport's tick, and one
    // moment read on both clocks.
    std::map<uint32_t, FrameMarks> marks;
    uint32_t tick0 = 0;
    Clock::time_point tick0At;
    // When the first and the last packet of each frame first reached the
    // media server, in the order of the frames' numbers.
    std::vector<Clock::time_point> firstAtServer, atServer;
    // What the viewer's video jitter buffer said of its decode delta while
    // the call ran: how it was set and each change.
    std::vector<std::string> jitterLines;
};

// Keeps the video jitter buffer's lines of its decode delta and hands every
// line on to the engine's own receiver. Installed once the engine runs and
// taken away before it stops.
class JitterLog final : public ILoggerCallback {
public:
    JitterLog() : inner_(Logger::m_instance.loggerCallback()) { Logger::m_instance.setLoggerCallback(this); }
    ~JitterLog() {
        if (Logger::m_instance.loggerCallback() == this) Logger::m_instance.setLoggerCallback(inner_);
    }
    void mediaLog(unsigned int level, const char* line) override {
        if (std::strstr(line, "[videoJitter]") != nullptr &&
            (std::strstr(line, "ecodeDelta") != nullptr || std::strstr(line, "ecode delta") != nullptr ||
             std::strstr(line, "eocdeDelta") != nullptr || std::strstr(line, "MinGate set") != nullptr)) {
            std::lock_guard<std::mutex> lock(mu_);
            if (lines_.size() < 4000) lines_.emplace_back(line);
        }
        if (inner_ != nullptr) inner_->mediaLog(level, line);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mu_);
        return lines_;
    }

private:
    ILoggerCallback* inner_;
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// The camera of one call: hands pictures to the engine at its pace until
// stop, calling taken(pts) as each picture is taken; returns when done.
using CameraBody =
    std::function<void(LiveEngine&, std::atomic<bool>& stop, const std::function<void(uint32_t pts)>& taken)>;

// The published stream's settings as the engine is told them.
struct PublishAs {
    int fps = 25, kbps = 1500, maxKbps = 2000;
};

// The loss of a call: of the video arriving at the proxy (the publisher's
// uplink alone), and of every datagram on every hop (to and from the proxy,
// the relay's packets to the view and the view's requests among them).
struct CallLoss {
    uint32_t uplink = 0, everyHop = 0;
};
CallLoss lossOf(const benchmark::State& state) { return {uint32_t(state.range(0)), uint32_t(state.range(1))}; }

CallResult runCall(CallLoss loss, const CameraBody& body, PublishAs as = {}) {
    CallResult result;
    std::optional<TimelineSource> timeline;
    orvane::testing::media::MediaRoom room;
    if (!room.start()) return result;
    orvane::testing::media::MediaProxy& proxy = room.proxy;
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    orvane::testing::media::RelayPeer relay{proxy};
    orvane::testing::media::UplinkPeer uplink{proxy, &relay};
    orvane::testing::media::UplinkVideoPeer video{proxy, &relay};
    orvane::testing::media::DownlinkPeer down{proxy};
    down.setVideoRelay(&relay);
    video.setLoss(loss.uplink);
    proxy.server().setDatagramLoss(loss.everyHop, 9);

    ILiveEngine* engine = ILiveEngine::instance();
    ZQDeviceInfo info;
    info.osVersion = "12.6.3";
    info.deviceName = "bench box";
    info.machine = "box1,1";
    info.appVersion = "Orvane-1.0.7";
    engine->initSDK(15, 3, info);
    engine->joinChannel("500", std::to_string(kUid), true, 1);
    auto* live = static_cast<LiveEngine*>(engine);
    std::mutex sentMu;
    std::atomic<bool> stop{false}, cameraDone{false};
    std::thread cameraThread;
    std::shared_ptr<ZQVideolibView> view;
    auto shown = std::make_shared<Shown>();
    bool ok = waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, 30s);
    std::optional<JitterLog> jitterLog;
    if (ok) jitterLog.emplace();
    if (ok) {
        std::string name = "cam";
        std::set<std::string> groups{"room"};
        YPublishVideoConfig config;
        config.encodeResolutionWidth = 1280;
        config.encodeResolutionHeight = 720;
        config.encodeFrameRate = as.fps;
        config.encodeBitrate = as.kbps;
        config.encodeMaxBitrate = as.maxKbps;
        ok = engine->startPublishVideo(name, groups, config) == 0 && waitUntil([&] { return relay.knows(kUid); }, 30s);
        // The camera starts once the transport has taken the publish in (its
        // start request reached the proxy): a picture handed before that is
        // dropped by the uplink, which then sends nothing until the
        // encoder's next key frame and asks the encoder for none, and the
        // stream's first second would be lost before the relay saw it.
        ok = ok && waitUntil([&] { return !uplink.publishes(kStartPublish).empty(); }, 30s);
    }
    const double cpu0 = processCpuSeconds();
    const auto wall0 = Clock::now();
    if (ok) {
        relay.subscribe(kUid, kUid);
        cameraThread = std::thread([&] {
            body(*live, stop, [&](uint32_t pts) {
                std::lock_guard<std::mutex> lock(sentMu);
                result.sent.emplace(pts, Clock::now());
            });
            cameraDone = true;
        });
        ok = waitUntil([&] { return !video.video().empty(); }, 30s);
    }
    if (ok) {
        const uint64_t streamId = video.video().front().streamId;
        view = ZQVideolibView::initWithFrame({{0, 0}, {1280, 720}});
        shown->engine = live;
        view->setRenderDelegate(shown);
        view->setScaleMode(0);
        view->connectToVideoInfo(streamId, 0);
        // The viewer's stream is made by the play request: its statistics
        // receiver comes from the timeline from here on.
        timeline.emplace();
        result.tick0At = Clock::now();
        result.tick0 = TimeUtils::readTick();
        orvane::testing::media::playVideoOf(*engine, down, kUid, streamId);
        // The call runs while the main queue draws the pictures.
        platform::drainMainQueueUntil([&] { return cameraDone.load(); }, std::chrono::seconds(60));
        // The last pictures' way to the view.
        platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(1000));
    }
    stop = true;
    if (cameraThread.joinable()) cameraThread.join();
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    if (view) view->disconnectFromVideoStream();
    if (jitterLog) {
        result.jitterLines = jitterLog->lines();
        jitterLog.reset();
    }
    engine->stopPublishVideo();
    engine->leaveChannel();
    ILiveEngine::releaseLiveEngine();
    if (timeline) result.marks = timeline->marks();
    {
        std::map<uint32_t, std::pair<Clock::time_point, Clock::time_point>> ofFrame;
        for (const auto& seen : video.video()) {
            auto [it, fresh] = ofFrame.try_emplace(seen.frameId, seen.at, seen.at);
            it->second.first = std::min(it->second.first, seen.at);
            it->second.second = std::max(it->second.second, seen.at);
        }
        for (const auto& [id, at] : ofFrame) {
            result.firstAtServer.push_back(at.first);
            result.atServer.push_back(at.second);
        }
    }
    result.resent = relay.resent();
    result.pulled = relay.pulled();
    room.stop();
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    result.ok = ok;
    {
        std::lock_guard<std::mutex> b(shown->mu);
        result.shown = shown->at;
    }
    result.cpuPct = wall > 0 ? 100.0 * cpu / wall : 0;
    return result;
}

// Milliseconds from each shown picture's departure to its render notice.
std::vector<double> latenciesOf(const CallResult& r) {
    std::vector<double> out;
    for (const auto& [pts, at] : r.shown) {
        auto it = r.sent.find(pts);
        if (it != r.sent.end()) out.push_back(std::chrono::duration<double, std::milli>(at - it->second).count());
    }
    return out;
}

// The pictures sent but never shown, as runs of pictures in a row: many
// short runs are single repairs that missed their turn, a few long ones a
// picture the decoder could not go on from until the next key frame; those
// before the first picture shown are the stream's start (its first packets
// lost on the way are asked for by nobody).
struct Missing {
    size_t runs = 0, longest = 0, beforeTheFirst = 0;
};
Missing missingOf(const CallResult& r) {
    Missing m;
    size_t run = 0;
    bool first = true;
    for (const auto& [pts, at] : r.sent) {
        if (r.shown.count(pts)) {
            run = 0;
            first = false;
            continue;
        }
        if (run++ == 0) ++m.runs;
        m.longest = std::max(m.longest, run);
        if (first) m.beforeTheFirst = run;
    }
    return m;
}
void countMissing(benchmark::State& state, const CallResult& r) {
    const Missing m = missingOf(r);
    state.counters["missing_runs"] = double(m.runs);
    state.counters["longest_missing_run"] = double(m.longest);
    state.counters["missing_before_the_first"] = double(m.beforeTheFirst);
    state.counters["relay_resent"] = double(r.resent);
    state.counters["relay_pulled"] = double(r.pulled);
}

// The video jitter buffer's own account of its decode delta: the first one
// it set (the transit of the newest frame it held then plus its min buffer,
// with the resend room beside it) and how often it moved it after.
struct JitterAccount {
    bool set = false;
    uint32_t firstDelta = 0, minBuffer = 0, resendJitter = 0, raised = 0, lowered = 0, recalculated = 0;
};
JitterAccount jitterAccountOf(const std::vector<std::string>& lines) {
    JitterAccount a;
    for (const std::string& l : lines) {
        const char* s = l.c_str();
        if (const char* p = std::strstr(s, "normal first decodeDelta:"); p != nullptr && !a.set) {
            a.set = std::sscanf(p, "normal first decodeDelta:%u", &a.firstDelta) == 1;
            if (const char* g = std::strstr(s, "m_maxJitterMinGate "); g != nullptr)
                std::sscanf(g, "m_maxJitterMinGate %u resendJitter %u", &a.minBuffer, &a.resendJitter);
        } else if (std::strstr(s, "increase decode") != nullptr && std::strstr(s, "fail") == nullptr) {
            ++a.raised;
        } else if (std::strstr(s, "decrease decode") != nullptr) {
            ++a.lowered;
        } else if (std::strstr(s, "tryReCalc") != nullptr || std::strstr(s, "reset decode delta") != nullptr) {
            ++a.recalculated;
        }
    }
    return a;
}

// Each shown picture's way cut at the stamps taken along it, every part as
// the median and 90th percentile in ms, and marked by what sets it: a wait
// one of the parts' own rules asks for (the pacing of a frame's packets to
// the send-flow limit, the jitter buffer's hold to its decode delta) or the
// rest (queues, thread hops, copies, the work itself). The stamps: the
// camera's capture (or the hand to the engine), the encoded frame handed on
// (the camera path only), the media server's first arrival of the frame's
// first and last packet (where every picture reached it as one frame of its
// own), the viewer's stream marks (the frame whole, released by the jitter
// buffer, taken by the decode thread, decoded and handed to be drawn) and
// the view's render notice. A part whose stamps a picture lacks is left out
// for it. Where the capture stamp is the tick the camera took the picture
// at, the buffer's decode delta itself (capture stamp to release) is given
// too, and with it the buffer's own account of how it set it. Printed, and
// given as counters.
struct Encoded {
    std::map<uint32_t, Clock::time_point> handedOn;
};
void splitOf(benchmark::State& state, const CallResult& r, const char* title, bool stampIsTick,
             const Encoded* encoded = nullptr) {
    auto at = [&](uint32_t tick) { return r.tick0At + std::chrono::milliseconds(int32_t(tick - r.tick0)); };
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    struct Part {
        const char* key;
        const char* what;
        bool rule;
        std::vector<double> v;
    };
    enum { Encode, Behind, ToServer, Pacing, ToViewer, Hold, Pickup, Decode, ToView, kParts };
    Part parts[kParts] = {
        {"encode", "capture to the encoded frame handed to the engine (the encode and its callback queue)", false, {}},
        {"behind_previous", "waiting for the frame before's last packet to reach the server (send flow)", true, {}},
        {"to_server",
         "to the server's first packet of the frame (task queue's pass, packetise, send, loopback)",
         false,
         {}},
        {"pacing", "first to last packet at the server (send-flow pacing; uplink resends at loss)", true, {}},
        {"to_viewer", "server to the viewer's whole frame (relay, receive, reassembly, resend rounds)", false, {}},
        {"jitter_hold", "held by the jitter buffer (whole to released at its decode delta)", true, {}},
        {"to_decode_thread", "released to taken by the decode thread", false, {}},
        {"decode_to_draw", "decode and hand to draw", false, {}},
        {"to_view", "to the view's render notice (the main queue)", false, {}},
    };
    std::vector<double> way, delta, rest, rule, total, restAfter;
    // First and last packet at the server of each picture, and the last
    // packet of the picture before it.
    struct AtServer {
        Clock::time_point first, last, lastBefore;
    };
    std::map<uint64_t, AtServer> serverOf;
    if (r.atServer.size() == r.sent.size() && r.firstAtServer.size() == r.sent.size()) {
        size_t i = 0;
        for (const auto& [pts, sentAt] : r.sent) {
            serverOf[pts] = {r.firstAtServer[i], r.atServer[i], i > 0 ? r.atServer[i - 1] : Clock::time_point{}};
            ++i;
        }
    }
    for (const auto& [pts, shownAt] : r.shown) {
        auto sent = r.sent.find(pts);
        auto m = r.marks.find(uint32_t(pts));
        if (sent == r.sent.end() || m == r.marks.end()) continue;
        const FrameMarks& f = m->second;
        if (f.whole == 0 || f.released == 0 || f.toDecode == 0 || f.drawn == 0) continue;
        const double all = ms(sent->second, shownAt);
        double ruled = 0;
        Clock::time_point before = sent->second;
        if (encoded != nullptr) {
            if (auto h = encoded->handedOn.find(uint32_t(pts)); h != encoded->handedOn.end()) {
                parts[Encode].v.push_back(ms(before, h->second));
                before = h->second;
            }
        }
        if (auto s = serverOf.find(pts); s != serverOf.end()) {
            // The frame's packets go out behind those of the frame before:
            // while that frame's last packet had not reached the server,
            // this one waited for the send flow.
            double behind = 0;
            if (s->second.lastBefore != Clock::time_point{} && s->second.lastBefore > before)
                behind = std::min(ms(before, s->second.lastBefore), ms(before, s->second.first));
            parts[Behind].v.push_back(behind);
            ruled += behind;
            parts[ToServer].v.push_back(ms(before, s->second.first) - behind);
            const double paced = ms(s->second.first, s->second.last);
            parts[Pacing].v.push_back(paced);
            ruled += paced;
            before = s->second.last;
        }
        parts[ToViewer].v.push_back(ms(before, at(f.whole)));
        way.push_back(ms(sent->second, at(f.whole)));
        const double held = double(int32_t(f.released - f.whole));
        parts[Hold].v.push_back(held);
        ruled += held;
        if (stampIsTick) delta.push_back(double(int32_t(f.released - f.capture)));
        parts[Pickup].v.push_back(double(int32_t(f.toDecode - f.released)));
        parts[Decode].v.push_back(double(int32_t(f.drawn - f.toDecode)));
        parts[ToView].v.push_back(ms(at(f.drawn), shownAt));
        restAfter.push_back(ms(at(f.released), shownAt));
        rest.push_back(all - ruled);
        rule.push_back(ruled);
        total.push_back(all);
    }
    std::printf("\n%s: %zu pictures cut, ms as median / 90th percentile\n", title, total.size());
    std::printf("  %-95s %7.1f / %7.1f\n", "sent to shown", percentile(total, 0.5), percentile(total, 0.9));
    std::printf("  %-95s %7.1f / %7.1f\n", "  waits the rules set", percentile(rule, 0.5), percentile(rule, 0.9));
    std::printf("  %-95s %7.1f / %7.1f\n", "  the rest", percentile(rest, 0.5), percentile(rest, 0.9));
    // Released at its capture stamp plus the decode delta, a picture's way
    // before the release moves the figure only through that delta; what
    // comes after the release adds to it as it is.
    std::printf("  %-95s %7.1f / %7.1f\n", "    of it after the release, added to the figure as it is",
                percentile(restAfter, 0.5), percentile(restAfter, 0.9));
    for (const Part& p : parts) {
        if (p.v.empty()) continue;
        std::printf("  %-6s %-88s %7.1f / %7.1f\n", p.rule ? "rule" : "rest", p.what, percentile(p.v, 0.5),
                    percentile(p.v, 0.9));
        state.counters[std::string("split_") + p.key + "_p50_ms"] = percentile(p.v, 0.5);
        state.counters[std::string("split_") + p.key + "_p90_ms"] = percentile(p.v, 0.9);
    }
    if (stampIsTick) {
        std::printf("  %-95s %7.1f / %7.1f\n", "the jitter buffer's decode delta (capture stamp to release)",
                    percentile(delta, 0.5), percentile(delta, 0.9));
        state.counters["split_decode_delta_p50_ms"] = percentile(delta, 0.5);
    }
    // Its first decode delta is a time only where the capture stamp is the
    // tick.
    const JitterAccount a = jitterAccountOf(r.jitterLines);
    if (a.set && stampIsTick) {
        std::printf(
            "  the jitter buffer's first decode delta %u ms (the newest frame's transit then plus its min buffer "
            "%u; resend room %u); after it raised %u, lowered %u, set anew %u times\n",
            a.firstDelta, a.minBuffer, a.resendJitter, a.raised, a.lowered, a.recalculated);
        state.counters["jitter_first_decode_delta_ms"] = a.firstDelta;
        state.counters["jitter_min_buffer_ms"] = a.minBuffer;
    }
    std::fflush(stdout);
    state.counters["split_to_viewer_p50_ms"] = percentile(way, 0.5);
    state.counters["split_rule_p50_ms"] = percentile(rule, 0.5);
    state.counters["split_rule_p90_ms"] = percentile(rule, 0.9);
    state.counters["split_rest_p50_ms"] = percentile(rest, 0.5);
    state.counters["split_rest_p90_ms"] = percentile(rest, 0.9);
    state.counters["split_after_release_p50_ms"] = percentile(restAfter, 0.5);
}

void BM_VideoCallCaptureToRender(benchmark::State& state) {
    const CallLoss loss = lossOf(state);
    const Camera& cam = camera();
    if (!cam.stream.error.empty()) {
        state.SkipWithError(cam.stream.error.c_str());
        return;
    }
    for (auto _ : state) {
        const CallResult r = runCall(loss, [&](LiveEngine& live, std::atomic<bool>& stop, const auto& taken) {
            auto next = Clock::now();
            for (const ts::EncodedUnit& unit : cam.stream.units) {
                if (stop) return;
                orvane::testing::media::handPicture(live, unit, kBase, unit.key ? 4 : 1, taken);
                next += 40ms;
                std::this_thread::sleep_until(next);
            }
        });
        if (!r.ok) {
            state.SkipWithError("the call did not start");
            return;
        }
        const std::vector<double> latencies = latenciesOf(r);
        const double p50 = percentile(latencies, 0.5);
        state.SetIterationTime(p50 / 1000.0);
        state.counters["send_to_render_p50_ms"] = p50;
        state.counters["send_to_render_p90_ms"] = percentile(latencies, 0.9);
        state.counters["encode_ms_per_frame"] = cam.encodeMsPerFrame;
        state.counters["capture_to_render_p50_ms"] = p50 + cam.encodeMsPerFrame;
        state.counters["shown_pct"] = 100.0 * double(latencies.size()) / double(kFrames);
        countMissing(state, r);
        state.counters["cpu_process_pct"] = r.cpuPct;
        splitOf(state, r, "picture handed to the engine to shown", false);
    }
}

// A publisher with large key frames, as a screen share gives: x264 at
// 1280x720 and 15 pictures a second of a picture that stands but for a
// moving box, a key frame every 2 s that constant quality makes large (the
// mean sizes are reported), handed to the engine at their pace for 20 s. Reported beside the
// send-to-render figures of all pictures: the key frames' own median and the
// share of pictures shown. The uplink and the relay alone are
// BM_LargeKeyFramesOverRelay (bench_media_transport_uplink_video_relay).
constexpr int kLargeKeyFrames = 300;
const ts::EncodedStream& largeKeyStream() {
    static const ts::EncodedStream s = [] {
        ts::EncodeOptions o;
        o.width = 1280;
        o.height = 720;
        o.frames = kLargeKeyFrames;
        o.gop = 30;
        o.fps = 15;
        o.ptsStep = 66;
        o.still = true;
        o.crf = 33;  // key frames of about 57 KB, the pictures between under 1 KB
        return ts::encodeStream(o);
    }();
    return s;
}

void BM_LargeKeyFramesToRender(benchmark::State& state) {
    const CallLoss loss = lossOf(state);
    const ts::EncodedStream& stream = largeKeyStream();
    if (!stream.error.empty()) {
        state.SkipWithError(stream.error.c_str());
        return;
    }
    std::set<uint32_t> keyPts;
    double keyBytes = 0, otherBytes = 0;
    for (const ts::EncodedUnit& unit : stream.units) {
        if (unit.key) keyPts.insert(kBase + uint32_t(unit.pts));
        (unit.key ? keyBytes : otherBytes) += double(unit.annexB.size());
    }
    for (auto _ : state) {
        const CallResult r = runCall(
            loss,
            [&](LiveEngine& live, std::atomic<bool>& stop, const auto& taken) {
                auto next = Clock::now();
                for (const ts::EncodedUnit& unit : stream.units) {
                    if (stop) return;
                    orvane::testing::media::handPicture(live, unit, kBase, unit.key ? 4 : 1, taken);
                    next += 66ms;
                    std::this_thread::sleep_until(next);
                }
            },
            PublishAs{15, 600, 800});
        if (!r.ok) {
            state.SkipWithError("the call did not start");
            return;
        }
        std::vector<double> all, keys;
        for (const auto& [pts, at] : r.shown) {
            auto it = r.sent.find(pts);
            if (it == r.sent.end()) continue;
            const double ms = std::chrono::duration<double, std::milli>(at - it->second).count();
            all.push_back(ms);
            if (keyPts.count(uint32_t(pts))) keys.push_back(ms);
        }
        const double p50 = percentile(all, 0.5);
        state.SetIterationTime(p50 / 1000.0);
        state.counters["send_to_render_p50_ms"] = p50;
        state.counters["send_to_render_p90_ms"] = percentile(all, 0.9);
        state.counters["key_send_to_render_p50_ms"] = percentile(keys, 0.5);
        state.counters["shown_pct"] = 100.0 * double(all.size()) / double(stream.units.size());
        state.counters["key_kb"] = keyBytes / 1000.0 / double(std::max<std::size_t>(1, keyPts.size()));
        state.counters["other_kb"] =
            otherBytes / 1000.0 / double(std::max<std::size_t>(1, stream.units.size() - keyPts.size()));
        state.counters["cpu_process_pct"] = r.cpuPct;
    }
}

// Hands the product encoder's frames to the engine as the video engine
// does, and notes when each picture's encoded frame came out.
struct EngineFeed : ZQVideoLiveEncodeDelegate {
    LiveEngine* live = nullptr;
    std::mutex mu;
    std::map<uint32_t, Clock::time_point> encodedAt;
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t pts, std::int64_t dts,
                        std::int32_t svcSid, std::int32_t svcTid) override {
        uint32_t codec = 0, frameType = 0;
        ZQVideoEngineImp::engineFrameTypeOf(type, codec, frameType);
        if (frameType != 5 && frameType != 6) {
            std::lock_guard<std::mutex> lock(mu);
            encodedAt.emplace(uint32_t(pts), Clock::now());
        }
        live->onVideoEncodedFrame(data.data(), uint32_t(data.size()), codec, uint32_t(dts), uint32_t(pts),
                                  uint8_t(svcSid), uint8_t(svcTid), frameType);
    }
};

void BM_VideoCallCameraToDraw(benchmark::State& state) {
    const CallLoss loss = lossOf(state);
    for (auto _ : state) {
        auto feed = std::make_shared<EngineFeed>();
        const CallResult r = runCall(loss, [&](LiveEngine& live, std::atomic<bool>& stop, const auto& taken) {
            feed->live = &live;
            auto selector = EncoderWrapperFilter::create();
            auto callback = std::make_shared<EncodeCallbackFilter>(feed);
            selector->setDownstream(callback);
            selector->enableEncode(true);
            // The meeting's camera settings as the video engine writes them:
            // the hardware-shaped H.264 encoder, no B-frames.
            nlohmann::json config = ZQVideoDefaultConfigs();
            config[kVLVideo_EncoderId] = 0;
            config[kVLVideo_EncodeWidth] = 1280;
            config[kVLVideo_EncodeHeight] = 720;
            config[kVLVideo_EncodeFrameRate] = 25;
            config[kVLVideo_EncodeBitrate] = 1500;
            config[kVLVideo_EncodeMaxBitrate] = 2000;
            config[kVLVideo_MaxBFrames] = 0;
            platform::CVPixelBufferRef frame;
            platform::CVPixelBuffer::create(1280, 720, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                            &frame);
            platform::CMFormatDescriptionRef format;
            platform::CMFormatDescription::createForImageBuffer(*frame, &format);
            auto next = Clock::now();
            for (uint32_t n = 0; n < uint32_t(kFrames) && !stop; ++n) {
                platform::SyntheticCamera::paint(*frame, n);
                const uint32_t pts = TimerUtils::getTickCount();
                taken(pts);
                platform::CMSampleBufferRef sb;
                platform::CMSampleBuffer::createReadyWithImageBuffer(
                    frame, format, {platform::CMTime::invalid(), platform::CMTime::make(std::int64_t(pts), 1000), {}},
                    &sb);
                auto sample = ZQMediaSample::initWithSampleBuffer(sb);
                sample->setPts(pts);
                *sample->filterParams() = config;
                selector->processMediaSample(sample, nullptr);
                next += 40ms;
                std::this_thread::sleep_until(next);
            }
            selector->encodeCallbackQueue()->sync([] {});
            selector->enableEncode(false);
        });
        if (!r.ok) {
            state.SkipWithError("the call did not start");
            return;
        }
        const std::vector<double> latencies = latenciesOf(r);
        std::vector<double> encode;
        {
            std::lock_guard<std::mutex> lock(feed->mu);
            for (const auto& [pts, at] : feed->encodedAt) {
                auto it = r.sent.find(pts);
                if (it != r.sent.end())
                    encode.push_back(std::chrono::duration<double, std::milli>(at - it->second).count());
            }
        }
        const double p50 = percentile(latencies, 0.5);
        state.SetIterationTime(p50 / 1000.0);
        state.counters["capture_to_draw_p50_ms"] = p50;
        state.counters["capture_to_draw_p90_ms"] = percentile(latencies, 0.9);
        state.counters["capture_to_encoded_p50_ms"] = percentile(encode, 0.5);
        state.counters["shown_pct"] = 100.0 * double(latencies.size()) / double(kFrames);
        countMissing(state, r);
        state.counters["cpu_process_pct"] = r.cpuPct;
        Encoded encoded;
        {
            std::lock_guard<std::mutex> lock(feed->mu);
            encoded.handedOn = feed->encodedAt;
        }
        splitOf(state, r, "camera to shown", true, &encoded);
    }
}

// Each call at 0 and 10 % loss on the uplink alone, and at 5 and 10 % on
// every hop, one call per run.
void callRuns(benchmark::internal::Benchmark* b) {
    b->ArgNames({"loss_pct", "hop_pct"})
        ->Args({0, 0})
        ->Args({10, 0})
        ->Args({0, 5})
        ->Args({0, 10})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_VideoCallCaptureToRender)->Apply(callRuns);
BENCHMARK(BM_VideoCallCameraToDraw)->Apply(callRuns);
BENCHMARK(BM_LargeKeyFramesToRender)->Apply(callRuns);

}  // namespace
