#include "platform/capture/V4l2Camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <libyuv.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace platform {
namespace {

CVPixelBufferRef makeNv12(int& width, int& height) {
    width &= ~1;
    height &= ~1;
    if (width <= 0 || height <= 0) return nullptr;
    CVPixelBufferRef out;
    // Every sample is set by the conversion that follows.
    if (CVPixelBuffer::createForWriting(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &out) != noErr)
        return nullptr;
    out->setYCbCrMatrix("ITU_R_601_4");
    return out;
}

int xioctl(int fd, unsigned long request, void* arg) {
    int rc;
    do rc = v4l2_ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// The device formats we convert, best first.
int formatRank(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return 2;
        case V4L2_PIX_FMT_YUV420:
            return 1;
        default:
            return 0;
    }
}

std::vector<CaptureFrameRateRange> frameRates(int fd, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
    std::vector<CaptureFrameRateRange> out;
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = w;
    ival.height = h;
    for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (ival.discrete.numerator == 0) continue;
            const double fps = double(ival.discrete.denominator) / ival.discrete.numerator;
            out.push_back({fps, fps});
        } else {
            const auto& s = ival.stepwise;
            if (s.min.numerator == 0 || s.max.numerator == 0) break;
            out.push_back({double(s.max.denominator) / s.max.numerator, double(s.min.denominator) / s.min.numerator});
            break;
        }
    }
    if (out.empty()) out.push_back({1, 30});  // the driver does not say: assume the usual rates
    return out;
}

// Per size, the best format we convert and its frame rates; sizes largest
// first.
void listFormats(int fd, std::vector<CaptureDeviceFormat>* formats, std::vector<std::uint32_t>* fourccs) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::vector<CaptureFrameRateRange>>,
             std::greater<>>
        bySize;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        if (formatRank(desc.pixelformat) == 0) continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;  // stepwise sizes: not offered as presets
            const auto key = std::make_pair(size.discrete.width, size.discrete.height);
            auto it = bySize.find(key);
            if (it != bySize.end() && formatRank(it->second.first) >= formatRank(desc.pixelformat)) continue;
            bySize[key] = {desc.pixelformat, frameRates(fd, desc.pixelformat, key.first, key.second)};
        }
    }
    for (const auto& [size, entry] : bySize) {
        formats->push_back(
            {int(size.first), int(size.second), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, entry.second});
        fourccs->push_back(entry.first);
    }
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

CVPixelBufferRef nv12FromYuyv(const std::uint8_t* src, std::size_t stride, int width, int height) {
    auto out = makeNv12(width, height);
    if (!out || !src) return nullptr;
    out->lockBaseAddress();
    libyuv::YUY2ToNV12(src, int(stride), out->baseAddressOfPlane(0), int(out->bytesPerRowOfPlane(0)),
                       out->baseAddressOfPlane(1), int(out->bytesPerRowOfPlane(1)), width, height);
    out->unlockBaseAddress();
    return out;
}

CVPixelBufferRef nv12FromI420(const std::uint8_t* y, std::size_t strideY, const std::uint8_t* cb, std::size_t strideCb,
                              const std::uint8_t* cr, std::size_t strideCr, int width, int height) {
    auto out = makeNv12(width, height);
    if (!out || !y || !cb || !cr) return nullptr;
    out->lockBaseAddress();
    libyuv::I420ToNV12(y, int(strideY), cb, int(strideCb), cr, int(strideCr), out->baseAddressOfPlane(0),
                       int(out->bytesPerRowOfPlane(0)), out->baseAddressOfPlane(1), int(out->bytesPerRowOfPlane(1)),
                       width, height);
    out->unlockBaseAddress();
    return out;
}

