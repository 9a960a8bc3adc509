#include "media/transport/statistics/FirstAudioStaticsImp.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatPlaySide.h"
#include "media/transport/statistics/StatvoHttpStat.h"

std::atomic<uint32_t> FirstAudioStaticsImp::s_reportSeq{1};

FirstAudioStatics* FirstAudioStaticsImp::make() { return new FirstAudioStaticsImp(); }

void FirstAudioStaticsImp::create(FirstAudioStatics* (*factory)()) {
    Logger::m_instance.logger(2, "%s", "create First Auido Statics");
    if (instance() == nullptr) setInstance(factory != nullptr ? factory() : make());
}

FirstAudioStaticsImp* FirstAudioStaticsImp::get() { return dynamic_cast<FirstAudioStaticsImp*>(instance()); }

FirstAudioStaticsImp::FirstAudioStaticsImp() { m_tag = "[firstaudio]"; }

void FirstAudioStaticsImp::resetMediaStatics() {
    m_firstPullLateTime = 0;
    m_firstMediaRecvStamp = 0;
    m_firstAudioRecvDelay = 0;
    m_firstAudioPlayDelay = 0;
}

void FirstAudioStaticsImp::resetFirstMediaStatics() {
    IFirstPlayStatics::resetFirstMediaStatics();
    resetMediaStatics();
    Logger::m_instance.logger(2, "%s reset first media statics.", m_tag.c_str());
}

void FirstAudioStaticsImp::checkMediaAccessStat(uint32_t now, bool leave) {
    const uint32_t start = m_startStamp.load();
    RuntimeStatus* rs = RuntimeStatus::instance();
    if (start == 0 || m_reportSent.load() || m_joinLocalMedia.load() || (rs != nullptr && rs->isRtmpPublishMode()))
        return;
    const uint32_t elapsed = now - start;
    if ((elapsed >= 20000 && elapsed <= 2147483646u) || leave) sendMediaAccessStatics(elapsed, now);
}

uint32_t FirstAudioStaticsImp::getRecvFastInterv() {
    stat_play::OneAudioStream audio(stat_play::playModule());
    return audio ? audio->getRecvFastAccessInterv() : 0;
}

void FirstAudioStaticsImp::setFirstPullLateTime(uint32_t late) {
    uint32_t cur = m_firstPullLateTime.load();
    while (late > cur && !m_firstPullLateTime.compare_exchange_weak(cur, late)) {}
    Logger::m_instance.logger(2, "%s update first audio pull late time.(%u->%ums)", m_tag.c_str(), late,
                              m_firstPullLateTime.load());
}

void FirstAudioStaticsImp::setFirstMediaRecvTime(uint32_t t) {
    if (!setOnce(m_firstMediaRecvStamp, t)) return;
    const uint32_t loginRes = m_tcpLoginResStamp.load();
    if (loginRes == 0) return;
    m_firstAudioRecvDelay = t - loginRes;
    Logger::m_instance.logger(2, "%s set first statics.(firstrecvdelay:%ums %ums)", m_tag.c_str(), t - loginRes,
                              t - m_startStamp.load());
}

void FirstAudioStaticsImp::onSendFetchProxyRequest() {
    if (m_startStamp.load() != 0 && !m_reportSent.load() && m_proxyFetchResult.load() == 6)
        IFirstPlayStatics::setProxyFetchResult(1u);
}

uint32_t FirstAudioStaticsImp::getFirstAudioPlayDelay() {
    const uint32_t play = m_firstMediaPlayStamp.load(), recv = m_firstMediaRecvStamp.load();
    if (play != 0 && recv != 0) m_firstAudioPlayDelay = play - recv;
    return m_firstAudioPlayDelay.load();
}

void FirstAudioStaticsImp::assembleLinkStatics(std::map<uint32_t, uint32_t>& l, uint32_t now) {
    LinkModule* link = LinkModule::instance();
    if (link == nullptr) return;
    // Channel 0 of the proxy link is its TCP channel, 1 its UDP channel.
    AvpLinkStaticsGeneral* general = link->avpLinkStaticsGeneral();
    LinkBaseStatics* tcp = link->avpLinkStaticsOf(0);
    LinkBaseStatics* udp = link->avpLinkStaticsOf(1);
    l[206] = general != nullptr ? general->getLinkIp(0) : 0;
    l[207] = general != nullptr ? general->getLinkPort(0) : 0;
    l[208] = general != nullptr ? general->getLinkPort(1) : 0;
    uint32_t state = 1u << 4;
    if (link->isAvpLinkReady(0)) state |= 1u;
    if (link->isAvpLinkReady(1)) state |= 2u;
    if (tcp != nullptr && tcp->isLinkNoData(5000, now)) state |= 4u;
    if (udp != nullptr && udp->isLinkNoData(5000, now)) state |= 8u;
    l[209] = state;
    l[210] = tcp != nullptr ? tcp->getPingRtt() : 0;
    l[211] = udp != nullptr ? udp->getPingRtt() : 0;
    l[214] = general != nullptr ? general->getWanIp() : 0;
}

