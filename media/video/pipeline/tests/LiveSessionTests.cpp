#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/capture/VideoStatisticFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "media/video/pipeline/AsyncMediaFilter.h"
#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/gl/ScreenProcessFilter.h"
#include "media/video/gl/MobileLiveVideoSticker.h"
#include "media/video/testsupport/DeliveryDecoder.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/foundation/Clock.h"
#include "testing/WaitUntil.h"

namespace {
struct TypeRecorder : ZQVideoLiveEncodeDelegate {
    std::mutex mutex;
    std::vector<std::int64_t> types;
    std::vector<std::vector<std::uint8_t>> sps, hevcSets;
    void onEncodedFrame(const std::vector<std::uint8_t>& data, std::int64_t type, std::int64_t, std::int64_t,
                        std::int32_t, std::int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(type);
        if (type == 10007) sps.push_back(data);
        if (type == 20032) hevcSets.push_back(data);
    }
    std::size_t count(std::int64_t type) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::size_t(std::count(types.begin(), types.end(), type));
    }
};
}  // namespace

// Camera -> session -> delegate; a rate script through the network adapter
// moves the session from a small hardware-H.264 rung to an x265 rung.
TEST(ZQVideoLiveSession, RateScriptMovesTheLadderAndTheEncoderFollows) {
    auto clock = std::make_shared<platform::FakeClock>();
    platform::ScopedClock scoped(clock);
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 120}}}}));
    auto delegate = std::make_shared<TypeRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(delegate);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_CapturePreset, AVCaptureSessionPreset352x288},
                              {kVLVideo_CaptureFrameRate, 100},
                              {kVLVideo_CaptureOrientation, 3}});
    EXPECT_EQ(session->getStatisticData(" kVLStatistic_EncodeType"), "H264Hard");
    EXPECT_TRUE(session->getStatisticData("kVLStatistic_EncodeType").is_null());
    auto& adapter = session->getNetworkAdapterManager();
    adapter.setLiveResolutionInfos({{176, 144, 300, 100, 15, 10, 7, ""}, {352, 288, 900, 300, 24, 15, 221, ""}}, 5, 1);
    clock->advance(1100);
    EXPECT_TRUE(adapter.doNetworkAdjustment(200, true, nullptr));
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeWidth), 176);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncoderId), 0);
    session->startCapture();
    session->startEncode();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(10041) + delegate->count(10001) >= 5; },
                                           std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        ASSERT_FALSE(delegate->sps.empty());
    }
    // The rate rises and stays high: after the interval the x265 rung applies.
    for (int i = 0; i < 6; ++i) {
        clock->advance(1000);
        adapter.doNetworkAdjustment(800, true, nullptr);
    }
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncoderId), 2);
    EXPECT_EQ(session->getVideoConfig(kVLVideo_EncodeBitrate), 800u);
    EXPECT_EQ(session->getStatisticData(" kVLStatistic_EncodeType"), "H265Soft");
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(20032) >= 1 && delegate->count(20005) >= 3; },
                                           std::chrono::seconds(20)));
    {
        std::lock_guard<std::mutex> lock(delegate->mutex);
        const auto units = platform::testsupport::splitAnnexB(delegate->hevcSets.front());
        ASSERT_EQ(units.size(), 3u);  // VPS, SPS, PPS
        EXPECT_EQ((units[0].data[0] >> 1) & 0x3f, 32);
    }
    // A key-frame request gives another HEVC key frame with its parameter sets.
    const std::size_t sets = delegate->count(20032);
    session->requestEncodeKeyFrame();
    EXPECT_TRUE(orvane::testing::waitUntil([&] { return delegate->count(20032) > sets; }, std::chrono::seconds(20)));
    session->stopCapture();
    session->stopEncode();
    EXPECT_GT(session->getStatisticData("kVLStatistic_CapturedSize")[0].get<int>(), 0);
    session.reset();
    platform::CaptureDevice::unregisterAll();
}