std::vector<V4l2CameraInfo> listV4l2Cameras(const std::string& directory) {
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() <= 5 || name.compare(0, 5, "video") != 0) continue;
            if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            if (name.size() > 14) continue;  // not a number a node could have
            nodes.emplace_back(std::stoi(name.substr(5)), directory + "/" + name);
        }
        closedir(dir);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<V4l2CameraInfo> out;
    for (const auto& node : nodes) {
        std::string error;
        if (auto camera = V4l2Camera::open(node.second, 0, &error))
            out.push_back({camera->uniqueID(), camera->name(), camera->formats()});
    }
    return out;
}

int registerSystemCameras(const std::string& directory) {
    int count = 0;
    for (const auto& info : listV4l2Cameras(directory)) {
        if (CaptureDevice::deviceWithUniqueID(info.path)) {
            ++count;
            continue;
        }
        std::string error;
        if (auto camera = V4l2Camera::open(info.path, 0, &error)) {
            CaptureDevice::registerDevice(camera);
            ++count;
        }
    }
    if (count == 0 && !CaptureDevice::deviceWithUniqueID("synthetic-front"))
        CaptureDevice::registerDevice(std::make_shared<SyntheticCamera>("synthetic-front", 2));
    return count;
}

std::shared_ptr<V4l2Camera> V4l2Camera::open(const std::string& path, std::int64_t position, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errnoText("cannot open " + path);
        return nullptr;
    }
    v4l2_capability caps{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
        *error = path + " is not a video device";
        ::close(fd);
        return nullptr;
    }
    const std::uint32_t deviceCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE) || !(deviceCaps & V4L2_CAP_STREAMING)) {
        *error = path + " is not a streaming video capture device";
        ::close(fd);
        return nullptr;
    }
    // From here on through libv4l2, which adds decoded forms of compressed
    // formats to the list.
    if (v4l2_fd_open(fd, 0) < 0) {
        *error = errnoText("cannot use " + path);
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<V4l2Camera> camera(new V4l2Camera());
    camera->fd_ = fd;
    camera->path_ = path;
    camera->name_ = std::string(reinterpret_cast<const char*>(caps.card),
                                strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    camera->position_ = position;
    listFormats(fd, &camera->formats_, &camera->fourccs_);
    if (camera->formats_.empty()) {
        *error = path + " streams no format that can be converted to NV12";
        return nullptr;
    }
    camera->stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (camera->stopEvent_ < 0) {
        *error = errnoText("cannot create the stop event");
        return nullptr;
    }
    camera->active_ = camera->formats_.front();
    camera->activeFourcc_ = camera->fourccs_.front();
    return camera;
}

V4l2Camera::~V4l2Camera() {
    stop();
    if (fd_ >= 0) v4l2_close(fd_);
    if (stopEvent_ >= 0) ::close(stopEvent_);
}

bool V4l2Camera::lockForConfiguration() {
    configMutex_.lock();
    return true;
}

void V4l2Camera::unlockForConfiguration() { configMutex_.unlock(); }

void V4l2Camera::setActiveFormat(const CaptureDeviceFormat& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (format.width == active_.width && format.height == active_.height) return;  // no restart for nothing
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        if (formats_[i].width == format.width && formats_[i].height == format.height) {
            active_ = formats_[i];
            activeFourcc_ = fourccs_[i];
            restartIfStreaming();
            return;
        }
    }
}

void V4l2Camera::restartIfStreaming() {
    if (!running_ || thread_.get_id() == std::this_thread::get_id()) return;
    stopStream();
    startStream();
}

CaptureDeviceFormat V4l2Camera::activeFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void V4l2Camera::setFrameRate(int framesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (framesPerSecond <= 0 || framesPerSecond == frameRate_) return;
    frameRate_ = framesPerSecond;
    restartIfStreaming();
}

int V4l2Camera::frameRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameRate_;
}

std::string V4l2Camera::lastError() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void V4l2Camera::fail(std::string message) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        lastError_ = message;
    }
    reportError(message);
}

void V4l2Camera::start(FrameCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    stopStream();  // a stream that ended on its own still holds its thread and buffers
    callback_ = std::move(callback);
    startStream();
}

void V4l2Camera::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopStream();
}

