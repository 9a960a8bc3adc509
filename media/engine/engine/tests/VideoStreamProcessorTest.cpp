// The decoder the engine gives the transport's playout for one played video
// stream: real H.264 (with B pictures) in the engine's coded-frame layout
// goes through it into the video library's decoder and the remote view bound
// to the stream id, which draws off screen; the drawn picture is compared
// with the source, and the render notice of each shown picture lets the
// playout take its frame's record back by pts. The pending descriptions follow their bounds
// and order; the transport's questions make and free processors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "media/engine/engine/LiveEngine.h"
#include "media/engine/engine/VideoStreamProcessor.h"
#include "media/engine/engine/tests/RemoteViewSupport.h"
#include "media/transport/bridge/TransRequestEvents.h"
#include "media/transport/common/utils/AVUtils.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/decode/ZQVideolibView.h"
#include "media/video/testsupport/CodedFrameWriter.h"
#include "platform/coremedia/testsupport/TestVideoEncoder.h"
#include "platform/dispatch/MainLoop.h"

namespace ts = platform::testsupport;
namespace mvt = media_video_testsupport;
using namespace std::chrono_literals;

using enginetest::rgbPsnr;
using enginetest::ViewToEngine;

namespace {

// The playout's side: for every render notice the engine passes on, the
// frame's record taken back from the decoder by pts, in order.
struct Notices {
    struct Seen {
        uint32_t frameId, pts, playFrameId;
        bool found;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    void take(VideoStreamProcessor& p, const VideoRenderNotify& n) {
        AVframe f;
        bool found = p.getDecodedFrameByPts(n.pts, f);
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({f.frameId, f.pts, f.playFrameId, found});
    }
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

// A coded frame as the playout hands it over: heap data, the frame's times.
AVframe playoutFrame(const mvt::CodedFrame& c, uint32_t frameId, uint32_t codec) {
    AVframe f;
    f.mediaKind = 2;
    f.codecType = codec;
    f.frameType = static_cast<uint32_t>(c.frameType);
    f.frameId = frameId;
    f.pts = static_cast<uint32_t>(c.pts);
    f.captureStamp = static_cast<uint32_t>(c.dts);
    f.dataSize = static_cast<uint32_t>(c.bytes.size());
    f.data = AVUtils::allocBuffer(f.dataSize);
    std::memcpy(f.data, c.bytes.data(), c.bytes.size());
    return f;
}

class VideoStreamProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
    void TearDown() override { ZQVideoLibTransMediator::shareInstance().resetForTesting(); }
};

TEST_F(VideoStreamProcessorTest, PlayedStreamIsDrawnAndEveryShownPictureEndsItsFrame) {
    ts::EncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.frames = 24;
    o.bFrames = 2;
    const ts::EncodedStream encoded = ts::encodeStream(o);
    ASSERT_TRUE(encoded.error.empty()) << encoded.error;
    const std::vector<mvt::CodedFrame> frames = mvt::packStream(encoded, false);

    LiveEngine engine;
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    Notices notices;
    VideoStreamProcessor* processor = engine.createVideoStreamProcessor("", sid);
    EXPECT_EQ(engine.videoStreamProcessorCount(), 1u);

    auto view = ZQVideolibView::initWithFrame({{0, 0}, {320, 240}});
    auto relay = std::make_shared<ViewToEngine>();
    relay->engine = &engine;
    relay->passedOn = [&](const VideoRenderNotify& n) { notices.take(*processor, n); };
    view->setRenderDelegate(relay);
    view->setScaleMode(0);
    view->connectToVideoInfo(sid, 0);

    // The playout's decode thread: the first frame creates the decoder.
    std::thread([&] { processor->createDecoder(2000, 0, 25, true); }).join();
    EXPECT_EQ(processor->codec(), 2000u);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return view->renderLayerAdded(); }, 10s));
    size_t accepted = 0;
    std::map<uint64_t, uint32_t> idOfPts;
    std::thread decodeThread([&] {
        uint32_t id = 0;
        for (const mvt::CodedFrame& c : frames) {
            AVframe f = playoutFrame(c, ++id, 2000);
            idOfPts[c.pts] = id;
            processor->addPendingFrame(f);
            AVframeList out;
            if (processor->decodeVideoFrames(f, out, true)) ++accepted;
            EXPECT_NE(f.data, nullptr) << "the data stays the playout's";
            EXPECT_EQ(out.count, 0u) << "pictures go to the view, not back";
            AVUtils::freeBuffer(f.data);
        }
    });
    decodeThread.join();
    EXPECT_GE(accepted, frames.size() - 3);

    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] { return view->shaderView()->drawCount() > 0 && !view->shaderView()->drawPending(); }, 10s));
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = view->shaderView()->readDrawable(&w, &h);
    const std::vector<uint64_t> shown = relay->shown();
    ASSERT_GE(shown.size(), frames.size() - 4);
    EXPECT_GT(rgbPsnr(encoded.sources.at(size_t(shown.back() / 40)), rgba), 28.0);

    // Each shown picture's notice found its frame: the frame's own id and
    // pts, and play numbers counting up.
    const std::vector<Notices::Seen> seen = notices.all();
    ASSERT_EQ(seen.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(seen[i].found) << "picture " << i;
        EXPECT_EQ(seen[i].pts, shown[i]);
        EXPECT_EQ(seen[i].frameId, idOfPts[shown[i]]) << "picture " << i;
        EXPECT_EQ(seen[i].playFrameId, i + 1);
    }
    EXPECT_EQ(processor->pendingCount(), frames.size() - shown.size());

    view->disconnectFromVideoStream();
    engine.releaseVideoStreamProcessor(processor);
    EXPECT_EQ(engine.videoStreamProcessorCount(), 0u);
}

