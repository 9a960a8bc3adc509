#include "media/transport/statistics/FirstVideoStaticsImp.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatPlaySide.h"
#include "media/transport/statistics/StatvoHttpStat.h"

using protocol::media::PAppFirstVideoPlayStatics;

std::atomic<uint32_t> FirstVideoStaticsImp::s_reportSeq{1};

namespace {
uint32_t appId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
}  // namespace

FirstVideoStatics* FirstVideoStaticsImp::make() { return new FirstVideoStaticsImp(); }

void FirstVideoStaticsImp::create() {
    Logger::m_instance.logger(2, "%s", "create First Video Statics");
    if (instance() == nullptr) setInstance(make());
}

void FirstVideoStaticsImp::release() {
    FirstVideoStatics* gone = instance();
    setInstance(nullptr);
    delete gone;
}

FirstVideoStaticsImp* FirstVideoStaticsImp::get() { return dynamic_cast<FirstVideoStaticsImp*>(instance()); }

FirstVideoStaticsImp::FirstVideoStaticsImp() { m_tag = "[firstVideo]"; }

uint32_t FirstVideoStaticsImp::span(uint32_t from, uint32_t to) {
    if (from == 0 || to == 0) return 0;
    const uint32_t d = to - from;
    return d < 2147483647u ? d : 0;
}

void FirstVideoStaticsImp::resetMediaStatics() {
    for (auto* s : {&m_recvStreamIdStamp, &m_appSubscribeStamp, &m_subscribeSuccessStamp, &m_firstKeyFrameStamp,
                    &m_toPendingStamp, &m_prepareDecodeStamp, &m_decodedStamp, &m_toRenderStamp, &m_viewPlayStartStamp,
                    &m_subscribeInLiveStamp, &m_appSubscribeInLiveStamp, &m_subscribeResInLiveStamp,
                    &m_firstPacketStamp, &m_abTestViewPlayStartStamp, &m_flvStartReceiveStamp, &m_flvConnectedStamp,
                    &m_flvHeaderCompleteStamp, &m_reportCount})
        s->store(0);
    m_fastAccessMode = kNotSet;
    m_videoLiveState = kNotSet;
    m_hasVideoLive = false;
    m_videoLinkSwitched = false;
    m_saveCallBack = false;
}

// A new measurement keeps the first fast-access mode and live state and the
// count of reports since the last leave.
void FirstVideoStaticsImp::resetFirstMediaStatics() {
    IFirstPlayStatics::resetFirstMediaStatics();
    Logger::m_instance.logger(2, "%s", "reset firstMediaStatics");
    const uint32_t mode = m_fastAccessMode.load();
    const uint32_t live = m_videoLiveState.load();
    const uint32_t reports = m_reportCount.load();
    resetMediaStatics();
    m_fastAccessMode = mode;
    m_videoLiveState = live;
    m_reportCount = reports;
    Logger::m_instance.logger(2, "%s reset first media statics.", m_tag.c_str());
}

void FirstVideoStaticsImp::checkMediaAccessStat(uint32_t now, bool leave) {
    const uint32_t start = m_startStamp.load();
    if (start == 0 || m_reportSent.load() || m_joinLocalMedia.load()) return;
    const uint32_t elapsed = now - start;
    if ((elapsed >= 20000 && elapsed <= 2147483646u) || leave) {
        if (leave) setLeaveChannelStamp(now);
        sendMediaAccessStatics(elapsed, now);
    }
}

