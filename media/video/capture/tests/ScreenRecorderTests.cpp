#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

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
    ASSERT_TRUE(recorder.start({90, 50, 64, 40}));
    EXPECT_TRUE(recorder.isRunning());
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
    EXPECT_EQ(info[0]["region"], nlohmann::json({0, 0, 320, 240}));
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
    };
    for (const Case& c : {Case{{10, 20, 30, 40}, {10, 20, 30, 40}, false},
                          Case{{300, 200, 100, 100}, {300, 200, 100, 100}, false},  // partly outside: kept as asked
                          Case{{400, 10, 20, 20}, {0, 0, 320, 240}, true},
                          Case{{-50, -50, 40, 40}, {0, 0, 320, 240}, true}}) {
        const auto before = log->count("invalid screen Region");
        const auto [display, crop] = recorder.chooseDisplay(c.region);
        EXPECT_EQ(display, 0u);
        EXPECT_EQ(crop, c.crop);
        EXPECT_EQ(log->count("invalid screen Region") - before, c.invalid ? 1u : 0u);
    }
    recorder.stop();
    ScreenRecorderFilter nowhere(":4095");
    EXPECT_FALSE(nowhere.start({0, 0, 32, 32}));
}
