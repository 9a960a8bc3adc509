#pragma once
// Cameras in the shape the capture source expects: devices by position, each
// with formats (size, pixel format, frame-rate ranges), an active format and
// frame rate, and a stream of bi-planar 4:2:0 pixel buffers delivered to a
// callback on the device's own thread.
//
// The synthetic camera paints a moving test pattern with the frame number in
// its top rows (one luma block per bit, see SyntheticCamera::frameNumberOf);
// it stands in for a camera in tests and headless runs. The device list holds
// the cameras that were registered: V4L2 cameras (V4l2Camera.h) or synthetic
// ones.
//
// A camera that stops delivering on its own (unplugged, a driver error, a
// stream that cannot start) tells the process-wide error handler, so the
// user hears of it instead of looking at the last picture.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/coremedia/CoreMedia.h"

namespace platform {

struct CaptureFrameRateRange {
    double minFrameRate = 1;
    double maxFrameRate = 30;
};

struct CaptureDeviceFormat {
    int width = 0, height = 0;
    std::uint32_t pixelFormat = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    std::vector<CaptureFrameRateRange> frameRateRanges;
    std::string description() const;
};

// Positions: 0 unspecified, 1 back, 2 front.
class CaptureDevice {
public:
    using FrameCallback = std::function<void(const CVPixelBufferRef& frame)>;
    // Called on the device's own thread with the device and what went wrong.
    using ErrorHandler = std::function<void(const CaptureDevice& device, const std::string& message)>;
    virtual ~CaptureDevice() = default;
    virtual std::string uniqueID() const = 0;
    // The name the device list shows.
    virtual std::string localizedName() const { return uniqueID(); }
    virtual std::int64_t position() const = 0;
    virtual std::vector<CaptureDeviceFormat> formats() const = 0;
    // False when the device is not available for configuration. Users take
    // this lock around a change of format and frame rate.
    virtual bool lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    virtual void setActiveFormat(const CaptureDeviceFormat& format) = 0;
    virtual CaptureDeviceFormat activeFormat() const = 0;
    virtual void setFrameRate(int framesPerSecond) = 0;
    virtual int frameRate() const = 0;
    // Frames flow to `callback` until stop(); the callback runs on the
    // device's thread, one frame at a time.
    virtual void start(FrameCallback callback) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Registered devices, in registration order.
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::shared_ptr<CaptureDevice> defaultDevice();
    static void registerDevice(const std::shared_ptr<CaptureDevice>& device);
    static void unregisterAll();
    static std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID);
    // One handler for the process (null: none).
    static void setErrorHandler(ErrorHandler handler);

protected:
    void reportError(const std::string& message) const;
};

class SyntheticCamera : public CaptureDevice {
public:
    SyntheticCamera(std::string id, std::int64_t position, std::vector<CaptureDeviceFormat> formats = defaultFormats());
    ~SyntheticCamera() override;

    // The name the synthetic camera has in the device list.
    static constexpr const char* kLocalizedName = "合成摄像头";

    static std::vector<CaptureDeviceFormat> defaultFormats();
    // Paints picture `number` of the pattern into an NV12 buffer.
    static void paint(CVPixelBuffer& buffer, std::uint32_t number);
    // The number painted into a picture (read back from its luma).
    static std::uint32_t frameNumberOf(const std::uint8_t* luma, std::size_t stride, int width);

    std::string uniqueID() const override { return id_; }
    std::string localizedName() const override { return kLocalizedName; }
    std::int64_t position() const override { return position_; }
    std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
    bool lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setActiveFormat(const CaptureDeviceFormat& format) override;
    CaptureDeviceFormat activeFormat() const override;
    void setFrameRate(int framesPerSecond) override;
    int frameRate() const override;
    void start(FrameCallback callback) override;
    void stop() override;
    bool isRunning() const override { return running_; }

    // Refuses configuration locks (as a camera in use by another program).
    void setLockable(bool lockable) { lockable_ = lockable; }
    std::uint32_t framesDelivered() const { return next_; }
    // Stands for a camera pulled out while it streams: delivery ends and the
    // error handler hears `message`, as from a real camera.
    void fail(const std::string& message);

private:
    void run();

    const std::string id_;
    const std::int64_t position_;
    const std::vector<CaptureDeviceFormat> formats_;
    mutable std::mutex mutex_;  // the state the delivery thread reads
    std::mutex configMutex_;    // the configuration lock of the device's users
    std::condition_variable wake_;
    CaptureDeviceFormat active_;
    int frameRate_ = 30;
    FrameCallback callback_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> next_{0};
    std::atomic<bool> lockable_{true};
};

}  // namespace platform
