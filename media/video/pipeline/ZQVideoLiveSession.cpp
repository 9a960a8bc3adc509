#include "media/video/pipeline/ZQVideoLiveSession.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "media/video/capture/ExternalCaptureFilter.h"
#include "media/video/capture/MacCameraCaptureFilter.h"
#ifdef ORVANE_HAVE_SCREEN_RECORDER
#include "media/video/capture/ScreenRecorderFilter.h"
#endif
#include "media/video/capture/VideoStatisticFilter.h"
#include "media/video/decode/ZQVideoLibTransMediator.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/encode/PsnrProcessFilter.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/gl/MobileLiveVideoSticker.h"
#include "media/video/gl/ScreenProcessFilter.h"
#include "media/video/gl/VideoPreProcessFilter.h"
#include "media/video/pipeline/AsyncMediaFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/VideoPreSynthesis.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<ZQVideoLiveSession> ZQVideoLiveSession::initWithPreview(
    std::optional<CGRect> preview, std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate) {
    ZQV_INFO("ZQVideoLiveSession::initWithPreview start! video version %s", "MAC:1.0.6:178");
    std::shared_ptr<ZQVideoLiveSession> s(new ZQVideoLiveSession());
    s->videoConfigs_ = ZQVideoDefaultConfigs();
    s->captureFilter_ = std::make_shared<MacCameraCaptureFilter>();
    s->glAsyncQueue_ = platform::DispatchQueue::createSerial("com.orvane.videolib.glpreproc");
    s->asyncFilterForGL_ = AsyncMediaFilter::initWithQueue(s->glAsyncQueue_, 2, 1);
    s->cameraPreviewFilter_ = std::make_shared<CameraPreviewFilter>(preview, s->glAsyncQueue_);
    s->videoPreProcessFilter_ = std::make_shared<VideoPreProcessFilter>(s->glAsyncQueue_);
    s->encodeFilter_ = EncoderWrapperFilter::create();
    s->encodeCallbackFilter_ = std::make_shared<EncodeCallbackFilter>(std::move(delegate));
    s->encodeCallbackFilter_->psnrProcessFilter()->setEncodeFilter(s->encodeFilter_);
    s->captureStatisticFilter_ = std::make_shared<VideoStatisticFilter>(true);
    s->captureDropStatisticFilter_ = std::make_shared<VideoStatisticFilter>();
    s->encodeStatisticFilter_ = std::make_shared<VideoStatisticFilter>(false);
    s->exCaptureFilter_ = std::make_shared<ExternalCaptureFilter>();
    s->externCaptureStatisticFilter_ = std::make_shared<VideoStatisticFilter>();
    s->gLPreprocCallbackFilter_ = std::make_shared<GLPreprocCallbackFilter>();
    s->screenProcessFilter_ = std::make_shared<ScreenProcessFilter>(s->glAsyncQueue_);
    s->preSynthesisManager_ = std::make_shared<VideoPreSynthesisManager>();
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    s->screenRecorderFilter_ = std::make_shared<ScreenRecorderFilter>();
#endif
    if (!s->asyncFilterForGL_) return nullptr;
    s->captureFilter_->setDownstream(s->captureStatisticFilter_);
    if (s->screenRecorderFilter_) s->screenRecorderFilter_->setDownstream(s->captureStatisticFilter_);
    s->captureStatisticFilter_->setDownstream(s->asyncFilterForGL_);
    s->asyncFilterForGL_->setDownstream(s->cameraPreviewFilter_);
    s->cameraPreviewFilter_->setDownstream(s->encodeFilter_);
    s->videoPreProcessFilter_->setDownstream(s->encodeFilter_);
    s->exCaptureFilter_->setDownstream(s->externCaptureStatisticFilter_);
    s->externCaptureStatisticFilter_->setDownstream(s->encodeFilter_);
    s->encodeFilter_->setDownstream(s->encodeStatisticFilter_);
    s->encodeStatisticFilter_->setDownstream(s);
    s->setDownstream(s->encodeCallbackFilter_);
    s->preSynthesisManager_->setAsyncQueue(s->glAsyncQueue_);
    s->preSynthesisManager_->setDownstream(s->cameraPreviewFilter_);
    // Decoded input pictures carry no settings of their own; the GL preview
    // needs the encode size, so they take the session's.
    std::weak_ptr<ZQVideoLiveSession> weak = s;
    s->preSynthesisManager_->setFilterParamsProvider([weak] {
        auto session = weak.lock();
        return session ? session->coprIvoduConfig() : nlohmann::json::object();
    });
    s->networkAdapterManager_ = std::make_unique<NetworkAdapterManager>();
    s->networkAdapterManager_->setVideoLiveSession(s);
    ZQV_INFO("initWithPreview end!");
    return s;
}

