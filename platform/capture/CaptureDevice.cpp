#include "platform/capture/CaptureDevice.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace platform {
namespace {
std::mutex gRegistryMutex;
std::mutex gErrorMutex;
CaptureDevice::ErrorHandler& errorHandler() {
    static CaptureDevice::ErrorHandler handler;
    return handler;
}
std::vector<std::shared_ptr<CaptureDevice>>& registry() {
    static std::vector<std::shared_ptr<CaptureDevice>> devices;
    return devices;
}
constexpr int kBarRows = 16;  // rows holding the frame number
}  // namespace

std::string CaptureDeviceFormat::description() const {
    std::string s = std::to_string(width) + "x" + std::to_string(height) + " fourcc " + std::to_string(pixelFormat);
    for (const auto& r : frameRateRanges)
        s += " [" + std::to_string(r.minFrameRate) + "," + std::to_string(r.maxFrameRate) + "]";
    return s;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return registry();
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    return registry().empty() ? nullptr : registry().front();
}

void CaptureDevice::registerDevice(const std::shared_ptr<CaptureDevice>& device) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    registry().push_back(device);
}

void CaptureDevice::unregisterAll() {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    registry().clear();
}

std::shared_ptr<CaptureDevice> CaptureDevice::deviceWithUniqueID(const std::string& uniqueID) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    for (const auto& d : registry())
        if (d->uniqueID() == uniqueID) return d;
    return nullptr;
}

void CaptureDevice::setErrorHandler(ErrorHandler handler) {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    errorHandler() = std::move(handler);
}

void CaptureDevice::reportError(const std::string& message) const {
    ErrorHandler handler;
    {
        std::lock_guard<std::mutex> lock(gErrorMutex);
        handler = errorHandler();
    }
    if (handler) handler(*this, message);
}

SyntheticCamera::SyntheticCamera(std::string id, std::int64_t position, std::vector<CaptureDeviceFormat> formats)
    : id_(std::move(id)), position_(position), formats_(std::move(formats)) {
    if (!formats_.empty()) active_ = formats_.front();
}

SyntheticCamera::~SyntheticCamera() { stop(); }

std::vector<CaptureDeviceFormat> SyntheticCamera::defaultFormats() {
    const CaptureFrameRateRange range{1, 30};
    return {{1280, 720, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {range}},
            {960, 540, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {range}},
            {640, 480, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {range}},
            {352, 288, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, {range}}};
}

void SyntheticCamera::paint(CVPixelBuffer& buffer, std::uint32_t number) {
    const int w = buffer.width(), h = buffer.height();
    buffer.lockBaseAddress();
    std::uint8_t* y = buffer.baseAddressOfPlane(0);
    const std::size_t ys = buffer.bytesPerRowOfPlane(0);
    // A smooth pattern moving two pixels per frame: cheap to encode well, and
    // a wrong picture scores a poor PSNR. The luma at (col, row) is
    // ramp((3 col + 6 number + 2 row) mod 256). As 3 is invertible mod 256
    // (3 * 171 = 1 mod 256), that is ramp(3 (col + k) mod 256) with
    // k = 171 (6 number + 2 row) mod 256: every row is a run of one sequence
    // starting at its own k, copied rather than worked out pixel by pixel.
    std::vector<std::uint8_t> sequence(std::size_t(w) + 256);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const unsigned v = (unsigned(i) * 3u) & 0xffu;
        sequence[i] = std::uint8_t(16 + (v < 128 ? v : 255 - v) * 219 / 128);
    }
    for (int row = 0; row < h; ++row) {
        const unsigned k = (171u * (number * 6u + unsigned(row) * 2u)) & 0xffu;
        std::memcpy(y + std::size_t(row) * ys, sequence.data() + k, std::size_t(w));
    }
    const int bit = w / 32;
    for (int row = 0; row < kBarRows && row < h; ++row) {
        std::uint8_t* line = y + std::size_t(row) * ys;
        for (int b = 0; b < 32; ++b) {
            const std::uint8_t value = (number >> (31 - b)) & 1 ? 235 : 16;
            std::memset(line + b * bit, value, std::size_t(bit));
        }
    }
    // Chroma rows repeat every 64 rows: the first 64 are worked out, the rest
    // copied from them.
    std::uint8_t* uv = buffer.baseAddressOfPlane(1);
    const std::size_t uvs = buffer.bytesPerRowOfPlane(1);
    const int chromaRows = (h + 1) / 2, chromaBytes = 2 * ((w + 1) / 2);
    for (int row = 0; row < chromaRows; ++row) {
        std::uint8_t* line = uv + std::size_t(row) * uvs;
        if (row >= 64) {
            std::memcpy(line, uv + std::size_t(row % 64) * uvs, std::size_t(chromaBytes));
            continue;
        }
        for (int col = 0; col < chromaBytes / 2; ++col) {
            line[2 * col] = std::uint8_t(128 + int((unsigned(col) + number) % 64u) - 32);
            line[2 * col + 1] = std::uint8_t(128 + (row % 64) - 32);
        }
    }
    buffer.unlockBaseAddress();
}

std::uint32_t SyntheticCamera::frameNumberOf(const std::uint8_t* luma, std::size_t stride, int width) {
    const int bit = width / 32;
    const std::uint8_t* line = luma + stride * (kBarRows / 2);
    std::uint32_t n = 0;
    for (int b = 0; b < 32; ++b) n = (n << 1) | (line[b * bit + bit / 2] > 128 ? 1u : 0u);
    return n;
}

bool SyntheticCamera::lockForConfiguration() {
    if (!lockable_) return false;
    configMutex_.lock();
    return true;
}

void SyntheticCamera::unlockForConfiguration() { configMutex_.unlock(); }

void SyntheticCamera::setActiveFormat(const CaptureDeviceFormat& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = format;
}

CaptureDeviceFormat SyntheticCamera::activeFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void SyntheticCamera::setFrameRate(int framesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameRate_ = framesPerSecond > 0 ? framesPerSecond : 1;
}

int SyntheticCamera::frameRate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameRate_;
}

void SyntheticCamera::start(FrameCallback callback) {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = std::move(callback);
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void SyntheticCamera::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SyntheticCamera::fail(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
    }
    wake_.notify_all();
    reportError(message);
}

void SyntheticCamera::run() {
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        const CaptureDeviceFormat format = active_;
        const int fps = frameRate_;
        FrameCallback callback = callback_;
        lock.unlock();
        CVPixelBufferRef frame;
        // The pattern sets every sample of the two planes it paints.
        const bool painted = format.pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
                             format.pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
        const OSStatus made =
            painted ? CVPixelBuffer::createForWriting(format.width, format.height, format.pixelFormat, &frame)
                    : CVPixelBuffer::create(format.width, format.height, format.pixelFormat, &frame);
        if (made == noErr) {
            paint(*frame, next_.fetch_add(1));
            if (callback) callback(frame);
        }
        due += std::chrono::microseconds(1000000 / fps);
        lock.lock();
        // Paced by the clock; stop() wakes the wait at once.
        wake_.wait_until(lock, due, [this] { return !running_; });
    }
}

}  // namespace platform
