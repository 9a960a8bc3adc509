#pragma once
// What the application hands the video engine to see pictures: the captured
// frames before they are shown and encoded, and one user's decoded frames.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/coremedia/CoreMedia.h"

namespace platform {
class GLContext;
}

// The application's observer of captured frames, before they are shown and
// encoded. Type 1 asks for the texture form, anything else the pixel form.
class VoltaneVideoCaptureFrameObserver {
public:
    virtual ~VoltaneVideoCaptureFrameObserver() = default;
    virtual int64_t needVoltaneVideoCaptureFrameDataType() { return 0; }
    virtual platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>& context,
                                                           const platform::CVPixelBufferRef& pixelBuffer) {
        (void)context;
        return pixelBuffer;
    }
    virtual void onVideoCaptureFrameTexture(const std::shared_ptr<platform::GLContext>& context,
                                            const platform::CVPixelBufferRef& pixelBuffer, uint32_t sourceTexture,
                                            uint32_t destinationTexture, int textureFormat, int textureTarget,
                                            int width, int height) {
        (void)context, (void)pixelBuffer, (void)sourceTexture, (void)destinationTexture, (void)textureFormat,
            (void)textureTarget, (void)width, (void)height;
    }
};

// The application's observer of one user's decoded frames.
class VoltaneVideoDecodeFrameObserver {
public:
    virtual ~VoltaneVideoDecodeFrameObserver() = default;
    virtual void onVideoDecodeFrame(const platform::CVPixelBufferRef& pixelBuffer, uint64_t pts,
                                    const std::string& uid) = 0;
};
