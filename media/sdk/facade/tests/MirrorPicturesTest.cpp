// The mirror modes as pictures: a camera whose picture is bright on its
// left edge only is previewed and published; for each mode the local
// preview's drawn picture and the pictures that reached the media peer
// (decoded there) are bright on the side the mode says.
#include <gtest/gtest.h>

#include "media/sdk/facade/tests/FacadeFixture.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "media/sdk/facade/ZQVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/transport/info/UserInfo.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/pipeline/ZQVideoLiveSession.h"
#include "platform/capture/CaptureDevice.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoFrames.h"
#include "testing/media_peer/UplinkVideoPeer.h"

using namespace facade_test;
using orvane::testing::waitUntil;
using namespace std::chrono_literals;
namespace peer = orvane::testing::media;

namespace {

// White in the left quarter, black elsewhere, no colour: which side is
// bright tells whether a picture was turned over left to right.
class LeftEdgeCamera : public platform::SyntheticCamera {
public:
    LeftEdgeCamera(int w, int h)
        : SyntheticCamera("edge", 2, {{w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {{1, 30}}}}) {}
    void start(FrameCallback callback) override {
        SyntheticCamera::start([callback](const platform::CVPixelBufferRef& frame) {
            paintLeftEdge(*frame);
            callback(frame);
        });
    }
    static void paintLeftEdge(platform::CVPixelBuffer& b) {
        const int w = b.width(), h = b.height();
        b.lockBaseAddress();
        for (int row = 0; row < h; ++row) {
            uint8_t* line = b.baseAddressOfPlane(0) + size_t(row) * b.bytesPerRowOfPlane(0);
            std::memset(line, 235, size_t(w / 4));
            std::memset(line + w / 4, 16, size_t(w - w / 4));
        }
        for (int row = 0; row < (h + 1) / 2; ++row)
            std::memset(b.baseAddressOfPlane(1) + size_t(row) * b.bytesPerRowOfPlane(1), 128, size_t((w + 1) / 2 * 2));
        b.unlockBaseAddress();
    }
};

std::atomic<ZQVideoEngine*> g_front{nullptr};

// Mean of the three colour channels of an RGBA picture's columns from
// `left` to `right` (fractions of the width).
double meanOfColumns(const std::vector<uint8_t>& rgba, int w, int h, double left, double right) {
    const int x0 = int(left * w), x1 = int(right * w);
    double sum = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            sum += (p[0] + p[1] + p[2]) / 3.0;
            ++n;
        }
    return n > 0 ? sum / n : 0;
}

double luma(const peer::UplinkPicture::Rgb& c) { return (c.r + c.g + c.b) / 3; }

class MirrorPictures : public FacadeTest {
protected:
    void SetUp() override {
        platform::CaptureDevice::unregisterAll();
        platform::CaptureDevice::registerDevice(std::make_shared<LeftEdgeCamera>(640, 360));
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
        ZQVideoEngine::installFrontFactory([] {
            auto* f = new ZQVideoEngine(std::make_unique<ZQVideoEngineImp>());
            g_front = f;
            return f;
        });
        FacadeTest::SetUp();
        ASSERT_NE(g_front.load(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));
        engine->setRoomConfig(1, 1);
    }
    void TearDown() override {
        FacadeTest::TearDown();
        ZQVideoEngine::installFactory(nullptr);
        g_front = nullptr;
        platform::CaptureDevice::unregisterAll();
        ZQVideoLibTransMediator::shareInstance().resetForTesting();
    }
    void joinBrisca() {
        ASSERT_EQ(engine->joinRoom("media-token", "500", "alice"), 0);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine->myUid() != 0; }, kLong));
        ASSERT_TRUE(waitUntil([] { return UserInfo::instance()->isMediaJoined(); }, kLong));
        room.listStreams("500", 4242, {{"15_bob_a", 7, 2, "bob"}});
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return recorder->count("join:500:alice") == 1; }, kLong));
    }
    std::shared_ptr<ZQOpenGLView> preview() {
        const auto& session = g_front.load()->imp().videoLiveSession();
        return session ? session->cameraPreviewFilter()->openglPreview() : nullptr;
    }
};

}  // namespace