ZQVideoLiveSession::~ZQVideoLiveSession() {
    ZQV_INFO("live session dealloc begin");
    stopCapture();
    stopEncode();
    if (glAsyncQueue_) {
        glAsyncQueue_->barrierSync([this] {
            captureFilter_->setDownstream(nullptr);
            if (screenRecorderFilter_) screenRecorderFilter_->setDownstream(nullptr);
            encodeFilter_->setDownstream(nullptr);
            asyncFilterForGL_->setDownstream(nullptr);
            asyncFilterForGL_->waitAsyncQueueFinish();
            cameraPreviewFilter_->setDownstream(nullptr);
            captureStatisticFilter_->setDownstream(nullptr);
            encodeStatisticFilter_->setDownstream(nullptr);
            gLPreprocCallbackFilter_->setDownstream(nullptr);
            ZQV_INFO("live session dealloc processing...");
        });
    }
    // Deliveries still queued for the encode callback stage hold the stages
    // weakly: once the session goes they find no one, so nothing waits here.
    ZQV_INFO("live session dealloc end");
}

MobileLiveVideoSticker& ZQVideoLiveSession::getMobileLiveVideoSticker() {
    return MobileLiveVideoSticker::sharedSticker();
}

std::int64_t ZQVideoLiveSession::torchMode() const { return captureFilter_->torchMode(); }
void ZQVideoLiveSession::setTorchMode(std::int64_t mode) { captureFilter_->setTorchMode(mode); }
float ZQVideoLiveSession::videoZoomFactor() const { return captureFilter_->videoZoomFactor(); }
void ZQVideoLiveSession::setVideoZoomFactor(float factor) { captureFilter_->setVideoZoomFactor(factor); }
std::int64_t ZQVideoLiveSession::cameraPosition() const { return captureFilter_->cameraPosition(); }
void ZQVideoLiveSession::setCameraPosition(std::int64_t position) { captureFilter_->setCameraPosition(position); }
std::string ZQVideoLiveSession::capturerPreset() const { return captureFilter_->preset(); }
void ZQVideoLiveSession::setCapturerPreset(const std::string& preset) { captureFilter_->setPreset(preset); }
std::int32_t ZQVideoLiveSession::capturerFrameRate() const { return captureFilter_->frameRate(); }
void ZQVideoLiveSession::setCapturerFrameRate(std::int32_t frameRate) { captureFilter_->setFrameRate(frameRate); }
void ZQVideoLiveSession::setGetCMSampleBufferRefBlock(std::function<void(const platform::CVPixelBufferRef&)> block) {
    if (captureFilter_) captureFilter_->setGetCMSampleBufferRefBlock(std::move(block));
}

void ZQVideoLiveSession::startCapture() {
    screenProcessFilter_->setDownstream(nullptr);
    captureFilter_->setDownstream(captureStatisticFilter_);
    asyncFilterForGL_->setDownstream(cameraPreviewFilter_);
    cameraPreviewFilter_->setDownstream(encodeFilter_);
    cameraPreviewFilter_->setOffScreenRenderMode(2);
    captureFilter_->start();
}

void ZQVideoLiveSession::routeThroughScreenProcessing() {
    captureFilter_->setDownstream(nullptr);
    asyncFilterForGL_->setDownstream(screenProcessFilter_);
    screenProcessFilter_->setDownstream(encodeFilter_);
    screenProcessFilter_->setUp();
    screenProcessFilter_->setOffScreenRenderMode(1);
}

