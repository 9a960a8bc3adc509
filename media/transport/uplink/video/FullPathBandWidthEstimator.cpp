#include "media/transport/uplink/video/FullPathBandWidthEstimator.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/VideoSendHost.h"

namespace {
const char* const kTag = "[FullPathBWE]";
}

void FullPathBandWidthEstimator::onStreamPublish(uint64_t streamId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_streams[streamId].clear();
    Logger::m_instance.logger(2, "%s onStreamPublish streamId %llu ", kTag, static_cast<unsigned long long>(streamId));
}

void FullPathBandWidthEstimator::onStreamStop(uint64_t streamId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_streams.erase(streamId);
    Logger::m_instance.logger(2, "%s onStreamStop streamId %llu ", kTag, static_cast<unsigned long long>(streamId));
}

void FullPathBandWidthEstimator::updateViewerStreamDLBW(uint64_t streamId, uint32_t uid, const BandWidthInfo& info) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_streams.find(streamId);
    if (it == m_streams.end()) return;
    it->second[uid] = info;
    Logger::m_instance.logger(2, "%s update DLBW streamId %llu uid %u DLBW %u", kTag,
                              static_cast<unsigned long long>(streamId), uid, info.bandWidth);
}

void FullPathBandWidthEstimator::onLiveNotifyFullPathBandWidth(
    const protocol::media::PLiveNotifyFullPathBandWidth& msg) {
    onLiveNotifyFullPathBandWidth(msg, uplink::tickCount());
}

void FullPathBandWidthEstimator::onLiveNotifyFullPathBandWidth(const protocol::media::PLiveNotifyFullPathBandWidth& msg,
                                                               uint32_t now) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    LogText text;
    for (const auto& [streamId, bw] : msg.bandWidth) {
        BandWidthInfo info;
        info.bandWidth = bw;
        info.stamp = now;
        auto st = msg.status.find(streamId);
        info.status = st != msg.status.end() ? st->second : 0;
        info.svcCapable = msg.isUserSvcSupport() ? 1 : 0;
        updateViewerStreamDLBW(streamId, msg.uid, info);
        *text << "[id:" << static_cast<unsigned long long>(streamId)
              << ",watch_uid:" << static_cast<uint32_t>(streamId >> 32) << ",bw:" << bw
              << ",statu:" << static_cast<uint32_t>(info.status) << "] ";
    }
    Logger::m_instance.logger(2, "%s recv FullPathBWInfo appid:%u uid:%u bSvc:%d streamSize:%u %s", kTag, msg.appid,
                              msg.uid, msg.isUserSvcSupport() ? 1 : 0, static_cast<uint32_t>(msg.bandWidth.size()),
                              text->str());
}

uint32_t FullPathBandWidthEstimator::getVideoDLEncodeBitrate(uint64_t streamId, uint32_t minBitRate,
                                                             uint32_t maxBitRate) {
    return getVideoDLEncodeBitrate(streamId, minBitRate, maxBitRate, uplink::tickCount());
}

uint32_t FullPathBandWidthEstimator::getVideoDLEncodeBitrate(uint64_t streamId, uint32_t minBitRate,
                                                             uint32_t maxBitRate, uint32_t now) {
    bool svc = m_owner != nullptr && m_owner->isSvcStream();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_svcT0Rate = svc ? 60 : 100;
    uint32_t limit = 0xFFFFFFFFu;
    auto s = m_streams.find(streamId);
    if (s != m_streams.end()) {
        for (auto it = s->second.begin(); it != s->second.end();) {
            const BandWidthInfo& info = it->second;
            if (now - info.stamp >= 3001) {
                it = s->second.erase(it);
                continue;
            }
            uint64_t v = info.bandWidth;
            if (info.svcCapable != 0 && m_svcT0Rate != 0) {
                if (info.status == 1) {
                    v = v * 100 / m_svcT0Rate;
                } else if (info.status == 0) {
                    v = v > uint64_t{m_svcT0Rate} * maxBitRate / 100 ? maxBitRate : v * 100 / m_svcT0Rate;
                }
            }
            limit = static_cast<uint32_t>(std::min<uint64_t>(limit, v));
            ++it;
        }
    }
    uint32_t result = limit < minBitRate ? std::min(minBitRate, maxBitRate) : limit > maxBitRate ? maxBitRate : limit;
    if (VideoGlobalStatics* gs = VideoGlobalStatics::instance()) gs->addFullPathDLEncBandWidth(limit / 1000);
    Logger::m_instance.logger(
        2, "%s videoDlEncodeBitrate streamId:%llu svcT0rate:%u encodeBitrate[%u->%u] encodeRange[%u-%u]", kTag,
        static_cast<unsigned long long>(streamId), m_svcT0Rate, limit / 1000, result / 1000, minBitRate / 1000,
        maxBitRate / 1000);
    return result;
}

size_t FullPathBandWidthEstimator::viewerCount(uint64_t streamId) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto s = m_streams.find(streamId);
    return s != m_streams.end() ? s->second.size() : 0;
}
