#include "media/video/capture/ExternalCaptureFilter.h"

#include <cstring>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

using platform::CMSampleBufferRef;
using platform::CVPixelBufferRef;

namespace {

// One timer for the whole process: the started filter owns it, a second
// start re-targets it and any stop cancels it.
struct SharedCaptureTimer {
    std::recursive_mutex mutex;
    std::shared_ptr<platform::DispatchTimer> timer;
    ExternalCaptureFilter* target = nullptr;
    std::int64_t lastTime = 0;
};

SharedCaptureTimer& sharedTimer() {
    static SharedCaptureTimer s;
    return s;
}

std::int64_t integerValue(const nlohmann::json& config, const char* key) {
    auto it = config.find(key);
    if (it == config.end() || !it->is_number()) return 0;
    return it->get<std::int64_t>();
}

}  // namespace

ExternalCaptureFilter::ExternalCaptureFilter()
    : externalCaptureQueue_(platform::DispatchQueue::createSerial("com.orvane.videolib.externalCapture")) {}

ExternalCaptureFilter::~ExternalCaptureFilter() {
    {
        auto& s = sharedTimer();
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        if (s.target == this) {
            if (s.timer) s.timer->cancel();
            s.timer.reset();
            s.target = nullptr;
        }
    }
    // Deliveries still queued find the filter whole.
    externalCaptureQueue_->sync([] {});
    ZQV_INFO("ExternalCaptureFilter dealloc!");
}

bool ExternalCaptureFilter::configure(const nlohmann::json& configs) {
    std::lock_guard<std::mutex> g(lock_);
    if (configs.is_object())
        for (auto it = configs.begin(); it != configs.end(); ++it) videoConfig_[it.key()] = it.value();
    const std::int64_t fps = integerValue(videoConfig_, kVLVideo_EncodeFrameRate);
    if (fps > 0) intervalTime_ = std::int32_t(1000 / fps);
    return true;
}

nlohmann::json ExternalCaptureFilter::videoConfigCopy() const {
    std::lock_guard<std::mutex> g(lock_);
    return videoConfig_;
}

std::int32_t ExternalCaptureFilter::intervalTime() const {
    std::lock_guard<std::mutex> g(lock_);
    return intervalTime_;
}

std::int64_t ExternalCaptureFilter::capturePts() const {
    std::lock_guard<std::mutex> g(lock_);
    return capturePts_->load();
}

void ExternalCaptureFilter::setCapturePts(std::int64_t pts) {
    std::lock_guard<std::mutex> g(lock_);
    capturePts_->store(pts);
}

std::int32_t ExternalCaptureFilter::pointX() const {
    std::lock_guard<std::mutex> g(lock_);
    return pointX_;
}
std::int32_t ExternalCaptureFilter::pointY() const {
    std::lock_guard<std::mutex> g(lock_);
    return pointY_;
}
std::int32_t ExternalCaptureFilter::offsetX() const {
    std::lock_guard<std::mutex> g(lock_);
    return offsetX_;
}
std::int32_t ExternalCaptureFilter::offsetY() const {
    std::lock_guard<std::mutex> g(lock_);
    return offsetY_;
}
void ExternalCaptureFilter::setPointX(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    pointX_ = v;
}
void ExternalCaptureFilter::setPointY(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    pointY_ = v;
}
void ExternalCaptureFilter::setOffsetX(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    offsetX_ = v;
}
void ExternalCaptureFilter::setOffsetY(std::int32_t v) {
    std::lock_guard<std::mutex> g(lock_);
    offsetY_ = v;
}

CMSampleBufferRef ExternalCaptureFilter::sampleBuffer() const {
    std::lock_guard<std::mutex> g(lock_);
    return sampleBuffer_;
}

CMSampleBufferRef ExternalCaptureFilter::sampleBufferCopy() const {
    std::lock_guard<std::mutex> g(lock_);
    return sampleBufferCopy_;
}

std::string ExternalCaptureFilter::getPathForWrite() { return platform::Bundle::documentsDirectory().string(); }

ExternalCaptureInfo ExternalCaptureFilter::captureInfo() const {
    std::lock_guard<std::mutex> g(lock_);
    return info_;
}

bool ExternalCaptureFilter::start() {
    ZQV_INFO("start externcal Capture!!");
    auto& s = sharedTimer();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    if (started_) {
        ZQV_INFO("is Start!!");
        return false;
    }
    if (!s.timer) {
        s.timer = platform::DispatchTimer::create(externalCaptureQueue_);
        s.timer->setEventHandler([] {
            auto& shared = sharedTimer();
            std::lock_guard<std::recursive_mutex> lock(shared.mutex);
            ExternalCaptureFilter* target = shared.target;
            if (target == nullptr) return;
            if (std::uint64_t(Gettime_ms() - shared.lastTime) >= std::uint64_t(target->intervalTime())) {
                target->CaptureFrameRateProcess();
                shared.lastTime = Gettime_ms();
            }
        });
        s.timer->schedule(std::chrono::milliseconds(0), std::chrono::milliseconds(5));
        s.target = this;
        s.lastTime = Gettime_ms();
        s.timer->resume();
    } else {
        s.target = this;
        s.lastTime = Gettime_ms();
    }
    started_ = true;
    return true;
}

