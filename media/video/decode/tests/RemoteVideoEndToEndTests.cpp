// Remote video from the engine's call to the screen: real H.264 (with B
// pictures) and HEVC streams in the engine's coded-frame layout go through the
// decode entry points on a per-stream thread, into the remote view, which
// draws them off-screen; the drawn picture is read back and compared with the
// source picture.

#include <gtest/gtest.h>
#include <libyuv.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "DecodeTestUtil.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/coremedia/VideoToolbox.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "testing/WaitUntil.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using namespace std::chrono_literals;

namespace {

struct Notice {
    std::uint64_t streamId, pts, renderStamp, decodedStamp;
    bool discarded;
};

// Stands in for the media engine's render callback.
struct RenderNotices : ZQVideolibViewRenderDelegate {
    std::mutex mutex;
    std::vector<Notice> notices;
    void videoViewDidRender(std::uint64_t sid, std::uint64_t pts, std::uint64_t, std::uint64_t render,
                            std::uint64_t decoded, bool discarded) override {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back({sid, pts, render, decoded, discarded});
    }
    std::vector<Notice> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }
};

struct Stream {
    ts::EncodedStream encoded;
    std::vector<mvt::CodedFrame> frames;
};

Stream makeStream(bool hevc, int width = 320, int height = 240, int frames = 24) {
    ts::EncodeOptions o;
    o.hevc = hevc;
    o.width = width;
    o.height = height;
    o.frames = frames;
    o.bFrames = 2;
    Stream s;
    s.encoded = ts::encodeStream(o);
    s.frames = mvt::packStream(s.encoded, hevc);
    return s;
}

// Feeds frames the way the engine does, on a thread of the stream's own. The
// view's GL layer is added on the main queue once a decoder is bound; frames
// that arrive before it is shown are not drawn, so the main queue runs first.
std::vector<std::int32_t> feedOnDecodeThread(const Stream& s, std::uint64_t sid, int codec, bool hardware,
                                             bool create = true, std::size_t from = 0, ZQVideolibView* view = nullptr) {
    if (create) {
        std::thread([&] {
            ZQVideoLibLiveMediator::useNewDecoderStateChange(true);
            EXPECT_EQ(ZQVideoLibLiveMediator::create(codec, sid, 0, hardware), 0);
        }).join();
    }
    if (view) {
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return view->renderLayerAdded(); }, 5s));
    }
    std::vector<std::int32_t> results;
    std::thread decodeThread([&] {
        for (std::size_t i = from; i < s.frames.size(); ++i) {
            const auto& f = s.frames[i];
            results.push_back(ZQVideoLibLiveMediator::decode(f.bytes.data(), std::uint32_t(f.bytes.size()), f.frameType,
                                                             f.pts, f.dts, sid));
        }
    });
    decodeThread.join();
    return results;
}

double rgbPsnr(const ts::I420Picture& src, const std::vector<std::uint8_t>& rgba) {
    const int w = src.width, h = src.height;
    std::vector<std::uint8_t> ref(std::size_t(w) * h * 4);
    libyuv::I420ToABGR(src.y.data(), w, src.u.data(), w / 2, src.v.data(), w / 2, ref.data(), w * 4, w, h);
    if (rgba.size() != ref.size()) return 0;
    double se = 0;
    for (std::size_t i = 0; i < ref.size(); i += 4)
        for (int c = 0; c < 3; ++c) se += std::pow(double(ref[i + c]) - double(rgba[i + c]), 2);
    const double mse = se / double(ref.size() / 4 * 3);
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Waits until the view has drawn its last armed frame; returns the drawable.
std::vector<std::uint8_t> drawnPicture(ZQVideolibView& view) {
    EXPECT_TRUE(platform::drainMainQueueUntil(
        [&] { return view.shaderView()->drawCount() > 0 && !view.shaderView()->drawPending(); }, 10s));
    int w = 0, h = 0;
    return view.shaderView()->readDrawable(&w, &h);
}

struct Case {
    const char* name;
    bool hevc;
    bool hardware;
    bool viewFirst;
};

class RemoteVideo : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
    void TearDown() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
};