uint32_t FirstVideoStaticsImp::getNoVideoReason() {
    struct Reason {
        uint32_t code;
        const char* name;
    } r;
    if (m_viewPlayStartStamp.load() != 0) {
        r = {0, "HAS_VIDEO_PLAY"};
    } else if (m_proxyFetchStamp.load() == 0) {
        r = {10, "NO_FETCH_VIDEO_PROXY"};
    } else if (!m_hasVideoLive.load()) {
        r = {11, "NO_VIDEO_LIVE"};
    } else if (m_tcpLoginResStamp.load() == 0) {
        r = {12, "TCP_LOGIN_FAILED"};
    } else if (m_recvStreamIdStamp.load() == 0) {
        r = {13, "NO_RECV_STREAM_ID"};
    } else if (m_fastAccessMode.load() == 0 && m_appSubscribeStamp.load() == 0) {
        r = {7, "NO_VIDEO_NOT_SUBSCRIBE_BY_APP(app not subscribe)"};
    } else if (m_subscribeInLiveStamp.load() == 0) {
        r = {7, "NO_VIDEO_NOT_SUBSCRIBE_BY_APP(User not subscribe)"};
    } else if (m_subscribeResInLiveStamp.load() == 0) {
        r = {1, "NO_VIDEO_SUBSCRIBE_RES(subscribe not res)"};
    } else {
        r = {5, "NO_VIDEO_ON_PLAY(first not render)"};
    }
    Logger::m_instance.logger(2, "%s %u noVideoReason %s", m_tag.c_str(), appId(), r.name);
    return r.code;
}

// The fast-access receive interval of one received video stream; 0 while
// none is received.
uint32_t FirstVideoStaticsImp::getRecvFastInterv() {
    PlayModule* play = stat_play::playModule();
    VideoStreamStatInfo stream;
    if (play == nullptr || !play->getOneVideoStream(stream)) return 0;
    return stream.recvFastAccessInterv;
}

void FirstVideoStaticsImp::setProxyFetchResult(uint32_t result, bool noProxy, bool flag) {
    if (!guarded()) return;
    uint32_t code = 4;
    if (result == 1) {
        code = 3;
    } else if (!noProxy) {
        code = 0;
    } else if (flag) {
        code = 2;
    }
    updateProxyFetchResult(code);
}

void FirstVideoStaticsImp::onSendFetchProxyRequest() {
    if (m_startStamp.load() != 0 && !m_reportSent.load() && m_proxyFetchResult.load() == 6)
        IFirstPlayStatics::setProxyFetchResult(1u);
}

void FirstVideoStaticsImp::onVideoLiveNotify(bool live) {
    uint32_t unset = kNotSet;
    m_videoLiveState.compare_exchange_strong(unset, live ? 1u : 0u);
    if (live && !m_hasVideoLive.exchange(true))
        Logger::m_instance.logger(2, "%s %u has video live %s", m_tag.c_str(), appId(), "true");
}

void FirstVideoStaticsImp::stampStep(std::atomic<uint32_t>& stamp, uint32_t t, const char* format,
                                     const std::atomic<uint32_t>& from) {
    if (!setOnce(stamp, t)) return;
    Logger::m_instance.logger(2, format, m_tag.c_str(), appId(), t, span(from, t), t - m_startStamp.load());
}

void FirstVideoStaticsImp::onRecvStreamIds(uint32_t t) {
    stampStep(m_recvStreamIdStamp, t, "%s %u on recv streamId stamp %u spent %ums %ums", m_tcpLoginResStamp);
}

void FirstVideoStaticsImp::setFastAccessMode(uint32_t mode) {
    uint32_t unset = kNotSet;
    m_fastAccessMode.compare_exchange_strong(unset, mode);
    Logger::m_instance.logger(2, "%s %u setFastAccessMode %u", m_tag.c_str(), appId(), mode);
}

