#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "media/transport/common/protocol/AvpControlMsgs.h"

class VideoSendHost;

// The downlink bandwidth each viewer reports for the streams this client
// publishes; caps the encoder at what the slowest recent viewer can receive
// (reports live 3000 ms), corrected for layered streams.
class FullPathBandWidthEstimator {
public:
    struct BandWidthInfo {
        uint32_t bandWidth = 0;
        uint32_t stamp = 0;
        uint16_t status = 0;
        uint8_t svcCapable = 0;
    };

    explicit FullPathBandWidthEstimator(VideoSendHost* owner) : m_owner(owner) {}

    void onStreamPublish(uint64_t streamId);
    void onStreamStop(uint64_t streamId);
    void onLiveNotifyFullPathBandWidth(const protocol::media::PLiveNotifyFullPathBandWidth& msg);
    void onLiveNotifyFullPathBandWidth(const protocol::media::PLiveNotifyFullPathBandWidth& msg, uint32_t now);
    void updateViewerStreamDLBW(uint64_t streamId, uint32_t uid, const BandWidthInfo& info);
    uint32_t getVideoDLEncodeBitrate(uint64_t streamId, uint32_t minBitRate, uint32_t maxBitRate);
    uint32_t getVideoDLEncodeBitrate(uint64_t streamId, uint32_t minBitRate, uint32_t maxBitRate, uint32_t now);
    size_t viewerCount(uint64_t streamId);

private:
    std::recursive_mutex m_mutex;
    VideoSendHost* m_owner;
    std::map<uint64_t, std::map<uint32_t, BandWidthInfo>> m_streams;
    uint32_t m_svcT0Rate = 100;
};