bool ExternalCaptureFilter::stop() {
    auto& s = sharedTimer();
    {
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        started_ = false;
        if (s.timer) s.timer->cancel();
        s.timer.reset();
        s.target = nullptr;
    }
    ZQV_INFO("stop externcal Capture!!");
    return true;
}

ZQMediaSample::Ref ExternalCaptureFilter::makeCaptureMediaSample(const CMSampleBufferRef& sampleBuffer) {
    if (!sampleBuffer) return nullptr;
    auto sample = ZQMediaSample::initWithSampleBuffer(sampleBuffer);
    if (!sample) return nullptr;
    std::int64_t pts = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        pts = capturePts_->load();
        // Each sample carries its own copy: later stages write into it.
        *sample->filterParams() = videoConfig_;
    }
    sample->setChannelId(0);
    sample->setVideoFlag(0);
    sample->setBufferFlag(3);
    sample->setPts(std::uint64_t(pts));
    sample->setDts(0);
    // The notice gives the filter's stamp as it stands when the post runs.
    platform::DispatchQueue::global()->async([stamp = capturePts_] {
        nlohmann::json info = {{"pts", std::uint32_t(stamp->load())}};
        platform::NotificationCenter::defaultCenter().post(
            platform::Notification{kVLNotificationCurrentPicPTS, info, info});
    });
    return sample;
}

CMSampleBufferRef ExternalCaptureFilter::CreateNewSampleBufferWithPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                                              std::int64_t) {
    if (!pixelBuffer) return nullptr;
    platform::CMFormatDescriptionRef format;
    if (platform::CMFormatDescription::createForImageBuffer(*pixelBuffer, &format) != platform::noErr || !format)
        return nullptr;
    CMSampleBufferRef sb;
    // The time travels in the sample's pts, not in the buffer.
    if (platform::CMSampleBuffer::createReadyWithImageBuffer(
            pixelBuffer, format,
            {platform::CMTime::invalid(), platform::CMTime::invalid(), platform::CMTime::invalid()},
            &sb) != platform::noErr ||
        !sb)
        return nullptr;
    std::lock_guard<std::mutex> g(lock_);
    sampleBuffer_ = sb;
    return sb;
}

void ExternalCaptureFilter::externalCaptureOutPut(const CMSampleBufferRef& sampleBuffer) {
    if (!sampleBuffer) return;
    externalCaptureQueue_->async([this, sampleBuffer] {
        {
            std::lock_guard<std::mutex> g(lock_);
            capturePts_->store(Gettime_ms());
        }
        auto sample = makeCaptureMediaSample(sampleBuffer);
        if (!sample) {
            ZQV_INFO("makeCaptureMediaSample error,sample is nil!");
            return;
        }
        passDownstream(sample, this);
    });
}

void ExternalCaptureFilter::externalCaptureOutPut(const CVPixelBufferRef& pixelBuffer, std::int64_t capturePts) {
    if (!pixelBuffer) {
        ZQV_ERROR("externalCapture is null");
        return;
    }
    externalCaptureQueue_->async([this, pixelBuffer, capturePts] {
        {
            std::lock_guard<std::mutex> g(lock_);
            capturePts_->store(capturePts);
        }
        CMSampleBufferRef sb = CreateNewSampleBufferWithPixelBuffer(pixelBuffer, capturePts);
        if (!sb) {
            ZQV_ERROR("Create NewSampleBuffer is null");
            return;
        }
        auto sample = makeCaptureMediaSample(sb);
        if (!sample) {
            ZQV_ERROR("makeCaptureMediaSample error,sample is nil!");
            return;
        }
        passDownstream(sample, this);
    });
}

void ExternalCaptureFilter::fullSpeedEnc(const CVPixelBufferRef& pixelBuffer, std::int64_t capturePts) {
    if (!pixelBuffer) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        capturePts_->store(capturePts);
    }
    CMSampleBufferRef sb = CreateNewSampleBufferWithPixelBuffer(pixelBuffer, capturePts);
    if (auto sample = makeCaptureMediaSample(sb)) passDownstream(sample, this);
}

