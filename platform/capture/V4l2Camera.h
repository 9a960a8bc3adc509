#pragma once
// Real cameras through Video4Linux2 (with libv4l2, which also decodes
// compressed formats such as MJPEG into planar 4:2:0 for us). A camera is a
// capture device node (/dev/videoN) that streams packed YUYV or planar 4:2:0
// pictures; each picture is converted into the bi-planar video-range 4:2:0
// buffer the capture source works with. Streaming uses memory-mapped driver
// buffers and a delivery thread that waits in poll() on the device and on a
// stop event.
//
// registerSystemCameras() puts the cameras found into the device list, and a
// synthetic front camera when there are none, so a machine without a camera
// still publishes a picture.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/CaptureDevice.h"

namespace platform {

// Packed 4:2:2 (Y0 Cb Y1 Cr per pixel pair) to NV12; the chroma of each pair
// of rows is averaged. Null when the size is not positive. Odd sizes are
// rounded down to even.
CVPixelBufferRef nv12FromYuyv(const std::uint8_t* src, std::size_t stride, int width, int height);
// Planar 4:2:0 (Y, Cb, Cr planes) to NV12. Same size rules.
CVPixelBufferRef nv12FromI420(const std::uint8_t* y, std::size_t strideY, const std::uint8_t* cb, std::size_t strideCb,
                              const std::uint8_t* cr, std::size_t strideCr, int width, int height);

struct V4l2CameraInfo {
    std::string path;  // the device node
    std::string name;  // the driver's card name
    // Sizes the camera streams, reported in the format it delivers (NV12),
    // with the frame rates the driver lists for each.
    std::vector<CaptureDeviceFormat> formats;
};

// The video capture nodes named video<N> in `directory`, in number order.
// Nodes that are not capture devices, or stream no format we convert, are
// left out; an empty or missing directory gives an empty list.
std::vector<V4l2CameraInfo> listV4l2Cameras(const std::string& directory = "/dev");

// Registers every camera of listV4l2Cameras() (position 0: V4L2 does not
// tell which way a camera faces) or, when there is none, one synthetic front
// camera. A camera already in the list is not added again. Answers the number
// of V4L2 cameras found.
int registerSystemCameras(const std::string& directory = "/dev");

class V4l2Camera : public CaptureDevice {
public:
    // Null with `error` set when the node cannot be opened, is not a video
    // capture device or streams no format we convert.
    static std::shared_ptr<V4l2Camera> open(const std::string& path, std::int64_t position, std::string* error);
    ~V4l2Camera() override;
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    const std::string& name() const { return name_; }
    std::string uniqueID() const override { return path_; }
    std::string localizedName() const override { return name_; }
    std::int64_t position() const override { return position_; }
    std::vector<CaptureDeviceFormat> formats() const override { return formats_; }
    bool lockForConfiguration() override;
    void unlockForConfiguration() override;
    // While streaming, a new format or rate restarts the stream with it; a
    // size the camera does not list is ignored.
    void setActiveFormat(const CaptureDeviceFormat& format) override;
    CaptureDeviceFormat activeFormat() const override;
    void setFrameRate(int framesPerSecond) override;
    int frameRate() const override;
    // Frames flow to `callback` until stop(). A stream that cannot be started
    // (device busy or gone) delivers nothing; lastError() tells why, and so
    // does the error handler, as for a stream that ends on its own.
    void start(FrameCallback callback) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    std::string lastError() const;

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };
    V4l2Camera() = default;
    bool startStream();         // with mutex_ held
    void stopStream();          // with mutex_ held
    void restartIfStreaming();  // with mutex_ held: picks up a new format or rate
    void run();
    void fail(std::string message);

    std::string path_, name_;
    std::int64_t position_ = 0;
    int fd_ = -1;
    int stopEvent_ = -1;
    std::vector<CaptureDeviceFormat> formats_;
    std::vector<std::uint32_t> fourccs_;  // the device's own format for each entry of formats_
    mutable std::mutex mutex_;
    std::mutex configMutex_;
    CaptureDeviceFormat active_;
    std::uint32_t activeFourcc_ = 0;
    int frameRate_ = 30;
    // What the stream was started with (the driver may adjust the size).
    int streamWidth_ = 0, streamHeight_ = 0;
    std::uint32_t streamFourcc_ = 0, streamStride_ = 0;
    std::vector<Buffer> buffers_;
    FrameCallback callback_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    // Its own lock: the delivery thread records errors while stop() holds
    // mutex_ and waits for it.
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

}  // namespace platform
