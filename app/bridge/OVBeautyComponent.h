#pragma once
// The beauty filter on the local camera picture: each captured frame, handed
// over as a GL texture with a destination texture, is smoothed by the
// effects engine's "BeautyFilter2" from the one into the other. The effects
// context and the filter are made on the first frame, on the thread that
// delivers frames (its GL context current), and live as long as the
// component. No result is reported back: a frame the engine cannot filter
// is left to the caller's destination as it was. The engine's programs,
// textures and framebuffers live in the GL context the frames come in,
// which outlives the component (the camera stage keeps it for the next
// meeting): the component goes, on whatever thread lets it go, with that
// context current, so that they go with it. The engine starts with its
// whole catalogue, so an effect package (any filter, scene or game the
// catalogue names) may be put after the beauty filter.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "effects/foundation/SFTypes.h"
#include "media/sdk/api/VoltaneVideoFrameObservers.h"
#include "platform/coremedia/CoreMedia.h"
#include "platform/opengl/GLContext.h"

class OVBeautyComponent {
public:
    OVBeautyComponent();
    ~OVBeautyComponent();
    OVBeautyComponent(const OVBeautyComponent&) = delete;
    OVBeautyComponent& operator=(const OVBeautyComponent&) = delete;

    // One camera frame: the source texture filtered into the destination.
    // The pixel buffer is locked only to give its address to the filter.
    void processFrame(void* frame, const platform::CVPixelBufferRef& pixelBuffer, std::uint32_t sourceTextureID,
                      std::uint32_t destinationTextureID, std::int32_t textureFormat, std::int32_t textureTarget,
                      std::int32_t textureWidth, std::int32_t textureHeight);

    // The GL context current while the frames are filtered, given before
    // the first one; the engine's GL objects are deleted in it. Without one
    // they are deleted in whatever context is current when the component
    // goes.
    void setFrameContext(const std::shared_ptr<platform::GLContext>& context);

    // An effect package (a zip holding "effect0.sfeffect") applied to every
    // frame after the beauty filter, made at the next frame on the frame
    // thread; an empty path removes it.
    void setEffectPackage(const std::string& path);
    // The package's effect (0 before the frame that makes it or when it
    // could not be made) and the result of its last application.
    unsigned packageEffect() const { return packageEffect_; }
    int packageEffectResult() const { return packageEffectResult_; }

    // Applies skin and whitening to the filter when there is one; 0.
    int SetCameraRenderParamter();
    // "Intensity" takes the whitening, "Opacity" the skin; 0 when both were
    // set, 1 otherwise.
    static int SetBeautyParameters(unsigned contextId, unsigned filterId, float skin, float whitening);
    // The value clamped into the parameter's own range and handed back to
    // the filter; 1 when the filter has no such parameter.
    static int SetFilterFloatPara(unsigned contextId, unsigned filterId, const char* name, float value);

    bool setContext() const { return setContext_; }
    unsigned sfContext() const { return sfContext_; }
    unsigned beautyEffect() const { return beautyEffect_; }
    const _SF_Texture& inputTexture() const { return *pIntex_; }
    const _SF_Texture& outputTexture() const { return *pOutTex_; }

    float skin = 0.9f;
    float whitening = 0.9f;

private:
    void applyPackageEffect(_SF_FrameData& frameData);

    bool setContext_ = false;
    std::weak_ptr<platform::GLContext> frameContext_;
    unsigned sfContext_ = 0;
    unsigned beautyEffect_ = 0;
    std::mutex packageMutex_;
    std::string pendingPackage_;
    bool packageChanged_ = false;
    unsigned packageEffect_ = 0;
    int packageEffectResult_ = -1;
    // Described once, refilled for every frame.
    std::unique_ptr<_SF_Texture> pIntex_;
    std::unique_ptr<_SF_Texture> pOutTex_;
};

// The media engine's capture-frame observer that puts the component on the
// camera path while the user's beauty option is on.
class OVBeautyPreprocessor : public VoltaneVideoCaptureFrameObserver {
public:
    // 1: the engine hands texture frames (what the media bridge asks for);
    // 0: pixel-buffer frames.
    static std::shared_ptr<OVBeautyPreprocessor> preprocessorWithVideoCaptureFrameDataType(std::int64_t type);
    OVBeautyPreprocessor();

    std::int64_t needVoltaneVideoCaptureFrameDataType() override { return videoCaptureFrameDataType; }
    // The engine's two forms, on its video thread with the frame's GL
    // context current.
    platform::CVPixelBufferRef onVideoCaptureFrame(const std::shared_ptr<platform::GLContext>&,
                                                   const platform::CVPixelBufferRef& pixelBuffer) override {
        return onVideoCaptureFrame(static_cast<void*>(nullptr), pixelBuffer);
    }
    void onVideoCaptureFrameTexture(const std::shared_ptr<platform::GLContext>& context,
                                    const platform::CVPixelBufferRef& pixelBuffer, uint32_t sourceTexture,
                                    uint32_t destinationTexture, int textureFormat, int textureTarget, int width,
                                    int height) override {
        beautyComponent_->setFrameContext(context);
        onVideoCaptureFrame(static_cast<void*>(nullptr), pixelBuffer, sourceTexture, destinationTexture, textureFormat,
                            textureTarget, width, height);
    }
    // A pixel-buffer frame passes unchanged.
    platform::CVPixelBufferRef onVideoCaptureFrame(void* frame, platform::CVPixelBufferRef pixelBuffer);
    // A texture frame goes through the component; always true.
    bool onVideoCaptureFrame(void* frame, const platform::CVPixelBufferRef& pixelBuffer, std::uint32_t sourceTextureID,
                             std::uint32_t destinationTextureID, std::int32_t textureFormat, std::int32_t textureTarget,
                             std::int32_t textureWidth, std::int32_t textureHeight);

    OVBeautyComponent& beautyComponent() { return *beautyComponent_; }

    std::int64_t videoCaptureFrameDataType = 0;

private:
    std::unique_ptr<OVBeautyComponent> beautyComponent_;
};
