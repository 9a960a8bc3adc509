#pragma once
// The camera's pictures for the user's own tile. While the camera is in use
// this is the media engine's capture-frame observer: the beauty filter, when
// it is on, runs inside it first, and every frame as the engine goes on to
// show and encode it is handed to the local render view. In the pixel form
// that is the frame the filter returns; in the texture form it is the
// filter's destination texture, read back in the frame's GL context (the
// engine copies the same texture back into its frame).
//
// Called on the engine's video thread; the view and the filter are set on
// the GUI thread. Once setView() returns, no frame goes to the view it
// replaced.

#include <cstdint>
#include <memory>
#include <mutex>

#include "media/sdk/api/VoltaneVideoFrameObservers.h"

class OVVideoRenderView;

class OVLocalVideoTap : public VoltaneVideoCaptureFrameObserver {
public:
    // The filter that runs first (null: frames pass unchanged, pixel form).
    void setPreprocessor(std::shared_ptr<VoltaneVideoCaptureFrameObserver> preprocessor);
    // The view that shows the frames (null: none).
    void setView(OVVideoRenderView* view);
    bool hasView() const;

    std::int64_t needVoltaneVideoCaptureFrameDataType() override;
    platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>& context,
                                                   const platform::CVPixelBufferRef& pixelBuffer) override;
    void onVideoCaptureFrameTexture(const std::shared_ptr<platform::GLContext>& context,
                                    const platform::CVPixelBufferRef& pixelBuffer, uint32_t sourceTexture,
                                    uint32_t destinationTexture, int textureFormat, int textureTarget, int width,
                                    int height) override;

    // The texture's picture as a BGRA frame, read in the current GL context
    // (null when it cannot be read). `textureFormat` says the channel order
    // the texture holds (BGRA, or RGBA for anything else).
    static platform::CVPixelBufferRef readTexture(uint32_t texture, int textureTarget, int textureFormat, int width,
                                                  int height);

private:
    mutable std::mutex mutex_;  // held across a frame: the view and filter cannot change under it
    std::shared_ptr<VoltaneVideoCaptureFrameObserver> preprocessor_;
    std::shared_ptr<VoltaneVideoDecodeFrameObserver> view_;
};
