#include "media/transport/statistics/VideoAppStaticsImp.h"

#include <algorithm>

#include "media/transport/common/log/Logger.h"
#include "media/transport/statistics/StatCallbackerImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/VideoLinkQualityImp.h"
#include "media/transport/statistics/VideoStatSupport.h"

using protocol::media::PLiveQualityStatistics;
using namespace video_stat;

namespace {
uint32_t proxyPingRtt() {
    LinkModule* l = LinkModule::instance();
    AvpLinkStaticsGeneral* g = l != nullptr ? l->avpLinkStaticsGeneral() : nullptr;
    return g != nullptr ? g->getPingRtt() : 0;
}
}  // namespace

StatCallbackerImp* VideoAppStaticsImp::callbacker() {
    if (m_callbacker != nullptr) return m_callbacker;
    StatModuleImp* m = StatModuleImp::get();
    return m != nullptr ? m->statCallbacker() : nullptr;
}

void VideoAppStaticsImp::resetVideoAppStatics() {
    m_lastNotifyStamp = 0;
    m_notifyActive = 0;
}

void VideoAppStaticsImp::notify(uint32_t result) {
    if (NotifyEvent* n = notifier()) n->notifrIvoduQuality(2, myUid(), 0, result);
}

// A non-zero result goes out at once, then at most once per 5-second
// window; every 5 s the current result, zero or not, goes out again while
// the application subscribes a stream.
void VideoAppStaticsImp::checkViewerLossNotify(uint32_t now) {
    const uint32_t last = m_lastNotifyStamp.load();
    const uint32_t ahead = last - now;
    if (last == 0 || (ahead >= 1 && ahead <= 0x7FFFFFFEu)) {
        m_lastNotifyStamp = now;
        m_notifyActive = 0;
        return;
    }
    const uint32_t elapsed = now - last;
    if (elapsed < kNotifyWindowMs && m_notifyActive.load() == 1) return;
    PlayModule* play = playModule();
    uint32_t result = 0;
    if (play == nullptr || !play->checkSubscribedStreamsLossResult(result)) return;
    if (elapsed < kNotifyWindowMs && result == 0) return;
    m_lastNotifyStamp = now;
    m_notifyActive = result != 0 ? 1 : 0;
    if (result != 0) Logger::m_instance.logger(2, "%s checkViewerLossNotify result %u", "[videoStatics]", result);
    notify(result);
}

bool VideoAppStaticsImp::isMyNetworkStatusOk(uint32_t now) {
    LinkModule* l = LinkModule::instance();
    if (l == nullptr || !(l->isAvpLinkReady(0) || l->isAvpLinkReady(1))) return false;
    if (l->isAvpLinkUdpCloseRecently(now)) return false;
    if (m_quality == nullptr) return true;
    return !m_quality->isHighDownlinkLossRate() && m_quality->getRtt() <= kMaxOkRtt;
}

void VideoAppStaticsImp::assemableDecodedAndRenderData(Map& values, uint64_t streamId,
                                                       const StreamValues& decodedAndRender) {
    auto it = decodedAndRender.find(streamId);
    if (it == decodedAndRender.end()) return;
    for (const auto& [k, v] : it->second) values.emplace(k, v);
}

void VideoAppStaticsImp::updateVideoViewerStat(Map& viewerExt, Records& streams, const StreamValues& decodedAndRender) {
    StatCallbackerImp::Values v;
    StatCallbackerImp::Streams s;
    const uint32_t stay = viewerExt[528];
    v[528] = stay;
    v[0] = viewerExt[563];
    uint32_t max523 = 0;
    uint32_t max311 = 0;
    uint32_t max312 = 0;
    PlayModule* play = playModule();
    for (auto& [id, record] : streams) {
        max523 = std::max(max523, record.first[523]);
        max311 = std::max(max311, record.second[311]);
        max312 = std::max(max312, record.second[312]);
        if (play == nullptr || !play->isStreamIdSubscribed(id)) continue;
        Map& values = s[id].stats;
        // Kilobits per second; the product wraps as the receivers expect.
        values[0] = stay == 0 ? 0 : record.first[410] * 8u / stay;
        values[567] = record.first[397];
        values[568] = record.first[301];
        values[569] = record.first[347];
        values[571] = record.second[306];
        values[572] = record.second[305];
        assemableDecodedAndRenderData(values, id, decodedAndRender);
    }
    uint32_t n = 0;
    uint32_t lost = 0;
    if (m_quality != nullptr) m_quality->getDownLinkLossInfo(n, lost);
    v[50] = n == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(lost) * 10000u / n);
    v[49] = videoUploading() ? 1 : 0;
    v[51] = proxyPingRtt();
    v[523] = max523;
    v[311] = max311;
    v[312] = max312;
    if (StatCallbackerImp* c = callbacker()) c->updateViewerStat(v, s);
}

// Key 22 stays what the readers of the set expect: the cycle's video send
// volume in bytes divided by its length in ms, that is kB/s, although the
// set labels it a bit rate.
void VideoAppStaticsImp::updateVideoPublisherStat(Map& speakerExt, PLiveQualityStatistics& publisher,
                                                  const Map& publishParams) {
    StatCallbackerImp::Values p;
    StatCallbackerImp::Streams s;
    const uint32_t stay = publisher.second[528];
    p[0] = myAppId();
    p[2] = publisher.first[100];
    p[1] = speakerExt[552];
    p[3] = speakerExt[563];
    PublishModule* pub = publishModule();
    p[4] = pub != nullptr ? pub->getUpLinkLossRate() : 0;
    p[5] = proxyPingRtt();
    AppIdInfo* a = AppIdInfo::instance();
    Map& values = s[a != nullptr ? a->getUploadStreamId() : 0].stats;
    values = publishParams;
    values[22] = stay == 0 ? 0 : publisher.second[22] / stay;
    if (StatCallbackerImp* c = callbacker()) c->updatePublisherStat(p, s);
}