bool ZQVideoLiveSession::startScreenRecord(CGRect region) {
    routeThroughScreenProcessing();
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    return screenRecorderFilter_->start(
        {int(region.origin.x), int(region.origin.y), int(region.size.width), int(region.size.height)});
#else
    (void)region;
    return false;
#endif
}

void ZQVideoLiveSession::stopScreenRecord() {
    // The hop keeps feeding the screen stage until the camera is started again.
    captureFilter_->setDownstream(captureStatisticFilter_);
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    screenRecorderFilter_->stop();
#endif
}

void ZQVideoLiveSession::pauseScreenRecord() {
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    screenRecorderFilter_->pauseRecord();
#endif
}

void ZQVideoLiveSession::resumeScreenRecord() {
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    screenRecorderFilter_->resumeRecord();
#endif
}

void ZQVideoLiveSession::updateScreenRecordRegion(CGRect region) {
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    screenRecorderFilter_->updateRecordRegion(
        {int(region.origin.x), int(region.origin.y), int(region.size.width), int(region.size.height)});
#else
    (void)region;
#endif
}

nlohmann::json ZQVideoLiveSession::getActiveWindowsInfo() {
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    return screenRecorderFilter_->getActiveWindowsRegion();
#else
    return nlohmann::json::array();
#endif
}

void ZQVideoLiveSession::startExternalCapture() {
    if (!exCaptureFilter_) {
        ZQV_ERROR("_exCaptureFilter is null");
        return;
    }
    exCaptureFilter_->start();
    ZQV_INFO("startExternalCapture!!");
}

void ZQVideoLiveSession::stopExternalCapture() {
    if (!exCaptureFilter_) {
        ZQV_ERROR("_exCaptureFilter is null");
        return;
    }
    exCaptureFilter_->stop();
}

void ZQVideoLiveSession::setExternCaptureBeauty(bool on) {
    if (!on) return;
    exCaptureFilter_->setDownstream(externCaptureStatisticFilter_);
    externCaptureStatisticFilter_->setDownstream(cameraPreviewFilter_);
}

void ZQVideoLiveSession::pushExternalCaptureBuffer(const platform::CMSampleBufferRef& sampleBuffer) {
    if (exCaptureFilter_) exCaptureFilter_->externalCaptureOutPut(sampleBuffer);
}

void ZQVideoLiveSession::pushExternalCaptureBuffer(const platform::CMSampleBufferRef& sampleBuffer,
                                                   std::int32_t pointsX, std::int32_t pointsY, std::int32_t offsetX,
                                                   std::int32_t offsetY) {
    if (!exCaptureFilter_) {
        ZQV_ERROR("_exCaptureFilter is null");
        return;
    }
    exCaptureFilter_->cacheEexternalCaptureOutPut(sampleBuffer, pointsX, pointsY, offsetX, offsetY);
}

void ZQVideoLiveSession::pushExternalCaptureBuffer(const platform::CVPixelBufferRef& pixelBuffer,
                                                   std::int64_t capturePts) {
    if (!exCaptureFilter_) {
        ZQV_ERROR("_exCaptureFilter is null");
        return;
    }
    exCaptureFilter_->externalCaptureOutPut(pixelBuffer, capturePts);
}

void ZQVideoLiveSession::fullSpeedEnc(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t capturePts) {
    if (exCaptureFilter_) exCaptureFilter_->fullSpeedEnc(pixelBuffer, capturePts);
}

void ZQVideoLiveSession::synthesisSetChannelConfigs(const nlohmann::json& configs) {
    if (!preSynthesisManager_) return;
    preSynthesisManager_->setChannelConfigs(configs);
    ZQV_INFO("synthesisSetChannelConfigs!!");
}

void ZQVideoLiveSession::synthesisSetConfig(const nlohmann::json& configs, CGSize, const std::string&) {
    if (preSynthesisManager_) preSynthesisManager_->setChannelConfigs(configs);
}

void ZQVideoLiveSession::synthesisPushEncodedVideo(std::int32_t channelId, const std::uint8_t* data,
                                                   std::int32_t length, std::int64_t frameType, std::int64_t pts,
                                                   std::int64_t dts) {
    if (preSynthesisManager_) preSynthesisManager_->pushEncodedVideo(channelId, data, length, frameType, pts, dts);
}