namespace {
struct ReportRecorder {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> items;
    std::vector<std::pair<std::string, std::string>> statvo;
    static void onItem(void* ctx, int flag, std::uint64_t streamId, std::int32_t key, std::int32_t value,
                       std::int32_t defaultValue, const char* name) {
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(streamId, 0u);
        EXPECT_EQ(defaultValue, 0);
        static_cast<ReportRecorder*>(ctx)->items.emplace_back(key, value, name);
    }
    static void onStatvo(void* ctx, const char* key, std::uint32_t keyLength, const char* value,
                         std::uint32_t valueLength) {
        static_cast<ReportRecorder*>(ctx)->statvo.emplace_back(std::string(key, keyLength),
                                                               std::string(value, valueLength));
    }
    // The trans mediator's only listener from now on.
    void listen() {
        auto& mediator = ZQVideoLibTransMediator::shareInstance();
        mediator.resetForTesting();
        mediator.registerStatisticReportCallback(&ReportRecorder::onItem, &ReportRecorder::onStatvo, this);
    }
};
}  // namespace

// The periodic reports of a session that has not encoded yet: configured
// figures, zeros for what is measured, the analytics text for a URL query.
TEST(ZQVideoLiveSession, PublishReportsCarryConfiguredAndMeasuredFigures) {
    auto& mediator = ZQVideoLibTransMediator::shareInstance();
    mediator.resetForTesting();
    ReportRecorder recorder;
    mediator.registerStatisticReportCallback(&ReportRecorder::onItem, &ReportRecorder::onStatvo, &recorder);
    auto delegate = std::make_shared<TypeRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(delegate);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_EncodeWidth, 1280},
                              {kVLVideo_EncodeHeight, 720},
                              {kVLVideo_EncodeFrameRate, 24},
                              {kVLVideo_EncodeBitrate, 1000},
                              {kVLVideo_EncoderId, 2}});

    session->reportEncodeQualityParameter();
    using Item = std::tuple<std::int32_t, std::int32_t, std::string>;
    const std::vector<Item> expected = {{103, 1280 * 65536 + 720, "preset_resolution"},
                                        {104, 24, "preset_framerate"},
                                        {105, 1000, "preset_bitrate"},
                                        {106, 0, "preset_dyn_bitrate"},
                                        {107, 0, "encoded_resolution"},
                                        {108, 0, "encoded_framerate"},
                                        {109, 0, "encoded_bitrate"}};
    EXPECT_EQ(recorder.items, expected);

    std::vector<nlohmann::json> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "encodeStatistic", [&](const platform::Notification& n) {
            // Reports of sessions of earlier tests may still be queued.
            if (n.userInfo.value("expectedResolution", "") == "1280x720") posted.push_back(n.userInfo);
        });
    session->reportStatvoStatisticEvent();
    std::vector<std::string> keys;
    for (const auto& [k, v] : recorder.statvo) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"dr1",  "dr5",  "dr6",  "dr7",  "dr8",  "dr10", "dr11", "dr12",
                                              "dr13", "dr14", "dr15", "dr16", "dr17", "dr18", "dr19", "dr25",
                                              "dr27", "dr28", "dr29", "dr32", "dr31", "dr38", "dr39"}));
    EXPECT_EQ(recorder.statvo[0].second, "2");  // encoder id 2 is reported as code 2
    EXPECT_EQ(recorder.statvo[6].second, std::to_string(1280 * 65536 + 720));
    EXPECT_EQ(recorder.statvo[9].second, "0");  // no encoded size yet
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !posted.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(posted[0]["encodeType"], "H265Soft");
    EXPECT_EQ(posted[0]["expectedResolution"], "1280x720");
    EXPECT_EQ(posted[0]["realResolution"], "0x0");
    EXPECT_EQ(posted[0]["expectedBitrate"], 1000);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    const std::string text = session->getStatvoStatisticData();
    EXPECT_EQ(text.rfind("&dr1=2&dr5=0&dr10=MACOS", 0), 0u) << text;
    EXPECT_NE(text.find("&dr11=1280x720&dr12=24&dr13=0&dr14=(null)&dr15=0&dr16=1000&dr17=0&"), std::string::npos)
        << text;
    EXPECT_NE(text.find("&dr45=(null)&dr46=(null)&dr47=(null)"), std::string::npos) << text;
    EXPECT_EQ(text.find(' '), std::string::npos);
    mediator.resetForTesting();
}

