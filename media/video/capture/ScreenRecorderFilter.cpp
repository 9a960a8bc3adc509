#include "media/video/capture/ScreenRecorderFilter.h"

#include <map>

#include <algorithm>
#include <chrono>

#include "media/video/capture/MacCameraCaptureFilter.h"
#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

using platform::ScreenRect;

ScreenRecorderFilter::ScreenRecorderFilter(std::string displayName) : displayName_(std::move(displayName)) {}

ScreenRecorderFilter::~ScreenRecorderFilter() { stop(); }

namespace {
// A rectangle as the pickers read it: "{{x, y}, {w, h}}".
std::string rectText(const platform::ScreenRect& r) {
    return "{{" + std::to_string(r.x) + ", " + std::to_string(r.y) + "}, {" + std::to_string(r.width) + ", " +
           std::to_string(r.height) + "}}";
}
}  // namespace

std::pair<std::uint32_t, ScreenRect> ScreenRecorderFilter::chooseDisplay(ScreenRect r) {
    ZQV_INFO("setScreenRecord");
    float best = 0;
    const platform::ScreenDisplay* winner = nullptr;
    for (const auto& d : displays_) {
        const int x0 = std::max(r.x, d.bounds.x), y0 = std::max(r.y, d.bounds.y);
        const int x1 = std::min(r.x + r.width, d.bounds.x + d.bounds.width);
        const int y1 = std::min(r.y + r.height, d.bounds.y + d.bounds.height);
        if (x1 <= x0 || y1 <= y0) continue;
        const float area = float(x1 - x0) * float(y1 - y0);
        if (area > best) {
            best = area;
            winner = &d;
        }
    }
    std::pair<std::uint32_t, ScreenRect> chosen{0, {}};
    ScreenRect bounds;
    if (winner) {
        chosen = {winner->id, {r.x - winner->bounds.x, r.y - winner->bounds.y, r.width, r.height}};
        bounds = winner->bounds;
    } else {
        ZQV_INFO("invalid screen Region");
        if (!displays_.empty()) {
            chosen = {displays_[0].id, {0, 0, displays_[0].bounds.width, displays_[0].bounds.height}};
            bounds = displays_[0].bounds;
        }
    }
    // The grab reads the display from its top left, so it takes the crop as
    // it is; the log shows it from the bottom left, as the region is read
    // back against the display.
    topLeftToBottomLeft(chosen.second, bounds);
    return chosen;
}

ScreenRect ScreenRecorderFilter::topLeftToBottomLeft(ScreenRect rect, ScreenRect displayBound) {
    const ScreenRect flipped{rect.x, displayBound.height - rect.y - rect.height, rect.width, rect.height};
    ZQV_INFO("screen region:%s", rectText(flipped).c_str());
    return flipped;
}

nlohmann::json ScreenRecorderFilter::getAllActiveDisplayInfo() {
    ZQV_INFO("get all Active DisplayList");
    std::lock_guard<std::mutex> lock(mutex_);
    if (displays_.empty()) fillDisplays();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& d : displays_)
        out.push_back({{"name", d.name}, {"region", rectText(d.bounds)}, {"isFullScreen", true}});
    return out;
}

void ScreenRecorderFilter::fillDisplays() {
    displays_.clear();
    if (auto session = platform::ScreenCaptureSession::open(displayName_)) displays_ = session->displays();
    if (displays_.size() > 10) displays_.resize(10);
}

std::vector<std::uint32_t> ScreenRecorderFilter::getAllActiveDisplayID() {
    std::lock_guard<std::mutex> lock(mutex_);
    fillDisplays();
    std::vector<std::uint32_t> ids;
    for (const auto& d : displays_) ids.push_back(d.id);
    return ids;
}

std::string ScreenRecorderFilter::localizedDisplayProductName(std::uint32_t displayId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (displays_.empty()) fillDisplays();
    for (const auto& d : displays_)
        if (d.id == displayId) return d.name;
    return "Unknown";
}

nlohmann::json ScreenRecorderFilter::getActiveWindowsRegion() {
    ZQV_INFO("get all Active Windows");
    nlohmann::json out = getAllActiveDisplayInfo();
    auto session = platform::ScreenCaptureSession::open(displayName_);
    if (!session) return out;
    std::map<std::string, long> perOwner;
    for (const auto& w : session->windows()) {
        // The system's own surfaces are not something to share.
        if (w.owner == "SystemUIServer" || w.owner == "Window Server") continue;
        if (!(w.bounds.height > 30 || w.bounds.width > 40)) continue;
        const long n = ++perOwner[w.owner];
        const std::string name = n == 1 ? w.owner : w.owner + " " + std::to_string(n);
        out.push_back({{"name", name}, {"region", rectText(w.bounds)}, {"isFullScreen", false}});
    }
    ZQV_INFO("Filish get all Active Windows");
    return out;
}

