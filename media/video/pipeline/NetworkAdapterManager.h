#pragma once
// Turns the send rate the network layer reports into encoder settings: the
// owner gives a ladder of encode configurations ("rungs": size, bit-rate
// range, frame-rate range, encoder and its parameters) and then each new
// rate; the manager picks the rung whose range holds the rate, changes rungs
// only after the rate has stayed outside the current one for the configured
// time, derives the frame rate from where the rate lies in the rung, and
// writes the result into the publish configuration.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What takes the configuration the manager writes (the publish session).
class ZQVideoConfigReceiver {
public:
    virtual ~ZQVideoConfigReceiver() = default;
    virtual void setVideoConfigs(const nlohmann::json& configs) = 0;
};

class LiveResolutionInfo {
public:
    LiveResolutionInfo() = default;
    LiveResolutionInfo(std::int32_t encodeWidth, std::int32_t encodeHeight, std::int32_t maxBitRate,
                       std::int32_t minBitRate, std::int32_t maxFrameRate, std::int32_t minFrameRate,
                       std::int32_t encodeId, std::string encodeParam);
    static std::shared_ptr<LiveResolutionInfo> initWithEncodeWidth(std::int32_t encodeWidth, std::int32_t encodeHeight,
                                                                   std::int32_t maxBitRate, std::int32_t minBitRate,
                                                                   std::int32_t maxFrameRate, std::int32_t minFrameRate,
                                                                   std::int32_t encodeId, std::string encodeParam) {
        return std::make_shared<LiveResolutionInfo>(encodeWidth, encodeHeight, maxBitRate, minBitRate, maxFrameRate,
                                                    minFrameRate, encodeId, std::move(encodeParam));
    }
    std::string description() const;

    std::int32_t encodeWidth = 0, encodeHeight = 0, maxCodeRate = 0, minCodeRate = 0, encodeId = 0;
    std::string encodeParam;
    std::int32_t maxFrameRate = 0, minFrameRate = 0;
};

class NetworkAdapterManager {
public:
    NetworkAdapterManager() = default;

    void setVideoLiveSession(std::weak_ptr<ZQVideoConfigReceiver> session) { liveSession_ = std::move(session); }
    void setLiveResolutionInfos(std::vector<LiveResolutionInfo> infos, std::int64_t modifyTime, std::int64_t key);
    // True when a rung was applied.
    bool doNetworkAdjustment(std::uint32_t codeRate, bool shouldConfigResolution,
                             const std::function<void(const LiveResolutionInfo&)>& block);
    std::int64_t findAvailableConfigInfoIndex(std::uint32_t codeRate) const;
    std::int64_t figureOutFpsWithCodeRate(std::uint32_t codeRate) const;
    void adjustFrameRate(std::int64_t fps);
    void adjustBitRate(std::uint32_t codeRate);
    void adjustEncodeWidthAndHeight();
    void adjustEncodeId();
    const LiveResolutionInfo* getCurrentLiveResolutionInfo() const;
    std::int64_t getKey() const {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return key_;
    }
    std::int64_t configIndex() const {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return configIndex_;
    }

private:
    static double nowSeconds();
    void write(const nlohmann::json& configs);

    // The ladder comes with a publish configuration on the caller's thread
    // while the transport's bitrate notices adjust by it on the engine's
    // callback thread.
    mutable std::recursive_mutex lock_;
    bool bBirateLimit_ = false;
    std::weak_ptr<ZQVideoConfigReceiver> liveSession_;
    std::vector<LiveResolutionInfo> resolutionInfoList_;
    bool hasLadder_ = false;
    std::int64_t modifyTimeInterval_ = 0;
    std::int64_t key_ = -1;
    double lastModifyTime_ = 0;
    std::int64_t configIndex_ = -1;
    double lastConfigBitrateTime_ = 0;
};
