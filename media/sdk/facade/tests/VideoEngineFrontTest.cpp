// The video engine front: the table of arrived streams by stream id, the
// keys the pipeline is told, the queries answered from the table, and the
// runtime figures unpacked; with a pipeline side that records what it is
// told (the real pipeline is not part of this module).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "media/sdk/facade/ZQVideoEngine.h"

namespace {

class RecordingPipeline : public ZQVideoEngineImp {
public:
    explicit RecordingPipeline(std::vector<std::string>& seen) : m_seen(seen) {}
    int32_t onVideoStreamArrive(const std::string& key, uint64_t id) override {
        m_seen.push_back("arrive:" + key + ":" + std::to_string(id));
        return 0;
    }
    int32_t onVideoStreamStop(const std::string& key, uint64_t id) override {
        m_seen.push_back("stop:" + key + ":" + std::to_string(id));
        return 0;
    }
    uint32_t getAudienceStatvoStatInfo(char* buffer, uint32_t capacity, const std::string& key) override {
        const std::string text = "stats of " + key;
        if (text.size() + 1 > capacity) return 0;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<uint32_t>(text.size());
    }
    uint32_t getPublishRuntimeInfo(uint32_t kind) override { return kind == 2 ? (1280u << 16 | 720u) : 10 + kind; }
    uint32_t getPlayRuntimeInfo(const std::string&, uint32_t kind) override {
        return kind == 2 ? (640u << 16 | 360u) : 15;
    }
    int32_t startPlarIvoduStreamWithStreamKey(const std::string& key, void*, uint32_t mode) override {
        m_seen.push_back("play:" + key + ":" + std::to_string(mode));
        return 0;
    }
    int32_t stopPlarIvoduStreamWithStreamKey(const std::string& key) override {
        m_seen.push_back("stopPlay:" + key);
        return 0;
    }
    void tearDown() override { m_seen.push_back("tearDown"); }
    int32_t setPubWatermark(CGRect r, const std::string& image) override {
        char text[96];
        std::snprintf(text, sizeof text, "watermark:%g,%g,%g,%g:", r.origin.x, r.origin.y, r.size.width, r.size.height);
        m_seen.push_back(text + image);
        return 0;
    }

private:
    std::vector<std::string>& m_seen;
};

YStreamInfo stream(uint32_t app, const std::string& name) {
    YStreamInfo s;
    s.appId = app;
    s.streamName = name;
    s.bVideo = true;
    return s;
}

// A pipeline that reports a stream's first picture size while it is told of
// the stream: the engine's resolution handler asks the front for that stream
// on the same thread, inside the arrival.
class AnswerAtOncePipeline : public ZQVideoEngineImp {
public:
    ZQVideoEngine* front = nullptr;
    std::string nameSeen;
    int32_t onVideoStreamArrive(const std::string&, uint64_t id) override {
        ZQNotificationResolutionChange r;
        if (front->getPlayStreamResolutionInfo(r, id)) nameSeen = r.stream.streamName;
        return 0;
    }
};

TEST(VideoEngineFront, APipelineAskingAboutTheStreamDuringItsArrivalIsAnswered) {
    auto pipeline = std::make_unique<AnswerAtOncePipeline>();
    AnswerAtOncePipeline* seen = pipeline.get();
    auto* front = new ZQVideoEngine(std::move(pipeline));
    seen->front = front;
    std::promise<void> done;
    std::future<void> arrived = done.get_future();
    std::thread caller([&] {
        front->onVideoStreamArrive(stream(3, "first"), 9);
        done.set_value();
    });
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // The caller is stuck inside the front: leave both behind.
        caller.detach();
        FAIL() << "the arrival never returned";
    }
    caller.join();
    EXPECT_EQ(seen->nameSeen, "first");
    delete front;
}

