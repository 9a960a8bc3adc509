#include "media/video/pipeline/ZQVideoLiveSession.h"

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/capture/VideoStatisticFilter.h"
#include "media/video/encode/EncodeCallbackFilter.h"
#include "media/video/encode/EncoderWrapperFilter.h"
#include "media/video/gl/CameraPreviewFilter.h"
#include "media/video/pipeline/AsyncMediaFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"

std::shared_ptr<ZQVideoLiveSession> ZQVideoLiveSession::initWithPreview(
    std::weak_ptr<ZQVideoLiveEncodeDelegate> delegate) {
    ZQV_INFO("ZQVideoLiveSession::initWithPreview start! video version %s", "MAC:1.0.6:178");
    std::shared_ptr<ZQVideoLiveSession> s(new ZQVideoLiveSession());
    s->videoConfigs_ = ZQVideoDefaultConfigs();
    s->captureFilter_ = std::make_shared<MacCameraCaptureFilter>();
    s->glAsyncQueue_ = platform::DispatchQueue::createSerial("com.orvane.videolib.glpreproc");
    s->asyncFilterForGL_ = AsyncMediaFilter::initWithQueue(s->glAsyncQueue_, 2, 1);
    s->cameraPreviewFilter_ = std::make_shared<CameraPreviewFilter>(std::nullopt, s->glAsyncQueue_);
    s->encodeFilter_ = EncoderWrapperFilter::create();
    s->encodeCallbackFilter_ = std::make_shared<EncodeCallbackFilter>(std::move(delegate));
    s->captureStatisticFilter_ = std::make_shared<VideoStatisticFilter>(true);
    s->encodeStatisticFilter_ = std::make_shared<VideoStatisticFilter>(false);
    if (!s->asyncFilterForGL_) return nullptr;
    s->captureFilter_->setDownstream(s->captureStatisticFilter_);
    s->captureStatisticFilter_->setDownstream(s->asyncFilterForGL_);
    s->asyncFilterForGL_->setDownstream(s->cameraPreviewFilter_);
    s->cameraPreviewFilter_->setDownstream(s->encodeFilter_);
    s->encodeFilter_->setDownstream(s->encodeStatisticFilter_);
    s->encodeStatisticFilter_->setDownstream(s);
    s->setDownstream(s->encodeCallbackFilter_);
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
            encodeFilter_->setDownstream(nullptr);
            asyncFilterForGL_->setDownstream(nullptr);
            asyncFilterForGL_->waitAsyncQueueFinish();
            cameraPreviewFilter_->setDownstream(nullptr);
            captureStatisticFilter_->setDownstream(nullptr);
            encodeStatisticFilter_->setDownstream(nullptr);
            ZQV_INFO("live session dealloc processing...");
        });
    }
    // Deliveries still queued for the encode callback stage find no one.
    if (encodeFilter_) encodeFilter_->encodeCallbackQueue()->sync([] {});
    ZQV_INFO("live session dealloc end");
}

void ZQVideoLiveSession::startCapture() {
    asyncFilterForGL_->setDownstream(cameraPreviewFilter_);
    cameraPreviewFilter_->setDownstream(encodeFilter_);
    captureFilter_->setDownstream(captureStatisticFilter_);
    captureFilter_->start();
}

void ZQVideoLiveSession::stopCapture() {
    if (captureFilter_) captureFilter_->stop();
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
    auto size = [](const std::pair<std::int32_t, std::int32_t>& s) { return nlohmann::json::array({s.first, s.second}); };
    if (key == "kVLStatistic_CapturedFrameRate") return captureStatisticFilter_->frameRate();
    if (key == "kVLStatistic_CaptureDroppedFrameRate") return 0u;  // no chain feeds dropped frames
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
    if (key == "kVLStatistic_CaptureTime") {
        auto info = captureFilter_->ptsTimeCost().getPtsInfo();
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

bool ZQVideoLiveSession::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    passDownstream(sample, this);
    const std::uint32_t now = TimerUtils::getTickCount();
    // The tick is 32 bits: the difference modulo 2^32 keeps reporting across a wrap.
    if (std::uint32_t(now - lastReportTick_) > 3000 || lastReportTick_ == 0) {
        const bool first = lastReportTick_ == 0;
        lastReportTick_ = now ? now : 1;
        if (!first) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(lock_);
                hook = reportHook_;
            }
            if (hook) hook();
        }
    }
    return true;
}
