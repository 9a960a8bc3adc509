#include <gtest/gtest.h>

#include <algorithm>

#include "media/video/pipeline/LogCapture.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"

using namespace platform;

namespace {

struct Sink : ZQMediaFilter {
    std::vector<ZQMediaSample::Ref> got;
    std::vector<ZQMediaFilter*> senders;
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter* from) override {
        got.push_back(s);
        senders.push_back(from);
        return true;
    }
};

struct PassThrough : ZQMediaFilter, ZQDownstreamLink {
    bool processMediaSample(const ZQMediaSample::Ref& s, ZQMediaFilter*) override { return passDownstream(s, this); }
};

}  // namespace

TEST(ZQMediaSample, DerivedSampleSharesParamsAndCopiesOnlyAttributes) {
    CVPixelBufferRef pb;
    ASSERT_EQ(CVPixelBuffer::create(16, 8, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb), noErr);
    ZQMediaSample source;
    source.setPts(1234);
    source.setDts(1200);
    source.setCameraPosition(2);
    source.setCaptureOrientation(3);
    source.setVideoFlag(2);
    source.setChannelId(7);
    source.setNaluType(10005);
    source.setDecodedStamp(99);
    (*source.filterParams())[kVLVideo_EncodeWidth] = 640;

    auto derived = ZQMediaSample::initWithPixelBuffer(pb, source);
    ASSERT_TRUE(derived);
    // No sample buffer in the source: every time of the new buffer is invalid.
    CMSampleTimingInfo timing;
    derived->sampleBuffer()->getSampleTimingInfo(0, &timing);
    EXPECT_FALSE(timing.presentationTimeStamp.valid);
    EXPECT_FALSE(timing.decodeTimeStamp.valid);
    EXPECT_EQ(derived->sampleBuffer()->imageBuffer(), pb);
    EXPECT_EQ(derived->pts(), 1234u);
    EXPECT_EQ(derived->dts(), 1200u);
    EXPECT_EQ(derived->channelId(), 7);
    EXPECT_EQ(derived->videoFlag(), 2);
    EXPECT_EQ(derived->naluType(), 0);
    EXPECT_EQ(derived->decodedStamp(), 0u);
    (*derived->filterParams())[kVLVideo_EncodeHeight] = 360;
    EXPECT_EQ((*source.filterParams())[kVLVideo_EncodeHeight], 360);

    ZQSampleAttributes* attrs = source.getAttributes();
    ZQMediaSample other;
    other.copyAttributes(attrs);
    ZQMediaSample::releaseAttributes(attrs);
    ZQMediaSample::releaseAttributes(nullptr);
    EXPECT_EQ(other.pts(), 1234u);
    EXPECT_EQ(other.cameraPosition(), 2);
    EXPECT_EQ(other.captureOrientation(), 3);
    EXPECT_EQ(other.naluType(), 0);

    EXPECT_EQ(ZQMediaSample::initWithSampleBuffer(nullptr), nullptr);
    EXPECT_EQ(ZQMediaSample::initWithCopyFlag(&source), nullptr);
    EXPECT_EQ(source.DecodeFrameBuf(), nullptr);
}

// Only the sample-buffer initialiser answers nothing for nothing: the others
// always give a sample, without a sample buffer where CoreMedia made none,
// still carrying the attributes (and, derived from a sample, its parameters).
TEST(ZQMediaSample, InitialisersWithoutABufferStillGiveASample) {
    ZQMediaSample source;
    source.setPts(77);
    source.setChannelId(3);
    (*source.filterParams())[kVLVideo_EncodeWidth] = 320;
    ZQSampleAttributes attributes;
    attributes.pts = 88;
    attributes.channelId = 5;
    struct Case {
        const char* what;
        ZQMediaSample::Ref sample;
        std::uint64_t pts;
        std::int32_t channel;
        bool sharesParams;
    } cases[] = {
        {"pixel buffer", ZQMediaSample::initWithPixelBuffer(nullptr, source), 77, 3, true},
        {"block from a sample", ZQMediaSample::initWithBlockBuffer(nullptr, nullptr, source), 77, 3, true},
        {"block from attributes", ZQMediaSample::initWithBlockBuffer(nullptr, nullptr, &attributes), 88, 5, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.sample) << c.what;
        EXPECT_EQ(c.sample->sampleBuffer(), nullptr) << c.what;
        EXPECT_EQ(c.sample->pts(), c.pts) << c.what;
        EXPECT_EQ(c.sample->channelId(), c.channel) << c.what;
        EXPECT_EQ(c.sample->filterParams() == source.filterParams(), c.sharesParams) << c.what;
    }
    // No record to copy from leaves the attributes as they are.
    auto none = ZQMediaSample::initWithBlockBuffer(nullptr, nullptr, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pts(), 0u);
}

