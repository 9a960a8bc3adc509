#pragma once
// What the local user publishes with, as a snapshot for the application.

#include <cstdint>

#include "media/sdk/bridge/VoltaneNotification.h"

class VoltanePublishInfo {
public:
    bool hardwareEncoder() const { return m_hardwareEncoder; }
    void setHardwareEncoder(bool v) { m_hardwareEncoder = v; }
    uint32_t frameRate() const { return m_frameRate; }
    void setFrameRate(uint32_t v) { m_frameRate = v; }
    uint32_t bitrate() const { return m_bitrate; }
    void setBitrate(uint32_t v) { m_bitrate = v; }
    int32_t encodeType() const { return m_encodeType; }
    void setEncodeType(int32_t v) { m_encodeType = v; }
    int32_t playType() const { return m_playType; }
    void setPlayType(int32_t v) { m_playType = v; }
    int32_t publishMode() const { return m_publishMode; }
    void setPublishMode(int32_t v) { m_publishMode = v; }
    int32_t publishOrientation() const { return m_publishOrientation; }
    void setPublishOrientation(int32_t v) { m_publishOrientation = v; }
    int64_t cameraPosition() const { return m_cameraPosition; }
    void setCameraPosition(int64_t v) { m_cameraPosition = v; }
    VoltaneSize encodeSize() const { return m_encodeSize; }
    void setEncodeSize(VoltaneSize v) { m_encodeSize = v; }

private:
    bool m_hardwareEncoder = false;
    uint32_t m_frameRate = 0;
    uint32_t m_bitrate = 0;
    int32_t m_encodeType = 0;
    int32_t m_playType = 0;
    int32_t m_publishMode = 0;
    int32_t m_publishOrientation = 0;
    int64_t m_cameraPosition = 0;
    VoltaneSize m_encodeSize;
};