TEST_P(RemoteVideo, FromEntryPointsToTheScreen) {
    const Case c = GetParam();
    const std::uint64_t sid = 1000 + std::uint64_t(c.hevc) * 10 + std::uint64_t(c.hardware) * 2 + c.viewFirst;
    const int codec = c.hevc ? 2002 : 2000;
    auto stream = makeStream(c.hevc);
    ASSERT_TRUE(stream.encoded.error.empty()) << stream.encoded.error;

    std::atomic<int> resolutionNotes{0};
    nlohmann::json lastNote;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kVLDecoderVideoResolutionChangeNotification, [&](const platform::Notification& n) {
            if (n.userInfo.value("streamid", 0ull) != sid) return;
            ++resolutionNotes;
            lastNote = n.userInfo;
        });

    auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
    auto notices = std::make_shared<RenderNotices>();
    view->setRenderDelegate(notices);
    view->setScaleMode(0);  // stretch: the drawable maps 1:1 onto the picture

    std::vector<std::int32_t> results;
    if (c.viewFirst) {
        view->connectToVideoInfo(sid, 0);
        results = feedOnDecodeThread(stream, sid, codec, c.hardware, true, 0, view.get());
    } else {
        // The decoder exists before the view: frames are refused until it connects.
        std::thread([&] { EXPECT_EQ(ZQVideoLibLiveMediator::create(codec, sid, 0, c.hardware), 0); }).join();
        const auto& key = stream.frames[0];
        EXPECT_EQ(ZQVideoLibLiveMediator::decode(key.bytes.data(), std::uint32_t(key.bytes.size()), key.frameType,
                                                 key.pts, key.dts, sid),
                  -1);
        EXPECT_EQ(ZQVideoLibTransMediator::shareInstance().waitingDecoderCount(), 1u);
        view->connectToVideoInfo(sid, 0);
        EXPECT_EQ(ZQVideoLibTransMediator::shareInstance().boundDecoderCount(), 1u);
        // The key frame already went to the waiting decoder; the rest follows.
        results = feedOnDecodeThread(stream, sid, codec, c.hardware, false, 1, view.get());
    }
    const std::int32_t expectedType = c.hevc ? (c.hardware ? 2 : 3) : (c.hardware ? 0 : 1);
    EXPECT_EQ(view->getDecodeType(sid), std::uint32_t(expectedType));
    EXPECT_EQ(ZQVideoLibLiveMediator::getDecoderType(sid), c.hardware ? 6 : 5);
    // Accepted frames: all but the few a software decoder holds back before its first picture.
    EXPECT_GE(std::count(results.begin(), results.end(), 0), std::ptrdiff_t(results.size()) - 3);

    // Render notices: one per picture out of the decoder, in presentation order.
    auto all = notices->all();
    ASSERT_GE(all.size(), stream.frames.size() - 4);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].streamId, sid);
        EXPECT_FALSE(all[i].discarded);
        EXPECT_NE(all[i].decodedStamp, 0u);
        if (i) {
            EXPECT_GT(all[i].pts, all[i - 1].pts);
        }
    }

    auto rgba = drawnPicture(*view);
    const auto& source = stream.encoded.sources.at(std::size_t(all.back().pts / 40));
    EXPECT_GT(rgbPsnr(source, rgba), 28.0) << "drawn picture pts " << all.back().pts;

    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return resolutionNotes.load() >= 1; }, 5s));
    platform::drainMainQueueUntil([] { return false; }, 50ms);
    EXPECT_EQ(resolutionNotes.load(), 1);
    EXPECT_EQ(lastNote["width"], 320);
    EXPECT_EQ(lastNote["height"], 240);
    EXPECT_EQ(view->getDecStatisticData(kVLStatistic_DecodeWidth), 320);

    view->disconnectFromVideoStream();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