TEST(ZQMediaFilter, StageWithoutDownstreamDiscardsAndDownstreamIsWeak) {
    auto stage = std::make_shared<PassThrough>();
    auto sample = std::make_shared<ZQMediaSample>();
    EXPECT_FALSE(stage->processMediaSample(sample, nullptr));
    auto sink = std::make_shared<Sink>();
    stage->setDownstream(sink);
    EXPECT_TRUE(stage->processMediaSample(sample, nullptr));
    ASSERT_EQ(sink->senders.size(), 1u);
    EXPECT_EQ(sink->senders[0], stage.get());
    sink.reset();
    EXPECT_FALSE(stage->processMediaSample(sample, nullptr));
}

TEST(ZQVideolibLoger, LevelTagsAndDelegate) {
    auto capture = LogCapture::install();
    struct Case {
        std::int32_t level;
        const char* expected;
    };
    for (auto c : {Case{1, "<debug> x=5"}, Case{2, "<info> x=5"}, Case{3, "<error> x=5"}, Case{4, "x=5"}}) {
        ZQVideolibLoger::shareInstance().zqVideoLogerOutput(c.level, "x=%d", 5);
        ASSERT_FALSE(capture->lines.empty());
        EXPECT_EQ(capture->lines.back().msg, c.expected);
        EXPECT_EQ(capture->lines.back().level, c.level);
        EXPECT_EQ(capture->lines.back().mod, ZQVideolibLoger::kModuleName);
    }
    ZQV_INFO("hello %d", 7);  // the text follows the method name without a blank
    EXPECT_EQ(capture->lines.back().msg.rfind("<info> [zqvideolib] ", 0), 0u);
    EXPECT_NE(capture->lines.back().msg.find("TestBodyhello 7"), std::string::npos) << capture->lines.back().msg;
}

TEST(FrameRateController, DropsTheDifferenceWithCarriedRemainder) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    FrameRateController::resetDecisionState();
    FrameRateController c;
    // 30 -> 24 fps: six drops per second of 30 frames 33.33 ms apart.
    int drops = 0;
    double t = 0;
    for (int i = 0; i < 300; ++i) {
        const auto target = std::int64_t(t);
        clock->advance(target - (clock->nowMonotonicMs() - 1000));
        drops += c.shouldDrop(0, 30, 24);
        t += 1000.0 / 30;
    }
    EXPECT_NEAR(drops, 60, 2);
    struct Case {
        int src, dst;
    };
    for (auto k : {Case{24, 24}, Case{24, 30}, Case{0, 10}, Case{30, 0}}) {
        FrameRateController n;
        for (int i = 0; i < 50; ++i) {
            clock->advance(40);
            EXPECT_FALSE(n.shouldDrop(0, k.src, k.dst));
        }
    }
}

// The rates the frames carry decide, not the spacing the frames come at
// (while they come within half a camera period of the camera's spacing):
// source - destination drops a second (the capture statistics stage is what
// puts the measured rate into the frames).
TEST(FrameRateController, DropsTheGivenRateDifferenceWhateverTheFrameSpacing) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    struct Case {
        double intervalMs;
        int src, dst, dropsIn10s;
    };
    for (auto k :
         {Case{1000.0 / 30, 30, 24, 60}, Case{1000.0 / 30, 30, 10, 200}, Case{40, 30, 20, 100}, Case{40, 25, 20, 50}}) {
        FrameRateController::resetDecisionState();
        FrameRateController c;
        const std::int64_t origin = clock->nowMonotonicMs();
        int drops = 0;
        for (double t = 0; t < 10000; t += k.intervalMs) {
            clock->advance(origin + std::int64_t(t) - clock->nowMonotonicMs());
            drops += c.shouldDrop(0, k.src, k.dst);
        }
        EXPECT_NEAR(drops, k.dropsIn10s, 2) << "every " << k.intervalMs << " ms, " << k.src << " -> " << k.dst;
    }
}

