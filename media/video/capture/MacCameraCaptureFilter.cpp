#include "media/video/capture/MacCameraCaptureFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

MacCameraCaptureFilter::MacCameraCaptureFilter() = default;

MacCameraCaptureFilter::~MacCameraCaptureFilter() {
    if (device_) device_->stop();
    ZQV_INFO(" mac camera capture dealloc");
}

std::pair<int, int> MacCameraCaptureFilter::getDimensionsFromPreset(const std::string& preset) {
    if (preset == AVCaptureSessionPreset1280x720) return {1280, 720};
    if (preset == AVCaptureSessionPreset960x540) return {960, 540};
    if (preset == AVCaptureSessionPreset640x480) return {640, 480};
    return {352, 288};
}

bool MacCameraCaptureFilter::isCaptureParam(const std::string& key) {
    return key == kVLVideo_CameraPosition || key == kVLVideo_CaptureOrientation || key == kVLVideo_CapturePreset ||
           key == kVLVideo_CaptureFrameRate;
}

bool MacCameraCaptureFilter::isConfigsContainCaptureParam(const nlohmann::json& configs) {
    if (!configs.is_object()) return false;
    for (auto it = configs.begin(); it != configs.end(); ++it)
        if (isCaptureParam(it.key())) return true;
    return false;
}

bool MacCameraCaptureFilter::isRunning() const {
    std::lock_guard<std::mutex> lock(lock_);
    return running_;
}

bool MacCameraCaptureFilter::configure(const nlohmann::json& configs) {
    ZQV_INFO("");
    std::int64_t position = ZQSafe::integerForKey(configs, kVLVideo_CameraPosition, cameraPosition_);
    std::int64_t orientation = ZQSafe::integerForKey(configs, kVLVideo_CaptureOrientation, captureOrientation_);
    const int rate = int(ZQSafe::integerForKey(configs, kVLVideo_CaptureFrameRate, frameRate_));
    std::string preset = ZQSafe::stringForKey(configs, kVLVideo_CapturePreset).value_or(preset_);
    if (preset.empty()) preset = maxPresetOfDeviceModel();
    if (isRunning()) {
        doSetFrameRate(rate);
        if (position == cameraPosition_) {
            if (orientation != captureOrientation_) doSetCaptureOrientation(orientation);
            if (preset == preset_) {
                const bool same = currentActiveFormat_ && settingActiveFormat_ &&
                                  currentActiveFormat_->description() == settingActiveFormat_->description();
                if (!same) doApplyPreset(preset, rate);
            } else {
                doApplyPreset(preset, rate);
            }
        } else {
            doSetCameraPosition(position, orientation, preset, rate);
        }
    } else if (!device_) {
        ZQV_INFO("call openAndConfigureDevice");
        openAndConfigureDevice(position, orientation, preset, rate);
    }
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    for (auto it = configs.begin(); it != configs.end(); ++it) videoConfig_[it.key()] = it.value();
    return true;
}

void MacCameraCaptureFilter::doSetCameraPosition(std::int64_t position, std::int64_t orientation,
                                                 const std::string& preset, int frameRate) {
    ZQV_INFO("");
    openAndConfigureDevice(position, orientation, preset, frameRate);
}

void MacCameraCaptureFilter::openAndConfigureDevice(std::int64_t position, std::int64_t orientation,
                                                    const std::string& preset, int frameRate) {
    ZQV_INFO("");
    std::shared_ptr<platform::CaptureDevice> chosen;
    for (const auto& d : platform::CaptureDevice::devices()) {
        if (d->position() == position) {
            chosen = d;
            ZQV_INFO("set camera position %d", int(position));
            break;
        }
    }
    if (!chosen) chosen = platform::CaptureDevice::defaultDevice();
    const bool wasRunning = isRunning();
    if (device_ && device_ != chosen) device_->stop();
    device_ = chosen;
    if (device_) doSetCaptureOrientation(orientation);
    doApplyPreset(preset, frameRate);
    cameraPosition_ = position;
    {
        std::lock_guard<std::mutex> lock(lock_);
        cameraJustChanged_ = true;
    }
    if (wasRunning && device_ && !device_->isRunning())
        device_->start([this](const platform::CVPixelBufferRef& b) { captureOutput(b); });
}

