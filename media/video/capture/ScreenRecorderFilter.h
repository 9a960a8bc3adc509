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
#include <functional>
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

    // Records {"name", "region": "{{x, y}, {w, h}}", "isFullScreen": true} per display.
    nlohmann::json getAllActiveDisplayInfo();
    // Empties the display cache and fills it again (at most 10 displays);
    // answers their ids. Displays are otherwise read once, on first use.
    std::vector<std::uint32_t> getAllActiveDisplayID();
    // The name of a display of the cache (filled when empty), "Unknown" for
    // an id that is not among them.
    std::string localizedDisplayProductName(std::uint32_t displayId);
    static bool canRecordScreen() { return true; }
    // The display records, then one record per window large enough to share
    // ("isFullScreen": false), named by its application, with " 2", " 3", ...
    // for an application's further windows.
    nlohmann::json getActiveWindowsRegion();
    // The display and display-relative rectangle a region records (call with
    // the recorder started; start() fills the display list).
    std::pair<std::uint32_t, platform::ScreenRect> chooseDisplay(platform::ScreenRect region);
    // A display-relative rectangle with its origin at the top left, given
    // with its origin at the bottom left of the display (y counted upwards
    // from the display's lower edge); logged as the recorded region.
    static platform::ScreenRect topLeftToBottomLeft(platform::ScreenRect rect, platform::ScreenRect displayBound);

    // Stores the rate and the preset and takes the preset's size (the
    // camera's table, never exchanged for orientation); records nothing.
    void doApplyPreset(const std::string& preset, std::int32_t rate);
    static std::pair<int, int> getDimensionsFromPreset(const std::string& preset);

    std::int32_t frameRate() const { return frameRate_.load(); }
    // Only stores: the recording takes the rate with the next region it is
    // given (start, updateRecordRegion) or through doSetFrameRate.
    void setFrameRate(std::int32_t rate) { frameRate_ = rate; }
    std::string preset() const;
    void setPreset(std::string preset);
    int width() const { return width_; }
    int height() const { return height_; }
    std::shared_ptr<ZQMediaFilter> dropDownstream() const { return dropDownstream_.lock(); }
    void setDropDownstream(const std::shared_ptr<ZQMediaFilter>& filter) { dropDownstream_ = filter; }
    void setMetaArray(nlohmann::json meta);
    nlohmann::json metaArray();
    // Observes the raw picture of the next delivered frame, once.
    void setGetCMSampleBufferRefBlock(std::function<void(const platform::CVPixelBufferRef&)> block);

private:
    void run();
    void fillDisplays();  // with mutex_ held; leaves the cache empty when the display cannot be opened
    ZQMediaSample::Ref makeCaptureMediaSample(const platform::CVPixelBufferRef& buffer);

    const std::string displayName_;
    std::unique_ptr<platform::ScreenCaptureSession> session_;  // the capture thread's while it runs
    std::vector<platform::ScreenDisplay> displays_;            // cache, filled once
    std::atomic<std::int32_t> frameRate_{30};
    std::atomic<std::int32_t> recordingRate_{30};  // the rate the capture thread paces by
    std::atomic<int> width_{0}, height_{0};
    std::string preset_;  // guarded by videoConfigLock_
    std::weak_ptr<ZQMediaFilter> dropDownstream_;
    std::atomic<bool> paused_{false};
    // A recording has been set up (kept after stop(), as the next start()
    // sets it up again): configure() then applies a new rate at once.
    std::atomic<bool> hasInput_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::uint32_t display_ = 0;
    platform::ScreenRect crop_;
    std::thread thread_;
    mutable std::mutex videoConfigLock_;
    nlohmann::json videoConfig_ = nlohmann::json::object();
    nlohmann::json metaArray_ = nlohmann::json::array();
    std::function<void(const platform::CVPixelBufferRef&)> block_;  // guarded by videoConfigLock_
};
