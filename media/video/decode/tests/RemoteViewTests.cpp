// The remote view's handling of decoded frames, driven directly: discards,
// pause, render notices and the 3 s rendering report.

#include <gtest/gtest.h>

#include "DecodeTestUtil.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/decode/DecoderWrapperFilter.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using namespace std::chrono_literals;

namespace {

struct Notices : ZQVideolibViewRenderDelegate {
    std::vector<std::pair<std::uint64_t, bool>> got;  // pts, discarded
    void videoViewDidRender(std::uint64_t, std::uint64_t pts, std::uint64_t, std::uint64_t, std::uint64_t,
                            bool discarded) override {
        got.emplace_back(pts, discarded);
    }
};

struct Stats {
    static std::vector<std::pair<int, std::string>>& items() {
        static std::vector<std::pair<int, std::string>> v;
        return v;
    }
    static void callback(void*, int, std::uint64_t, std::int32_t key, std::int32_t, std::int32_t, const char* name) {
        items().emplace_back(key, name);
    }
    static std::size_t count(const std::string& name) {
        std::size_t n = 0;
        for (auto& i : items()) n += i.second == name;
        return n;
    }
};

ZQMediaSample::Ref picture(int w, int h, std::uint64_t pts) {
    platform::CVPixelBufferRef pb;
    platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb);
    ZQMediaSample src;
    src.setPts(pts);
    return ZQMediaSample::initWithPixelBuffer(pb, src);
}

class RemoteView : public ::testing::Test {
protected:
    void SetUp() override {
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        Stats::items().clear();
        static int ctx;
        ZQVideoLibTransMediator::shareInstance().registerStatisticReportCallback(&Stats::callback, nullptr, &ctx);
    }
    void TearDown() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
};

}  // namespace

TEST_F(RemoteView, DiscardsPauseNoticesAndReportClock) {
    // The tick count of a running machine is far from zero.
    auto clock = std::make_shared<platform::FakeClock>(1700000000000, 100000);
    platform::ScopedClock scoped(clock);
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    auto notices = std::make_shared<Notices>();
    view->setRenderDelegate(notices);
    view->connectToVideoInfo(9, 0);
    ZQVideoLibTransMediator::shareInstance().createVideoDecoder(1, 9, 0);  // binds: downstream = render statistics
    platform::drainMainQueueUntil([&] { return view->renderLayerAdded(); }, 5s);

    int resolutionNotes = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kVLDecoderVideoResolutionChangeNotification, [&](const platform::Notification&) { ++resolutionNotes; });

    // A flushed frame: one discarded notice, refused, nothing counted.
    auto flushed = picture(64, 48, 5);
    flushed->setShouldNotRende(true);
    EXPECT_FALSE(view->processMediaSample(flushed, nullptr));
    ASSERT_EQ(notices->got.size(), 1u);
    EXPECT_TRUE(notices->got[0].second);

    // Frames every 40 ms; the first starts the report clock, the first report
    // comes with the first frame at least 3001 ms later.
    std::uint64_t pts = 0;
    auto feed = [&](int n, int w, int h) {
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(view->processMediaSample(picture(w, h, pts), nullptr));
            pts += 40;
            clock->advance(40);
        }
    };
    feed(76, 640, 360);  // 75 intervals: 3000 ms after the first frame
    EXPECT_EQ(Stats::count("dr2"), 0u);
    feed(1, 640, 360);  // 3040 ms: report
    EXPECT_EQ(Stats::count("dr2"), 1u);
    EXPECT_EQ(Stats::count("dr9"), 1u);

    // Paused: notices still say drawn and the statistics still count.
    view->pauseRender();
    const auto before = view->renderStatisticalFilter()->actualInterval();
    feed(5, 1280, 720);
    EXPECT_FALSE(notices->got.back().second);
    EXPECT_GT(view->renderStatisticalFilter()->actualInterval(), before);
    view->restore();

    // 640x360 then 1280x720: two notifications, none for repeats.
    platform::drainMainQueueUntil([&] { return resolutionNotes >= 2; }, 5s);
    platform::drainMainQueueUntil([] { return false; }, 20ms);
    EXPECT_EQ(resolutionNotes, 2);
    EXPECT_EQ(notices->got.size(), 1u + 76 + 1 + 5);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    view->disconnectFromVideoStream();
}

