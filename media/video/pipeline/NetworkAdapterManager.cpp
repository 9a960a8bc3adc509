#include "media/video/pipeline/NetworkAdapterManager.h"

#include <cmath>

#include "media/video/pipeline/VideoConfigKeys.h"
#include "media/video/pipeline/ZQVideolibLoger.h"
#include "platform/foundation/Clock.h"

LiveResolutionInfo::LiveResolutionInfo(std::int32_t w, std::int32_t h, std::int32_t maxBitRate, std::int32_t minBitRate,
                                       std::int32_t maxFps, std::int32_t minFps, std::int32_t id, std::string param)
    : encodeWidth(w),
      encodeHeight(h),
      maxCodeRate(maxBitRate),
      minCodeRate(minBitRate),
      encodeId(id),
      encodeParam(std::move(param)),
      maxFrameRate(maxFps),
      minFrameRate(minFps) {}

std::string LiveResolutionInfo::description() const {
    std::string s = "{encodeWidth:" + std::to_string(encodeWidth) + "\nencodeHeight:" + std::to_string(encodeHeight) +
                    "\nminBitRate:" + std::to_string(minCodeRate) + "\nmaxBitRate:" + std::to_string(maxCodeRate) +
                    "\nminFrameRate:" + std::to_string(minFrameRate) +
                    "\nmaxFrameRate:" + std::to_string(maxFrameRate) + "\nencode_id:" + std::to_string(encodeId) +
                    "\nencode_param:" + encodeParam + "}";
    // Every backslash-n pair (as remote texts may carry) becomes a line feed.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

double NetworkAdapterManager::nowSeconds() { return double(platform::nowWallMs()) / 1000.0; }

void NetworkAdapterManager::write(const nlohmann::json& configs) {
    if (auto session = liveSession_.lock()) session->setVideoConfigs(configs);
}

void NetworkAdapterManager::setLiveResolutionInfos(std::vector<LiveResolutionInfo> infos, std::int64_t modifyTime,
                                                   std::int64_t key) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (hasLadder_) configIndex_ = -1;
    resolutionInfoList_ = std::move(infos);
    hasLadder_ = true;
    modifyTimeInterval_ = modifyTime;
    key_ = key;
    lastConfigBitrateTime_ = lastModifyTime_ = nowSeconds();
    ZQV_INFO("setLiveResolutionInfos modifyTime : %d , key : %d", int(modifyTime), int(key));
    for (std::size_t i = 0; i < resolutionInfoList_.size(); ++i)
        ZQV_INFO("receive liveResolution index:%d, description:%s", int(i),
                 resolutionInfoList_[i].description().c_str());
}

std::int64_t NetworkAdapterManager::findAvailableConfigInfoIndex(std::uint32_t codeRate) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (resolutionInfoList_.empty()) return -1;
    std::int64_t found = -1;
    for (std::size_t i = 0; i < resolutionInfoList_.size(); ++i) {
        const auto& r = resolutionInfoList_[i];
        if (std::uint32_t(r.minCodeRate) <= codeRate && codeRate <= std::uint32_t(r.maxCodeRate))
            found = std::int64_t(i);
    }
    if (found >= 0) return found;
    return codeRate > std::uint32_t(resolutionInfoList_.back().maxCodeRate)
               ? std::int64_t(resolutionInfoList_.size()) - 1
               : 0;
}

const LiveResolutionInfo* NetworkAdapterManager::getCurrentLiveResolutionInfo() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (configIndex_ < 0 || std::size_t(configIndex_) >= resolutionInfoList_.size()) return nullptr;
    return &resolutionInfoList_[std::size_t(configIndex_)];
}

std::int64_t NetworkAdapterManager::figureOutFpsWithCodeRate(std::uint32_t codeRate) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const LiveResolutionInfo* info = getCurrentLiveResolutionInfo();
    if (!info) return 4;
    const std::uint32_t lo = std::uint32_t(info->minCodeRate), hi = std::uint32_t(info->maxCodeRate);
    const std::uint32_t rate = std::min(std::max(codeRate, lo), hi);
    // A rung of one rate has no range to place the rate in: its top rate.
    const double ratio = hi > lo ? double(rate - lo) / double(hi - lo) : 1.0;
    const float s = std::sin(float(ratio * 90 * 3.14159 / 180));
    const auto fps = std::int64_t(float(info->minFrameRate) + float(info->maxFrameRate - info->minFrameRate) * s);
    if (fps <= 3) {
        ZQV_INFO(
            "configEncodeFps:%d, info.minCodeRate:%lu, info.maxCodeRate:%lu, info.minFrameRate:%lu, "
            "info.maxFrameRate:%lu, sinRatioCodeRate:%f",
            int(codeRate), static_cast<unsigned long>(lo), static_cast<unsigned long>(hi),
            static_cast<unsigned long>(info->minFrameRate), static_cast<unsigned long>(info->maxFrameRate), double(s));
        return 4;
    }
    return fps;
}