void ExternalCaptureFilter::cacheEexternalCaptureOutPut(const CMSampleBufferRef& sampleBuffer, std::int32_t pointsX,
                                                        std::int32_t pointsY, std::int32_t offsetX,
                                                        std::int32_t offsetY) {
    if (!sampleBuffer) {
        ZQV_INFO("input sampleBuffer is null!");
        return;
    }
    if (!started_) {
        ZQV_INFO("_bExternCapture is not start!");
        return;
    }
    externalCaptureQueue_->async([this, sampleBuffer, pointsX, pointsY, offsetX, offsetY] {
        std::lock_guard<std::mutex> g(lock_);
        pointX_ = pointsX;
        pointY_ = pointsY;
        offsetX_ = offsetX;
        offsetY_ = offsetY;
        sampleBufferCopy_ = sampleBuffer;
    });
}

void ExternalCaptureFilter::CaptureFrameRateProcess() {
    CMSampleBufferRef cached;
    std::int32_t x, y, w, h;
    {
        std::lock_guard<std::mutex> g(lock_);
        cached = sampleBufferCopy_;
        x = pointX_, y = pointY_, w = offsetX_, h = offsetY_;
    }
    if (!cached || !cached->imageBuffer()) return;
    const auto& picture = cached->imageBuffer();
    // The rectangle is the application's: its far edges are summed wide, so
    // none can wrap round into the picture.
    if (picture->width() >= std::int64_t(x) + w && picture->height() >= std::int64_t(y) + h)
        externalCaptureOutPut(cached, x, y, w, h);
    else
        externalCaptureOutPut(cached);
}

void ExternalCaptureFilter::externalCaptureOutPut(const CMSampleBufferRef& sampleBuffer, std::int32_t pointsX,
                                                  std::int32_t pointsY, std::int32_t offsetX, std::int32_t offsetY) {
    if (!sampleBuffer) {
        ZQV_INFO("input sampleBuffer is null!");
        return;
    }
    const std::int64_t now = Gettime_ms();
    {
        std::lock_guard<std::mutex> g(lock_);
        info_.iExpectFrameRate = std::int32_t(integerValue(videoConfig_, kVLVideo_EncodeFrameRate));
        capturePts_->store(now);
    }
    UpdateRealFrameRate(now);
    CVPixelBufferRef source = sampleBuffer->imageBuffer();
    if (!source) {
        ZQV_INFO("InputPixelBuffer is null!");
        return;
    }
    source->lockBaseAddress();
    CVPixelBufferRef cropped = ImageCropping(source, pointsX, pointsY, offsetX, offsetY);
    source->unlockBaseAddress();
    if (!cropped) {
        ZQV_INFO("OutputPixelBuffer is null!");
        return;
    }
    CMSampleBufferRef sb = CreateNewSampleBufferWithPixelBuffer(cropped, now);
    if (!sb) {
        ZQV_INFO("CreateNewSampleBufferWithPixelBuffer is error!");
        return;
    }
    auto sample = makeCaptureMediaSample(sb);
    if (!sample) {
        ZQV_INFO("makeCaptureMediaSample error,sample is nil!");
        return;
    }
    passDownstream(sample, this);
}

