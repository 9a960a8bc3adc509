// Capture sources: the application's custom video source behind the
// external camera (initialisation, start, replacement), the frame
// consumer's timestamps, the camera's and the screen's publishers, and the
// facade's custom-source switch in a room.
#include "media/sdk/facade/tests/FacadeFixture.h"

#include "media/sdk/facade/ZQLiveExternalCamera.h"

using namespace facade_test;

namespace {

// Where sources push: what arrives, as text.
class SeenPublisher : public VoltaneVideoPublisherProtocol {
public:
    void pushVideoData(const platform::CVPixelBufferRef&, int64_t pts) override {
        seen.push_back("video:" + std::to_string(pts));
    }
    void pushExtVideoData(const platform::CMSampleBufferRef&) override { seen.push_back("ext"); }
    void pushVideoDataRotation(const platform::CVPixelBufferRef&, int64_t pts, int64_t rotation) override {
        seen.push_back("video:" + std::to_string(pts) + "@" + std::to_string(rotation));
    }
    void pushRawData(const std::vector<uint8_t>& data, int64_t pts, int64_t format, VoltaneSize, int64_t) override {
        seen.push_back("raw:" + std::to_string(data.size()) + ":" + std::to_string(pts) + ":" + std::to_string(format));
    }
    std::vector<std::string> seen;
};

class AppSource : public VoltaneCustomVideoSourceProtocol {
public:
    explicit AppSource(bool accepts, int64_t type = 1) : m_accepts(accepts), m_type(type) {}
    bool onInitialize(const std::shared_ptr<VoltaneVideoFrameConsumer>& c) override {
        calls.push_back("init");
        consumer = c;
        return m_accepts;
    }
    int64_t bufferType() override {
        calls.push_back("type");
        return m_type;
    }
    void onStart() override { calls.push_back("start"); }
    void onStop() override { calls.push_back("stop"); }
    void onDispose() override { calls.push_back("dispose"); }
    std::vector<std::string> calls;
    std::shared_ptr<VoltaneVideoFrameConsumer> consumer;

private:
    bool m_accepts;
    int64_t m_type;
};

platform::CVPixelBufferRef picture() {
    platform::CVPixelBufferRef p;
    EXPECT_EQ(platform::CVPixelBuffer::create(16, 16, platform::kCVPixelFormatType_420YpCbCr8Planar, &p), 0);
    return p;
}

// A camera capturing from a source that accepts, for a publisher that
// notes what it is given.
struct StartedCamera {
    ZQLiveExternalCamera camera;
    std::shared_ptr<AppSource> source = std::make_shared<AppSource>(true);
    std::shared_ptr<SeenPublisher> publisher = std::make_shared<SeenPublisher>();
    StartedCamera() {
        camera.setVideoSource(source);
        camera.startCapture(publisher);
    }
};

TEST(ExternalCamera, ASourceThatRefusesIsNeverStarted) {
    ZQLiveExternalCamera camera;
    auto refusing = std::make_shared<AppSource>(false);
    camera.setVideoSource(refusing);
    camera.startCapture(std::make_shared<SeenPublisher>());
    EXPECT_EQ(refusing->calls, std::vector<std::string>{"init"});  // its buffer type is not read
    EXPECT_EQ(camera.bufferType(), 0);
}

TEST(ExternalCamera, ASecondSourceStopsTheFirstAndTheSameSourceChangesNothing) {
    ZQLiveExternalCamera camera;
    auto first = std::make_shared<AppSource>(true, 3);
    auto second = std::make_shared<AppSource>(true, 4);
    camera.setVideoSource(first);
    camera.startCapture(std::make_shared<SeenPublisher>());
    EXPECT_EQ(first->calls, (std::vector<std::string>{"init", "type", "start"}));
    EXPECT_EQ(camera.bufferType(), 3);
    camera.setVideoSource(first);
    EXPECT_EQ(first->calls.size(), 3u);
    camera.setVideoSource(second);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"init", "type", "start", "stop", "dispose"}));
    EXPECT_TRUE(second->calls.empty());
    EXPECT_EQ(camera.videoSource(), second);
    EXPECT_EQ(camera.consumer()->publisher(), nullptr);
}