// The analytics event's "dr17" says whether the screen is being recorded.
TEST(ZQVideoLiveSession, PublishEventSaysWhetherTheScreenIsRecorded) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ReportRecorder recorder;
    recorder.listen();
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    auto dr17 = [&] {
        recorder.statvo.clear();
        session->reportStatvoStatisticEvent();
        for (const auto& [k, v] : recorder.statvo)
            if (k == "dr17") return v;
        return std::string();
    };
    EXPECT_EQ(dr17(), "0");
    ASSERT_TRUE(session->startScreenRecord(CGRect{{0, 0}, {64, 40}}));
    EXPECT_EQ(dr17(), "1");
    session->stopScreenRecord();
    EXPECT_EQ(dr17(), "0");
    session.reset();
    ZQVideoLibTransMediator::shareInstance().resetForTesting();
    if (before != nullptr)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// The quality report's second log line tells of the external-capture
// statistics stage, which external frames pass on their way to the encoder.
TEST(ZQVideoLiveSession, QualityReportLogsTheExternalCaptureFigures) {
    auto log = LogCapture::install();
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    session->startExternalCapture();
    platform::CVPixelBufferRef picture;
    ASSERT_EQ(
        platform::CVPixelBuffer::create(64, 48, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &picture),
        0);
    session->pushExternalCaptureBuffer(picture, 1000);
    EXPECT_TRUE(orvane::testing::waitUntil([&] {
        session->reportEncodeQualityParameter();
        return log->count("externcap_fmr:0,cap_size_width:64,cap_size_height:48") != 0;
    }));
    session->stopExternalCapture();
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// Both analytics forms say whether the sticker overlay plays: 1 while a
// sticker is loaded, 0 again once it is cleared.
TEST(ZQVideoLiveSession, PublishReportsSayWhetherAStickerPlays) {
    const auto dir = std::filesystem::temp_directory_path() / ("live-session-sticker-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream frame(dir / "f0.ppm", std::ios::binary);
        frame << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, char(90));
    }
    auto profile = std::make_shared<LiveStickerProfileObject>();
    profile->imageNameArray = {"f0.ppm"};
    profile->timeInterval = 100;
    profile->roop = -1;
    auto& mediator = ZQVideoLibTransMediator::shareInstance();
    mediator.resetForTesting();
    ReportRecorder recorder;
    mediator.registerStatisticReportCallback(&ReportRecorder::onItem, &ReportRecorder::onStatvo, &recorder);
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    auto& sticker = ZQVideoLiveSession::getMobileLiveVideoSticker();
    for (const bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "sticker loaded" : "sticker cleared");
        if (loaded)
            sticker.updateSticker(profile, dir.string(), "s1");
        else
            sticker.clearSticker();
        ASSERT_EQ(sticker.isInUse(), loaded);
        recorder.statvo.clear();
        session->reportStatvoStatisticEvent();
        const auto item = std::find_if(recorder.statvo.begin(), recorder.statvo.end(),
                                       [](const auto& kv) { return kv.first == "dr25"; });
        ASSERT_NE(item, recorder.statvo.end());
        EXPECT_EQ(item->second, loaded ? "1" : "0");
        const std::string text = session->getStatvoStatisticData();
        EXPECT_NE(text.find(loaded ? "&dr24=0&dr25=1&" : "&dr24=0&dr25=0&"), std::string::npos) << text;
    }
    mediator.resetForTesting();
    std::filesystem::remove_all(dir);
}