bool ScreenRecorderFilter::start(ScreenRect region) {
    ZQV_INFO("start screenRecode");
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) {
        session_ = platform::ScreenCaptureSession::open(displayName_);
        if (!session_) {
            ZQV_ERROR("cannot open the display for screen recording");
            return false;
        }
        if (displays_.empty()) fillDisplays();
    }
    std::tie(display_, crop_) = chooseDisplay(region);
    recordingRate_ = frameRate_.load();
    hasInput_ = true;
    paused_ = false;
    if (!running_) {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    return true;
}

void ScreenRecorderFilter::stop() {
    ZQV_INFO(" stop screenRecode");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        paused_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    session_.reset();
}

bool ScreenRecorderFilter::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) ZQV_INFO("screenRecode is running");
    return running_;
}

void ScreenRecorderFilter::updateRecordRegion(ScreenRect region) {
    if (paused_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::tie(display_, crop_) = chooseDisplay(region);
    recordingRate_ = frameRate_.load();
}

void ScreenRecorderFilter::doSetFrameRate(std::int32_t rate) {
    // Taken as given; the capture thread paces a rate below one at one
    // frame a second.
    frameRate_ = rate;
    recordingRate_ = rate;
    ZQV_INFO("doSetFrameRate %d", rate);
    wake_.notify_all();
}

bool ScreenRecorderFilter::configure(const nlohmann::json& configs) {
    if (configs.contains(kVLVideo_CaptureFrameRate) && configs[kVLVideo_CaptureFrameRate].is_number()) {
        const auto rate = configs[kVLVideo_CaptureFrameRate].get<std::int32_t>();
        // Before the first recording there is nothing to pace: the rate is
        // only kept, and start() takes it.
        if (hasInput_)
            doSetFrameRate(rate);
        else
            frameRate_ = rate;
    }
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    for (auto it = configs.begin(); it != configs.end(); ++it) videoConfig_[it.key()] = it.value();
    return true;
}

void ScreenRecorderFilter::setMetaArray(nlohmann::json meta) {
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    metaArray_ = std::move(meta);
}

nlohmann::json ScreenRecorderFilter::metaArray() {
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    return metaArray_;
}

void ScreenRecorderFilter::setGetCMSampleBufferRefBlock(std::function<void(const platform::CVPixelBufferRef&)> block) {
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    block_ = std::move(block);
}

std::string ScreenRecorderFilter::preset() const {
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    return preset_;
}

void ScreenRecorderFilter::setPreset(std::string preset) {
    std::lock_guard<std::mutex> lock(videoConfigLock_);
    preset_ = std::move(preset);
}

std::pair<int, int> ScreenRecorderFilter::getDimensionsFromPreset(const std::string& preset) {
    return MacCameraCaptureFilter::getDimensionsFromPreset(preset);
}

void ScreenRecorderFilter::doApplyPreset(const std::string& preset, std::int32_t rate) {
    frameRate_ = rate;
    setPreset(preset);
    const auto [w, h] = getDimensionsFromPreset(preset);
    width_ = w;
    height_ = h;
}

ZQMediaSample::Ref ScreenRecorderFilter::makeCaptureMediaSample(const platform::CVPixelBufferRef& buffer) {
    if (!buffer) return nullptr;
    auto sample = zqMakeCaptureSample(buffer, 3);
    if (!sample) return nullptr;
    {
        std::lock_guard<std::mutex> lock(videoConfigLock_);
        *sample->filterParams() = videoConfig_;
        sample->setMetaDatas(std::move(metaArray_));
        metaArray_ = nlohmann::json::array();
    }
    zqPostCurrentPicPts(sample->pts());
    return sample;
}

void ScreenRecorderFilter::run() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        const auto display = display_;
        const auto crop = crop_;
        lock.unlock();
        if (!paused_) {
            const auto picture = session_->grabNV12(display, crop);
            auto sample = makeCaptureMediaSample(picture);
            if (sample && !paused_) {
                passDownstream(sample, nullptr);
                std::function<void(const platform::CVPixelBufferRef&)> block;
                {
                    std::lock_guard<std::mutex> configLock(videoConfigLock_);
                    block = std::move(block_);
                    block_ = nullptr;
                }
                if (block) block(picture);
            }
        }
        next += std::chrono::microseconds(1'000'000 / std::max(recordingRate_.load(), 1));
        lock.lock();
        // stop() wakes the wait early.
        wake_.wait_until(lock, next, [this] { return !running_; });
        if (std::chrono::steady_clock::now() > next + std::chrono::seconds(1)) next = std::chrono::steady_clock::now();
    }
}