// A stage slower than the camera is called only for the frames it can take
// (those in between are lost before it): what it hands on is about what it
// takes, up to the destination rate, never none.
TEST(FrameRateController, AStageSlowerThanTheCameraKeepsFramesUpToTheDestinationRate) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    struct Case {
        double intervalMs;  // between the frames that reach the stage
        int src, dst, keptIn10s;
    };
    for (auto k : {Case{82, 30, 15, 121}, Case{100, 30, 10, 98}, Case{50, 30, 15, 150}, Case{70, 25, 10, 100},
                   Case{1000.0 / 12, 30, 24, 118}}) {
        FrameRateController::resetDecisionState();
        FrameRateController c;
        const std::int64_t origin = clock->nowMonotonicMs();
        int kept = 0;
        for (double t = 0; t < 10000; t += k.intervalMs) {
            clock->advance(origin + std::int64_t(t) - clock->nowMonotonicMs());
            kept += !c.shouldDrop(0, k.src, k.dst);
        }
        EXPECT_NEAR(kept, k.keptIn10s, 2) << "every " << k.intervalMs << " ms, " << k.src << " -> " << k.dst;
    }
}

// One decision state serves every controller of the process: the stage
// routed after another goes on from the other's last drop.
TEST(FrameRateController, EveryControllerSharesOneDecisionState) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    FrameRateController::resetDecisionState();
    FrameRateController a, b;
    EXPECT_FALSE(a.shouldDrop(0, 30, 24));  // the first call only starts the clock
    clock->advance(200);                    // past the 1000 / 6 ms between drops
    EXPECT_TRUE(b.shouldDrop(0, 30, 24));   // b has never been asked, yet drops
    EXPECT_FALSE(a.shouldDrop(0, 30, 24));  // and a sees b's drop as the last one
    int drops = 0;
    const std::int64_t origin = clock->nowMonotonicMs();
    for (int i = 1; i <= 300; ++i) {  // ten seconds of 30 fps, alternating
        clock->advance(origin + std::int64_t(i * 1000.0 / 30) - clock->nowMonotonicMs());
        drops += (i % 2 ? a : b).shouldDrop(0, 30, 24);
    }
    EXPECT_NEAR(drops, 60, 2);
}

TEST(ZQSafe, TypedAccess) {
    nlohmann::json d = {{"s", "text"}, {"n", 5}, {"o", nlohmann::json::object()}};
    EXPECT_EQ(ZQSafe::objectForKey(d, "s", ZQSafe::Kind::None, "fb"), "fb");
    EXPECT_EQ(ZQSafe::objectForKey(d, "n", ZQSafe::Kind::String, "fb"), "fb");
    EXPECT_EQ(ZQSafe::objectForKey(d, "o", ZQSafe::Kind::Dictionary), nlohmann::json::object());
    EXPECT_EQ(ZQSafe::stringForKeyCompatibleNumber(d, "n"), 5);
    EXPECT_TRUE(ZQSafe::stringForKeyCompatibleNumber(d, "o").is_null());
    EXPECT_EQ(ZQSafe::integerForKey(d, "missing", -1), -1);
}

