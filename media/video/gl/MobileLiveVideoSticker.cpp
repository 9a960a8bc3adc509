#include "media/video/gl/MobileLiveVideoSticker.h"

#include <filesystem>

#include "media/video/pipeline/PipelineUtils.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/NotificationCenter.h"

MobileLiveVideoSticker& MobileLiveVideoSticker::sharedSticker() {
    static MobileLiveVideoSticker instance;
    return instance;
}

MobileLiveVideoSticker::MobileLiveVideoSticker() = default;

bool MobileLiveVideoSticker::isFileExist(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void MobileLiveVideoSticker::updateSticker(std::shared_ptr<const LiveStickerProfileObject> profile,
                                           const std::string& path, const std::string& identity) {
    if (!profile || path.empty()) {
        ZQV_INFO("invalid sticker:%s", path.c_str());
        return;
    }
    ZQV_INFO("updateSticker id:%s,loop:%ld", identity.c_str(), profile->roop);
    imgArray_.clear();
    for (const auto& name : profile->imageNameArray) {
        const std::string file = path + "/" + name;
        if (demoImageRec* img = imgLoadImage(file.c_str(), 0)) imgArray_.emplace_back(img, imgDestroyImage);
    }
    if (imgArray_.empty()) {
        clearSticker();
        return;
    }
    gpupictureDic_ = nlohmann::json::object();
    path_ = path;
    currentStamp_ = 0;
    index_ = 0;
    stickerSize_ = {double(imgArray_[0]->width), double(imgArray_[0]->height)};
    obj_ = std::move(profile);
    curLoop_ = 0;
    stickerIdentity_ = identity;
    isInUse_ = true;
}

void MobileLiveVideoSticker::clearSticker() {
    path_.clear();
    obj_.reset();
    stickerIdentity_.clear();
    currentStamp_ = 0;
    index_ = 0;
    gpupictureDic_ = nlohmann::json::object();
    isInUse_ = false;
}

void MobileLiveVideoSticker::onAnchorLiveStop() {
    ZQV_INFO("clear sticker for livestop");
    clearSticker();
}

std::size_t MobileLiveVideoSticker::getStickerIndex() {
    const std::int64_t now = clock_ ? clock_() : Gettime_ms();
    if (!isInUse_ || imgArray_.empty() || !obj_) {
        ZQV_INFO("sticker not in use with imgcount:%zu,not got", imgArray_.size());
        return 0;
    }
    const long loops = obj_->roop;
    if (loops >= 0 && curLoop_ >= std::size_t(loops)) {
        clearSticker();
        return 0;
    }
    if (currentStamp_ > now) {
        ZQV_INFO("ts lessthan curstamp");
        currentStamp_ = 0;
        index_ = 0;
        return 0;
    }
    if (currentStamp_ == 0) {
        index_ = 0;
        currentStamp_ = now;
        return 0;
    }
    if (now - currentStamp_ > obj_->timeInterval) {
        const std::size_t n = imgArray_.size();
        if (index_ + 1 < n) {
            ++index_;
        } else {
            ++curLoop_;
            if (loops >= 0 && curLoop_ >= std::size_t(loops)) {
                nlohmann::json object = nlohmann::json::object();
                if (!stickerIdentity_.empty()) object[kLiveStickerPlayFinishedNotificationItemIdKey] = stickerIdentity_;
                platform::NotificationCenter::defaultCenter().post(kLiveStickerPlayFinishedNotification,
                                                                   nlohmann::json::object(), object);
            }
            index_ = 0;
        }
        currentStamp_ = now;
    }
    return index_;
}