INSTANTIATE_TEST_SUITE_P(Streams, RemoteVideo,
                         ::testing::Values(Case{"H264HardwareViewFirst", false, true, true},
                                           Case{"H264SoftwareDecoderFirst", false, false, false},
                                           Case{"H264HardwareDecoderFirst", false, true, false},
                                           Case{"HEVCHardwareViewFirst", true, true, true},
                                           Case{"HEVCSoftwareViewFirst", true, false, true},
                                           Case{"HEVCSoftwareDecoderFirst", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class DecodeMediator : public ::testing::Test {
protected:
    void SetUp() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
    void TearDown() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
};

TEST_F(DecodeMediator, CodecSwitchRecreatesTheDecoderAndTheViewKeepsDrawing) {
    auto h264 = makeStream(false, 320, 240, 8);
    auto hevc = makeStream(true, 160, 96, 8);
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
    auto notices = std::make_shared<RenderNotices>();
    view->setRenderDelegate(notices);
    view->connectToVideoInfo(42, 0);
    feedOnDecodeThread(h264, 42, 2000, false, true, 0, view.get());
    auto first = ZQVideoLibTransMediator::shareInstance().decoderForStream(42);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getDecoderType(), 1);
    const auto before = notices->all().size();
    feedOnDecodeThread(hevc, 42, 2002, false);
    auto second = ZQVideoLibTransMediator::shareInstance().decoderForStream(42);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getDecoderType(), 3);
    EXPECT_EQ(view->getDecodeType(42), 3u);
    EXPECT_GT(notices->all().size(), before);
    // The same codec again keeps the bound decoder.
    std::thread([] { ZQVideoLibLiveMediator::create(2002, 42, 0, false); }).join();
    EXPECT_EQ(ZQVideoLibTransMediator::shareInstance().decoderForStream(42), second);
    // Both sizes were announced.
    int notes = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kVLDecoderVideoResolutionChangeNotification, [&](const platform::Notification&) { ++notes; });
    platform::drainMainQueueUntil([&] { return notes >= 2; }, 5s);
    EXPECT_EQ(notes, 2);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    drawnPicture(*view);
    EXPECT_EQ(view->shaderView()->readDrawable(nullptr, nullptr).size(), std::size_t(320 * 240 * 4));
    view->disconnectFromVideoStream();
}

// A decoder change for a stream binds the new decoder to its view only once
// the picture the old decoder is showing is done: the decoder lock is held
// for the whole decode, so the binding (mediator, then view) waits for it,
// and the next frame goes to the new decoder.
TEST_F(DecodeMediator, ADecoderChangeBindsOnceThePictureBeingShownIsDone) {
    struct RebindOnFirstPicture : ZQVideolibViewRenderDelegate {
        std::uint64_t sid = 0;
        std::atomic<bool> started{false};
        std::atomic<bool> bound{false};
        std::atomic<bool> boundWhileShowing{false};
        std::thread rebind;
        void videoViewDidRender(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                                bool discarded) override {
            if (discarded || started.exchange(true)) return;
            rebind = std::thread([this] {
                EXPECT_EQ(ZQVideoLibLiveMediator::create(2002, sid, 0, false), 0);
                bound = true;
            });
            // Still inside the old decoder's picture: the binding cannot get through.
            boundWhileShowing = orvane::testing::waitUntil([&] { return bound.load(); }, 1s);
        }
    };
    auto h264 = makeStream(false, 320, 240, 8);
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
    auto rebind = std::make_shared<RebindOnFirstPicture>();
    rebind->sid = 43;
    view->setRenderDelegate(rebind);
    view->connectToVideoInfo(43, 0);
    feedOnDecodeThread(h264, 43, 2000, false, true, 0, view.get());
    ASSERT_TRUE(rebind->started.load());
    if (rebind->rebind.joinable()) rebind->rebind.join();
    EXPECT_FALSE(rebind->boundWhileShowing.load());
    EXPECT_TRUE(rebind->bound.load());
    auto now = ZQVideoLibTransMediator::shareInstance().decoderForStream(43);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->getDecoderType(), 3);
    EXPECT_EQ(view->decoderWrapFilter(), now);
    view->disconnectFromVideoStream();
}