TEST(VideoEngineFront, StreamTableKeepsTheFirstRecordAndAnswersQueries) {
    std::vector<std::string> seen;
    {
        ZQVideoEngine front(std::make_unique<RecordingPipeline>(seen));
        std::vector<ZQNotificationPlayRunTimeInfo> runtime;
        EXPECT_FALSE(front.getPlayRuntimeInfo(runtime, 1000));
        EXPECT_TRUE(runtime.empty());
        front.onVideoStreamArrive(stream(1, "a"), 7);
        front.onVideoStreamArrive(stream(2, "b"), 7);
        ZQNotificationResolutionChange res;
        ASSERT_TRUE(front.getPlayStreamResolutionInfo(res, 7));
        EXPECT_EQ(res.stream.streamName, "a");
        EXPECT_FALSE(front.getPlayStreamResolutionInfo(res, 8));
        ASSERT_TRUE(front.getPlayRuntimeInfo(runtime, 1000));
        ASSERT_EQ(runtime.size(), 1u);
        EXPECT_EQ(runtime[0].info.width, 640);
        EXPECT_EQ(runtime[0].info.height, 360u);
        EXPECT_EQ(runtime[0].info.fps, 15u);
        char buffer[64];
        uint32_t length = sizeof buffer;
        EXPECT_EQ(front.getAudienceStatvoStatInfo(buffer, &length, 7), std::strlen("stats of 1_a"));
        EXPECT_STREQ(buffer, "stats of 1_a");
        uint32_t untouched = 5;
        EXPECT_EQ(front.getAudienceStatvoStatInfo(buffer, &untouched, 99), 0u);
        EXPECT_EQ(untouched, 5u);
        ZQNotificationPublishRunTimeInfo pub;
        EXPECT_TRUE(front.getPublishRuntimeInfo(pub, 1000));
        EXPECT_EQ(pub.info.width, 1280);
        EXPECT_EQ(pub.info.height, 720u);
        EXPECT_EQ(pub.info.fps, 10u);
        EXPECT_EQ(pub.info.bitrate, 11u);
        front.onVideoStreamStop(stream(9, "never"), 9);  // told although never stored
        front.stopVideoEngine();
        EXPECT_FALSE(front.getPlayStreamResolutionInfo(res, 7));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"arrive:1_a:7", "arrive:2_b:7", "stop:9_never:9", "tearDown"}));
    EXPECT_STREQ(ZQVideoEngine::getVideoEngineVersion(), "2.4.4");
}

// The operations the pipeline has no use for are the front's own: each is
// accepted with its answer and leaves the pipeline, its session and the
// stream table as they were.
// A watermark without an image is cleared, place and all; with one it goes
// where the caller put it, the path read up to its end whatever the length
// says; an empty path is a path.
TEST(VideoEngineFront, AWatermarkWithoutAnImageIsCleared) {
    std::vector<std::string> seen;
    ZQVideoEngine front(std::make_unique<RecordingPipeline>(seen));
    ILiveEngineVideoEngine& engine = front;
    EXPECT_EQ(engine.setPubWatermark(10, 20, 30, 40, "logo.png", 8), 0);
    EXPECT_EQ(engine.setPubWatermark(10, 20, 30, 40, nullptr, 0), 0);
    EXPECT_EQ(engine.setPubWatermark(10, 20, 30, 40, "logo.png", 3), 0);
    EXPECT_EQ(engine.setPubWatermark(10, 20, 30, 40, "", 0), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"watermark:10,20,30,40:logo.png", "watermark:0,0,0,0:",
                                              "watermark:10,20,30,40:logo.png", "watermark:10,20,30,40:"}));
}