void FirstVideoStaticsImp::onAppSubscribe(uint32_t t) {
    if (!setOnce(m_appSubscribeStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u on app subscribe %u spent %ums %ums.", m_tag.c_str(), appId(), t,
                              getAppSubscribeSpent(), t - m_startStamp.load());
}

void FirstVideoStaticsImp::onSubscribeInLive(uint32_t t) {
    if (!setOnce(m_subscribeInLiveStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u [new sys] on subscribe stamp %u %ums.", m_tag.c_str(), appId(), t,
                              t - m_startStamp.load());
}

void FirstVideoStaticsImp::onAppSubscribeInLive(uint32_t t) {
    if (!setOnce(m_appSubscribeInLiveStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u [new sys] on app call trans subscribe func stamp %u %ums.", m_tag.c_str(),
                              appId(), t, t - m_startStamp.load());
}

void FirstVideoStaticsImp::onRecvSubscribeResInLive(uint32_t t) {
    stampStep(m_subscribeResInLiveStamp, t, "%s %u [new sys] recv subscribe res %u spent %ums %ums",
              m_subscribeInLiveStamp);
}

void FirstVideoStaticsImp::onRecvFirstIFrame(uint32_t t) {
    stampStep(m_firstKeyFrameStamp, t, "%s %u recv first key frame %u spent %ums %ums", m_subscribeResInLiveStamp);
}

void FirstVideoStaticsImp::onFrameToPending(uint32_t t) {
    stampStep(m_toPendingStamp, t, "%s %u first frame to pending %u spent %ums %ums", m_firstKeyFrameStamp);
}

void FirstVideoStaticsImp::onFramePrepareDecode(uint32_t t) {
    stampStep(m_prepareDecodeStamp, t, "%s %u first frame prepare decode %u spent %ums %ums", m_toPendingStamp);
}

void FirstVideoStaticsImp::onFrameDecoded(uint32_t t) {
    stampStep(m_decodedStamp, t, "%s %u first frame finish decode %u spent %ums %ums", m_prepareDecodeStamp);
}

void FirstVideoStaticsImp::onFirstFrameToRender(uint32_t t) {
    if (!setOnce(m_toRenderStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u first frame to render %u spent %ums", m_tag.c_str(), appId(), t,
                              span(m_startStamp, t));
}

void FirstVideoStaticsImp::onViewPlayStart(uint32_t t) {
    if (!setOnce(m_viewPlayStartStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u view play start %u spent %ums", m_tag.c_str(), appId(), t,
                              span(m_startStamp, t));
}

void FirstVideoStaticsImp::onABTestViewPlayStart(uint32_t t) {
    if (!setOnce(m_abTestViewPlayStartStamp, t)) return;
    Logger::m_instance.logger(2, "%s %u abtest view play start %u spent %ums", m_tag.c_str(), appId(), t,
                              span(m_startStamp, t));
}

void FirstVideoStaticsImp::onRecvFirstPacket(uint32_t t) {
    if (setOnce(m_firstPacketStamp, t))
        Logger::m_instance.logger(2, "%s %u recv first packet %u", m_tag.c_str(), appId(), t);
}

void FirstVideoStaticsImp::onFlvStartReceive(uint32_t t) {
    if (setOnce(m_flvStartReceiveStamp, t))
        Logger::m_instance.logger(2, "%s %u FLV start receive %u", m_tag.c_str(), appId(), t);
}

void FirstVideoStaticsImp::onFlvConnected(uint32_t t) {
    if (setOnce(m_flvConnectedStamp, t))
        Logger::m_instance.logger(2, "%s %u on flv connected %u", m_tag.c_str(), appId(), t);
}

void FirstVideoStaticsImp::onFlvHeaderComplete(uint32_t t) {
    if (setOnce(m_flvHeaderCompleteStamp, t))
        Logger::m_instance.logger(2, "%s %u on flv header complete %u", m_tag.c_str(), appId(), t);
}

void FirstVideoStaticsImp::setVideoLinkSwitched(bool on) {
    if (m_videoLinkSwitched.exchange(on) == on) return;
    Logger::m_instance.logger(2, "%s %u setVideoLinkSwitchede %s", m_tag.c_str(), appId(), on ? "true" : "false");
}

void FirstVideoStaticsImp::onSaveCallBack() {
    if (!m_saveCallBack.exchange(true)) Logger::m_instance.logger(2, "%s on save call back", m_tag.c_str());
}

// The link module may be gone (or not yet made) when a report falls due:
// its values are then 0.
void FirstVideoStaticsImp::liveAssembleLinkStatics(std::map<uint32_t, uint32_t>& l, uint32_t now) {
    if (FirstAudioStaticsImp* audio = FirstAudioStaticsImp::get()) audio->assembleLinkStatics(l, now);
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    l[11] = general != nullptr ? general->getLocalIp() : 0;
    UserInfo* u = UserInfo::instance();
    l[12] = u != nullptr ? u->getLbsWanIp() : 0;
    l[13] = u != nullptr ? u->getApWanIp() : 0;
}

void FirstVideoStaticsImp::sendMediaAccessStatics(uint32_t elapsed, uint32_t now) {
    PAppFirstVideoPlayStatics rec;
    rec.appId = appId();
    rec.rsn = s_reportSeq.fetch_add(1);
    liveFormatComMediaStatics(rec, elapsed, now);
    ConfigModule* config = ConfigModule::instance();
    VideoConfig* video = config != nullptr ? config->video() : nullptr;
    VideoProxyConfig* proxy = video != nullptr ? video->proxy() : nullptr;
    ABTestConfig* ab = config != nullptr ? config->abTest() : nullptr;
    rec.comStatics[9] = video != nullptr ? video->getInnerTransMode() : 0;
    rec.comStatics[218] = video != nullptr && video->isFastPlayHightQualityMode() ? 1 : 0;
    rec.comStatics[18] = m_startReason.load();
    liveAssembleLinkStatics(rec.linkStatics, now);
    auto& v = rec.videoStatics;
    v[612] = proxy != nullptr && proxy->isServerPushAllThroughTcp() ? 1 : 0;
    v[604] = getAppSubscribeSpent();
    v[621] = FirstAudioStaticsImp::oriUserArea();
    v[603] = getRecvStreamIdSpent();
    v[605] = getSubscribeSuccessSpentInLive();
    v[606] = getRecvFirstKeyFrameSpent();
    v[624] = getStreamIdToFirstIFrameSpentInLive();
    v[614] = getRecvToPendingSpent();
    v[615] = getPendingToDecodeSpent();
    v[616] = getDecodeSpent();
    v[617] = getDecodedToPushRenderSpent();
    v[607] = v[614] + v[615] + v[616] + v[617];
    v[608] = getPushToRenderSpent();
    v[609] = getFirstToRenderSpent();
    v[623] = getSubscribeToFirstPlayDelayInLive();
    v[602] = getRenderDelay();
    v[600] = getNoVideoReason();
    v[610] = m_fastAccessMode.load();
    v[618] = m_videoLinkSwitched.load() ? 1 : 0;
    v[619] = m_videoLiveState.load();
    v[625] = getRecvFirstPacketSpent();
    v[635] = getFlvConnectedSpent();
    v[636] = getFlvHeaderCompleteSpent();
    v[637] = ++m_reportCount;
    v[638] = m_saveCallBack.load() ? 1 : 0;
    v[627] = getABTestRenderDelay();
    for (uint32_t n = 1; n <= 7; ++n) v[627 + n] = ab != nullptr ? ab->getConfig(n, 0) : 0;
    PlayModule* play = stat_play::playModule();
    FirstAudioStaticsImp* audio = FirstAudioStaticsImp::get();
    auto& l = rec.linkStatics;
    l[400] = play != nullptr && play->hasVideoSpeaker() ? 1 : 0;
    l[304] = audio == nullptr || !audio->getIsFirstHasAudio() ? 1 : 0;
    l[300] = audio != nullptr && audio->getIsRecvFastAccPkt() ? 1 : 0;
    l[301] = m_recvFastAccessPacket.load() ? 1 : 0;
    l[302] = audio != nullptr ? audio->getRecvFastInterv() : 0;
    l[303] = getRecvFastInterv();
    l[401] = audio != nullptr ? audio->getFirstMediaSpent() : 0;
    l[402] = audio != nullptr ? audio->getFirstAudioPullLateTime() : 0;
    l[403] = audio != nullptr ? audio->getFirstAudioRecvDelay() : 0;
    l[404] = audio != nullptr ? audio->getFirstAudioPlayDelay() : 0;
    StatModuleImp* stat = StatModuleImp::get();
    if (stat != nullptr) stat->statvo()->notifyLiveMediaAccesStat(rec);
    m_reportSent = true;
    printFirstVideoStatics(elapsed, rec);
}

void FirstVideoStaticsImp::printFirstVideoStatics(uint32_t elapsed, PAppFirstVideoPlayStatics& rec) {
    auto at = [](const std::map<uint32_t, uint32_t>& m, uint32_t k) {
        auto it = m.find(k);
        return it == m.end() ? 0u : it->second;
    };
    auto A = [&](uint32_t k) { return at(rec.comStatics, k); };
    auto L = [&](uint32_t k) { return at(rec.linkStatics, k); };
    auto V = [&](uint32_t k) { return at(rec.videoStatics, k); };
    UserInfo* user = UserInfo::instance();
    PooledStrStream s;
    *s << m_tag.c_str() << " " << rec.appId << " ";
    if (user != nullptr && user->isEnableLowLatency()) *s << "[lowLatencyMode]";
    *s << " send first video statics.";
    *s << "(virAppid:" << V(613) << " repseq:" << rec.rsn << ") ";
    *s << "(apptype:" << A(0) << " client:" << A(1) << " netType:" << A(2) << " isVipUser: " << A(7)
       << " mediaTransMod:" << A(8) << " innerTransMod:" << A(9) << " svn:" << A(3) << ") ";
    *s << "(result fetch:" << m_proxyFetchResult.load() << " login:" << m_proxyLoginResult.load()
       << " tcprtt:" << L(210) << " linkSwitch:" << V(618) << " userLoc:" << A(15) << " apIp:" << (A(221) & 0xFF) << "."
       << ((A(221) >> 8) & 0xFF) << "." << ((A(221) >> 16) & 0xFF) << "." << (A(221) >> 24) << " apRtt:" << A(222)
       << " apNoRes:" << A(223) << " apLastStatus:" << A(224) << ") ";
    *s << "(fastAccessMode:" << V(610) << " syncmode:" << V(218) << " fastPlayMode:" << A(218)
       << " serverTcpPushDuation:" << V(611) << " serverPushAllThroughTcp:" << V(612) << " recvFastPakcet:" << A(217)
       << " recvFirstPackSpent" << V(625) << " intv:" << A(226) << " ," << A(227) << ") ";
    *s << "(start:" << L(216) << " videoFetch:" << L(202) << " tcpThreeShakeHandsSpent:" << L(219)
       << " tcpExchangKeySpent:" << L(220) << " tcplogin:" << L(203) << " udplogin:" << L(204)
       << " recvStreamId:" << V(603) << " appSubscribe:" << V(604) << " subscribeRes:" << V(605)
       << " firstKeyFrame:" << V(606) << " recvTopending:" << V(614) << " pendingToDecode:" << V(615)
       << " decodeSpent:" << V(616) << " decodedToPushRender:" << V(617) << " recvToPushRender:" << V(607)
       << " pushToRender:" << V(608) << " startToFirstRender:" << V(609) << " SubscribeToFirstPlay:" << V(623)
       << " totalDelay(StartMedia->play):" << V(602) << ") ";
    *s << "(novideoreason:" << V(600) << " firstHasVideoLive:" << V(619) << " inchantime:" << L(601)
       << " totaltime: " << elapsed << ")";
    *s << " oriArea:" << V(621) << " abTestFirstVideoSpent:" << V(627) << " abTestHasSaveCallBack:" << V(638)
       << " flvConnectSpent:" << V(635) << " flvHeaderCompleteSpent:" << V(636) << " reason:" << A(18)
       << " reportSeq:" << V(637);
    // The finished text goes in as an argument: it may hold '%'.
    Logger::m_instance.logger(10, "%s", s->str());
}
