#include "app/bridge/OVBeautyComponent.h"

#include <algorithm>

#include "effects/engine/FrameData.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/startup/EngineCatalogue.h"

namespace {
constexpr const char* kBeautyFilterName = "BeautyFilter2";
constexpr std::uint32_t kGLTexture2D = 0x0DE1;  // GL_TEXTURE_2D
constexpr std::int32_t kFrameFormatBGRA = 3;
}  // namespace

OVBeautyComponent::OVBeautyComponent()
    : pIntex_(std::make_unique<_SF_Texture>()), pOutTex_(std::make_unique<_SF_Texture>()) {}

OVBeautyComponent::~OVBeautyComponent() {
    pIntex_.reset();
    pOutTex_.reset();
    // The manager lets the component go on the main thread, where the
    // frames' context is not current: without it the engine's deletions
    // would touch no context and its GL objects would stay in the frames'
    // context for as long as the camera stage lives.
    std::optional<platform::GLContextCurrent> scope;
    if (const auto context = frameContext_.lock(); context && sfContext_ != 0) scope.emplace(*context);
    if (packageEffect_ != 0) SF_DestroyEffect(sfContext_, packageEffect_);
    if (beautyEffect_ != 0) SF_DestroyFilter(sfContext_, beautyEffect_);
    if (sfContext_ != 0) SF_DestroyContext(sfContext_);
}

void OVBeautyComponent::setFrameContext(const std::shared_ptr<platform::GLContext>& context) {
    // The engine's objects are made in the context of the first frame.
    if (!setContext_) frameContext_ = context;
}

void OVBeautyComponent::processFrame(void*, const platform::CVPixelBufferRef& pixelBuffer,
                                     std::uint32_t sourceTextureID, std::uint32_t destinationTextureID,
                                     std::int32_t textureFormat, std::int32_t textureTarget, std::int32_t textureWidth,
                                     std::int32_t textureHeight) {
    if (pixelBuffer) pixelBuffer->lockBaseAddress();
    // The engine copies the whole record: every field it does not get from
    // us is value-initialised (zero).
    _SF_FrameData frameData{};
    frameData.imageData = pixelBuffer ? pixelBuffer->baseAddressOfPlane(0) : nullptr;
    frameData.width = textureWidth;
    frameData.height = textureHeight;
    frameData.widthStep = textureWidth * 4;
    frameData.format = kFrameFormatBGRA;

    if (!setContext_) {
        // A failed creation leaves the id 0; the engine then refuses every
        // frame, which is all that can be done without a filter. The engine
        // starts with the whole catalogue.
        SaffraFilter::RegisterEngineCatalogue();
        SF_CreateContext(&sfContext_);
        SF_CreateFilter(sfContext_, kBeautyFilterName, &beautyEffect_);
        setContext_ = true;
        SetCameraRenderParamter();
    }

    pIntex_->textureID = sourceTextureID;
    pIntex_->target = kGLTexture2D;
    pIntex_->format = static_cast<std::uint32_t>(textureFormat);
    pIntex_->width = textureWidth;
    pIntex_->height = textureHeight;
    pOutTex_->textureID = destinationTextureID;
    pOutTex_->target = static_cast<std::uint32_t>(textureTarget);
    pOutTex_->format = static_cast<std::uint32_t>(textureFormat);
    pOutTex_->width = textureWidth;
    pOutTex_->height = textureHeight;

    SF_ApplyFrame(sfContext_, beautyEffect_, pIntex_.get(), 1, pOutTex_.get(), 1, &frameData);
    applyPackageEffect(frameData);
    if (pixelBuffer) pixelBuffer->unlockBaseAddress();
}

void OVBeautyComponent::setEffectPackage(const std::string& path) {
    std::lock_guard<std::mutex> lock(packageMutex_);
    pendingPackage_ = path;
    packageChanged_ = true;
}

void OVBeautyComponent::applyPackageEffect(_SF_FrameData& frameData) {
    std::string package;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(packageMutex_);
        std::swap(changed, packageChanged_);
        if (changed) package = pendingPackage_;
    }
    if (changed) {
        if (packageEffect_ != 0) SF_DestroyEffect(sfContext_, packageEffect_);
        packageEffect_ = 0;
        packageEffectResult_ = -1;
        if (!package.empty() && SF_CreateEffectFromPackage(sfContext_, package.c_str(), nullptr, nullptr,
                                                           &packageEffect_) != SF_Result_Success)
            packageEffect_ = 0;
    }
    if (packageEffect_ == 0) return;
    // On the beauty filter's output, in place (the engine reads a copy).
    packageEffectResult_ = SF_ApplyFrame(sfContext_, packageEffect_, pOutTex_.get(), 1, pOutTex_.get(), 1, &frameData);
}

int OVBeautyComponent::SetCameraRenderParamter() {
    if (beautyEffect_ != 0) SetBeautyParameters(sfContext_, beautyEffect_, skin, whitening);
    return 0;
}

int OVBeautyComponent::SetBeautyParameters(unsigned contextId, unsigned filterId, float skin, float whitening) {
    const int intensity = SetFilterFloatPara(contextId, filterId, "Intensity", whitening);
    const int opacity = SetFilterFloatPara(contextId, filterId, "Opacity", skin);
    return intensity == 0 && opacity == 0 ? 0 : 1;
}

int OVBeautyComponent::SetFilterFloatPara(unsigned contextId, unsigned filterId, const char* name, float value) {
    _SF_Param* param = nullptr;
    if (SF_GetFilterParamData(contextId, filterId, name, &param) != SF_Result_Success || !param || !param->data)
        return 1;
    auto* f = static_cast<_SF_Paramf*>(param->data);
    f->val = std::clamp(value, f->min, f->max);
    return SF_SetFilterParamData(contextId, filterId, name, param);
}

std::shared_ptr<OVBeautyPreprocessor> OVBeautyPreprocessor::preprocessorWithVideoCaptureFrameDataType(
    std::int64_t type) {
    auto p = std::make_shared<OVBeautyPreprocessor>();
    p->videoCaptureFrameDataType = type;
    return p;
}

OVBeautyPreprocessor::OVBeautyPreprocessor() : beautyComponent_(std::make_unique<OVBeautyComponent>()) {}

platform::CVPixelBufferRef OVBeautyPreprocessor::onVideoCaptureFrame(void*, platform::CVPixelBufferRef pixelBuffer) {
    return pixelBuffer;
}

bool OVBeautyPreprocessor::onVideoCaptureFrame(void* frame, const platform::CVPixelBufferRef& pixelBuffer,
                                               std::uint32_t sourceTextureID, std::uint32_t destinationTextureID,
                                               std::int32_t textureFormat, std::int32_t textureTarget,
                                               std::int32_t textureWidth, std::int32_t textureHeight) {
    beautyComponent_->processFrame(frame, pixelBuffer, sourceTextureID, destinationTextureID, textureFormat,
                                   textureTarget, textureWidth, textureHeight);
    return true;
}