// The engine passes render notices, shown or dropped, on to the transport
// untouched but for the application id: the frames' records stay with the
// decoder until the playout's decode thread asks for them by pts, and come
// back with their packet id and sender tag.
TEST_F(VideoStreamProcessorTest, RenderNoticesLeaveTheFramesToThePlayout) {
    LiveEngine engine;
    const uint64_t sid = (uint64_t(4242) << 32) | 7;
    VideoStreamProcessor* processor = engine.createVideoStreamProcessor("", sid);
    for (uint32_t id = 1; id <= 2; ++id) {
        AVframe f;
        f.frameId = id;
        f.pts = 40 * id;
        f.packetId = 1000 + id;
        f.ssrc = 3;
        processor->addPendingFrame(f);
    }
    std::vector<VideoRenderNotify> n(2);
    n[0].streamId = n[1].streamId = sid;
    n[0].pts = 40;
    n[0].discard = true;
    n[1].pts = 80;
    engine.onVideoRenderedFrames(n);
    EXPECT_EQ(processor->pendingCount(), 2u);
    EXPECT_TRUE(n[0].discard);
    EXPECT_FALSE(n[1].discard);
    AVframe out;
    EXPECT_TRUE(processor->getDecodedFrameByPts(40, out));
    EXPECT_EQ(out.frameId, 1u);
    EXPECT_EQ(out.packetId, 1001u) << "the record keeps the frame's packet id and sender tag";
    EXPECT_EQ(out.ssrc, 3u);
    EXPECT_EQ(processor->pendingCount(), 1u);
    engine.releaseVideoStreamProcessor(processor);
}

TEST_F(VideoStreamProcessorTest, PendingDescriptionsAreBoundedAndHandedOutOldestFirst) {
    VideoStreamProcessor p("app_cam", 99);
    for (uint32_t i = 1; i <= 101; ++i) {
        AVframe f;
        f.frameId = i;
        f.pts = i == 101 ? 100 : i * 10;  // the newest shares its pts with frame 10
        f.seiData = "sei" + std::to_string(i);
        p.addPendingFrame(f);
    }
    EXPECT_EQ(p.pendingCount(), 100u) << "the oldest of 101 went";

    struct Case {
        uint32_t pts;
        bool found;
        uint32_t frameId;
    };
    // Frame 1 (pts 10) was dropped; pts 100 is held by frames 10 and 101.
    const Case cases[] = {{10, false, 0}, {20, true, 2}, {100, true, 10}, {100, true, 101}, {100, false, 0}};
    uint32_t seq = 0;
    for (const Case& c : cases) {
        AVframe out;
        out.frameId = 0;
        out.frameUnits = 7;
        EXPECT_EQ(p.getDecodedFrameByPts(c.pts, out), c.found) << c.pts;
        EXPECT_EQ(out.frameUnits, c.found ? 50u : 7u) << "a found frame lasts 50 ms, a miss keeps the caller's";
        EXPECT_EQ(out.frameId, c.frameId) << c.pts;
        EXPECT_EQ(out.mediaKind, 4u);
        EXPECT_EQ(out.pts, c.pts);
        EXPECT_EQ(out.playFrameId, ++seq) << "numbered found or not";
        if (c.found) {
            EXPECT_EQ(out.seiData, "sei" + std::to_string(c.frameId));
        }
    }
    EXPECT_EQ(p.pendingCount(), 97u);
}

TEST_F(VideoStreamProcessorTest, TransportQuestionsMakeAndFreeProcessors) {
    LiveEngine engine;
    QTransCallZQSdkInvokeCreateVideoDecoder create;
    create.streamId = (uint64_t(5) << 32) | 1;
    EXPECT_EQ(engine.onTransInvokeSdk(&create), 0);
    ASSERT_NE(create.decoder, nullptr);
    EXPECT_TRUE(create.decoder->isStreamOpened());
    EXPECT_FALSE(create.decoder->isSoftDecoder());
    EXPECT_EQ(engine.videoStreamProcessorCount(), 1u);
    QTransCallZQSdkInvokeDeleteVideoDecoder del;
    del.decoder = create.decoder;
    EXPECT_EQ(engine.onTransInvokeSdk(&del), 0);
    EXPECT_EQ(del.decoder, nullptr);
    EXPECT_EQ(engine.videoStreamProcessorCount(), 0u);
}

}  // namespace