TEST(VideoEngineFront, OperationsWithoutEffectAnswerAndChangeNothing) {
    std::vector<std::string> seen;
    ZQVideoEngine front(std::make_unique<RecordingPipeline>(seen));
    ILiveEngineVideoEngine& engine = front;
    front.onVideoStreamArrive(stream(1, "a"), 7);
    seen.clear();
    const ZQVideoLiveSession* session = front.imp().videoLiveSession().get();
    int view = 0;
    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t answer;
    };
    const std::vector<Case> table = {
        {"init", [&] { return engine.init(), int64_t{0}; }, 0},
        {"setLocalVideoMirrorMode", [&] { return engine.setLocalVideoMirrorMode(1), int64_t{0}; }, 0},
        {"setPubFaceBeautyLevel", [&] { return engine.setPubFaceBeautyLevel(0.8f), int64_t{0}; }, 0},
        {"setPublisherPtsAdjustVal", [&] { return engine.setPublisherPtsAdjustVal(40), int64_t{0}; }, 0},
        {"changeScreenLiveMode", [&] { return engine.changeScreenLiveMode(true, &view), int64_t{0}; }, 0},
        {"updatePlarIvoduStream", [&] { return int64_t{engine.updatePlarIvoduStream("1_a", 7, 1, true)}; }, 0},
        {"stopAndRecoverVideoEncode", [&] { return engine.stopAndRecoverVideoEncode(true), int64_t{0}; }, 0},
        {"setPlarIvoduViewScaleMode", [&] { return engine.setPlarIvoduViewScaleMode(&view, 2), int64_t{0}; }, 0},
        {"setVideoFrameObserver", [&] { return engine.setVideoFrameObserver("1_a", nullptr), int64_t{0}; }, 0},
        {"queryOnlyDecoded", [&] { return int64_t{engine.queryOnlyDecoded(1)}; }, 0},
        {"setLocalVideoView", [&] { return int64_t{engine.setLocalVideoView(&view)}; }, 0},
    };
    for (const Case& c : table) {
        EXPECT_EQ(c.call(), c.answer) << c.name;
        EXPECT_TRUE(seen.empty()) << c.name << ": " << (seen.empty() ? "" : seen.front());
        EXPECT_EQ(front.imp().videoLiveSession().get(), session) << c.name << " replaced the pipeline's session";
        ZQNotificationResolutionChange res;
        EXPECT_TRUE(front.getPlayStreamResolutionInfo(res, 7)) << c.name;
        EXPECT_EQ(res.stream.streamName, "a") << c.name;
        seen.clear();
    }
}

// The shareable windows as the pipeline lists them.
class WindowListPipeline : public ZQVideoEngineImp {
public:
    explicit WindowListPipeline(nlohmann::json windows) : m_windows(std::move(windows)) {}
    nlohmann::json getActiveWindowsInfo() override { return m_windows; }

private:
    nlohmann::json m_windows;
};

// Each dictionary of the list adds its name, region and full-screen flag
// behind what the caller's vectors held.
TEST(VideoEngineFront, TheWindowListGrowsTheCallersVectorsInStep) {
    struct Case {
        const char* name;
        nlohmann::json windows;
        std::vector<std::string> names;
        std::vector<float> rects;  // x, y, width, height of each
        std::vector<bool> fullScreen;
    };
    const std::vector<Case> table = {
        {"no entries", nlohmann::json::array(), {"old"}, {9, 9, 9, 9}, {false}},
        {"two windows",
         nlohmann::json::array({{{"name", "Editor"}, {"region", "{{10, 20}, {640, 480}}"}, {"isFullScreen", false}},
                                {{"name", "Slides"}, {"region", "{{0, 0}, {1920, 1080}}"}, {"isFullScreen", true}}}),
         {"old", "Editor", "Slides"},
         {9, 9, 9, 9, 10, 20, 640, 480, 0, 0, 1920, 1080},
         {false, false, true}},
    };
    for (const Case& c : table) {
        ZQVideoEngine front(std::make_unique<WindowListPipeline>(c.windows));
        ILiveEngineVideoEngine& engine = front;
        std::vector<std::string> names{"old"};
        std::vector<ZQRect> rects{ZQRect{9, 9, 9, 9}};
        std::vector<bool> fullScreen{false};
        engine.getActiveWindowsInfo(names, rects, fullScreen);
        EXPECT_EQ(names, c.names) << c.name;
        std::vector<float> flat;
        for (const ZQRect& r : rects) flat.insert(flat.end(), {r.x, r.y, r.width, r.height});
        EXPECT_EQ(flat, c.rects) << c.name;
        EXPECT_EQ(fullScreen, c.fullScreen) << c.name;
    }
}

// The pipeline's answers come back through the engine's interface unchanged.
class AnsweringPipeline : public ZQVideoEngineImp {
public:
    int32_t onVideoStreamArrive(const std::string&, uint64_t) override { return 31; }
    int32_t onVideoStreamStop(const std::string&, uint64_t) override { return 32; }
    int32_t startPlarIvoduStreamWithStreamKey(const std::string&, void*, uint32_t) override { return 33; }
    int32_t stopPlarIvoduStreamWithStreamKey(const std::string&) override { return 34; }
};

