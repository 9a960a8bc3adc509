#include "media/engine/records/ZQNotification.h"

#include <cstdio>

std::string ZQRunTimeInfo::toString() const {
    char buffer[200];
    snprintf(buffer, sizeof(buffer),
             "fps=%u, bitrate=%u, width=%d, height=%u, audioBitrate=%u, quality=%u , rtt=%u, lossRate=%u, "
             "linkStatus=%u, realBitrate=%u",
             fps, bitrate, width, height, audioBitrate, quality, rtt, lossRate, linkStatus, realBitrate);
    return std::string("{ZQRunTimeInfo: ") + buffer + "}";
}
