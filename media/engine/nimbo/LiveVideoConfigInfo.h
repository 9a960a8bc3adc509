#pragma once

#include <cstdint>
#include <set>
#include <string>

// One bitrate-driven adjustment step of a publishing mode.
struct LiveModifyConfigInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxCodeRate = 0;
    int32_t minCodeRate = 0;
    int32_t encode_id = 0;
    std::string encode_param;
    int32_t maxFrameRate = 0;
    int32_t minFrameRate = 0;

    // Ascending by maximum, then minimum bitrate; two steps with the same
    // pair are the same step.
    bool operator<(const LiveModifyConfigInfo& o) const {
        if (maxCodeRate != o.maxCodeRate) return maxCodeRate < o.maxCodeRate;
        return minCodeRate < o.minCodeRate;
    }
};

// One publishing mode (a rung of the resolution ladder).
struct LiveResolutionConfigInfo {
    int32_t key = 0;
    int32_t isDefault = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 0;
    int32_t bframeNum = 0;
    int32_t encode_id = 0;
    std::string encode_param;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    int32_t previewFrameRate = 0;
    int32_t codeRate = 0;
    int32_t maxrate = 0;
    int32_t minrate = 0;
    int32_t currate = 0;
    std::string modeDescription;
    std::string description;
    int32_t transcoding = 0;
    std::set<LiveModifyConfigInfo> modifyConfig;

    bool operator<(const LiveResolutionConfigInfo& o) const { return key < o.key; }

    // Log form of the mode and its steps.
    std::string toString() const;
};

// The ladder of one publishing scenario (play type).
struct LiveVideoConfigInfo {
    int32_t entEncode = 0;
    int32_t bframeswitch = 0;
    int32_t resolutionModifyInterval = 0;
    std::set<LiveResolutionConfigInfo> resolution2;

    std::string toString() const;
};