TEST_F(DecodeMediator, BindingStatesAcrossViews) {
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    EXPECT_EQ(ZQVideoLibLiveMediator::create(2001, 7, 0, true), -1);
    EXPECT_EQ(hub.waitingDecoderCount(), 0u);
    EXPECT_EQ(ZQVideoLibLiveMediator::getDecoderType(7), 6);  // no view

    auto a = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    EXPECT_EQ(a->getDecodeType(7), 0u);
    EXPECT_FALSE(a->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(4, 0), {}));
    a->connectToVideoInfo(7, 0);
    EXPECT_EQ(ZQVideoLibLiveMediator::create(2000, 7, 0, false), 0);
    EXPECT_EQ(hub.boundDecoderCount(), 1u);
    EXPECT_EQ(ZQVideoLibLiveMediator::getDecoderType(7), 5);

    // Disconnect and connect a new view: a decoder of the remembered type is made and bound.
    a->disconnectFromVideoStream();
    EXPECT_EQ(hub.boundDecoderCount(), 0u);
    auto b = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    b->connectToVideoInfo(7, 0);
    EXPECT_EQ(hub.boundDecoderCount(), 1u);
    EXPECT_EQ(b->getDecodeType(7), 1u);

    // A second view on the same stream takes over; the first is unregistered.
    auto c = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    c->connectToVideoInfo(7, 0);
    EXPECT_EQ(c->getDecodeType(7), 1u);
    EXPECT_EQ(hub.decoderForStream(7), c->decoderWrapFilter());
    EXPECT_NE(b->decoderWrapFilter(), c->decoderWrapFilter());

    // Without hardware HEVC a hardware request is served in software.
    platform::VTDecompressionSession::setHardwareDecodeAvailable(false);
    EXPECT_EQ(ZQVideoLibLiveMediator::create(2002, 7, 0, true), 0);
    platform::VTDecompressionSession::setHardwareDecodeAvailable(true);
    EXPECT_EQ(c->getDecodeType(7), 3u);
    c->disconnectFromVideoStream();
    platform::drainMainQueueUntil([] { return false; }, 10ms);
}

// A binding logs the two maps it leaves, entry by entry.
TEST_F(DecodeMediator, ABindingLogsTheDecodersAndViewsByStream) {
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    auto log = LogCapture::install();
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    view->connectToVideoInfo(9, 0);
    ASSERT_EQ(ZQVideoLibLiveMediator::create(2000, 9, 0, false), 0);
    auto decoder = hub.decoderForStream(9);
    ASSERT_TRUE(decoder);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    char decoders[128], views[128];
    std::snprintf(decoders, sizeof decoders, "decoders streamIdForDecodersDic:{9 = <DecoderWrapperFilter: %p>; }",
                  static_cast<const void*>(decoder.get()));
    std::snprintf(views, sizeof views, "libviews streamIDForVideoLibView:{9 = <ZQVideolibView: %p>; }",
                  static_cast<const void*>(view.get()));
    EXPECT_EQ(log->count(decoders), 1u);
    EXPECT_EQ(log->count(views), 1u);
    view->disconnectFromVideoStream();
    platform::drainMainQueueUntil([] { return false; }, 10ms);
}

// Several streams at once, each on its own decode thread, while the main
// thread keeps drawing: uploads and draws meet only under each view's locks.
TEST_F(DecodeMediator, StreamsDecodeInParallelWhileTheMainThreadDraws) {
    struct Lane {
        std::uint64_t sid;
        bool hevc;
        bool hardware;
        Stream stream;
        std::shared_ptr<ZQVideolibView> view;
        std::shared_ptr<RenderNotices> notices = std::make_shared<RenderNotices>();
    };
    std::vector<Lane> lanes;
    lanes.push_back({501, false, false, makeStream(false, 320, 240, 30), nullptr});
    lanes.push_back({502, false, true, makeStream(false, 320, 240, 30), nullptr});
    lanes.push_back({503, true, false, makeStream(true, 320, 240, 30), nullptr});
    for (auto& l : lanes) {
        l.view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
        l.view->setRenderDelegate(l.notices);
        l.view->connectToVideoInfo(l.sid, 0);
        std::thread([&] { ZQVideoLibLiveMediator::create(l.hevc ? 2002 : 2000, l.sid, 0, l.hardware); }).join();
    }
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            for (auto& l : lanes)
                if (!l.view->renderLayerAdded()) return false;
            return true;
        },
        5s));
    std::atomic<int> running{int(lanes.size())};
    std::vector<std::thread> threads;
    for (auto& l : lanes) {
        threads.emplace_back([&l, &running] {
            for (const auto& f : l.stream.frames)
                ZQVideoLibLiveMediator::decode(f.bytes.data(), std::uint32_t(f.bytes.size()), f.frameType, f.pts, f.dts,
                                               l.sid);
            --running;
        });
    }
    platform::drainMainQueueUntil([&] { return running.load() == 0; }, 30s);
    for (auto& t : threads) t.join();
    for (auto& l : lanes) {
        auto rgba = drawnPicture(*l.view);
        auto all = l.notices->all();
        ASSERT_GE(all.size(), l.stream.frames.size() - 4) << l.sid;
        const auto& source = l.stream.encoded.sources.at(std::size_t(all.back().pts / 40));
        EXPECT_GT(rgbPsnr(source, rgba), 28.0) << l.sid;
        l.view->disconnectFromVideoStream();
    }
}