TEST(VideoEngineFront, ForwardedOperationsAnswerWhatThePipelineAnswers) {
    ZQVideoEngine front(std::make_unique<AnsweringPipeline>());
    ILiveEngineVideoEngine& engine = front;
    YPublishVideoConfig config;
    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t answer;
    };
    const std::vector<Case> table = {
        {"startVideoEngine", [&] { return int64_t{engine.startVideoEngine()}; }, 1},
        {"onVideoStreamArrive", [&] { return int64_t{engine.onVideoStreamArrive(stream(1, "a"), 7)}; }, 31},
        {"onVideoStreamStop", [&] { return int64_t{engine.onVideoStreamStop(stream(1, "a"), 7)}; }, 32},
        {"startPlarIvoduStream", [&] { return int64_t{engine.startPlarIvoduStream("1_a", nullptr, 1)}; }, 33},
        {"stopPlarIvoduStream", [&] { return int64_t{engine.stopPlarIvoduStream("1_a")}; }, 34},
        {"startEncodeVideo", [&] { return int64_t{engine.startEncodeVideo(config, false)}; }, 0},
        {"stopEncodeVideo", [&] { return int64_t{engine.stopEncodeVideo()}; }, 0},
        {"stopVideoEngine", [&] { return int64_t{engine.stopVideoEngine()}; }, 1},
    };
    for (const Case& c : table) EXPECT_EQ(c.call(), c.answer) << c.name;
}

