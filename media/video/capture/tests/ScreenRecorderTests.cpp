#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/capture/ScreenRecorderFilter.h"
#include "media/video/gl/tests/StageSamples.h"
#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/WaitUntil.h"

using platform::ScreenRect;

TEST(ScreenRecorderFilter, RecordsTheRegionOfItsDisplayWithTheConfiguration) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ASSERT_TRUE(fillRootRectangles(server.display(), {{{100, 60, 40, 20}, 0xffffff}}));
    auto log = LogCapture::install();
    ScreenRecorderFilter recorder(server.display());
    auto sink = std::make_shared<StageCollector>();
    recorder.setDownstream(sink);
    recorder.configure({{kVLVideo_CaptureFrameRate, 60}, {kVLVideo_EncodeWidth, 64}});
    EXPECT_EQ(recorder.frameRate(), 60);
    // Kept only: nothing records yet to take it.
    EXPECT_EQ(log->count("doSetFrameRate"), 0u);
    ASSERT_TRUE(recorder.start({90, 50, 64, 40}));
    EXPECT_TRUE(recorder.isRunning());
    recorder.configure({{kVLVideo_CaptureFrameRate, 50}});
    EXPECT_EQ(log->count("doSetFrameRate 50"), 1u);
    recorder.configure({{kVLVideo_CaptureFrameRate, 60}});
    EXPECT_EQ(recorder.frameRate(), 60);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 3; }, std::chrono::seconds(10)));
    const auto s = sink->lastSample();
    EXPECT_EQ(s->bufferFlag(), 3);
    EXPECT_EQ(s->channelId(), 0);
    EXPECT_EQ((*s->filterParams())[kVLVideo_EncodeWidth], 64);
    const auto pb = s->sampleBuffer()->imageBuffer();
    ASSERT_EQ(pb->width(), 64);
    ASSERT_EQ(pb->height(), 40);
    const auto luma = [&](int x, int y) { return int(pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x]); };
    EXPECT_NEAR(luma(10, 10), 235, 3);  // (100, 60): the white rectangle's corner
    EXPECT_NEAR(luma(9, 10), 16, 3);
    EXPECT_NEAR(luma(49, 29), 235, 3);
    EXPECT_NEAR(luma(50, 30), 16, 3);

    // Moving the region moves the picture.
    recorder.updateRecordRegion({100, 60, 32, 16});
    ASSERT_TRUE(orvane::testing::waitUntil(
        [&] { return sink->lastSample()->sampleBuffer()->imageBuffer()->width() == 32; }, std::chrono::seconds(10)));
    const auto moved = sink->lastSample()->sampleBuffer()->imageBuffer();
    EXPECT_NEAR(moved->baseAddressOfPlane(0)[0], 235, 3);
    recorder.stop();
    EXPECT_FALSE(recorder.isRunning());

    const auto info = recorder.getAllActiveDisplayInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["region"], "{{0, 0}, {320, 240}}");
    EXPECT_EQ(info[0]["isFullScreen"], true);
}

TEST(ScreenRecorderFilter, RegionsOutsideEveryDisplayRecordTheWholeFirstDisplay) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    auto log = LogCapture::install();
    ScreenRecorderFilter recorder(server.display());
    ASSERT_TRUE(recorder.start({0, 0, 32, 32}));
    struct Case {
        ScreenRect region, crop;
        bool invalid;
        const char* logged;  // the crop from the display's bottom left, as the media log shows it
    };
    for (const Case& c :
         {Case{{10, 20, 30, 40}, {10, 20, 30, 40}, false, "screen region:{{10, 180}, {30, 40}}"},
          // at the top left: the lower edge is the display's height less the crop's
          Case{{0, 0, 32, 48}, {0, 0, 32, 48}, false, "screen region:{{0, 192}, {32, 48}}"},
          // partly outside: kept as asked
          Case{{300, 200, 100, 100}, {300, 200, 100, 100}, false, "screen region:{{300, -60}, {100, 100}}"},
          Case{{400, 10, 20, 20}, {0, 0, 320, 240}, true, "screen region:{{0, 0}, {320, 240}}"},
          Case{{-50, -50, 40, 40}, {0, 0, 320, 240}, true, "screen region:{{0, 0}, {320, 240}}"}}) {
        const auto before = log->count("invalid screen Region");
        const auto loggedBefore = log->count(c.logged);
        const auto [display, crop] = recorder.chooseDisplay(c.region);
        EXPECT_EQ(display, 0u);
        EXPECT_EQ(crop, c.crop);
        EXPECT_EQ(log->count("invalid screen Region") - before, c.invalid ? 1u : 0u);
        EXPECT_EQ(log->count(c.logged) - loggedBefore, 1u) << c.logged;
    }
    recorder.stop();
    ScreenRecorderFilter nowhere(":4095");
    EXPECT_FALSE(nowhere.start({0, 0, 32, 32}));
}