bool V4l2Camera::startStream() {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = std::uint32_t(active_.width);
    fmt.fmt.pix.height = std::uint32_t(active_.height);
    fmt.fmt.pix.pixelformat = activeFourcc_;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) {
        fail(errnoText("cannot set the format of " + path_));
        return false;
    }
    if (formatRank(fmt.fmt.pix.pixelformat) == 0) {
        fail(path_ + " refused the requested pixel format");
        return false;
    }
    streamWidth_ = int(fmt.fmt.pix.width);
    streamHeight_ = int(fmt.fmt.pix.height);
    streamFourcc_ = fmt.fmt.pix.pixelformat;
    streamStride_ = fmt.fmt.pix.bytesperline;
    if (streamStride_ == 0)
        streamStride_ =
            streamFourcc_ == V4L2_PIX_FMT_YUYV ? std::uint32_t(streamWidth_) * 2 : std::uint32_t(streamWidth_);

    // The rate is a wish: drivers without frame-interval control keep theirs.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {1, std::uint32_t(frameRate_)};
    xioctl(fd_, VIDIOC_S_PARM, &parm);

    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) {
        fail(errnoText("cannot get stream buffers of " + path_));
        return false;
    }
    for (std::uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) {
            fail(errnoText("cannot query a stream buffer of " + path_));
            stopStream();
            return false;
        }
        void* p = v4l2_mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
        if (p == MAP_FAILED) {
            fail(errnoText("cannot map a stream buffer of " + path_));
            stopStream();
            return false;
        }
        buffers_.push_back({p, buf.length});
        if (xioctl(fd_, VIDIOC_QBUF, &buf) != 0) {
            fail(errnoText("cannot queue a stream buffer of " + path_));
            stopStream();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        fail(errnoText("cannot start streaming from " + path_));
        stopStream();
        return false;
    }
    std::uint64_t drain;
    while (::read(stopEvent_, &drain, sizeof drain) > 0) {}
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void V4l2Camera::stopStream() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stopEvent_, &one, sizeof one);
        if (thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        else
            thread_.detach();
    }
    running_ = false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (const auto& b : buffers_) v4l2_munmap(b.start, b.length);
    if (!buffers_.empty()) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(fd_, VIDIOC_REQBUFS, &req);
    }
    buffers_.clear();
}

// The delivery thread. The stream fields it reads are fixed while it runs:
// they change only after stopStream() joined it.
void V4l2Camera::run() {
    const std::size_t w = std::size_t(streamWidth_), h = std::size_t(streamHeight_);
    const std::size_t needed = streamFourcc_ == V4L2_PIX_FMT_YUYV
                                   ? std::size_t(streamStride_) * h
                                   : std::size_t(streamStride_) * h + 2 * (std::size_t(streamStride_) / 2) * (h / 2);
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        const int n = ::poll(fds, 2, 2000);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[1].revents & POLLIN)) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            fail(path_ + " stopped delivering (device gone?)");
            break;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
            if (errno == EAGAIN) continue;
            fail(errnoText("cannot take a picture from " + path_));
            break;
        }
        // A short or damaged picture is dropped rather than read past its end.
        CVPixelBufferRef frame;
        if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR) && buf.bytesused >= needed &&
            buf.bytesused <= buffers_[buf.index].length) {
            const auto* p = static_cast<const std::uint8_t*>(buffers_[buf.index].start);
            if (streamFourcc_ == V4L2_PIX_FMT_YUYV) {
                frame = nv12FromYuyv(p, streamStride_, int(w), int(h));
            } else {
                const std::size_t cstride = streamStride_ / 2;
                const std::uint8_t* cb = p + std::size_t(streamStride_) * h;
                frame = nv12FromI420(p, streamStride_, cb, cstride, cb + cstride * (h / 2), cstride, int(w), int(h));
            }
        }
        if (frame && callback_) callback_(frame);
        xioctl(fd_, VIDIOC_QBUF, &buf);
    }
    running_ = false;
}

}  // namespace platform