TEST(ExternalCamera, ConsumedFramesReachThePublisherWithTheirTimes) {
    StartedCamera c;
    auto& source = c.source;
    ASSERT_NE(source->consumer, nullptr);
    const platform::CMTime t = platform::CMTime::make(3000, 1000);
    source->consumer->consumePixelBuffer(picture(), t, 90);
    source->consumer->consumeRawData(std::vector<uint8_t>(12), t, 7, {4, 2}, 0);
    EXPECT_EQ(c.publisher->seen, (std::vector<std::string>{"video:3@90", "raw:12:3000:7"}));
    c.camera.stopCapture();
    source->consumer->consumePixelBuffer(picture(), t, 0);  // no publisher any more: dropped
    EXPECT_EQ(c.publisher->seen.size(), 2u);
}

// A frame without a valid time (timescale 0) is no division by zero: it
// reaches the publisher at time 0.
TEST(ExternalCamera, AFrameWithoutATimeScaleReachesThePublisherAtTimeZero) {
    StartedCamera c;
    auto& source = c.source;
    ASSERT_NE(source->consumer, nullptr);
    source->consumer->consumePixelBuffer(picture(), platform::CMTime::invalid(), 0);
    EXPECT_EQ(c.publisher->seen, (std::vector<std::string>{"video:0@0"}));
    c.camera.stopCapture();
}

TEST(CameraAndScreen, FramesGoToTheStartedPublisherOnly) {
    auto camera = VoltaneDefaultCamera::initWithOrientation(0, 2);
    EXPECT_EQ(camera->getCapturePosition(), 2);
    auto publisher = std::make_shared<SeenPublisher>();
    camera->startCapture(publisher);
    camera->pushCameraDataBack(picture(), 40);
    camera->stopCapture();
    camera->pushCameraDataBack(picture(), 80);
    VoltaneScreenCapture screen;
    screen.pushScreenData(nullptr);
    screen.startCapture(publisher);
    screen.pushScreenData(nullptr);
    screen.stopCapture();
    screen.pushScreenData(nullptr);
    EXPECT_EQ(publisher->seen, (std::vector<std::string>{"video:40", "ext"}));
}

// The channel only names the attached source: a source the application
// lets go ends there, and the engine is not left holding it.
TEST_F(FacadeTest, TheChannelDoesNotKeepAVideoSourceTheApplicationLetGo) {
    auto source = std::make_shared<VoltaneScreenCapture>();
    std::weak_ptr<VoltaneScreenCapture> watched = source;
    engine->getPublishChannel()->attachVideoCapture(source);
    EXPECT_EQ(engine->getPublishChannel()->videoCapture(), source);
    source.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(engine->getPublishChannel()->videoCapture(), nullptr);
}

TEST_F(FacadeWithoutVideo, ACustomVideoSourceCountsAsLocalVideoInTheRoom) {
    auto source = std::make_shared<AppSource>(true);
    engine->setUse64bitUid(false);
    ASSERT_EQ(engine->joinRoom("tok", "room1", "42"), 0);
    streams("room1", {stream(7, "a7", false, "bob")});
    ASSERT_EQ(recorder->count("join:room1:42"), 1u);
    EXPECT_EQ(engine->setCustomVideoSource(source), 0);
    EXPECT_TRUE(engine->isSetExternalCapture());
    EXPECT_EQ(engine->getPublishChannel()->videoCapture(), engine->externalCamera());
    EXPECT_EQ(engine->stopLocalVideoStream(false), 0);
    EXPECT_TRUE(engine->isVideoPublishing());
    // Switching video off takes the source away.
    EXPECT_EQ(engine->disableVideoEngine(), 0);
    EXPECT_FALSE(engine->isSetExternalCapture());
    EXPECT_EQ(engine->getPublishChannel()->videoCapture(), nullptr);
    EXPECT_EQ(source->calls, (std::vector<std::string>{"stop", "dispose"}));
    EXPECT_EQ(engine->setCustomVideoSource(source), -1);
    EXPECT_EQ(engine->enableVideoEngine(), 0);
    EXPECT_EQ(engine->enableLocalVideoCapture(false), 0);
    EXPECT_EQ(engine->setCustomVideoSource(source), -1);  // local video not allowed
    EXPECT_FALSE(engine->isSetExternalCapture());
}

}  // namespace
