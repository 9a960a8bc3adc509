#pragma once
// The source stage of the camera chain: opens the camera of the configured
// position (or the default one), picks its format from the preset and the
// bi-planar video-range pixel format, sets the frame rate, and turns every
// delivered picture into a sample stamped with the millisecond tick count and
// carrying a copy of the merged configuration. The first four pictures after
// every change of camera are thrown away.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "media/video/pipeline/ZQMediaFilter.h"
#include "media/video/pipeline/ZQVTimeCostCalculator.h"
#include "platform/capture/CaptureDevice.h"

inline constexpr const char* AVCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* AVCaptureSessionPreset960x540 = "AVCaptureSessionPreset960x540";
inline constexpr const char* AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* AVCaptureSessionPreset352x288 = "AVCaptureSessionPreset352x288";
inline constexpr const char* kVLNotificationCurrentPicPTS = "kVLNotificationCurrentPicPTS";

// A captured picture as a sample of the capture sources: stamped with the
// millisecond tick as pts, channel 0, no decode time; null when the buffer
// cannot be wrapped.
ZQMediaSample::Ref zqMakeCaptureSample(const platform::CVPixelBufferRef& buffer, std::int64_t bufferFlag);
// Posts kVLNotificationCurrentPicPTS with {"pts": pts} from the global queue.
void zqPostCurrentPicPts(std::uint64_t pts);

class MacCameraCaptureFilter : public ZQDownstreamLink {
public:
    MacCameraCaptureFilter();
    ~MacCameraCaptureFilter();

    static std::pair<int, int> getDimensionsFromPreset(const std::string& preset);
    static std::string maxPresetOfDeviceModel() { return AVCaptureSessionPreset1280x720; }
    static bool isCaptureParam(const std::string& key);
    static bool isConfigsContainCaptureParam(const nlohmann::json& configs);

    bool configure(const nlohmann::json& configs);
    bool start();
    void stop();
    bool isRunning() const;

    bool doSetFrameRate(int frameRate);
    void doApplyPreset(const std::string& preset, int frameRate);
    void doSetCaptureOrientation(std::int64_t orientation);
    // Switches to the camera at `position` (the default camera when none is
    // there), rebuilding the delivery and arming the four-picture drop.
    void doSetCameraPosition(std::int64_t position, std::int64_t orientation, const std::string& preset, int frameRate);
    void openAndConfigureDevice(std::int64_t position, std::int64_t orientation, const std::string& preset,
                                int frameRate);
    bool supportsVideoFrameRate(int frameRate) const;
    std::optional<platform::CaptureFrameRateRange> getVideoFrameRateRange(int frameRate) const;
    // Null while the source is stopped, without position, or dropping frames.
    ZQMediaSample::Ref makeCaptureMediaSample(const platform::CVPixelBufferRef& buffer);
    // The device's delivery entry.
    void captureOutput(const platform::CVPixelBufferRef& buffer);
    void setGetCMSampleBufferRefBlock(std::function<void(const platform::CVPixelBufferRef&)> block);

    std::int64_t cameraPosition() const { return cameraPosition_; }
    std::int64_t captureOrientation() const { return captureOrientation_; }
    int frameRate() const { return frameRate_; }
    const std::string& preset() const { return preset_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::shared_ptr<platform::CaptureDevice> device() const { return device_; }
    void setMetaArray(nlohmann::json meta);
    nlohmann::json metaArray() const;
    ZQVPtsCostCalculator& ptsTimeCost();
    // A null meter is refused: every delivered picture is measured.
    void setPtsTimeCost(std::shared_ptr<ZQVPtsCostCalculator> meter);

    // These setters only store: the camera is reconfigured through
    // configure(), never through them.
    void setCameraPosition(std::int64_t position) { cameraPosition_ = position; }
    void setCaptureOrientation(std::int64_t orientation) { captureOrientation_ = orientation; }
    void setFrameRate(int frameRate) { frameRate_ = frameRate; }
    void setPreset(std::string preset) { preset_ = std::move(preset); }
    std::int64_t torchMode() const { return torchMode_; }
    void setTorchMode(std::int64_t mode) { torchMode_ = mode; }
    float videoZoomFactor() const { return videoZoomFactor_; }
    void setVideoZoomFactor(float factor) { videoZoomFactor_ = factor; }
    bool lowLatency() const { return lowLatency_; }
    void setLowLatency(bool lowLatency) { lowLatency_ = lowLatency; }
    std::shared_ptr<ZQMediaFilter> dropDownstream() const { return dropDownstream_.lock(); }
    void setDropDownstream(const std::shared_ptr<ZQMediaFilter>& filter) { dropDownstream_ = filter; }
    // Never set here: no front camera is reported and no colour-bar picture
    // is kept.
    bool isFrontFacingCameraPresent() const { return false; }
    platform::CVPixelBufferRef colorBarSampleBuffer() const { return nullptr; }

private:
    void applyFrameDurations(int frameRate);

    mutable std::mutex lock_;  // the object's own lock: drop counters, running
    bool cameraJustChanged_ = false;
    int abandonFrame_ = 0;
    bool running_ = false;
    std::shared_ptr<platform::CaptureDevice> device_;
    std::optional<platform::CaptureDeviceFormat> currentActiveFormat_, settingActiveFormat_;
    std::atomic<std::int64_t> captureOrientation_{3};
    std::atomic<std::int64_t> cameraPosition_{2};
    nlohmann::json videoConfig_ = nlohmann::json::object();
    std::mutex videoConfigLock_;
    int frameRate_ = 24;
    std::string preset_ = AVCaptureSessionPreset1280x720;
    int width_ = 0, height_ = 0;
    std::function<void(const platform::CVPixelBufferRef&)> block_;
    nlohmann::json metaArray_ = nlohmann::json::array();
    std::shared_ptr<ZQVPtsCostCalculator> ptsTimeCost_ = std::make_shared<ZQVPtsCostCalculator>("ptsInfo");
    std::atomic<std::int64_t> torchMode_{0};
    std::atomic<float> videoZoomFactor_{0};
    std::atomic<bool> lowLatency_{false};
    std::weak_ptr<ZQMediaFilter> dropDownstream_;
};