uint32_t FirstAudioStaticsImp::oriUserArea() {
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    return general != nullptr ? general->getOriUserArea() : 0;
}

void FirstAudioStaticsImp::sendMediaAccessStatics(uint32_t elapsed, uint32_t now) {
    protocol::media::PAppFirstVideoPlayStatics rec;
    AppIdInfo* app = AppIdInfo::instance();
    rec.appId = app != nullptr ? app->getAppId() : 0;
    rec.rsn = s_reportSeq.fetch_add(1);
    liveFormatComMediaStatics(rec, elapsed, now);
    rec.comStatics[9] = 3;
    ConfigModule* config = ConfigModule::instance();
    VideoConfig* video = config != nullptr ? config->video() : nullptr;
    rec.comStatics[218] = video != nullptr && video->isFastPlayHightQualityMode() ? 1 : 0;
    assembleLinkStatics(rec.linkStatics, now);
    rec.videoStatics[621] = oriUserArea();
    PlayModule* play = stat_play::playModule();
    const uint32_t fastInterv = getRecvFastInterv();
    rec.linkStatics[300] = m_recvFastAccessPacket.load() ? 1 : 0;
    rec.linkStatics[301] = m_recvFastAccessPacket.load() ? 1 : 0;
    rec.linkStatics[302] = fastInterv;
    rec.linkStatics[303] = fastInterv;
    rec.linkStatics[304] = m_firstMediaPlayStamp.load() == 0 ? 1 : 0;
    rec.linkStatics[400] = play != nullptr && play->hasVideoSpeaker() ? 1 : 0;
    rec.linkStatics[401] = m_firstMediaPlaySpent.load();
    rec.linkStatics[402] = m_firstPullLateTime.load();
    rec.linkStatics[403] = m_firstAudioRecvDelay.load();
    rec.linkStatics[404] = getFirstAudioPlayDelay();
    StatModuleImp* stat = StatModuleImp::get();
    if (stat != nullptr) stat->statvo()->notifyLiveMediaAccesStat(rec);
    m_reportSent = true;
    printFirstAudioStatics(elapsed, &rec);
}

void FirstAudioStaticsImp::printFirstAudioStatics(uint32_t elapsed, protocol::media::PFirstAudioPlayStatics* rec) {
    auto A = [&](uint32_t k) {
        auto it = rec->comStatics.find(k);
        return it == rec->comStatics.end() ? 0u : it->second;
    };
    auto L = [&](uint32_t k) {
        auto it = rec->linkStatics.find(k);
        return it == rec->linkStatics.end() ? 0u : it->second;
    };
    UserInfo* user = UserInfo::instance();
    PooledStrStream s;
    *s << m_tag.c_str();
    if (user != nullptr && user->isEnableLowLatency()) *s << "[lowLatencyMode]";
    *s << " send first audio statics.";
    *s << "(uid:" << rec->uid << " sid:" << rec->sid << " repseq:" << rec->rsn << ") ";
    *s << "(apptype:" << A(0) << " appId:" << A(405) << " client:" << MediaUtils::GetClientType()
       << " network:" << (user != nullptr ? user->getNetState() : 0u) << " isVipUser: " << A(7)
       << " mediaTransMod:" << A(8) << " innerTransMod:" << A(9) << " videouser:" << (L(400) ? "true" : "false")
       << ") ";
    *s << "syncmode:" << (m_fastHighPlayMode.load() ? "true " : "false ");
    *s << "(fastPlayMode:" << A(218) << " recvFastPacket:" << A(217) << " intv:" << m_fastAccessRequestInterval.load()
       << "," << A(227) << ") ";
    *s << "(result fetch:" << m_proxyFetchResult.load() << " login:" << m_proxyLoginResult.load()
       << " tcprtt:" << L(210) << " udprtt:" << L(211) << " userLoc:" << A(15) << " apIp:" << (A(221) & 0xFF) << "."
       << ((A(221) >> 8) & 0xFF) << "." << ((A(221) >> 16) & 0xFF) << "." << (A(221) >> 24) << " apRtt:" << A(222)
       << " apNoRes:" << A(223) << " apLastStatus:" << A(224) << ") ";
    *s << "(audio fetch:" << m_proxyFetchSpent.load() << " tcpThreeShakeHandsSpent:" << m_tcpThreeShakeHandsSpent.load()
       << " tcpExchangeKeySpent:" << m_tcpExchangeKeySpent.load() << " tcplogin:" << m_tcpLoginSpent.load()
       << " udplogin:" << m_udpLoginSpent.load() << " pulllate:" << m_firstPullLateTime.load()
       << " firstaudio:" << m_firstMediaPlaySpent.load() << " startdelay:" << m_startUpTime.load()
       << " firstrecvdelay:" << m_firstAudioRecvDelay.load() << " firstplaydelay:" << m_firstAudioPlayDelay.load()
       << ") ";
    *s << "inchantime:" << L(601) << "(totaltime:" << elapsed << ")";
    // The finished text goes in as an argument: it may hold '%'.
    Logger::m_instance.logger(10, "%s", s->str());
}
