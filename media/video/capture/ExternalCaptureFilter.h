#pragma once
// The publish chain's source for frames the application makes itself. Frames
// come as pixel buffers with the caller's time stamp or as sample buffers
// stamped on arrival, and go downstream at once, one by one, on the filter's
// serial queue. In the cached mode the caller leaves its latest frame with a
// crop rectangle, and a 5 ms timer emits that frame again at the encode frame
// rate, cropped when the rectangle fits.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"

// Frame-rate bookkeeping of the cropping path.
struct ExternalCaptureInfo {
    std::int32_t iRealFrameRate = 0;
    std::int32_t iExpectFrameRate = 0;
    std::int32_t iRealFrameNum = 0;
    std::int32_t iSkipNum = 0;
    std::uint64_t iLastLapseFrameTime = 0;
    std::int64_t iStartPeriodTime = 0;
};

class ExternalCaptureFilter : public ZQMediaFilter, public ZQDownstreamLink {
public:
    ExternalCaptureFilter();
    ~ExternalCaptureFilter() override;

    // Merges the keys; the encode frame rate sets the cached mode's spacing.
    bool configure(const nlohmann::json& configs);
    // The cached mode's timer; a second start answers false.
    bool start();
    bool stop();
    bool isStarted() const { return started_; }

    // Immediate deliveries on the filter's queue.
    void externalCaptureOutPut(const platform::CMSampleBufferRef& sampleBuffer);
    void externalCaptureOutPut(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t capturePts);
    // The same on the caller's thread.
    void fullSpeedEnc(const platform::CVPixelBufferRef& pixelBuffer, std::int64_t capturePts);
    // Leaves the frame and rectangle the cached mode emits (refused while stopped).
    void cacheEexternalCaptureOutPut(const platform::CMSampleBufferRef& sampleBuffer, std::int32_t pointsX,
                                     std::int32_t pointsY, std::int32_t offsetX, std::int32_t offsetY);
    // Crops and delivers one frame on the caller's thread.
    void externalCaptureOutPut(const platform::CMSampleBufferRef& sampleBuffer, std::int32_t pointsX,
                               std::int32_t pointsY, std::int32_t offsetX, std::int32_t offsetY);
    void CaptureFrameRateProcess();

    // A new full-range bi-planar picture of the rectangle (which must lie
    // inside the source), or null.
    static platform::CVPixelBufferRef ImageCropping(const platform::CVPixelBufferRef& source, std::int32_t pointsX,
                                                    std::int32_t pointsY, std::int32_t offsetX, std::int32_t offsetY);
    platform::CMSampleBufferRef CreateNewSampleBufferWithPixelBuffer(const platform::CVPixelBufferRef& pixelBuffer,
                                                                     std::int64_t capturePts);
    static platform::CVPixelBufferRef CreatePixelBufferWithYPlane(const std::uint8_t* y, const std::uint8_t* u,
                                                                  const std::uint8_t* v, std::int32_t width,
                                                                  std::int32_t height);
    ZQMediaSample::Ref makeCaptureMediaSample(const platform::CMSampleBufferRef& sampleBuffer);

    // As somebody's downstream: a 480 x 640 crop at the origin (the whole
    // picture when smaller); the sample's settings become this filter's.
    bool processMediaSample(const ZQMediaSample::Ref& sample, ZQMediaFilter* from) override;

    void UpdateRealFrameRate(std::int64_t now);
    // Whether the current frame could be skipped and a later one still meet
    // the expected rate.
    bool IsCurFrameSkip();

    ExternalCaptureInfo captureInfo() const;
    std::int32_t intervalTime() const;
    std::int64_t capturePts() const;
    void setCapturePts(std::int64_t pts);
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return externalCaptureQueue_; }

    // The cached mode's crop rectangle: origin x, origin y, width, height.
    std::int32_t pointX() const;
    std::int32_t pointY() const;
    std::int32_t offsetX() const;
    std::int32_t offsetY() const;
    void setPointX(std::int32_t v);
    void setPointY(std::int32_t v);
    void setOffsetX(std::int32_t v);
    void setOffsetY(std::int32_t v);
    // The sample buffer last made from a pixel buffer, and the cached frame.
    platform::CMSampleBufferRef sampleBuffer() const;
    platform::CMSampleBufferRef sampleBufferCopy() const;
    void setBExternCaptureStart(bool on) { started_ = on; }
    bool bExternCaptureStart() const { return started_; }

    // Stored only.
    std::shared_ptr<ZQMediaFilter> dropDownstream() const { return dropDownstream_.lock(); }
    void setDropDownstream(const std::shared_ptr<ZQMediaFilter>& filter) { dropDownstream_ = filter; }
    const std::string& preset() const { return preset_; }
    void setPreset(std::string preset) { preset_ = std::move(preset); }
    std::int32_t frameRate() const { return frameRate_; }
    void setFrameRate(std::int32_t fps) { frameRate_ = fps; }
    std::int32_t width() const { return 0; }
    std::int32_t height() const { return 0; }
    const std::shared_ptr<FrameRateController>& frameRateController() const { return frameRateController_; }
    void setFrameRateController(std::shared_ptr<FrameRateController> c) { frameRateController_ = std::move(c); }
    const std::shared_ptr<std::mutex>& recorderLock() const { return recorderLock_; }
    void setRecorderLock(std::shared_ptr<std::mutex> l) { recorderLock_ = std::move(l); }

    // The user's documents folder.
    static std::string getPathForWrite();
    void SaveCaptureBufferToFile(const platform::CMSampleBufferRef&) {}

private:
    nlohmann::json videoConfigCopy() const;

    mutable std::mutex lock_;
    nlohmann::json videoConfig_ = nlohmann::json::object();
    ExternalCaptureInfo info_;
    std::shared_ptr<platform::DispatchQueue> externalCaptureQueue_;
    std::int32_t intervalTime_ = 33;
    bool started_ = false;
    std::int32_t pointX_ = 0, pointY_ = 0, offsetX_ = 0, offsetY_ = 0;
    platform::CMSampleBufferRef sampleBuffer_;
    // Shared with the posts of the current-picture notice, which read the
    // stamp when they run.
    std::shared_ptr<std::atomic<std::int64_t>> capturePts_ = std::make_shared<std::atomic<std::int64_t>>(0);
    platform::CMSampleBufferRef sampleBufferCopy_;
    std::weak_ptr<ZQMediaFilter> dropDownstream_;
    std::string preset_;
    std::int32_t frameRate_ = 0;
    std::shared_ptr<FrameRateController> frameRateController_ = std::make_shared<FrameRateController>();
    std::shared_ptr<std::mutex> recorderLock_ = std::make_shared<std::mutex>();
};