CVPixelBufferRef ExternalCaptureFilter::ImageCropping(const CVPixelBufferRef& source, std::int32_t pointsX,
                                                      std::int32_t pointsY, std::int32_t offsetX,
                                                      std::int32_t offsetY) {
    if (!source || source->planeCount() != 2 || offsetX <= 0 || offsetY <= 0 || pointsX < 0 || pointsY < 0 ||
        std::int64_t(pointsX) + offsetX > source->width() || std::int64_t(pointsY) + offsetY > source->height())
        return nullptr;
    CVPixelBufferRef out;
    if (platform::CVPixelBuffer::create(offsetX, offsetY, platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                        &out) != platform::noErr ||
        !out)
        return nullptr;
    out->setYCbCrMatrix(platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    out->lockBaseAddress();
    const std::size_t srcY = source->bytesPerRowOfPlane(0), dstY = out->bytesPerRowOfPlane(0);
    const std::uint8_t* sy = source->baseAddressOfPlane(0);
    std::uint8_t* dy = out->baseAddressOfPlane(0);
    for (std::int32_t r = 0; r < offsetY; ++r)
        std::memcpy(dy + std::size_t(r) * dstY, sy + std::size_t(pointsY + r) * srcY + std::size_t(pointsX),
                    std::size_t(offsetX));
    if (offsetY > 1) {
        const std::size_t srcC = source->bytesPerRowOfPlane(1), dstC = out->bytesPerRowOfPlane(1);
        const std::uint8_t* sc = source->baseAddressOfPlane(1);
        std::uint8_t* dc = out->baseAddressOfPlane(1);
        // An odd x would split a Cb/Cr pair: the chroma copy keeps pairs whole.
        const std::size_t cx = std::size_t(pointsX) & ~std::size_t(1);
        const std::size_t bytes = std::min<std::size_t>(std::size_t(offsetX), srcC - cx);
        for (std::int32_t r = 0; r < offsetY / 2; ++r)
            std::memcpy(dc + std::size_t(r) * dstC, sc + std::size_t(pointsY / 2 + r) * srcC + cx, bytes);
    }
    out->unlockBaseAddress();
    return out;
}

CVPixelBufferRef ExternalCaptureFilter::CreatePixelBufferWithYPlane(const std::uint8_t* y, const std::uint8_t* u,
                                                                    const std::uint8_t* v, std::int32_t width,
                                                                    std::int32_t height) {
    if (!y || !u || !v || width <= 0 || height <= 0) return nullptr;
    CVPixelBufferRef out;
    if (platform::CVPixelBuffer::create(width, height, platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                        &out) != platform::noErr ||
        !out)
        return nullptr;
    out->setYCbCrMatrix(platform::kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    out->lockBaseAddress();
    std::uint8_t* dy = out->baseAddressOfPlane(0);
    for (std::int32_t r = 0; r < height; ++r)
        std::memcpy(dy + std::size_t(r) * out->bytesPerRowOfPlane(0), y + std::size_t(r) * width, std::size_t(width));
    std::uint8_t* dc = out->baseAddressOfPlane(1);
    const std::int32_t cw = width / 2;
    for (std::int32_t r = 0; r < height / 2; ++r) {
        std::uint8_t* row = dc + std::size_t(r) * out->bytesPerRowOfPlane(1);
        for (std::int32_t c = 0; c < cw; ++c) {
            row[2 * c] = u[std::size_t(r) * cw + c];
            row[2 * c + 1] = v[std::size_t(r) * cw + c];
        }
    }
    out->unlockBaseAddress();
    return out;
}

bool ExternalCaptureFilter::processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter*) {
    if (!sample) return true;
    CMSampleBufferRef sb = sample->sampleBuffer();
    const CVPixelBufferRef picture = sb ? sb->imageBuffer() : nullptr;
    if (picture && picture->width() >= 480 && picture->height() >= 640)
        externalCaptureOutPut(sb, 0, 0, 480, 640);
    else if (sb)
        externalCaptureOutPut(sb);
    std::lock_guard<std::mutex> g(lock_);
    if (sample->filterParams()) videoConfig_ = *sample->filterParams();
    return true;
}

void ExternalCaptureFilter::UpdateRealFrameRate(std::int64_t now) {
    std::lock_guard<std::mutex> g(lock_);
    if (info_.iRealFrameNum == 0) {
        info_.iStartPeriodTime = now;
        info_.iRealFrameNum = 1;
        return;
    }
    ++info_.iRealFrameNum;
    if (now - info_.iStartPeriodTime >= 1000) {
        info_.iRealFrameRate = std::max(info_.iRealFrameNum, 1);
        ZQV_INFO("iRealFrameNum = %d, skipnum = %d，iExpectTime=%d", info_.iRealFrameNum, info_.iSkipNum,
                 info_.iExpectFrameRate);
        info_.iRealFrameNum = 0;
        info_.iSkipNum = 0;
        info_.iStartPeriodTime = now;
    }
}

bool ExternalCaptureFilter::IsCurFrameSkip() {
    const std::int64_t now = Gettime_ms();
    UpdateRealFrameRate(now);
    std::lock_guard<std::mutex> g(lock_);
    if (info_.iLastLapseFrameTime == 0) {
        info_.iLastLapseFrameTime = std::uint64_t(Gettime_ms());
        ZQV_INFO("fisrt Time = %lld", static_cast<long long>(info_.iLastLapseFrameTime));
        return false;
    }
    if (info_.iRealFrameRate == 0 || info_.iExpectFrameRate == 0) {
        ZQV_INFO("iRealFrameRate = %d,iExpectFrameRate=%d", info_.iRealFrameRate, info_.iExpectFrameRate);
        return false;
    }
    const std::int64_t nextReal = now + 1000 / info_.iRealFrameRate;
    const std::int64_t nextTarget = std::int64_t(info_.iLastLapseFrameTime) + 1000 / info_.iExpectFrameRate;
    if (nextReal <= nextTarget) return true;
    info_.iLastLapseFrameTime = std::uint64_t(nextTarget);
    ZQV_INFO("iNextRealTime = %lld, iNextTarGetTime=%lld,iRealFrameRate=%d,iExpectFrameRate=%d",
             static_cast<long long>(nextReal), static_cast<long long>(nextTarget), info_.iRealFrameRate,
             info_.iExpectFrameRate);
    return false;
}