void NetworkAdapterManager::adjustFrameRate(std::int64_t fps) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    write({{kVLVideo_EncodeFrameRate, fps}});
    ZQV_INFO("adjustFrameRate=%d", int(fps));
}

void NetworkAdapterManager::adjustBitRate(std::uint32_t codeRate) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (bBirateLimit_) {
        if (const LiveResolutionInfo* info = getCurrentLiveResolutionInfo()) {
            if (codeRate >= std::uint32_t(info->maxCodeRate)) {
                ZQV_INFO("codeRate =%d ,maxCodeRate =%d", int(codeRate), info->maxCodeRate);
                codeRate = std::uint32_t(info->maxCodeRate);
            }
            if (codeRate <= std::uint32_t(info->minCodeRate)) {
                ZQV_INFO("codeRate=%d ,mixCodeRate =%d", int(codeRate), info->minCodeRate);
                codeRate = std::uint32_t(info->minCodeRate);
            }
        }
    }
    write({{kVLVideo_EncodeBitrate, codeRate}});
    ZQV_INFO("adjustBitRate=%d", int(codeRate));
}

void NetworkAdapterManager::adjustEncodeWidthAndHeight() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const LiveResolutionInfo* info = getCurrentLiveResolutionInfo();
    if (!info) {
        ZQV_INFO("adjustEncodeWidthAndHeight failed");
        return;
    }
    ZQV_INFO("adjustEncodeWidthAndHeight,widrh=%d,width,height", info->encodeWidth);
    write({{kVLVideo_EncodeWidth, info->encodeWidth},
           {kVLVideo_EncodeHeight, info->encodeHeight},
           {kVLVideo_EncodeFrameRate, info->maxFrameRate},
           {kVLVideo_EncodeMaxBitrate, info->maxCodeRate},
           {kVLVideo_EncodeMinBitrate, info->minCodeRate},
           {kVLVideo_EncodeBitrate, info->maxCodeRate}});
}

void NetworkAdapterManager::adjustEncodeId() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const LiveResolutionInfo* info = getCurrentLiveResolutionInfo();
    if (!info) {
        ZQV_INFO("adjustEncodeId failed");
        return;
    }
    const int id = info->encodeId == 201 ? 1 : info->encodeId == 220 ? 3 : info->encodeId == 221 ? 2 : 0;
    write({{kVLVideo_EncoderId, id}, {kVLVideo_EncodeParams, info->encodeParam}});
    ZQV_INFO("adjustEncodeId =%d,vlEncoderId,codec_param=%s", id, info->encodeParam.c_str());
}

bool NetworkAdapterManager::doNetworkAdjustment(std::uint32_t codeRate, bool shouldConfigResolution,
                                                const std::function<void(const LiveResolutionInfo&)>& block) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const double now = nowSeconds();
    if (now - lastConfigBitrateTime_ < 1.0) {
        ZQV_INFO("It's not the right time to update bitrate");
        return false;
    }
    lastConfigBitrateTime_ = now;
    ZQV_INFO("doNetworkAdjustment start!codeRate=%d,shouldConfigResolution=%d", int(codeRate),
             int(shouldConfigResolution));
    if (resolutionInfoList_.empty()) {
        ZQV_INFO("resolutionInfoList is nil");
        adjustBitRate(codeRate);
        return false;
    }
    bBirateLimit_ = false;
    bool changed = false;
    if (configIndex_ == -1) {
        configIndex_ = findAvailableConfigInfoIndex(codeRate);
        changed = true;
    }
    if (!shouldConfigResolution) {
        bBirateLimit_ = true;
        adjustBitRate(codeRate);
        return false;
    }
    if (const LiveResolutionInfo* info = getCurrentLiveResolutionInfo()) {
        if (std::uint32_t(info->minCodeRate) <= codeRate && codeRate <= std::uint32_t(info->maxCodeRate))
            lastModifyTime_ = now;
    }
    if (now - lastModifyTime_ > double(modifyTimeInterval_)) {
        const std::int64_t newIndex = findAvailableConfigInfoIndex(codeRate);
        if (newIndex != configIndex_) {
            ZQV_INFO("newIndex is %d, current index is %d", int(newIndex), int(configIndex_));
            configIndex_ = newIndex;
            lastModifyTime_ = now;
            changed = true;
        }
    }
    if (changed) {
        if (block) {
            ZQV_INFO("it is time to reset the video configuration accroding to the network situation");
            if (const LiveResolutionInfo* info = getCurrentLiveResolutionInfo()) block(*info);
        }
        adjustEncodeWidthAndHeight();
        adjustEncodeId();
        adjustFrameRate(figureOutFpsWithCodeRate(codeRate));
        adjustBitRate(codeRate);
        ZQV_INFO("shouldConfigResolution is yes!");
    } else {
        adjustFrameRate(figureOutFpsWithCodeRate(codeRate));
        adjustBitRate(codeRate);
        ZQV_INFO("shouldConfigResolution is not!");
    }
    ZQV_INFO("doNetworkAdjustment end!");
    return changed;
}