void ZQVideoLiveSession::setEncodeDelegate(std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate) {
    if (!encodeCallbackFilter_) {
        ZQV_ERROR("_encodeCallbackFilter is null!!");
        return;
    }
    encodeCallbackFilter_->setDelegate(std::move(delegate));
    ZQV_INFO("setEncodeDelegate!!");
}

void ZQVideoLiveSession::setBeautyDelegate(std::weak_ptr<ZQVideoLiveBeautyDelegate> delegate) {
    if (!gLPreprocCallbackFilter_) {
        ZQV_ERROR("_gLPreprocCallbackFilter is null!!");
        return;
    }
    gLPreprocCallbackFilter_->setBeautyDelegate(std::move(delegate));
    cameraPreviewFilter_->setDownstream(gLPreprocCallbackFilter_);
    cameraPreviewFilter_->setGetAfterBeautyData(true);
    ZQV_INFO("setBeautyDelegate!!");
}

void ZQVideoLiveSession::setDecodeDelegate(std::weak_ptr<ZQVideoLiveDecodeDelegate> delegate) {
    if (!gLPreprocCallbackFilter_) {
        ZQV_ERROR("_gLPreprocCallbackFilter is null!!");
        return;
    }
    gLPreprocCallbackFilter_->setDecodeDelegate(std::move(delegate));
    cameraPreviewFilter_->setDownstream(gLPreprocCallbackFilter_);
    cameraPreviewFilter_->setGetAfterDecodeData(true);
    ZQV_INFO("setDecodeDelegate!!");
}

void ZQVideoLiveSession::setVideoPreprocessor(std::weak_ptr<ZQVideoPreprocessor> preprocessor) {
    cameraPreviewFilter_->setVideoPreprocessor(std::move(preprocessor));
}

void ZQVideoLiveSession::setLocalPreview(std::optional<CGRect> hostBounds) {
    cameraPreviewFilter_->setLocalPreview(hostBounds);
}

void ZQVideoLiveSession::setPreviewRenderMode(long mode) { cameraPreviewFilter_->setRenderMode(mode); }
void ZQVideoLiveSession::enablePreviewMirror(bool mirror) { cameraPreviewFilter_->enablePreviewMirror(mirror); }
void ZQVideoLiveSession::enableEncodeMirror(bool mirror) { cameraPreviewFilter_->enableEncodeMirror(mirror); }

void ZQVideoLiveSession::setWatermark(CGRect rect, const std::string& imageName) {
    if (!cameraPreviewFilter_) return;
    const std::string resources = platform::Bundle::executablePath().parent_path().string();
    setWatermarkWithPath(rect, resources + "/" + imageName);
}

void ZQVideoLiveSession::setWatermarkWithPath(CGRect rect, const std::string& imagePath) {
    if (cameraPreviewFilter_) cameraPreviewFilter_->setWatermark(rect, imagePath);
    if (screenProcessFilter_) screenProcessFilter_->setWatermark(rect, imagePath);
}

void ZQVideoLiveSession::stopCapture() {
    if (captureFilter_) captureFilter_->stop();
    // The camera's last picture would stay in the GL stage until the next
    // camera's first frame: through the home window after every meeting.
    // Queued behind the hand-overs of the frames the camera gave before it
    // stopped.
    if (glAsyncQueue_ && cameraPreviewFilter_)
        glAsyncQueue_->async([preview = std::weak_ptr<CameraPreviewFilter>(cameraPreviewFilter_)] {
            if (auto p = preview.lock()) p->letGoOfPicture();
        });
}

void ZQVideoLiveSession::startEncode() { encodeFilter_->enableEncode(true); }

void ZQVideoLiveSession::stopEncode() {
    if (encodeFilter_) encodeFilter_->enableEncode(false);
}

void ZQVideoLiveSession::requestEncodeKeyFrame() { encodeFilter_->requestKeyFrame(); }