// The time of the last report passed on starts at 0: while the tick is not
// yet past 2999 no report is passed on (each is still logged).
TEST_F(DecodeMediator, ErrorReportsPassOnlyOnceTheTickIsPastThreeSeconds) {
    struct Case {
        std::int64_t tick;
        bool passed;
    };
    for (const Case c : {Case{1000, false}, Case{2999, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.tick);
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        auto clock = std::make_shared<platform::FakeClock>(1700000000000, c.tick);
        platform::ScopedClock scoped(clock);
        ErrorReports::get().install();
        auto log = LogCapture::install();
        ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, 1, 1, 5, "early");
        ZQVideolibLoger::shareInstance().setDelegate(nullptr);
        EXPECT_EQ(ErrorReports::get().contents.size(), c.passed ? 1u : 0u);
        EXPECT_EQ(log->count("encode error Static=&dr2=1"), 1u);
    }
}

TEST_F(DecodeMediator, ErrorReportsPassAtMostOncePerThreeSeconds) {
    // Well past the first three seconds of the tick.
    auto clock = std::make_shared<platform::FakeClock>(1700000000000, 100000);
    platform::ScopedClock scoped(clock);
    ErrorReports::get().install();
    auto& hub = ZQVideoLibTransMediator::shareInstance();
    hub.reportErrorStatisticItem(true, 1, 1, 1, 5, "first");
    clock->advance(1000);
    hub.reportErrorStatisticItem(true, 1, 1, 1, 5, "second");
    clock->advance(2500);
    hub.reportErrorStatisticItem(true, 1, 3, 2, 5, "third thing");
    ASSERT_EQ(ErrorReports::get().contents.size(), 2u);
    EXPECT_EQ(ErrorReports::get().contents[0].rfind("&dr2=1&dr3=1&dr4=1&dr5=1&dr6=first&dr7=5&dr8=", 0), 0u);
    EXPECT_NE(ErrorReports::get().contents[1].find("dr6=third%20thing"), std::string::npos);

    struct Stat {
        int key, value;
        std::string name;
    };
    static std::vector<Stat> stats;
    stats.clear();
    int context = 0;
    hub.registerStatisticReportCallback(
        [](void*, int, std::uint64_t, std::int32_t key, std::int32_t value, std::int32_t, const char* name) {
            stats.push_back({key, value, name});
        },
        nullptr, &context);
    hub.reportStatisticItem(false, 5, 564, 7, 0, "drt");
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].name, "drt");
}

// The last field of an error report names the program's version as the
// program states it, so reports from different releases can be told apart.
TEST_F(DecodeMediator, ErrorReportsCarryTheProgramsVersion) {
    const platform::BundleInfo saved = platform::Bundle::mainInfo();
    platform::BundleInfo info = saved;
    info.shortVersion = "7.3.1 beta";
    platform::Bundle::configureMain(info);
    ErrorReports::get().install();
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(false, 0, 1, 2, 11111, "CreateError");
    platform::Bundle::configureMain(saved);
    ASSERT_EQ(ErrorReports::get().contents.size(), 1u);
    const std::string& content = ErrorReports::get().contents[0];
    const std::string tail = "&dr13=2&dr14=7.3.1%20beta";
    ASSERT_GE(content.size(), tail.size());
    EXPECT_EQ(content.substr(content.size() - tail.size()), tail) << content;
}

// However long the error information, the report carries all of it and the
// fields that follow it.
TEST_F(DecodeMediator, ErrorReportsCarryLongInformationWhole) {
    auto clock = std::make_shared<platform::FakeClock>(1700000000000, 100000);
    platform::ScopedClock scoped(clock);
    ErrorReports::get().install();
    const std::string info(3000, 'x');
    ZQVideoLibTransMediator::shareInstance().reportErrorStatisticItem(true, 1, 1, 1, 5, info);
    ASSERT_EQ(ErrorReports::get().contents.size(), 1u);
    const std::string& content = ErrorReports::get().contents[0];
    EXPECT_NE(content.find("&dr6=" + info + "&dr7=5&dr8="), std::string::npos) << content.size();
    EXPECT_NE(content.find("&dr13=2&dr14="), std::string::npos) << content.size();
}

}  // namespace
