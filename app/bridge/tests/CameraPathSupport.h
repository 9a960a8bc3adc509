#pragma once
// The camera path as the bridge's tests drive it: the media engine's
// forwarding of the camera stage's preprocessing calls to the application's
// capture-frame observer, as the video front does it, and camera frames to
// send down the stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/video/gl/CameraPreviewFilter.h"

struct EngineForwarding : ZQVideoPreprocessor {
    std::shared_ptr<VoltaneVideoCaptureFrameObserver> observer;
    // How many frames came in the texture form.
    int calls = 0;
    long needVideoPreprocessDataCallbackType() override {
        return observer->needVoltaneVideoCaptureFrameDataType() == 1 ? 1 : 0;
    }
    platform::CVPixelBufferRef process(const std::shared_ptr<platform::GLContext>& c,
                                       const platform::CVPixelBufferRef& pb) override {
        return observer->onVideoCaptureFrame(c, pb);
    }
    bool process(const std::shared_ptr<platform::GLContext>& c, const platform::CVPixelBufferRef& pb, GLuint src,
                 GLuint dst, int format, int target, int w, int h) override {
        ++calls;
        observer->onVideoCaptureFrameTexture(c, pb, src, dst, format, target, w, h);
        return true;
    }
};

// A camera frame of `w` x `h`, NV12 in video range (BT.601): each luma sample
// from `luma(x, y)`, row by row, and each chroma pair (Cb, Cr) from
// `chroma(x, y)` at the pair's place in chroma samples.
inline platform::CVPixelBufferRef cameraFrame(int w, int h, const std::function<std::uint8_t(int, int)>& luma,
                                              const std::function<std::pair<int, int>(int, int)>& chroma) {
    platform::CVPixelBufferRef pb;
    EXPECT_EQ(platform::CVPixelBuffer::create(w, h, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pb, 64),
              platform::noErr);
    pb->setYCbCrMatrix(platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    pb->lockBaseAddress();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pb->baseAddressOfPlane(0)[y * pb->bytesPerRowOfPlane(0) + x] = luma(x, y);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            std::uint8_t* uv = pb->baseAddressOfPlane(1) + y * pb->bytesPerRowOfPlane(1) + 2 * x;
            const auto [cb, cr] = chroma(x, y);
            uv[0] = std::uint8_t(cb), uv[1] = std::uint8_t(cr);
        }
    pb->unlockBaseAddress();
    return pb;
}