void MacCameraCaptureFilter::doApplyPreset(const std::string& preset, int frameRate) {
    ZQV_INFO("");
    const auto [w, h] = getDimensionsFromPreset(preset);
    if (device_) {
        for (const auto& format : device_->formats()) {
            if (format.width != w || format.height != h ||
                format.pixelFormat != platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)
                continue;
            if (!device_->lockForConfiguration()) break;
            currentActiveFormat_ = settingActiveFormat_ = format;
            device_->setActiveFormat(format);
            int rate = frameRate;
            if (!supportsVideoFrameRate(rate)) {
                double best = 0;
                for (const auto& r : format.frameRateRanges) best = std::max(best, r.maxFrameRate);
                rate = int(best);
                ZQV_INFO("capture device doesn't support frame rate %d, then set actual frame rate as %d", frameRate,
                         rate);
            }
            applyFrameDurations(rate);
            device_->unlockForConfiguration();
            frameRate_ = rate;
            preset_ = preset;
            ZQV_INFO("change camera preset %s,actuallyFrameRate=%d", preset.c_str(), rate);
            break;
        }
    }
    const bool portrait = captureOrientation_ == 1 || captureOrientation_ == 2;
    width_ = portrait ? h : w;
    height_ = portrait ? w : h;
}

std::optional<platform::CaptureFrameRateRange> MacCameraCaptureFilter::getVideoFrameRateRange(int frameRate) const {
    if (!device_) return std::nullopt;
    for (const auto& r : device_->activeFormat().frameRateRanges) {
        if (int(r.minFrameRate) <= frameRate && frameRate <= int(r.maxFrameRate)) return r;
    }
    return std::nullopt;
}

bool MacCameraCaptureFilter::supportsVideoFrameRate(int frameRate) const {
    ZQV_INFO("");
    return getVideoFrameRateRange(frameRate).has_value();
}

void MacCameraCaptureFilter::applyFrameDurations(int frameRate) {
    // A range holding the rate is granted whole: the camera may run up to the
    // range's top rate (its shortest frame duration), and the preview stage
    // thins the pictures to the encode rate. A rate no range holds gets one
    // frame every 1/(rate+1) second, so the camera never runs slower than
    // asked.
    if (const auto range = getVideoFrameRateRange(frameRate))
        device_->setFrameRate(std::max(1, int(std::lround(range->maxFrameRate))));
    else
        device_->setFrameRate(frameRate + 1);
}

bool MacCameraCaptureFilter::doSetFrameRate(int frameRate) {
    ZQV_INFO("");
    if (!supportsVideoFrameRate(frameRate)) {
        ZQV_ERROR("CameraCaptureFilter not support framerate %d", frameRate);
        return false;
    }
    if (!device_->lockForConfiguration()) return false;
    applyFrameDurations(frameRate);
    device_->unlockForConfiguration();
    frameRate_ = frameRate;
    ZQV_INFO("doSetFrameRate %d", frameRate);
    return true;
}

void MacCameraCaptureFilter::doSetCaptureOrientation(std::int64_t orientation) {
    ZQV_INFO("videocapture rotateorientation:%d", int(orientation));
    captureOrientation_ = orientation;
}

bool MacCameraCaptureFilter::start() {
    ZQV_INFO("start capture");
    {
        std::lock_guard<std::mutex> lock(lock_);
        cameraJustChanged_ = false;
        if (running_) return true;
        running_ = true;
    }
    if (device_) device_->start([this](const platform::CVPixelBufferRef& b) { captureOutput(b); });
    return true;
}

void MacCameraCaptureFilter::stop() {
    ZQV_INFO(" stop capture");
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!running_) return;
        running_ = false;
    }
    if (device_) device_->stop();
}

void MacCameraCaptureFilter::setGetCMSampleBufferRefBlock(
    std::function<void(const platform::CVPixelBufferRef&)> block) {
    std::lock_guard<std::mutex> lock(lock_);
    block_ = std::move(block);
}

void MacCameraCaptureFilter::setMetaArray(nlohmann::json meta) {
    std::lock_guard<std::mutex> lock(lock_);
    metaArray_ = std::move(meta);
}

