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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/engine/LiveEngine.h"
#include "bench/media_engine/VideoWaySplit.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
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
    std::map<uint32_t, videoway::FrameMarks> marks;
    uint32_t tick0 = 0;
    Clock::time_point tick0At;
    // When the first and the last packet of each frame first reached the
    // media server, in the order of the frames' numbers.
    std::vector<Clock::time_point> firstAtServer, atServer;
    // What the viewer's video jitter buffer said of its decode delta while
    // the call ran: how it was set and each change.
    std::vector<std::string> jitterLines;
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
    std::optional<videoway::TimelineSource> timeline;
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
    std::optional<videoway::JitterLog> jitterLog;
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

// Each shown picture's way, cut at the stamps the call took (see
// videoway::printSplit); the server's frames pair with the pictures sent in
// their order only when every picture reached it as one frame.
struct Encoded {
    std::map<uint32_t, Clock::time_point> handedOn;
};
void splitOf(benchmark::State& state, const CallResult& r, const char* title, bool stampIsTick,
             const Encoded* encoded = nullptr) {
    std::map<uint64_t, size_t> indexOf;
    if (r.atServer.size() == r.sent.size() && r.firstAtServer.size() == r.sent.size()) {
        size_t i = 0;
        for (const auto& [pts, sentAt] : r.sent) indexOf[pts] = i++;
    }
    std::vector<videoway::Picture> pictures;
    for (const auto& [pts, shownAt] : r.shown) {
        auto sent = r.sent.find(pts);
        auto m = r.marks.find(uint32_t(pts));
        if (sent == r.sent.end() || m == r.marks.end()) continue;
        videoway::Picture p;
        p.sent = sent->second;
        p.marks = m->second;
        p.shown = shownAt;
        if (encoded != nullptr)
            if (auto h = encoded->handedOn.find(uint32_t(pts)); h != encoded->handedOn.end()) p.encoded = h->second;
        if (auto i = indexOf.find(pts); i != indexOf.end()) {
            p.firstAtServer = r.firstAtServer[i->second];
            p.lastAtServer = r.atServer[i->second];
            if (i->second > 0) p.lastBeforeAtServer = r.atServer[i->second - 1];
        }
        pictures.push_back(p);
    }
    videoway::printSplit(state, title, pictures, {r.tick0, r.tick0At}, stampIsTick, r.jitterLines);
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