// Under the Itanium C++ ABI a pointer to a virtual member function holds one
// plus the byte offset of its slot in the virtual table; the two destructor
// entries take slots 0 and 1, so the operations count from 2.
template <typename F>
std::ptrdiff_t slotOf(F f) {
    static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &f, sizeof f);
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// A front built apart from the engine core is called through these slots,
// so each operation stays where the engine core expects it.
TEST(VideoEngineFront, OperationsSitInTheirSlots) {
    struct Slot {
        const char* name;
        std::ptrdiff_t slot;
        std::ptrdiff_t expected;
    };
    const std::vector<Slot> table = {
        {"init", slotOf(&ILiveEngineVideoEngine::init), 2},
        {"startVideoEngine", slotOf(&ILiveEngineVideoEngine::startVideoEngine), 3},
        {"stopVideoEngine", slotOf(&ILiveEngineVideoEngine::stopVideoEngine), 4},
        {"setVideoEngineCallBack", slotOf(&ILiveEngineVideoEngine::setVideoEngineCallBack), 5},
        {"attachCapture", slotOf(&ILiveEngineVideoEngine::attachCapture), 6},
        {"startPreview", slotOf(&ILiveEngineVideoEngine::startPreview), 7},
        {"stopPreview", slotOf(&ILiveEngineVideoEngine::stopPreview), 8},
        {"setPreviewRenderMode", slotOf(&ILiveEngineVideoEngine::setPreviewRenderMode), 9},
        {"setLocalVideoMirrorMode", slotOf(&ILiveEngineVideoEngine::setLocalVideoMirrorMode), 10},
        {"startEncodeVideo", slotOf(&ILiveEngineVideoEngine::startEncodeVideo), 11},
        {"stopEncodeVideo", slotOf(&ILiveEngineVideoEngine::stopEncodeVideo), 12},
        {"startPlarIvoduStream", slotOf(&ILiveEngineVideoEngine::startPlarIvoduStream), 13},
        {"stopPlarIvoduStream", slotOf(&ILiveEngineVideoEngine::stopPlarIvoduStream), 14},
        {"updatePlarIvoduView", slotOf(&ILiveEngineVideoEngine::updatePlarIvoduView), 15},
        {"updatePublishVideoConfig", slotOf(&ILiveEngineVideoEngine::updatePublishVideoConfig), 16},
        {"setCameraPosition", slotOf(&ILiveEngineVideoEngine::setCameraPosition), 17},
        {"setOrientation", slotOf(&ILiveEngineVideoEngine::setOrientation), 18},
        {"setPubWatermark", slotOf(&ILiveEngineVideoEngine::setPubWatermark), 19},
        {"setPubFaceBeautyLevel", slotOf(&ILiveEngineVideoEngine::setPubFaceBeautyLevel), 20},
        {"enableAnimation", slotOf(&ILiveEngineVideoEngine::enableAnimation), 21},
        {"setCaptureTorchMode", slotOf(&ILiveEngineVideoEngine::setCaptureTorchMode), 22},
        {"onVideoStreamArrive", slotOf(&ILiveEngineVideoEngine::onVideoStreamArrive), 23},
        {"onVideoStreamStop", slotOf(&ILiveEngineVideoEngine::onVideoStreamStop), 24},
        {"onRequestIFrame", slotOf(&ILiveEngineVideoEngine::onRequestIFrame), 25},
        {"onDynamicBitrate", slotOf(&ILiveEngineVideoEngine::onDynamicBitrate), 26},
        {"getAnchorStatvoStatInfo", slotOf(&ILiveEngineVideoEngine::getAnchorStatvoStatInfo), 27},
        {"getAudienceStatvoStatInfo", slotOf(&ILiveEngineVideoEngine::getAudienceStatvoStatInfo), 28},
        {"getPublishRuntimeInfo", slotOf(&ILiveEngineVideoEngine::getPublishRuntimeInfo), 29},
        {"getPlayRuntimeInfo", slotOf(&ILiveEngineVideoEngine::getPlayRuntimeInfo), 30},
        {"getPlayStreamResolutionInfo", slotOf(&ILiveEngineVideoEngine::getPlayStreamResolutionInfo), 31},
        {"setPublisherPtsAdjustVal", slotOf(&ILiveEngineVideoEngine::setPublisherPtsAdjustVal), 32},
        {"changeScreenLiveMode", slotOf(&ILiveEngineVideoEngine::changeScreenLiveMode), 33},
        {"liveSetVideoZoomFactor", slotOf(&ILiveEngineVideoEngine::liveSetVideoZoomFactor), 34},
        {"liveGetVideoZoomFactor", slotOf(&ILiveEngineVideoEngine::liveGetVideoZoomFactor), 35},
        {"liveFocusAndExposeTap", slotOf(&ILiveEngineVideoEngine::liveFocusAndExposeTap), 36},
        {"startCapture", slotOf(&ILiveEngineVideoEngine::startCapture), 37},
        {"stopCapture", slotOf(&ILiveEngineVideoEngine::stopCapture), 38},
        {"updatePlarIvoduStream", slotOf(&ILiveEngineVideoEngine::updatePlarIvoduStream), 39},
        {"stopAndRecoverVideoEncode", slotOf(&ILiveEngineVideoEngine::stopAndRecoverVideoEncode), 40},
        {"setPlarIvoduViewScaleMode", slotOf(&ILiveEngineVideoEngine::setPlarIvoduViewScaleMode), 41},
        {"setLowDelayMode", slotOf(&ILiveEngineVideoEngine::setLowDelayMode), 42},
        {"setWebSdkCompatibility", slotOf(&ILiveEngineVideoEngine::setWebSdkCompatibility), 43},
        {"setVideoFrameObserver", slotOf(&ILiveEngineVideoEngine::setVideoFrameObserver), 44},
        {"queryOnlyDecoded", slotOf(&ILiveEngineVideoEngine::queryOnlyDecoded), 45},
        {"setLocalVideoView", slotOf(&ILiveEngineVideoEngine::setLocalVideoView), 46},
        {"setDecodeFrameCallback", slotOf(&ILiveEngineVideoEngine::setDecodeFrameCallback), 47},
        {"setVideoPreProcessCallback", slotOf(&ILiveEngineVideoEngine::setVideoPreProcessCallback), 48},
        {"enablePreviewMirror", slotOf(&ILiveEngineVideoEngine::enablePreviewMirror), 49},
        {"enableEncodeMirror", slotOf(&ILiveEngineVideoEngine::enableEncodeMirror), 50},
        {"startScreenRecord", slotOf(&ILiveEngineVideoEngine::startScreenRecord), 51},
        {"stopScreenRecord", slotOf(&ILiveEngineVideoEngine::stopScreenRecord), 52},
        {"pauseScreenRecord", slotOf(&ILiveEngineVideoEngine::pauseScreenRecord), 53},
        {"resumeScreenRecord", slotOf(&ILiveEngineVideoEngine::resumeScreenRecord), 54},
        {"updateScreenRecordRegion", slotOf(&ILiveEngineVideoEngine::updateScreenRecordRegion), 55},
        {"getActiveWindowsInfo", slotOf(&ILiveEngineVideoEngine::getActiveWindowsInfo), 56},
        {"waitForCallBacks", slotOf(&ILiveEngineVideoEngine::waitForCallBacks), 57},
    };
    for (const Slot& s : table) EXPECT_EQ(s.slot, s.expected) << s.name;
}

}  // namespace