// The periodic publish reports follow the 32-bit millisecond tick: a frame
// more than 3000 ms after the last report tick gives the next report, also
// when the tick went past 2^32 in between. The first frame whose tick lies
// more than 3000 ms past 0 only starts the clock; frames before it do nothing.
TEST(ZQVideoLiveSession, PublishReportsGoOnAfterTheTickWraps) {
    struct Step {
        std::int64_t advanceMs;
        int reportsAfter;
    };
    const struct {
        const char* name;
        std::int64_t startTick;
        std::vector<Step> steps;
        std::vector<int> framesHandedOnAtReport;
    } cases[] = {
        // 3001 ms after the first frame the tick reads 1001, past the wrap.
        {"across the wrap",
         (std::int64_t(1) << 32) - 2000,
         {{0, 0}, {3001, 1}, {2999, 1}, {2, 2}, {3001, 3}},
         {1, 3, 4}},
        // The clock starts with the frame at tick 3500, not the one at 1000.
        {"first frames within 3000 ms of tick 0", 1000, {{0, 0}, {2500, 0}, {1000, 0}, {2001, 1}}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<platform::FakeClock>(1700000000000, c.startTick);
        platform::ScopedClock scoped(clock);
        auto delegate = std::make_shared<TypeRecorder>();
        auto session = ZQVideoLiveSession::initWithPreview(delegate);
        ASSERT_TRUE(session);
        // A counting stage stands for the encode callback: the report runs
        // before the frame that triggers it is handed on.
        struct Counter : ZQMediaFilter {
            std::atomic<int> frames{0};
            bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override {
                ++frames;
                return true;
            }
        };
        auto counter = std::make_shared<Counter>();
        session->setDownstream(counter);
        std::atomic<int> reports{0};
        std::vector<int> framesHandedOnAtReport;
        session->setReportHook([&] {
            ++reports;
            framesHandedOnAtReport.push_back(counter->frames.load());
        });
        for (const Step& s : c.steps) {
            clock->advance(s.advanceMs);
            ZQVideoFrameDescription desc;
            session->processMediaSample(
                ZQMediaSample::initWithData(std::make_shared<const std::vector<std::uint8_t>>(4, 0), desc), nullptr);
            EXPECT_EQ(reports.load(), s.reportsAfter) << "tick " << std::uint32_t(clock->nowMonotonicMs());
        }
        EXPECT_EQ(counter->frames.load(), static_cast<int>(c.steps.size()));
        // Each report came before its own frame went on.
        EXPECT_EQ(framesHandedOnAtReport, c.framesHandedOnAtReport);
    }
}

// A texture-form pre-processor makes the GL preview create its beauty context
// on the GL queue; the owner tears the session down while nothing runs the
// main queue. Neither may wait for the other: the context is made without the
// main thread, and the tear-down's wait for the GL queue ends.
TEST(ZQVideoLiveSession, BeautyContextCreationAndTearDownDoNotWaitOnEachOther) {
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 60}}}}));
    struct TexturePreprocessor : ZQVideoPreprocessor {
        std::atomic<int> drawn{0};
        long needVideoPreprocessDataCallbackType() override { return 1; }
        platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>&,
                                           const platform::CVPixelBufferRef& pixelBuffer) override {
            return pixelBuffer;
        }
        bool process(const std::shared_ptr<platform::GLContext>& context, const platform::CVPixelBufferRef&, GLuint,
                     GLuint, int, int, int, int) override {
            if (context && context->isCurrent()) ++drawn;
            return true;
        }
    };
    auto pre = std::make_shared<TexturePreprocessor>();
    auto delegate = std::make_shared<TypeRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(delegate);
    ASSERT_TRUE(session);
    session->setVideoConfigs(
        {{kVLVideo_CapturePreset, AVCaptureSessionPreset352x288}, {kVLVideo_CaptureFrameRate, 30}});
    session->setVideoPreprocessor(pre);
    session->startCapture();
    session->startEncode();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return pre->drawn.load() >= 2; }, std::chrono::seconds(20)))
        << "the beauty context was not made";
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread owner([session = std::move(session), done]() mutable {
        session.reset();
        *done = true;
    });
    const bool finished = orvane::testing::waitUntil([&] { return done->load(); }, std::chrono::seconds(30));
    if (finished)
        owner.join();
    else
        owner.detach();
    ASSERT_TRUE(finished) << "tear-down waits for the GL queue forever";
    platform::CaptureDevice::unregisterAll();
}

// Synthetic camera -> publish session (GL preview and its encode picture) ->
// each encoder id -> the encode delegate's bytes -> decoder: the pictures
// come back in capture order and close to what the camera painted.
class SessionPublish : public ::testing::TestWithParam<int> {};