void ZQVideoLiveSession::setVideoConfigs(const nlohmann::json& configs) {
    nlohmann::json all;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = configs.begin(); it != configs.end(); ++it) videoConfigs_[it.key()] = it.value();
        all = videoConfigs_;
    }
    captureFilter_->configure(all);
    exCaptureFilter_->configure(all);
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    screenRecorderFilter_->configure(all);
#endif
    if (configs.contains(kVLVideo_LiveMode) && configs[kVLVideo_LiveMode].is_number())
        asyncFilterForGL_->setSyncMode(configs[kVLVideo_LiveMode].get<double>() == 1);
    if (configs.contains(kVLVideo_CalcFramePsnrInterVal) && configs[kVLVideo_CalcFramePsnrInterVal].is_number()) {
        const double v = configs[kVLVideo_CalcFramePsnrInterVal].get<double>();
        encodeCallbackFilter_->setBEnablePsnr(v >= 1);
        if (v >= 1) encodeCallbackFilter_->setCalcFramePsnrInterVal(std::uint32_t(v));
        ZQV_INFO("bEnablePsnr is = %d", int(encodeCallbackFilter_->bEnablePsnr()));
    }
}

nlohmann::json ZQVideoLiveSession::getVideoConfig(const std::string& key) {
    std::lock_guard<std::mutex> lock(lock_);
    return videoConfigs_.contains(key) ? videoConfigs_[key] : nlohmann::json();
}

nlohmann::json ZQVideoLiveSession::coprIvoduConfig() {
    std::lock_guard<std::mutex> lock(lock_);
    return videoConfigs_;
}

nlohmann::json ZQVideoLiveSession::getStatisticData(const std::string& key) {
    auto size = [](const std::pair<std::int32_t, std::int32_t>& s) {
        return nlohmann::json::array({s.first, s.second});
    };
    if (key == "kVLStatistic_CapturedFrameRate") return captureStatisticFilter_->frameRate();
    if (key == "kVLStatistic_CaptureDroppedFrameRate") return captureDropStatisticFilter_->frameRate();
    if (key == "kVLStatistic_EncodedFrameRate") return encodeStatisticFilter_->frameRate();
    if (key == "kVLStatistic_EncodedBitrate") return encodeStatisticFilter_->bitrate();
    if (key == "kVLStatistic_CapturedSize") return size(captureStatisticFilter_->videoSize());
    if (key == "kVLStatistic_EncodedSize") return size(encodeStatisticFilter_->videoSize());
    if (key == " kVLStatistic_EncodeType") {
        const auto id = getVideoConfig(kVLVideo_EncoderId);
        const std::int64_t v = id.is_number() ? id.get<std::int64_t>() : -1;
        static const char* const names[] = {"H264Hard", "H264Soft", "H265Soft", "H265Hard"};
        return v >= 0 && v <= 3 ? names[v] : "未知";
    }
    if (key == "kVLVideo_CalcFramePsnrInterVal") {
        const auto v = getVideoConfig(kVLVideo_CalcFramePsnrInterVal);
        return v.is_number() ? nlohmann::json(v.get<std::int64_t>()) : nlohmann::json();
    }
    if (key == "kVLVideo_CalcFramePsnr") return encodeCallbackFilter_->psnrProcessFilter()->getPsnrVaule();
    if (key == "kVLStatistic_CaptureTime") {
        auto info = captureFilter_->ptsTimeCost().getPtsInfo();
        return info ? nlohmann::json::array({info->first, info->second}) : nlohmann::json();
    }
    if (key == "kVLStatistic_PreEncTime") {
        auto cost = cameraPreviewFilter_ ? cameraPreviewFilter_->timeCost() : nullptr;
        auto info = cost ? cost->getTimeCostInfo() : std::nullopt;
        return info ? nlohmann::json::array({info->first, info->second}) : nlohmann::json();
    }
    if (key == "kVLStatistic_EncTime") {
        auto info = encodeFilter_->timeCost().getTimeCostInfo();
        return info ? nlohmann::json::array({info->first, info->second}) : nlohmann::json();
    }
    return nullptr;
}

void ZQVideoLiveSession::setReportHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(lock_);
    reportHook_ = std::move(hook);
}