// The share picker's list: displays first, then windows large enough to
// share, an application's further windows numbered.
TEST(ScreenRecorderFilter, WindowListNamesWindowsByApplication) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    TestWindows windows(server.display());
    ASSERT_TRUE(windows.valid());
    windows.add(10, 10, 100, 80, "Editor");
    windows.add(20, 100, 20, 50, "Editor");   // narrow but tall enough
    windows.add(200, 10, 40, 30, "Tooltip");  // too small on both sides
    windows.add(150, 150, 90, 60, "Editor");
    // The system's own menu-bar and window-server surfaces are never offered.
    windows.add(0, 0, 320, 22, "SystemUIServer");
    windows.add(0, 0, 320, 240, "Window Server");
    ScreenRecorderFilter recorder(server.display());
    const auto list = recorder.getActiveWindowsRegion();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["isFullScreen"], true);
    EXPECT_EQ(list[0]["name"], "screen");  // the RandR output of Xvfb's screen
    EXPECT_EQ(list[0]["region"], "{{0, 0}, {320, 240}}");
    std::vector<std::string> names;
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["isFullScreen"], false);
        names.push_back(list[i]["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Editor", "Editor 2", "Editor 3"}));
    EXPECT_EQ(list[1]["region"], "{{150, 150}, {90, 60}}");  // the front window first
}

// The one-shot observer sees the raw picture of the next delivered frame,
// once, and is then gone.
TEST(ScreenRecorderFilter, OneShotObserverSeesOneRawFrame) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    ScreenRecorderFilter recorder(server.display());
    auto sink = std::make_shared<StageCollector>();
    recorder.setDownstream(sink);
    std::mutex mutex;
    std::vector<platform::CVPixelBufferRef> seen;
    recorder.setGetCMSampleBufferRefBlock([&](const platform::CVPixelBufferRef& pb) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(pb);
    });
    recorder.configure({{kVLVideo_CaptureFrameRate, 60}});
    ASSERT_TRUE(recorder.start({0, 0, 32, 16}));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return sink->count() >= 4; }, std::chrono::seconds(10)));
    recorder.stop();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->width(), 32);
    EXPECT_EQ(seen[0]->height(), 16);
}

TEST(ScreenRecorderFilter, PresetAndStoredSettingsTouchNoRecording) {
    ScreenRecorderFilter recorder(":no-such-display");
    EXPECT_EQ(recorder.width(), 0);
    EXPECT_EQ(recorder.preset(), "");
    struct Case {
        const char* preset;
        int width, height;
    } cases[] = {{AVCaptureSessionPreset1280x720, 1280, 720},
                 {AVCaptureSessionPreset640x480, 640, 480},
                 {"not-a-preset", 352, 288}};
    for (const auto& c : cases) {
        recorder.doApplyPreset(c.preset, 15);
        EXPECT_EQ(recorder.preset(), c.preset);
        // Never exchanged for orientation: the screen has none.
        EXPECT_EQ(recorder.width(), c.width) << c.preset;
        EXPECT_EQ(recorder.height(), c.height) << c.preset;
        EXPECT_EQ(recorder.frameRate(), 15);
    }
    struct Sink : ZQMediaFilter {
        bool processMediaSample(const ZQMediaSample::Ref&, ZQMediaFilter*) override { return true; }
    };
    auto sink = std::make_shared<Sink>();
    recorder.setDropDownstream(sink);
    recorder.setFrameRate(12);
    recorder.setPreset(AVCaptureSessionPreset960x540);
    recorder.setMetaArray(nlohmann::json::array({"pending"}));
    EXPECT_EQ(recorder.dropDownstream(), sink);
    EXPECT_EQ(recorder.frameRate(), 12);
    EXPECT_EQ(recorder.preset(), AVCaptureSessionPreset960x540);
    EXPECT_EQ(recorder.width(), 352);  // a stored preset does not change the size
    EXPECT_EQ(recorder.metaArray(), nlohmann::json::array({"pending"}));
    EXPECT_FALSE(recorder.isRunning());
}

// A configured rate is kept as the caller gives it, before a recording and
// through doSetFrameRate, a rate of none included.
TEST(ScreenRecorderFilter, ConfiguredRatesAreKeptAsGiven) {
    auto log = LogCapture::install();
    ScreenRecorderFilter recorder(":no-such-display");
    recorder.configure({{kVLVideo_CaptureFrameRate, 0}});
    EXPECT_EQ(recorder.frameRate(), 0);
    recorder.setFrameRate(30);
    recorder.doSetFrameRate(0);
    EXPECT_EQ(recorder.frameRate(), 0);
    EXPECT_EQ(log->count("doSetFrameRate 0"), 1u);
}

TEST(ScreenRecorderFilter, DisplayIdsAndNamesComeFromTheServer) {
    XvfbServer server("320x240x24");
    if (!server.valid()) GTEST_SKIP() << "Xvfb is not available";
    struct Case {
        std::string display;
        std::vector<std::uint32_t> ids;
        std::string nameOfZero;
    } cases[] = {{server.display(), {0}, "screen"}, {":no-such-display", {}, "Unknown"}};
    for (const auto& c : cases) {
        ScreenRecorderFilter recorder(c.display);
        EXPECT_EQ(recorder.localizedDisplayProductName(0), c.nameOfZero) << c.display;
        EXPECT_EQ(recorder.localizedDisplayProductName(7), "Unknown") << c.display;
        EXPECT_EQ(recorder.getAllActiveDisplayID(), c.ids) << c.display;
    }
    EXPECT_TRUE(ScreenRecorderFilter::canRecordScreen());
}