TEST_P(SessionPublish, CameraPicturesDecodeBackInOrder) {
    const int id = GetParam();
    constexpr int kW = 352, kH = 288;
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {kW, kH, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 60}}}}));
    auto recorder = std::make_shared<videotest::DeliveryRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(recorder);
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_CapturePreset, AVCaptureSessionPreset352x288},
                              {kVLVideo_CaptureFrameRate, 30},
                              {kVLVideo_CaptureOrientation, 3},
                              {kVLVideo_EncoderId, id},
                              {kVLVideo_EncodeWidth, kW},
                              {kVLVideo_EncodeHeight, kH},
                              {kVLVideo_EncodeFrameRate, 30},
                              {kVLVideo_EncodeBitrate, 1200}});
    session->startCapture();
    session->startEncode();
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return recorder->frames() >= 20; }, std::chrono::seconds(30)));
    session->stopCapture();
    session->stopEncode();
    session->encodeFilter()->encodeCallbackQueue()->sync([] {});
    auto decoded = videotest::decodeDeliveries(recorder->take(), id == 2 || id == 3);
    ASSERT_GE(decoded.size(), 15u);
    // Pictures leave the decoder in decode order; shown by their stamps they
    // must show the camera's pictures in capture order.
    std::stable_sort(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) { return a.pts < b.pts; });
    platform::CVPixelBufferRef reference;
    platform::CVPixelBuffer::create(kW, kH, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &reference);
    std::int64_t previousNumber = -1, previousPts = -1;
    for (const auto& d : decoded) {
        ASSERT_EQ(d.image->width(), kW);
        const std::uint32_t number = platform::SyntheticCamera::frameNumberOf(
            d.image->baseAddressOfPlane(0), d.image->bytesPerRowOfPlane(0), d.image->width());
        EXPECT_GT(std::int64_t(number), previousNumber) << "pts " << d.pts;
        EXPECT_GT(d.pts, previousPts);
        previousNumber = number;
        previousPts = d.pts;
        platform::SyntheticCamera::paint(*reference, number);
        // The pattern carries no colour-matrix attachment, so the GL preview
        // reads it with the full-range matrix: the encode picture's luma is
        // the pattern's compressed once more into video range.
        for (int y = 0; y < kH; ++y) {
            std::uint8_t* row = reference->baseAddressOfPlane(0) + std::size_t(y) * reference->bytesPerRowOfPlane(0);
            for (int x = 0; x < kW; ++x) row[x] = std::uint8_t(16 + (std::max(int(row[x]) - 16, 0) * 219 + 127) / 255);
        }
        const double psnr =
            libyuv::CalcFramePsnr(reference->baseAddressOfPlane(0), int(reference->bytesPerRowOfPlane(0)),
                                  d.image->baseAddressOfPlane(0), int(d.image->bytesPerRowOfPlane(0)), kW, kH);
        EXPECT_GT(psnr, 30.0) << "frame " << number;
    }
    session.reset();
    platform::CaptureDevice::unregisterAll();
}

INSTANTIATE_TEST_SUITE_P(EncoderIds, SessionPublish, ::testing::Values(0, 1, 2, 3));