struct ZQVideoLiveSession::PublishFigures {
    std::int32_t cfgFps = 0, cfgBitrate = 0, cfgWidth = 0, cfgHeight = 0, encoderId = -1;
    std::uint32_t encFps = 0, encBitrate = 0, encKbps = 0;
    std::int32_t encWidth = 0, encHeight = 0;
    bool hasEncodedSize = false;
    float coefVariation = 0;
    std::uint32_t capFps = 0;
    std::int32_t capWidth = 0, capHeight = 0;
};

namespace {

std::int32_t configInt(const nlohmann::json& v) { return v.is_number() ? std::int32_t(v.get<std::int64_t>()) : 0; }

// Width and height in one integer, in 32-bit arithmetic.
std::int32_t packedResolution(std::int32_t w, std::int32_t h) {
    return std::int32_t(std::uint32_t(w) * 65536u + std::uint32_t(h));
}

const char* encoderCode(std::int32_t id) {
    switch (id) {
        case 0:
            return "1";
        case 1:
            return "0";
        case 2:
            return "2";
        case 3:
            return "3";
        default:
            return "4";
    }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// How a formatter writes an object that is not there.
const std::string kAbsent = "(null)";

std::string textOr(const std::optional<std::string>& v) { return v ? *v : kAbsent; }

// Percent-encoding with the characters a URL query may hold left alone.
std::string queryEncoded(const std::string& in) {
    static const std::string allowed = "!$&'()*+,-./:;=?@_~";
    std::string out;
    for (unsigned char c : in) {
        if (std::isalnum(c) || allowed.find(char(c)) != std::string::npos) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

bool frontCameraPresent() {
    for (const auto& d : platform::CaptureDevice::devices())
        if (d && d->position() == 2) return true;
    return false;
}

}  // namespace

bool ZQVideoLiveSession::screenRecording() const {
#ifdef ORVANE_HAVE_SCREEN_RECORDER
    return screenRecorderFilter_ && screenRecorderFilter_->isRunning();
#else
    return false;
#endif
}

ZQVideoLiveSession::PublishFigures ZQVideoLiveSession::publishFigures() {
    PublishFigures f;
    f.cfgFps = configInt(getVideoConfig(kVLVideo_EncodeFrameRate));
    f.cfgBitrate = configInt(getVideoConfig(kVLVideo_EncodeBitrate));
    f.cfgWidth = configInt(getVideoConfig(kVLVideo_EncodeWidth));
    f.cfgHeight = configInt(getVideoConfig(kVLVideo_EncodeHeight));
    const auto id = getVideoConfig(kVLVideo_EncoderId);
    f.encoderId = id.is_number() ? configInt(id) : -1;
    f.encFps = encodeStatisticFilter_->frameRate();
    f.encBitrate = encodeStatisticFilter_->bitrate();
    f.encKbps = f.encBitrate / 1000;
    const auto size = encodeStatisticFilter_->videoSize();
    f.encWidth = size.first;
    f.encHeight = size.second;
    f.hasEncodedSize = size.first != 0 || size.second != 0;
    f.coefVariation = captureStatisticFilter_->coefVariation();
    f.capFps = captureStatisticFilter_->frameRate();
    const auto cap = captureStatisticFilter_->videoSize();
    f.capWidth = cap.first;
    f.capHeight = cap.second;
    return f;
}

void ZQVideoLiveSession::reportEncodeQualityParameter() {
    const PublishFigures f = publishFigures();
    auto& mediator = ZQVideoLibTransMediator::shareInstance();
    const std::int32_t encodedResolution = packedResolution(f.encWidth, f.encHeight);
    mediator.reportStatisticItem(true, 0, 103, packedResolution(f.cfgWidth, f.cfgHeight), 0, "preset_resolution");
    mediator.reportStatisticItem(true, 0, 104, f.cfgFps, 0, "preset_framerate");
    mediator.reportStatisticItem(true, 0, 105, f.cfgBitrate, 0, "preset_bitrate");
    mediator.reportStatisticItem(true, 0, 106, 0, 0, "preset_dyn_bitrate");
    mediator.reportStatisticItem(true, 0, 107, encodedResolution, 0, "encoded_resolution");
    mediator.reportStatisticItem(true, 0, 108, std::int32_t(f.encFps), 0, "encoded_framerate");
    mediator.reportStatisticItem(true, 0, 109, std::int32_t(f.encKbps), 0, "encoded_bitrate");
    ZQV_INFO("cap_fmr:%d,cap_size_width:%d,cap_size_height:%d", int(f.capFps), f.capWidth, f.capHeight);
    const auto external = externCaptureStatisticFilter_->videoSize();
    ZQV_INFO("externcap_fmr:%d,cap_size_width:%d,cap_size_height:%d", int(externCaptureStatisticFilter_->frameRate()),
             external.first, external.second);
    ZQV_INFO("pre_fmr:%d,pre_bir:%d,pre_dybir:%d,enc_reso:%d,enc_fmr:%d,enc_bir:%d,coefVariation=%3f", f.cfgFps,
             f.cfgBitrate, 0, encodedResolution, int(f.encFps), int(f.encKbps), double(f.coefVariation * 1000));
}

void ZQVideoLiveSession::reportStatvoStatisticEvent() {
    const PublishFigures f = publishFigures();
    const bool stickerInUse = getMobileLiveVideoSticker().isInUse();
    const float psnr = encodeCallbackFilter_->psnrProcessFilter()->getPsnrVaule();
    const std::vector<std::pair<std::string, std::string>> items = {
        {"dr1", encoderCode(f.encoderId)},
        {"dr5", format("%d", int(f.capFps))},
        {"dr6", ZVDeviceInfo::cpuType()},
        {"dr7", format("%d", int(ZVDeviceInfo::cpuFrequency()))},
        {"dr8", format("%f", double(psnr))},
        {"dr10", "MAC" + ZVDeviceInfo::systemVersion()},
        {"dr11", format("%d", packedResolution(f.cfgWidth, f.cfgHeight))},
        {"dr12", format("%d", f.cfgFps)},
        {"dr13", format("%d", int(f.encFps))},
        {"dr14", format("%d", packedResolution(f.encWidth, f.encHeight))},
        {"dr15", format("%d", int(f.encKbps))},
        {"dr16", format("%d", f.cfgBitrate)},
        {"dr17", format("%d", screenRecording() ? 1 : 0)},
        {"dr18", format("%d", frontCameraPresent() ? 1 : 0)},
        {"dr19", format("%d", captureFilter_->captureOrientation() == 3 ? 1 : 0)},
        {"dr25", format("%d", stickerInUse ? 1 : 0)},
        {"dr27", textOr(ZVDeviceInfo::getDeviceMacAddress())},
        {"dr28", ZVDeviceInfo::appVersion()},
        {"dr29", ZVDeviceInfo::bundleID()},
        {"dr32", ZVDeviceInfo::getIDFA()},
        {"dr31", textOr(ZVDeviceInfo::getIDFV())},
        {"dr38", format("%f", double(f.coefVariation * 1000))},
        {"dr39", format("%u", ZVDeviceInfo::batteryLevel())},
    };
    auto& mediator = ZQVideoLibTransMediator::shareInstance();
    for (const auto& [key, value] : items) mediator.reportStatvoStasticItem(key, value);
    ZQV_INFO(
        "pre_fmr:%d,pre_bir:%d,pre_dybir:%d,enc_width:%d,enc_height=%d,enc_fmr:%d,enc_bir:%d cap_fmr:%d,"
        "cap_size_width:%d,cap_size_height:%d,coefVariation=%f,psnr=%f, sdk version:%s,"
        "TimeFromCapture2FinishEncode:%d",
        f.cfgFps, f.cfgBitrate, 0, f.encWidth, f.encHeight, int(f.encFps), int(f.encKbps), int(f.capFps), f.capWidth,
        f.capHeight, double(f.coefVariation * 1000), double(psnr), "MAC:1.0.6:178",
        int(encodeCallbackFilter_->getTimeFromCapture2FinishEncode()));
    const auto encodeType = getStatisticData(" kVLStatistic_EncodeType");
    nlohmann::json info = {{"encodeType", encodeType},
                           {"expectedResolution", format("%dx%d", f.cfgWidth, f.cfgHeight)},
                           {"realResolution", format("%dx%d", f.encWidth, f.encHeight)},
                           {"expectedBitrate", f.cfgBitrate},
                           {"realBitrate", int(f.encKbps)},
                           {"expectedFrameRate", f.cfgFps},
                           {"realFrameRate", int(f.encFps)}};
    platform::DispatchQueue::main()->async([info] {
        platform::NotificationCenter::defaultCenter().post(platform::Notification{"encodeStatistic", info, info});
    });
}

std::string ZQVideoLiveSession::getStatvoStatisticData() {
    const PublishFigures f = publishFigures();
    auto record = [&](const char* key, std::size_t index) -> std::string {
        const nlohmann::json r = getStatisticData(key);
        if (!r.is_array() || r.size() <= index) return kAbsent;
        return r[index].is_string() ? r[index].get<std::string>() : r[index].dump();
    };
    const std::string dr14 = f.hasEncodedSize ? format("%dx%d", f.encWidth, f.encHeight) : kAbsent;
    const std::string text = format(
        "dr1=%s&dr5=%s&dr10=MACOS%s&dr11=%s&dr12=%d&dr13=%d&dr14=%s&dr15=%d&dr16=%d&dr17=%s&dr18=%s&dr19=%d&dr20=%d&"
        "dr21=%f&dr22=%d&dr23=%f&dr24=%d&dr25=%d&dr28=%s&dr29=%s&dr31=%s&dr32=%s&dr34=%s&dr35=%s&dr36=%s&dr37=%s&"
        "dr38=%s&dr39=%s&dr40=%s&dr45=%s&dr46=%s&dr47=%s",
        encoderCode(f.encoderId), format("%d", int(f.capFps)).c_str(), ZVDeviceInfo::systemVersion().c_str(),
        format("%dx%d", f.cfgWidth, f.cfgHeight).c_str(), f.cfgFps, int(f.encFps), dr14.c_str(), int(f.encKbps),
        f.cfgBitrate, "0", format("%d", frontCameraPresent() ? 1 : 0).c_str(),
        captureFilter_->captureOrientation() == 3 ? 1 : 0, 0, 0.0, 0, 0.0, 0,
        getMobileLiveVideoSticker().isInUse() ? 1 : 0, ZVDeviceInfo::appVersion().c_str(),
        ZVDeviceInfo::bundleID().c_str(), textOr(ZVDeviceInfo::getIDFV()).c_str(), ZVDeviceInfo::getIDFA().c_str(),
        record("kVLStatistic_EncTime", 0).c_str(), record("kVLStatistic_EncTime", 1).c_str(),
        record("kVLStatistic_PreEncTime", 0).c_str(), record("kVLStatistic_PreEncTime", 1).c_str(),
        format("%f", double(f.coefVariation * 100)).c_str(), format("%d", int(ZVDeviceInfo::batteryLevel())).c_str(),
        format("%d", int(ZVDeviceInfo::screenBrightness())).c_str(), kAbsent.c_str(),
        record("kVLStatistic_CaptureTime", 0).c_str(), record("kVLStatistic_CaptureTime", 1).c_str());
    ZQV_INFO("encAvgTime:%s,encMaxTime:%s,preEncAvgTime:%s,preEncMaxTime:%s", record("kVLStatistic_EncTime", 0).c_str(),
             record("kVLStatistic_EncTime", 1).c_str(), record("kVLStatistic_PreEncTime", 0).c_str(),
             record("kVLStatistic_PreEncTime", 1).c_str());
    return "&" + queryEncoded(text);
}

bool ZQVideoLiveSession::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    const std::uint32_t now = TimerUtils::getTickCount();
    // The tick is 32 bits: the difference modulo 2^32 keeps reporting across a wrap.
    if (std::uint32_t(now - lastReportTick_) > 3000) {
        const bool first = lastReportTick_ == 0;
        lastReportTick_ = now;
        if (!first) {
            reportEncodeQualityParameter();
            reportStatvoStatisticEvent();
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(lock_);
                hook = reportHook_;
            }
            if (hook) hook();
        }
    }
    passDownstream(sample, this);
    return true;
}