TEST_F(MirrorPictures, EachModeMirrorsThePreviewAndTheEncodedStreamAsItSays) {
    peer::RelayPeer relay{proxy};
    peer::UplinkPeer uplink{proxy, &relay};
    peer::UplinkVideoPeer video{proxy, &relay};
    peer::UplinkVideoFrames frames{proxy};
    // The local picture's place in the application's window: the preview
    // is drawn at its size.
    auto canvas = std::make_shared<VoltaneVideoCanvas>();
    canvas->view = VoltaneView::create({0, 0, 320, 180});
    canvas->uid = "alice";
    ASSERT_EQ(engine->setLocalVideoCanvas(canvas), 0);
    joinBrisca();
    ASSERT_EQ(engine->setVideoCaptureOrientation(1), 0);  // landscape: left stays left
    ASSERT_EQ(engine->startVideoPreview(), 0);
    auto view = preview();
    ASSERT_TRUE(view) << "no local preview";
    view->drawRect();  // shown: its draws begin
    ASSERT_EQ(engine->stopLocalVideoStream(false), 0);

    struct Case {
        int64_t mode;
        bool previewMirrored, encodedMirrored;
    };
    const std::vector<Case> table = {
        {0, true, false}, {1, true, true},  {2, false, false},
        {3, false, true}, {0, true, false},  // and back, from a mode that mirrored only the stream
    };
    for (const Case& c : table) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ASSERT_EQ(engine->setLocalVideoMirrorMode(c.mode), 0);

        // The preview, drawn a few times since the switch.
        const uint64_t draws = view->drawCount();
        ASSERT_TRUE(platform::drainMainQueueUntil(
            [&] { return view->drawCount() >= draws + 3 && !view->drawPending(); }, kLong))
            << view->drawCount() - draws << " draws";
        int w = 0, h = 0;
        const std::vector<uint8_t> shown = view->readDrawable(&w, &h);
        ASSERT_EQ(w, 320);
        ASSERT_EQ(shown.size(), size_t(w) * size_t(h) * 4);
        const double shownLeft = meanOfColumns(shown, w, h, 0.02, 0.2),
                     shownRight = meanOfColumns(shown, w, h, 0.8, 0.98);
        if (c.previewMirrored) {
            EXPECT_GT(shownRight, 180) << "preview " << shownLeft << " | " << shownRight;
            EXPECT_LT(shownLeft, 60) << "preview " << shownLeft << " | " << shownRight;
        } else {
            EXPECT_GT(shownLeft, 180) << "preview " << shownLeft << " | " << shownRight;
            EXPECT_LT(shownRight, 60) << "preview " << shownLeft << " | " << shownRight;
        }

        // The stream, as the media peer decodes it, a few frames past the switch.
        const size_t seen = frames.count();
        ASSERT_TRUE(waitUntil([&] { return frames.count() >= seen + 8; }, 60s)) << frames.count() - seen << " frames";
        std::string error;
        const std::vector<peer::UplinkPicture> pictures = peer::decodeUplinkVideo(frames.frames(), error, 1);
        ASSERT_FALSE(pictures.empty()) << error;
        const peer::UplinkPicture& last = pictures.back();
        ASSERT_GT(last.width, last.height) << "the stream is published upright";
        const double sentLeft = luma(last.meanColour(0.02, 0, 0.2, 1)),
                     sentRight = luma(last.meanColour(0.8, 0, 0.98, 1));
        if (c.encodedMirrored) {
            EXPECT_GT(sentRight, 180) << "stream " << sentLeft << " | " << sentRight;
            EXPECT_LT(sentLeft, 60) << "stream " << sentLeft << " | " << sentRight;
        } else {
            EXPECT_GT(sentLeft, 180) << "stream " << sentLeft << " | " << sentRight;
            EXPECT_LT(sentRight, 60) << "stream " << sentLeft << " | " << sentRight;
        }
    }
    EXPECT_EQ(engine->stopLocalVideoStream(true), 0);
    EXPECT_EQ(engine->stopVideoPreview(), 0);
    video.stop();
}