// A camera that stops leaves none of its pictures held by the session: the
// home window after a meeting kept the camera's last picture (a megabyte and
// more at 720p) until the next meeting's camera gave the first of its own.
TEST(ZQVideoLiveSession, StoppingTheCameraLetsGoOfItsPictures) {
    platform::CaptureDevice::unregisterAll();
    platform::CaptureDevice::registerDevice(std::make_shared<platform::SyntheticCamera>(
        "cam", 2,
        std::vector<platform::CaptureDeviceFormat>{
            {352, 288, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 60}}}}));
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    session->setVideoConfigs({{kVLVideo_CapturePreset, AVCaptureSessionPreset352x288},
                              {kVLVideo_CaptureFrameRate, 30},
                              {kVLVideo_EncodeWidth, 352},
                              {kVLVideo_EncodeHeight, 288},
                              {kVLVideo_EncodeFrameRate, 30}});
    // Every picture the camera gives after the first: the session's hook
    // takes one picture at a time, so it asks again for the next.
    struct Seen {
        std::mutex mutex;
        std::vector<std::weak_ptr<platform::CVPixelBuffer>> pictures;
        std::size_t count() {
            std::lock_guard<std::mutex> lock(mutex);
            return pictures.size();
        }
    };
    auto seen = std::make_shared<Seen>();
    std::weak_ptr<ZQVideoLiveSession> weakSession = session;
    auto note = std::make_shared<std::function<void(const platform::CVPixelBufferRef&)>>();
    std::weak_ptr<std::function<void(const platform::CVPixelBufferRef&)>> weakNote = note;
    *note = [seen, weakSession, weakNote](const platform::CVPixelBufferRef& picture) {
        {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->pictures.push_back(picture);
        }
        auto again = weakNote.lock();
        if (auto s = weakSession.lock(); s && again) s->setGetCMSampleBufferRefBlock(*again);
    };
    session->setGetCMSampleBufferRefBlock(*note);
    session->startCapture();
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] { return seen->count() >= 10 && session->cameraPreviewFilter()->baseRender(); }, std::chrono::seconds(20)));
    session->stopCapture();
    // What was on its way to the GL stage when the camera stopped is done.
    session->glAsyncQueue()->sync([] {});
    std::lock_guard<std::mutex> lock(seen->mutex);
    for (std::size_t i = 0; i < seen->pictures.size(); ++i)
        EXPECT_TRUE(seen->pictures[i].expired()) << "picture " << i << " of " << seen->pictures.size();
    session.reset();
    platform::CaptureDevice::unregisterAll();
}

// The session's routes between its stages, its camera forwarding and the
// operations it does not offer.
TEST(ZQVideoLiveSession, RoutesForwardingAndOperationsNotOffered) {
    auto delegate = std::make_shared<TypeRecorder>();
    auto session = ZQVideoLiveSession::initWithPreview(delegate);
    ASSERT_TRUE(session);
    const auto& hop = session->asyncFilterForGL();
    const auto& preview = session->cameraPreviewFilter();
    const auto camera = session->captureFilter();
    std::shared_ptr<ZQMediaFilter> encoder = session->encodeFilter(), screen = session->screenProcessFilter(),
                                   callback = session->gLPreprocCallbackFilter();
    EXPECT_EQ(hop->downstream(), preview);
    EXPECT_EQ(preview->downstream(), encoder);
    // After the screen route the hop stays on the screen stage until the
    // camera is started again, also once the screen is stopped.
    session->routeThroughScreenProcessing();
    EXPECT_EQ(camera->downstream(), nullptr);
    EXPECT_EQ(hop->downstream(), screen);
    session->stopScreenRecord();
    EXPECT_NE(camera->downstream(), nullptr);
    EXPECT_EQ(hop->downstream(), screen);
    // A beauty delegate takes the preview's output until the camera starts.
    struct Beauty : ZQVideoLiveBeautyDelegate {
        void onAfterBeautyPixelBuffer(const platform::CVPixelBufferRef&, std::int64_t) override {}
    };
    auto beauty = std::make_shared<Beauty>();
    session->setBeautyDelegate(beauty);
    EXPECT_EQ(preview->downstream(), callback);
    session->startCapture();
    session->stopCapture();
    EXPECT_EQ(hop->downstream(), preview);
    EXPECT_EQ(preview->downstream(), encoder);

    session->setTorchMode(1);
    session->setVideoZoomFactor(2.5f);
    session->setCameraPosition(1);
    session->setCapturerPreset(AVCaptureSessionPreset640x480);
    session->setCapturerFrameRate(15);
    EXPECT_EQ(camera->torchMode(), 1);
    EXPECT_FLOAT_EQ(camera->videoZoomFactor(), 2.5f);
    EXPECT_EQ(session->cameraPosition(), 1);
    EXPECT_EQ(camera->preset(), AVCaptureSessionPreset640x480);
    EXPECT_EQ(session->capturerFrameRate(), 15);
    EXPECT_EQ(camera->captureOrientation(), 3);
    EXPECT_EQ(session->captureOrientation(), 0);

    EXPECT_FALSE(session->enableSVC(true));
    EXPECT_EQ(ZQVideoLiveSession::initScreenRecorderLiveSessionWithEncodeDelegate(delegate), nullptr);
    const std::uint8_t raw[4] = {};
    EXPECT_FALSE(session->pushExternalRawData(raw, {2, 2}, 0, 0, 0));
    EXPECT_EQ(&ZQVideoLiveSession::getMobileLiveVideoSticker(), &MobileLiveVideoSticker::sharedSticker());

    std::weak_ptr<ZQVideoLiveSession> weak = session;
    ZQVideoLiveSessionRetainer retainer{std::move(session)};
    EXPECT_FALSE(weak.expired());
    retainer.liveSession.reset();
    EXPECT_TRUE(weak.expired());
}