TEST(ZVURL, EncodesReservedCharactersAndRoundTrips) {
    EXPECT_EQ(ZVURL::URLEncodedString("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(ZVURL::URLEncodedString("!*'();:@&=+$,/?%#[]"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(ZVURL::URLDecodedString("a%20b%26c%3Dd%2F%C3%A9"), "a b&c=d/é");
    EXPECT_EQ(ZVURL::URLDecodedString("100%"), "100%");
    EXPECT_FALSE(ZVDeviceInfo::modelNameNewerOrEqualIphone7());
}

TEST(ZQVTimeCostCalculator, MeanAndMaximumSinceLastRead) {
    auto clock = std::make_shared<FakeClock>();
    ScopedClock scoped(clock);
    ZQVTimeCostCalculator meter(0, 0, "VideoDecode");
    EXPECT_EQ(meter.interval(), 10000u);
    EXPECT_EQ(meter.threshold(), 50u);
    meter.begin();
    clock->advance(30);
    meter.end("");
    meter.begin();
    clock->advance(70);
    meter.end("slow");
    EXPECT_NE(meter.slowSteps().find("[VideoDecode] cost:70 slow"), std::string::npos);
    auto info = meter.getTimeCostInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->first, 50u);
    EXPECT_EQ(info->second, 70u);
    EXPECT_FALSE(meter.getTimeCostInfo());
}

TEST(ZQVPtsCostCalculator, TwentyOneSecondWindows) {
    ZQVPtsCostCalculator meter("ptsInfo");
    std::uint64_t pts = 5000;
    std::optional<std::pair<std::string, std::string>> info;
    int frames = 0;
    while (!(info = meter.getPtsInfo()) && frames < 2000) {
        meter.updatePtsInfo(pts);
        pts += (frames == 10) ? 300 : 40;
        ++frames;
    }
    ASSERT_TRUE(info);
    std::string maxima = info->second;
    EXPECT_EQ(maxima.rfind("300-40-40", 0), 0u) << maxima;
    EXPECT_EQ(std::count(maxima.begin(), maxima.end(), '-'), 19);
    EXPECT_EQ(info->first.substr(info->first.size() - 5), "40-40");
    EXPECT_FALSE(meter.getPtsInfo());
}

TEST(ZQVPtsCostCalculator, ObservesActivationUntilDestroyed) {
    auto log = LogCapture::install();
    auto& center = platform::NotificationCenter::defaultCenter();
    {
        ZQVPtsCostCalculator meter("ptsInfo");
        center.post(kZQApplicationWillResignActiveNotification);
        center.post(kZQApplicationDidBecomeActiveNotification);
        EXPECT_EQ(log->count("willResignActiveToBackground"), 1u);
        EXPECT_EQ(log->count("becomeActiveFromBackground"), 1u);
        // The line names the method and carries no text of its own.
        ASSERT_FALSE(log->lines.empty());
        EXPECT_EQ(log->lines.back().msg, "<info> [zqvideolib] ZQVPtsCostCalculator::becomeActiveFromBackground");
        EXPECT_EQ(log->lines.back().level, ZQVideolibLoger::kInfo);
    }
    // A destroyed meter is no longer called.
    center.post(kZQApplicationDidBecomeActiveNotification);
    EXPECT_EQ(log->count("becomeActiveFromBackground"), 1u);
    ZQVideolibLoger::shareInstance().setDelegate(nullptr);
}

// The publish session's analytics name the program as its bundle states it,
// so reports of different releases and builds can be told apart.
TEST(ZVDeviceInfo, TheProgramIsNamedAsItsBundleStatesIt) {
    const platform::BundleInfo saved = platform::Bundle::mainInfo();
    platform::BundleInfo info = saved;
    info.bundleIdentifier = "org.example.meetings";
    info.shortVersion = "7.3.1";
    platform::Bundle::configureMain(info);
    const std::string id = ZVDeviceInfo::bundleID(), version = ZVDeviceInfo::appVersion();
    platform::Bundle::configureMain(saved);
    EXPECT_EQ(id, "org.example.meetings");
    EXPECT_EQ(version, "7.3.1");
}

TEST(ZVDeviceInfo, LinuxFacts) {
    EXPECT_EQ(ZVDeviceInfo::getSysInfoByName("kernel.ostype"), "Linux");
    EXPECT_FALSE(ZVDeviceInfo::getSysInfoByName("../../etc/passwd"));
    EXPECT_FALSE(ZVDeviceInfo::getSysInfoByName("kernel/ostype"));
    EXPECT_EQ(ZVDeviceInfo::getIDFA(), "0000");
    EXPECT_LE(ZVDeviceInfo::screenBrightness(), 100u);
    EXPECT_LE(ZVDeviceInfo::batteryLevel(), 100u);
    if (auto mac = ZVDeviceInfo::getDeviceMacAddress()) {
        EXPECT_EQ(mac->size(), 17u);
        EXPECT_EQ(*mac, [&] {
            std::string l = *mac;
            for (auto& c : l) c = char(std::tolower(c));
            return l;
        }());
    }
}
