#pragma once
// Process-wide state of an animated sticker: frame images loaded from a
// folder, played at a fixed interval for a number of loops. A renderer asks
// getStickerIndex() for the frame to show now; the state advances at most one
// frame per query once more than the interval has passed, counts loops, posts
// kLiveStickerPlayFinishedNotification when the last loop completes, and
// clears itself at the next query.
//
// No lock: updates, clears and queries come from one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/video/gl/GLGeometry.h"
#include "media/video/gl/WaterMarkRender.h"

inline constexpr const char* kLiveStickerPlayFinishedNotification = "kLiveStickerPlayFinishedNotification";
// Key of the notification object (a JSON dictionary) holding the identity.
inline constexpr const char* kLiveStickerPlayFinishedNotificationItemIdKey =
    "kLiveStickerPlayFinishedNotificationItemIdKey";

struct LiveStickerProfileObject {
    std::vector<std::string> imageNameArray;  // relative to the sticker folder, in playing order
    long type = 0;
    double widthVertical = 0, heightVertical = 0;
    double widthHorizontal = 0, heightHorizontal = 0;
    long timeInterval = 0;  // milliseconds per frame
    long roop = 0;          // loops to play; negative: endless
};

class MobileLiveVideoSticker {
public:
    static MobileLiveVideoSticker& sharedSticker();
    MobileLiveVideoSticker();

    // A null profile or empty path changes nothing; a profile none of whose
    // images load leaves the sticker idle.
    void updateSticker(std::shared_ptr<const LiveStickerProfileObject> profile, const std::string& path,
                       const std::string& identity);
    void clearSticker();
    void onAnchorLiveStop();
    std::size_t getStickerIndex();

    std::shared_ptr<const LiveStickerProfileObject> getCurrentSticker() const { return obj_; }
    const std::string& getStickerIdentity() const { return stickerIdentity_; }
    const std::string& getStickerPath() const { return path_; }
    static bool isFileExist(const std::string& path);

    bool isInUse() const { return isInUse_; }
    bool isDynamicStickerInUse() const { return isDynamicStickerInUse_; }
    void setDynamicStickerInUse(bool v) { isDynamicStickerInUse_ = v; }
    std::size_t imageCount() const { return imgArray_.size(); }
    const demoImageRec* image(std::size_t i) const { return i < imgArray_.size() ? imgArray_[i].get() : nullptr; }
    nlohmann::json& gpupictureDic() { return gpupictureDic_; }
    std::int64_t currentStamp() const { return currentStamp_; }
    std::size_t index() const { return index_; }
    CGSize stickerSize() const { return stickerSize_; }
    std::size_t curLoop() const { return curLoop_; }

    // Wall-clock milliseconds; tests replace the clock (empty: the real one).
    void setClockForTesting(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

private:
    using Image = std::unique_ptr<demoImageRec, void (*)(demoImageRec*)>;

    bool isInUse_ = false;
    bool isDynamicStickerInUse_ = false;
    std::string path_;
    std::shared_ptr<const LiveStickerProfileObject> obj_;
    std::vector<Image> imgArray_;
    nlohmann::json gpupictureDic_ = nlohmann::json::object();
    std::int64_t currentStamp_ = 0;
    std::size_t index_ = 0;
    CGSize stickerSize_;
    std::size_t curLoop_ = 0;
    std::string stickerIdentity_;
    std::function<std::int64_t()> clock_;
};