// The dropped-frame rate is the dropped-frame statistics stage's own
// measure, whatever feeds it.
TEST(ZQVideoLiveSession, DroppedFrameRateIsTheDroppedFrameStatisticsRate) {
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->getStatisticData("kVLStatistic_CaptureDroppedFrameRate"), 0u);
    const auto& dropped = session->captureDropStatisticFilter();
    for (std::uint64_t i = 0; i <= 20; ++i) {
        ZQVideoFrameDescription d;
        d.iPts = 1000 + i * 100;  // 10 frames a second over 2 s
        dropped->processMediaSample(ZQMediaSample::initWithData(std::make_shared<std::vector<std::uint8_t>>(10), d),
                                    nullptr);
    }
    ASSERT_GT(dropped->frameRate(), 0u);
    EXPECT_EQ(session->getStatisticData("kVLStatistic_CaptureDroppedFrameRate"), dropped->frameRate());
}

// A session made with a preview has its GL preview view at once; one made
// without has none until setLocalPreview(). Tearing a session down stops
// capture and encoding and leaves the external source to go with it.
TEST(ZQVideoLiveSession, PreviewAtCreationAndTearDownSteps) {
    auto log = LogCapture::install();
    {
        auto withView =
            ZQVideoLiveSession::initWithPreview(CGRect{{0, 0}, {320, 180}}, std::make_shared<TypeRecorder>());
        ASSERT_TRUE(withView);
        EXPECT_TRUE(withView->cameraPreviewFilter()->openglPreview());
        auto without = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
        ASSERT_TRUE(without);
        EXPECT_FALSE(without->cameraPreviewFilter()->openglPreview());
        without->setLocalPreview(CGRect{{0, 0}, {320, 180}});
        EXPECT_TRUE(without->cameraPreviewFilter()->openglPreview());
    }
    EXPECT_EQ(log->count("live session dealloc begin"), 2u);
    EXPECT_EQ(log->count("live session dealloc processing..."), 2u);
    EXPECT_EQ(log->count("live session dealloc end"), 2u);
    EXPECT_EQ(log->count("stop externcal Capture!!"), 0u);
}

// Tearing a session down waits for the GL queue's tear-down block only: an
// encode-callback queue still busy with a delivery does not hold the
// destroying thread, and what is queued there afterwards finds no stage.
TEST(ZQVideoLiveSession, TearDownDoesNotWaitOnABusyEncodeCallbackQueue) {
    auto session = ZQVideoLiveSession::initWithPreview(std::make_shared<TypeRecorder>());
    ASSERT_TRUE(session);
    const auto callbackQueue = session->encodeFilter()->encodeCallbackQueue();
    ASSERT_TRUE(callbackQueue);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto busy = std::make_shared<std::atomic<bool>>(false);
    callbackQueue->async([release, busy] {
        *busy = true;
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return busy->load(); }, std::chrono::seconds(10)));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread owner([session = std::move(session), done]() mutable {
        session.reset();
        *done = true;
    });
    const bool finished = orvane::testing::waitUntil([&] { return done->load(); }, std::chrono::seconds(10));
    *release = true;
    owner.join();
    EXPECT_TRUE(finished) << "the tear-down waited for the encode-callback queue";
    callbackQueue->sync([] {});
}
