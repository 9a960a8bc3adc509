#include "media/transport/statistics/VideoErrorCheckerImp.h"

#include <utility>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/statistics/VideoStatSupport.h"

namespace {
constexpr const char* kTag = "[videoError]";
constexpr uint32_t kDisconnLongMs = 5000;
constexpr uint32_t kRttBig = 500;
constexpr uint32_t kLossRateBig = 2000;  // 1/10000
constexpr uint32_t kWifiBad = 120;

// The printed order of the bits.
constexpr std::pair<uint32_t, const char*> kNames[] = {
    {VideoErrorCheckerImp::kTcpDisconnLong, "tcpDisconnLong, "},
    {VideoErrorCheckerImp::kUdpDisconnLong, "udpDisconnLong, "},
    {VideoErrorCheckerImp::kTcpRttBig, "tcpRttBig, "},
    {VideoErrorCheckerImp::kUdpRttBig, "udpRttBig, "},
    {VideoErrorCheckerImp::kInBackground, "inBackGrounp, "},
    {VideoErrorCheckerImp::kPacketLossRateBig, "packetLossRateBig, "},
    {VideoErrorCheckerImp::kNetworkChange, "networkChange, "},
    {VideoErrorCheckerImp::kWifiRssiBad, "wifiRssiBad, "},
};
}  // namespace

void VideoErrorCheckerImp::checkTcpDisconnTime(uint32_t ms) {
    if (ms >= kDisconnLongMs && setBit(kTcpDisconnLong))
        Logger::m_instance.logger(2, "%s %u tcpDisconn long %u", kTag, video_stat::myAppId(), ms);
}

void VideoErrorCheckerImp::checkUdpDisconnTime(uint32_t ms) {
    if (ms >= kDisconnLongMs && setBit(kUdpDisconnLong))
        Logger::m_instance.logger(2, "%s %u udpDisconn long %u", kTag, video_stat::myAppId(), ms);
}

void VideoErrorCheckerImp::checkTcpRtt(uint32_t rtt) {
    if (rtt >= kRttBig) setBit(kTcpRttBig);
}

void VideoErrorCheckerImp::checkUdpRtt(uint32_t rtt) {
    if (rtt >= kRttBig) setBit(kUdpRttBig);
}

void VideoErrorCheckerImp::checkPacketLossRate(uint32_t rate) {
    if (rate >= kLossRateBig && setBit(kPacketLossRateBig))
        Logger::m_instance.logger(2, "%s %u packetLossRate big %u", kTag, video_stat::myAppId(), rate);
}

void VideoErrorCheckerImp::checkInBackground(bool inBackground) {
    if (inBackground && setBit(kInBackground))
        Logger::m_instance.logger(2, "%s %u to background", kTag, video_stat::myAppId());
}

void VideoErrorCheckerImp::checkWifiRssi(uint32_t rssi) {
    if (rssi <= kWifiBad && setBit(kWifiRssiBad))
        Logger::m_instance.logger(2, "%s %u wifi rssi bad %d", kTag, video_stat::myAppId(),
                                  static_cast<int>(rssi) - 200);
}

void VideoErrorCheckerImp::checkNetworkChange() {
    if (setBit(kNetworkChange)) Logger::m_instance.logger(2, "%s %u network change", kTag, video_stat::myAppId());
}

void VideoErrorCheckerImp::printErrorType() {
    const uint32_t mask = getErrorType();
    if (mask == 0) return;
    PooledStrStream text;
    for (const auto& [bit, name] : kNames)
        if ((mask & bit) != 0) *text << name;
    if (!text->empty())
        Logger::m_instance.logger(2, "%s %u video error type %u info(%s)", kTag, video_stat::myAppId(), mask,
                                  text->str());
}

void VideoErrorCheckerImp::printAndClear() {
    printErrorType();
    reset();
}

void VideoErrorCheckerImp::onTimeout(uint32_t secs, uint32_t) {
    if (secs % 20 == 0) printAndClear();
}

void VideoErrorCheckerImp::onLeaveChannel() { printAndClear(); }

void VideoErrorCheckerImp::onSubsidChannge() { printAndClear(); }
