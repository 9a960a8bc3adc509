#pragma once
// Screen source of the publish chain: grabs a rectangle of one display at the
// configured frame rate on a thread of its own and hands every frame, as a
// sample carrying a copy of the configuration, to its one downstream.
//
// The recorded rectangle is given in global top-left coordinates; the display
// it overlaps most records it (the earlier display on a tie), relative to that
// display. A rectangle that overlaps no display records the whole first
// display.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/video/pipeline/ZQMediaFilter.h"
#include "platform/capture/ScreenCapture.h"

class ScreenRecorderFilter : public ZQDownstreamLink {
public:
    // `displayName` empty: the DISPLAY environment variable.
    explicit ScreenRecorderFilter(std::string displayName = {});
    ~ScreenRecorderFilter();

    // False when the display cannot be opened.
    bool start(platform::ScreenRect region);
    void stop();
    bool isRunning() const;
    void pauseRecord() { paused_ = true; }
    void resumeRecord() { paused_ = false; }
    // Ignored (and not remembered) while paused.
    void updateRecordRegion(platform::ScreenRect region);
    bool configure(const nlohmann::json& configs);
    void doSetFrameRate(std::int32_t rate);

    // Records {"name", "region": [x, y, w, h], "isFullScreen": true} per display.
    nlohmann::json getAllActiveDisplayInfo();
    // The display and display-relative rectangle a region records (call with
    // the recorder started; start() fills the display list).
    std::pair<std::uint32_t, platform::ScreenRect> chooseDisplay(platform::ScreenRect region);

    std::int32_t frameRate() const { return frameRate_.load(); }
    void setMetaArray(nlohmann::json meta);

private:
    void run();
    ZQMediaSample::Ref makeCaptureMediaSample(const platform::CVPixelBufferRef& buffer);

    const std::string displayName_;
    std::unique_ptr<platform::ScreenCaptureSession> session_;  // the capture thread's while it runs
    std::vector<platform::ScreenDisplay> displays_;            // cache, filled once
    std::atomic<std::int32_t> frameRate_{30};
    std::atomic<bool> paused_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::uint32_t display_ = 0;
    platform::ScreenRect crop_;
    std::thread thread_;
    std::mutex videoConfigLock_;
    nlohmann::json videoConfig_ = nlohmann::json::object();
    nlohmann::json metaArray_ = nlohmann::json::array();
};