TEST_F(RemoteView, SelectorTraceAndPeriodicReport) {
    ts::EncodeOptions o;
    o.frames = 125;
    o.gop = 4;
    auto frames = mvt::packStream(ts::encodeStream(o), false);
    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(1);
    std::atomic<int> statisticNotes{0};
    nlohmann::json note;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(kDecodeStatisticNotification,
                                                                           [&](const platform::Notification& n) {
                                                                               ++statisticNotes;
                                                                               note = n.userInfo;
                                                                           });
    const std::int32_t types[5] = {0, 1, 1, 2, 0};
    const std::uint64_t ptsOf[5] = {1000, 1040, 1060, 1080, 1100};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ZQVideoFrameDescription d;
        d.iFrameType = i < 5 ? types[i] : frames[i].frameType;
        d.iPts = i < 5 ? ptsOf[i] : frames[i].pts;
        filter->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(frames[i].bytes), d, nullptr);
        if (i == 4) {
            EXPECT_EQ(filter->staticString(), " p:0 b:0|1000:0112 p:2 b:1|1100:0");
        }
        if (i == 118) {
            EXPECT_EQ(Stats::count("drt"), 0u);
        }
        if (i == 119) {
            EXPECT_EQ(Stats::count("drt"), 1u);
        }
    }
    EXPECT_EQ(Stats::count("drt"), 1u);
    EXPECT_EQ(Stats::count("dfr"), 1u);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return statisticNotes.load() == 1; }, 5s));
    EXPECT_EQ(note["DecodeType"], "H264Soft");
    EXPECT_EQ(note["Resolution"], "320x240");
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Before any known type is set no decoder is held: frames still go through
// the input stages and the trace, and are answered NO.
TEST_F(RemoteView, FramesWithoutADecoderStillRunThroughTheTrace) {
    ts::EncodeOptions o;
    o.frames = 2;
    auto frames = mvt::packStream(ts::encodeStream(o), false);
    ASSERT_EQ(frames.size(), 2u);
    auto filter = std::make_shared<DecoderWrapperFilter>();
    filter->setDecoderType(7);
    const std::int32_t types[2] = {0, 1};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ZQVideoFrameDescription d;
        d.iFrameType = types[i];
        d.iPts = 1000 + 40 * i;
        EXPECT_FALSE(
            filter->processFlvData(std::make_shared<const std::vector<std::uint8_t>>(frames[i].bytes), d, nullptr));
    }
    EXPECT_EQ(filter->staticString(), " p:0 b:0|1000:01");
    EXPECT_EQ(filter->frameCount(), 2u);
}

TEST_F(RemoteView, BackgroundFlagAndDecoderChangeNotice) {
    bool seen = false;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kUseRefactorDecoderChangeNotification, [&](const platform::Notification& n) { seen = n.userInfo["value"]; });
    ZQVideoLibLiveMediator::useNewDecoderStateChange(true);
    EXPECT_TRUE(seen);  // posted on the calling thread
    EXPECT_TRUE(ZQVideoLibTransMediator::shareInstance().useNewDecoder());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ZQVideoLibTransMediator::shareInstance().willResignActiveToBackground();
    EXPECT_TRUE(ZQVideoLibTransMediator::isInBackground());
    ZQVideoLibTransMediator::shareInstance().becomeActiveFromBackground();
    EXPECT_FALSE(ZQVideoLibTransMediator::isInBackground());
}

// A decode observer sees every picture, paused or not, and the view still
// uploads every picture it is not paused for into its own renderer.
TEST_F(RemoteView, WithADecodeObserverEveryUnpausedPictureIsStillUploaded) {
    struct Observer : ZQVideolibDecodeCallback {
        std::vector<std::uint64_t> pts;
        void receivePixelBufferFromDecoder(const platform::CVPixelBufferRef&, const std::shared_ptr<ZQVideolibView>&,
                                           std::uint64_t p) override {
            pts.push_back(p);
        }
    };
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    auto observer = std::make_shared<Observer>();
    view->setZQVideolibDecodeCallback(observer);
    for (std::uint64_t pts : {10, 20, 30}) EXPECT_TRUE(view->processMediaSample(picture(64, 48, pts), nullptr));
    EXPECT_EQ(view->uploads(), 3u);
    view->pauseRender();
    for (std::uint64_t pts : {40, 50}) EXPECT_TRUE(view->processMediaSample(picture(64, 48, pts), nullptr));
    EXPECT_EQ(view->uploads(), 3u);
    EXPECT_EQ(observer->pts, (std::vector<std::uint64_t>{10, 20, 30, 40, 50}));
    view->restore();
}

// Asking where the picture is drawn answers nothing, and says so in the log.
TEST_F(RemoteView, TheRenderPositionIsTheZeroRectangleAndLogged) {
    auto view = ZQVideolibView::initWithFrame({{0, 0}, {64, 48}});
    auto log = LogCapture::install();
    const CGRect r = view->getRenderPosition();
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
    EXPECT_EQ(r, CGRect{});
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].level, ZQVideolibLoger::kInfo);
    EXPECT_EQ(log->lines[0].msg, "<info> [zqvideolib] ZQVideolibView::getRenderPosition");
}