nlohmann::json MacCameraCaptureFilter::metaArray() const {
    std::lock_guard<std::mutex> lock(lock_);
    return metaArray_;
}

ZQVPtsCostCalculator& MacCameraCaptureFilter::ptsTimeCost() {
    std::lock_guard<std::mutex> lock(lock_);
    return *ptsTimeCost_;
}

void MacCameraCaptureFilter::setPtsTimeCost(std::shared_ptr<ZQVPtsCostCalculator> meter) {
    if (!meter) return;
    std::lock_guard<std::mutex> lock(lock_);
    ptsTimeCost_ = std::move(meter);
}

ZQMediaSample::Ref MacCameraCaptureFilter::makeCaptureMediaSample(const platform::CVPixelBufferRef& buffer) {
    if (!buffer || cameraPosition_ == 0) return nullptr;
    nlohmann::json meta;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!running_) return nullptr;
        if (cameraJustChanged_) {
            abandonFrame_ = 3;
            cameraJustChanged_ = false;
            return nullptr;
        }
        if (abandonFrame_ > 0) {
            --abandonFrame_;
            return nullptr;
        }
        meta = std::move(metaArray_);
        metaArray_ = nlohmann::json::array();
    }
    auto sample = zqMakeCaptureSample(buffer, 0);
    if (!sample) return nullptr;
    sample->setCameraPosition(cameraPosition_);
    sample->setCaptureOrientation(captureOrientation_);
    {
        std::lock_guard<std::mutex> lock(videoConfigLock_);
        *sample->filterParams() = videoConfig_;
    }
    sample->setMetaDatas(std::move(meta));
    return sample;
}

void MacCameraCaptureFilter::captureOutput(const platform::CVPixelBufferRef& buffer) {
    auto sample = makeCaptureMediaSample(buffer);
    if (!sample) return;
    const std::uint64_t pts = sample->pts();
    zqPostCurrentPicPts(pts);
    std::shared_ptr<ZQVPtsCostCalculator> meter;
    {
        std::lock_guard<std::mutex> lock(lock_);
        meter = ptsTimeCost_;
    }
    meter->updatePtsInfo(pts);
    passDownstream(sample, nullptr);
    std::function<void(const platform::CVPixelBufferRef&)> block;
    {
        std::lock_guard<std::mutex> lock(lock_);
        block = std::move(block_);
        block_ = nullptr;
    }
    if (block) block(buffer);
}

ZQMediaSample::Ref zqMakeCaptureSample(const platform::CVPixelBufferRef& buffer, std::int64_t bufferFlag) {
    platform::CMFormatDescriptionRef format;
    platform::CMFormatDescription::createForImageBuffer(*buffer, &format);
    // Stamps never repeat: a source that falls behind delivers frames back to
    // back, and two pictures with one presentation time cannot be ordered by
    // the encoder or the receiving side. Compared modulo 2^32, the tick wraps.
    static std::atomic<std::uint32_t> lastPts{0};
    std::uint32_t pts = TimerUtils::getTickCount();
    std::uint32_t last = lastPts.load();
    for (;;) {
        const std::uint32_t stamp = static_cast<std::int32_t>(pts - last) > 0 ? pts : last + 1;
        if (lastPts.compare_exchange_weak(last, stamp)) {
            pts = stamp;
            break;
        }
    }
    platform::CMSampleBufferRef sb;
    platform::CMSampleBuffer::createReadyWithImageBuffer(
        buffer, format, {platform::CMTime::invalid(), platform::CMTime::make(pts, 1000), platform::CMTime::invalid()},
        &sb);
    auto sample = ZQMediaSample::initWithSampleBuffer(sb);
    if (!sample) return nullptr;
    sample->setChannelId(0);
    sample->setVideoFlag(0);
    sample->setBufferFlag(bufferFlag);
    sample->setPts(pts);
    sample->setDts(0);
    return sample;
}

void zqPostCurrentPicPts(std::uint64_t pts) {
    platform::DispatchQueue::global()->async([pts] {
        nlohmann::json info = {{"pts", pts}};
        platform::NotificationCenter::defaultCenter().post(
            platform::Notification{kVLNotificationCurrentPicPTS, info, info});
    });
}
