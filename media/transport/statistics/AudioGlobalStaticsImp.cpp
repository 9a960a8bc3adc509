#include "media/transport/statistics/AudioGlobalStaticsImp.h"

#include <algorithm>

#include "media/transport/bridge/BridgeModule.h"
#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/netmod/ipstackdetect.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBaseStatics.h"
#include "media/transport/common/net/ProxyAddrRoles.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/AudioDiagnose.h"
#include "media/transport/statistics/AudioStatMsgs.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatPlaySide.h"
#include "media/transport/statistics/StatPublishSource.h"
#include "media/transport/statistics/SystemStateMonitor.h"

namespace {

const char* const kLink = "[linkStatics]";
const char* const kAudio = "[audioStatics]";

std::atomic<AudioGlobalStaticsImp::Clock> g_clock{nullptr};

uint32_t tickNow() {
    if (AudioGlobalStaticsImp::Clock c = g_clock.load()) return c();
    TimeUtils* t = TimeUtils::instance();
    return t != nullptr ? t->getTickCount() : TimeUtils::readTick();
}
uint32_t myUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint32_t myAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}
LinkBaseStatics* linkStatics(uint32_t channel) {
    LinkModule* link = LinkModule::instance();
    return link != nullptr ? link->avpLinkStaticsOf(channel) : nullptr;
}
bool lowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}
NotifyEvent* notifier() {
    BridgeModule* b = BridgeModule::instance();
    return b != nullptr ? b->notify() : nullptr;
}
// Percent lost: (sent - got) * 100 / sent, truncated; 0 when nothing was
// sent or nothing is missing.
uint32_t lossPercent(uint32_t sent, uint32_t got) {
    if (sent == 0 || got >= sent) return 0;
    return static_cast<uint32_t>((sent - got) * 100.0 / sent);
}
// A period has passed: now - mark reaches it and the mark is not ahead.
bool periodPassed(uint32_t now, uint32_t mark, uint32_t period) {
    const uint32_t ahead = mark - now;
    return now - mark >= period && (ahead == 0 || ahead >= 0x7FFFFFFFu);
}

IStatPublishSource* publisher() { return IStatPublishSource::get(); }
uint32_t frameDuration() {
    IStatPublishSource* p = publisher();
    return p != nullptr ? p->getAudioUploadFrameDuration() : 0;
}

uint32_t percentOf(uint32_t part, uint32_t whole) {
    return whole == 0 ? 0 : static_cast<uint32_t>(static_cast<float>(part) / whole * 100);
}

// The keys every audio report opens with: versions, client and
// application type, the member's state and the A/B value.
void assembleCommonKeys(std::map<uint32_t, uint32_t>& s) {
    UserInfo* u = UserInfo::instance();
    ConfigModule* c = ConfigModule::instance();
    AppConfig* app = c != nullptr ? c->app() : nullptr;
    s[600] = u != nullptr ? u->getSdkVersion() : 0;
    s[605] = u != nullptr ? u->getTransVersion() : 0;
    s[601] = MediaUtils::GetClientType();
    s[603] = s[604] = app != nullptr ? app->getApplicationType() : 0;
}

void assembleMemberKeys(std::map<uint32_t, uint32_t>& s) {
    UserInfo* u = UserInfo::instance();
    ConfigModule* c = ConfigModule::instance();
    ABTestConfig* ab = c != nullptr ? c->abTest() : nullptr;
    MediaChatState* chat = MediaChatState::instance();
    s[34] = chat != nullptr && chat->isAudioChatting() ? 1 : 0;
    s[35] = u != nullptr && u->getServiceType() == 4 ? 1 : 0;
    s[606] = u != nullptr && u->isVipUser() ? 1 : 0;
    s[602] = u != nullptr ? u->getNetState() : 0;
    s[608] = ab != nullptr ? ab->getConfig(10, 0xFFFFFFFFu) : 0;
}

uint32_t ipStackBit() { return (static_cast<uint32_t>(ipstackdetect::getipstack()) & 1u) << 3; }

bool playChecksum() {
    PlayModule* p = stat_play::playModule();
    return p != nullptr && p->isEnableAudioPacketCheckSum();
}

bool playHasVideoSpeaker() {
    PlayModule* p = stat_play::playModule();
    return p != nullptr && p->hasVideoSpeaker();
}

// The codec of the first speaker's audio, 0 without a speaker.
uint32_t firstSpeakerCodecType() {
    if (AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get())
        if (comptr<AudioDLStaticsImp> first = registry->getFirstDLStatics()) return first->getCodecType();
    return 0;
}

bool publishChecksum() {
    IStatPublishSource* p = publisher();
    return p != nullptr && p->isEnableAudioPacketCheckSum();
}

}  // namespace

void SpeakerStatList::updatePlayCnt(uint32_t uid, uint32_t frames) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_playCnt[uid] += frames;
}

void SpeakerStatList::updateSpeakerStat(uint32_t uid, const SpeakerStat& stat) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_stats[uid] = stat;
}

uint32_t SpeakerStatList::playCnt(uint32_t uid) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_playCnt.find(uid);
    return it == m_playCnt.end() ? 0 : it->second;
}

bool SpeakerStatList::speakerStat(uint32_t uid, SpeakerStat& out) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_stats.find(uid);
    if (it == m_stats.end()) return false;
    out = it->second;
    return true;
}

void SpeakerStatList::clear() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_stats.clear();
    m_playCnt.clear();
}

void AudioGlobalStaticsImp::setClock(Clock clock) { g_clock.store(clock); }

AudioGlobalStaticsImp* AudioGlobalStaticsImp::get() { return dynamic_cast<AudioGlobalStaticsImp*>(instance()); }

// The statistics' period starts with the object: the no-data checks and the
// channel audio state count from here.
AudioGlobalStaticsImp::AudioGlobalStaticsImp() : m_lastRecvAudio(tickNow()) {
    m_startStamp = m_tcpNoDataMark = m_udpNoDataMark = m_lastRecvAudio.load();
    m_15min.extInfo = "250500392";
    protocol::media::registerAudioStatPrintForms();
}

std::unique_ptr<AudioDiagnosis> AudioGlobalStaticsImp::createAudioDiagnose() {
    return std::make_unique<AudioDiagnose>(nullptr);
}

AudioGlobalStaticsImp::RecvCounts AudioGlobalStaticsImp::recvCounts() {
    RecvCounts c;
    c.lost = m_minLost.load();
    c.discarded = m_minDiscard.load();
    c.fecRecv = m_fecRecv.load();
    c.fecRecovered = m_fecRecovered.load();
    c.fecFail = m_fecFail.load();
    c.invalid = m_invalidPackets.load();
    c.packets = m_audioPackets.load();
    std::lock_guard<std::mutex> g(m_runLock);
    c.runs = m_liveRuns;
    return c;
}

void AudioGlobalStaticsImp::addAudioGlobalError(uint32_t code) {
    size_t total = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_errors.push_back(code);
        m_uploadErrors.push_back(code);
        total = m_uploadErrors.size();
    }
    Logger::m_instance.logger(3, "%s%s Find new audio error.(error:%u %s total:%d)", kAudio,
                              lowLatency() ? "[lowLatencyMode]" : "", code,
                              AudioErrorStatics::parseAudioErrorName(code), static_cast<int>(total));
}

void AudioGlobalStaticsImp::onMuteAudio(bool mute, bool) { addAudioGlobalError(mute ? 15 : 16); }

std::vector<uint32_t> AudioGlobalStaticsImp::errors() {
    std::lock_guard<std::recursive_mutex> g(m_errorLock);
    return m_errors;
}

void AudioGlobalStaticsImp::checkTimeout(uint32_t tick, uint32_t now) {
    checkAudioLink20Statics(now);
    checkAudioUpload20sStatics(now, false);
    checkAudioPlay60sStatics(now);
    checkSendContLossStatics(now);
    checkSendAudioStat15m(now);
    checkSendChannelAudioStateNotify(now);
    checkSendFirstBigDataStatics(tick);
    checkSend5MinBigDataStatics(tick);
}

// A timed window on the wrapping millisecond tick: an unset mark only starts
// it; once the period has passed (and the mark is not ahead of now after a
// wrap) the mark moves to now and the window closes.
bool AudioGlobalStaticsImp::windowElapsed(uint32_t& mark, uint32_t now, uint32_t period) {
    if (mark == 0) {
        mark = now;
        return false;
    }
    if (!periodPassed(now, mark, period)) return false;
    mark = now;
    return true;
}

// The minute's play summary.
void AudioGlobalStaticsImp::checkAudioPlay60sStatics(uint32_t now) {
    if (!windowElapsed(m_play60sMark, now, 60000)) return;
    staticsAudio60sTotalPlay();
    sendAudio60sTotalPlayStatics();
}

// The fifteen-minute play report with its loss runs.
void AudioGlobalStaticsImp::checkSendContLossStatics(uint32_t now) {
    if (windowElapsed(m_play15mMark, now, 900000)) sendAudio15MinPlayStatics();
}

// The fifteen-minute speaker summary.
void AudioGlobalStaticsImp::checkSendAudioStat15m(uint32_t now) {
    if (windowElapsed(m_noAudio15mMark, now, 900000)) sendNoAudio15MinStatics();
}

// The channel's audio state, once per joined period: playing as soon as
// frames played, else 30 s after the start of the statistics whether the
// server reported speakers.
void AudioGlobalStaticsImp::checkSendChannelAudioStateNotify(uint32_t now) {
    if (m_channelStateSent) return;
    if (m_startStamp == 0) m_startStamp = now;
    if (m_framesSinceCheck.load() != 0) {
        m_channelStateSent = true;
        sendChannelAudioStateNotify(2);
    } else if (periodPassed(now, m_startStamp, 30000)) {
        m_channelStateSent = true;
        sendChannelAudioStateNotify(m_speakingChecks != 0 ? 3 : 1);
    }
}

void AudioGlobalStaticsImp::onTimeOut(uint32_t tick, uint32_t now) {
    checkAudioLinkNodata(now);
    checkAudioLink20sState(now, false);
    printAudioUploadFlow(tick);
}

// The link state of the last twenty seconds; a forced step (leave, the
// media engine's tick) takes what at least three seconds hold.
void AudioGlobalStaticsImp::checkAudioLink20sState(uint32_t now, bool force) {
    if (m_linkStateMark == 0) {
        m_linkStateMark = now;
        return;
    }
    const uint32_t elapsed = now - m_linkStateMark;
    if (elapsed < 3000 || (elapsed < 20000 && !force)) return;
    m_linkStateMark = now;
    calcAudioLink20sState();
}

// The reset comes from the downlink (its play module stops, also on leave,
// before the uplink leaves). The open upload window belongs to the uplink,
// which closes it itself when it leaves: its counts, its start, the
// microphone's stretch, its errors and delays stay as they are, so that
// close still reports the last stretch, and the uplink starts afresh after
// it. The conversation and decode-thread flags outlive a reset as well.
void AudioGlobalStaticsImp::resetAudioStatics() {
    m_uploadPeriodEnded = true;
    m_flow.resetAudioFlowStatics();
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_errors.clear();
    }
    m_linkStateMark = 0;
    m_sentSinceLogin = m_resendSinceLogin = 0;
    {
        std::lock_guard<std::mutex> g(m_forceLock);
        m_forceInfo = ForceConnectInfo();
    }
    m_forceConnectTimes = 0;
    // The new period starts now: a link silent since before the reset is
    // reported five seconds into it at the earliest, and the channel audio
    // state waits its thirty seconds from here.
    const uint32_t now = tickNow();
    m_tcpNoDataMark = m_udpNoDataMark = now;
    m_tcpDisconTime = m_udpDisconTime = m_tcpDisconSum = m_udpDisconSum = 0;
    m_bigDataMark = 0;
    m_firstBigDataSent = false;
    m_upLossRate = m_dnLossRate = m_upVoiceLossRate = 0;
    // Both halves of the uplink counts restart together, with their minute
    // snapshots, so no later difference wraps.
    m_srvUpSent = m_srvUpRecv = m_srvVoiceSent = m_srvVoiceRecv = 0;
    m_snapUpSent = m_snapUpRecv = m_snapVoiceSent = m_snapVoiceRecv = 0;
    m_lastPkgStatTotal = m_lastStaticInfoTotal = 0;
    m_up20sSent = m_up20sRecv = m_upVoice20sSent = m_upVoice20sRecv = m_dn20sSent = m_dn20sRecv = 0;
    m_mpId = 0;
    m_fecSentMark = m_fecRecvMark = 0;
    m_speakers.clear();
    m_speakingChecks = m_noSoundChecks = m_speakersNotFound = 0;
    resetAudio15mStatics();
    m_proxyFetches = m_proxyCount = m_invalidPackets = 0;
    m_speakerReports.clear();
    m_speakerTextReports.clear();
    m_playReportIndex = 0;
    m_framesSinceCheck = 0;
    m_startStamp = now;
    m_channelStateSent = false;
    m_play60sMark = m_play15mMark = m_noAudio15mMark = 0;
    m_minPlayed = m_minLost = m_minDiscard = 0;
    m_fecSent = m_fecRecv = m_fecRecovered = m_fecFail = 0;
    {
        std::lock_guard<std::mutex> g(m_runLock);
        m_liveRuns.clear();
    }
    // The fifteen-minute minutes belong to one joined period; its other
    // fields stay, and so does the five-minute record, whose minutes go
    // out at its next 300th second.
    m_15min.contLossList.clear();
    m_15min.framePlayList.clear();
    m_15min.valueList.clear();
    m_15min.valueList2.clear();
}

void AudioGlobalStaticsImp::checkAudioLinkNodata(uint32_t now) {
    if (LinkModule::instance() == nullptr) return;
    LinkBaseStatics* tcp = linkStatics(0);
    if (now - m_tcpNoDataMark >= 5000 && tcp != nullptr && tcp->isLinkNoData(5000, now)) {
        addAudioGlobalError(6);
        m_tcpNoDataMark = now;
    }
    LinkBaseStatics* udp = linkStatics(1);
    if (now - m_udpNoDataMark >= 5000 && udp != nullptr && udp->isLinkNoData(5000, now)) {
        addAudioGlobalError(7);
        m_udpNoDataMark = now;
    }
}

void AudioGlobalStaticsImp::calcAudioLink20sState() {
    if (LinkModule::instance() != nullptr) {
        LinkBaseStatics* tcp = linkStatics(0);
        LinkBaseStatics* udp = linkStatics(1);
        m_tcpDisconTime = tcp != nullptr ? tcp->getDisconnectTotalTime() : 0;
        m_udpDisconTime = udp != nullptr ? udp->getDisconnectTotalTime() : 0;
        m_tcpDisconSum += m_tcpDisconTime;
        m_udpDisconSum += m_udpDisconTime;
        if (tcp != nullptr) tcp->resetStateStatics();
        if (udp != nullptr) udp->resetStateStatics();
    }
    if (m_tcpDisconTime >= 5000) addAudioGlobalError(4);
    if (m_udpDisconTime >= 5000) addAudioGlobalError(5);
}

// The configured big-data interval; without an audio proxy configuration
// there is none (0), and the report is not switched off.
uint32_t AudioGlobalStaticsImp::bigDataInterval(bool& enabled, bool& configured) const {
    ConfigModule* config = ConfigModule::instance();
    AudioConfig* audio = config != nullptr ? config->audio() : nullptr;
    AudioProxyConfig* proxy = audio != nullptr ? audio->proxy() : nullptr;
    configured = proxy != nullptr;
    enabled = proxy == nullptr || proxy->getOpenBigDataStatics();
    return proxy != nullptr ? proxy->getBigDataStaticsIntv() : 0;
}

void AudioGlobalStaticsImp::checkAudioLink20Statics(uint32_t now) {
    bool enabled = false, configured = false;
    const uint32_t interval = bigDataInterval(enabled, configured);
    if (!enabled) {
        m_bigDataMark = 0;
        return;
    }
    if (windowElapsed(m_bigDataMark, now, interval)) sendBigDataStatics();
}

void AudioGlobalStaticsImp::checkSendFirstBigDataStatics(uint32_t seconds) {
    bool enabled = false, configured = false;
    const uint32_t interval = bigDataInterval(enabled, configured);
    if ((configured && interval <= 10000) || m_firstBigDataSent || seconds % 10 != 0) return;
    LinkModule* link = LinkModule::instance();
    if (link != nullptr && (link->isAvpLinkReady(0) || link->isAvpLinkReady(1))) sendBigDataStatics();
    m_firstBigDataSent = true;
}

void AudioGlobalStaticsImp::sendBigDataStatics() {
    protocol::media::PLiveAudioPkgStatReq req;
    req.uid = myUid();
    LinkBaseStatics* udp = linkStatics(1);
    req.uplink = udp != nullptr ? udp->getSent() : 0;
    req.upvoice = getUpVoiceSent();
    req.appid = myAppId();
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveAudioPkgStatReq, req, false);
    Logger::m_instance.logger(2, "%s send live link big data statics. uid:%u appid:%u uplink %u upvoice %u.", kLink,
                              req.uid, req.appid, req.uplink, req.upvoice);
}

void AudioGlobalStaticsImp::onLiveServerPkgStatRes(protocol::media::PLiveAudioServerPkgStatRes& res) {
    m_mpId = res.statId;
    m_upVoiceLossRate = lossPercent(res.upVoiceSent, res.upVoiceRecv);
    m_upLossRate = lossPercent(res.upLinkSent, res.upLinkRecv);
    if (m_upLossRate >= 10) addAudioGlobalError(27);
    uint32_t sent = 0, recv = 0, rate = 0;
    if (LinkBaseStatics* udp = linkStatics(1)) {
        uint32_t elapsed = 0;
        udp->onCycle20s(tickNow(), elapsed, recv);
        sent = res.downSent - m_lastPkgStatTotal;
        m_lastPkgStatTotal = res.downSent;
        recv = std::min(recv, sent);
        if (static_cast<uint64_t>(recv) * 100 > sent && recv < sent) rate = lossPercent(sent, recv);
    }
    m_dnLossRate = rate;
    if (rate >= 10) addAudioGlobalError(8);
    m_up20sSent = res.upLinkSent;
    m_up20sRecv = res.upLinkRecv;
    m_upVoice20sSent = res.upVoiceSent;
    m_upVoice20sRecv = res.upVoiceRecv;
    m_dn20sSent = sent;
    m_dn20sRecv = recv;
    Logger::m_instance.logger(2,
                              "%s live audio link big data link statics.(uid:%u uplossrate %u%% %u,%u dnlossrate %u%% "
                              "%u,%u upvoicerate %u%% %u,%u bitFlag %u)",
                              kLink, myUid(), m_upLossRate.load(), res.upLinkSent, res.upLinkRecv, rate, sent, recv,
                              m_upVoiceLossRate.load(), res.upVoiceSent, res.upVoiceRecv, res.bitFlag);
}

void AudioGlobalStaticsImp::onLiveVoiceUploadLossRate(protocol::media::PLiveAudioServerStaticInfo& info) {
    m_srvUpRecv += info.linkRecv;
    m_srvUpSent += info.linkSent;
    m_srvVoiceSent += info.audioSent;
    m_srvVoiceRecv += info.audioRecv;
    m_upLossRate = lossPercent(info.linkSent, info.linkRecv);
    if (m_upLossRate >= 10) addAudioGlobalError(27);
    const uint32_t voiceLoss = lossPercent(info.audioSent, info.audioRecv);
    Logger::m_instance.logger(
        2,
        "%s recv PLiveAudioServerStaticInfo upload state from server.(link:%u/%u uplossrate:%u%% audio:%u/%u loss:%u%%)",
        kLink, info.linkRecv, info.linkSent, m_upLossRate.load(), info.audioRecv, info.audioSent, voiceLoss);
}

void AudioGlobalStaticsImp::onLiveVoicePkgNum(protocol::media::PLiveAudioServerStaticInfo& info) {
    Logger::m_instance.logger(2, "%s recv packet sent count from server by PLiveAudioServerStaticInfo. (uid:%u cnt:%u)",
                              kLink, myUid(), info.serverSent);
    uint32_t sent = 0, recv = 0;
    if (LinkBaseStatics* udp = linkStatics(1)) {
        uint32_t elapsed = 0;
        udp->onCycle60s(tickNow(), elapsed, recv);
        sent = info.serverSent - m_lastStaticInfoTotal;
        m_lastStaticInfoTotal = info.serverSent;
        recv = std::min(recv, sent);
    }
    // A minute in which 1 % or less arrived over UDP says more about the
    // path the voice took (TCP) than about loss: nothing is rated or answered.
    if (static_cast<uint64_t>(recv) * 100 <= sent) return;
    const uint32_t rate = lossPercent(sent, recv);
    m_dnLossRate = rate;
    if (rate >= 10) addAudioGlobalError(8);
    Logger::m_instance.logger(
        2,
        "%s my download transmit state by PLiveAudioServerStaticInfo.(uid:%u recvcnt:%u srvsentcnt:%u dnlossrate:%u%%)",
        kLink, myUid(), recv, sent, rate);
    protocol::media::PLiveAudioUserDownLinkStaticInfo answer;
    answer.uid = myUid();
    answer.srvsentcnt = sent;
    answer.recvcnt = recv;
    LinkModule* link = LinkModule::instance();
    if (link != nullptr) link->sendMsg2Avp(mediaUri::PLiveAudioUserDownLinkStaticInfo, answer, false);
    m_serverSent += sent;
    m_clientRecv += recv;
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    const uint32_t rtt = general != nullptr ? general->getPingRtt() : 0;
    uint32_t flags = 0;
    if (rtt > 200) flags |= 1;
    if (info.linkSent > 100 && static_cast<uint64_t>(info.linkRecv) * 100 < static_cast<uint64_t>(info.linkSent) * 85)
        flags |= 2;
    if (sent > 100 && static_cast<uint64_t>(recv) * 100 < static_cast<uint64_t>(sent) * 85) flags |= 4;
    if (NotifyEvent* n = notifier()) n->notifyLinkStatics(0, rtt, info.linkSent, info.linkRecv, sent, recv, flags);
}

void AudioGlobalStaticsImp::checkAudioLinkStatics(uint32_t rtt, uint32_t upSent, uint32_t upRecv, uint32_t dnSent,
                                                  uint32_t dnRecv) {
    uint32_t flags = 0;
    if (rtt > 200) flags |= 1;
    if (upSent >= 101 && static_cast<uint64_t>(upSent) * 85 > static_cast<uint64_t>(upRecv) * 100) flags |= 2;
    if (dnSent >= 101 && static_cast<uint64_t>(dnSent) * 85 > static_cast<uint64_t>(dnRecv) * 100) flags |= 4;
    if (NotifyEvent* n = notifier()) n->notifyLinkStatics(0, rtt, upSent, upRecv, dnSent, dnRecv, flags);
}

void AudioGlobalStaticsImp::onLiveAudioFecDownLinkInfoRequest(protocol::media::PLiveAudioDownLinkInfoRequest& req) {
    LinkBaseStatics* udp = linkStatics(1);
    const uint32_t total = udp != nullptr ? udp->getTotalRecv() : 0;
    if (udp == nullptr || total < m_fecRecvMark) m_fecRecvMark = 0;  // the link was renewed
    protocol::media::PLiveAudioDownLinkInfoRes res;
    res.uid = myUid();
    res.srvsentcnt = req.downSendNum - m_fecSentMark;
    res.recvcnt = total - m_fecRecvMark;
    res.appid = myAppId();
    m_fecSentMark = req.downSendNum;
    m_fecRecvMark = total;
    if (res.srvsentcnt != 0)
        Logger::m_instance.logger(2, "%s live audio rsfec down link info [%u] %u %u lossrate %f", kAudio, total,
                                  res.srvsentcnt, res.recvcnt,
                                  static_cast<double>(res.recvcnt) / static_cast<double>(res.srvsentcnt));
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveAudioDownLinkInfoRes, res, false);
}

void AudioGlobalStaticsImp::sendChannelAudioStateNotify(uint32_t state) {
    UserInfo* u = UserInfo::instance();
    const uint32_t sid = u != nullptr ? u->getSid() : 0, subSid = u != nullptr ? u->getSubSid() : 0;
    Logger::m_instance.logger(2, "%s channelAudioState %u %u %u", kAudio, sid, subSid, state);
    if (NotifyEvent* n = notifier()) n->notifyAudioState(sid, subSid, state);
}

void AudioGlobalStaticsImp::onIAmSpeaking(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType,
                                          uint32_t canSpeak, uint32_t upLossRate, uint32_t dnLossRate, uint32_t rtt) {
    const uint32_t now = tickNow();
    if (m_startStamp == 0) m_startStamp = now;
    AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get();
    comptr<AudioDLStaticsImp> speaker =
        registry != nullptr ? registry->getDLStaticsRef(uid) : comptr<AudioDLStaticsImp>();
    if (speaker)
        speaker->speakerNotifySpeaking(now, subSid, seqnum, clientType, upLossRate, dnLossRate, rtt);
    else if (++m_speakersNotFound % 10 == 0)
        Logger::m_instance.logger(
            3, "%s (no audio)Not find receiver speaker.(speaker:%u subsid:%u seqnum:%u times:%u canspeak:%s)", kAudio,
            uid, subSid, seqnum, m_speakersNotFound, canSpeak != 0 ? "ok" : "nok");
    const uint32_t played = m_framesSinceCheck.load();
    if (!periodPassed(now, m_startStamp, 10000) && played == 0) {
        Logger::m_instance.logger(2, "%s innerOnIAmSpeaking stayTime to short", kAudio);
        return;
    }
    checkSpeakerStat(uid, seqnum, subSid, clientType, now);
    ++m_speakingChecks;
    if (played == 0) {
        ++m_noSoundChecks;
        Logger::m_instance.logger(3, "%s speaker is speaking,but me no audio.(subsid:%u uid:%u seqnum:%u)", kAudio,
                                  subSid, uid, seqnum);
    }
    if (m_speakingChecks % 10 == 0)
        Logger::m_instance.logger(2,
                                  "%s speaker is speaking.(subsid:%u uid:%u seqnum:%u clienttype:%u canspeak:%s)(me "
                                  "checks:%u nosounds:%u play:%u)",
                                  kAudio, subSid, uid, seqnum, clientType, canSpeak != 0 ? "ok" : "nok",
                                  m_speakingChecks, m_noSoundChecks, played);
    m_framesSinceCheck = 0;
}

void AudioGlobalStaticsImp::checkSpeakerStat(uint32_t uid, uint32_t seqnum, uint32_t subSid, uint32_t clientType,
                                             uint32_t now) {
    const uint32_t played = m_speakers.playCnt(uid);
    SpeakerStat stat;
    if (!m_speakers.speakerStat(uid, stat)) {
        stat = SpeakerStat{uid, seqnum, subSid, clientType, now, 0};
    } else if (!periodPassed(now, stat.firstStamp, 10000)) {
        Logger::m_instance.logger(2, "%s innerOnIAmSpeaking stayTime to short %u %u ", kAudio, now, stat.firstStamp);
        return;
    }
    if (played == 0) ++stat.noSoundChecks;
    m_speakers.updatePlayCnt(uid, 0);
    m_speakers.updateSpeakerStat(uid, stat);
}

void AudioGlobalStaticsImp::addAudioPlayCount(uint32_t uid, uint32_t frames) {
    m_framesSinceCheck.fetch_add(frames);
    m_minPlayed.fetch_add(frames);
    m_speakers.updatePlayCnt(uid, frames);
}

void AudioGlobalStaticsImp::statServerRecvFlow(uint32_t signal, uint32_t bytes) {
    // Merged links carry the audio signalling on the video link: its bytes
    // are part of the server signalling flow the video reports give.
    RuntimeStatus* rs = RuntimeStatus::instance();
    if (signal != 0 && rs != nullptr && rs->isMergeLinkMode())
        if (VideoGlobalStatics* v = VideoGlobalStatics::instance()) v->addServerSignalFlow(bytes);
    StatModule* s = StatModule::instance();
    VideoStatics* video = s != nullptr ? s->video() : nullptr;
    if (P2PStatics* p = video != nullptr ? video->getP2PStatics() : nullptr)
        p->statAllRecvFlow(signal != 0 ? FlowAudioSignal : FlowAudioStream, bytes);
}

void AudioGlobalStaticsImp::addAudioRsFecCounts(uint32_t sent, uint32_t recv, uint32_t recovered, uint32_t failed) {
    m_fecSent.fetch_add(sent);
    m_fecRecv.fetch_add(recv);
    m_fecRecovered.fetch_add(recovered);
    m_fecFail.fetch_add(failed);
}

void AudioGlobalStaticsImp::addContLossCnt(uint32_t run) {
    if (run == 0) return;
    std::lock_guard<std::mutex> g(m_runLock);
    ++m_liveRuns[std::min(run, 40u) - 1];
}

void AudioGlobalStaticsImp::staticsAudio60sTotalPlay() {
    m_lastMinPlayed = m_minPlayed.exchange(0);
    m_lastMinLost = m_minLost.exchange(0);
    m_lastMinDiscard = m_minDiscard.exchange(0);
    m_lastFecSent = m_fecSent.exchange(0);
    m_lastFecRecv = m_fecRecv.exchange(0);
    m_lastFecRecovered = m_fecRecovered.exchange(0);
    m_lastFecFail = m_fecFail.exchange(0);
    m_minuteRuns.clear();
    {
        std::lock_guard<std::mutex> g(m_runLock);
        m_minuteRuns.swap(m_liveRuns);
    }
    protocol::media::FramePlayStatics frames;
    frames.framePlay = m_lastMinPlayed;
    frames.frameLoss = m_lastMinLost;
    frames.frameDiscard = m_lastMinDiscard;
    frames.dnlinkSnd = m_serverSent.load() - m_snapServerSent;
    frames.dnlinkRcv = m_clientRecv.load() - m_snapClientRecv;
    m_snapServerSent = m_serverSent.load();
    m_snapClientRecv = m_clientRecv.load();
    protocol::media::ContLossStatics runs;
    runs.contLoss = m_minuteRuns;
    m_5min.framePlay.push_back(frames);
    m_5min.contLoss.push_back(runs);
    m_15min.framePlayList.push_back(frames);
    m_15min.contLossList.push_back(runs);
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    if (general != nullptr) m_5min.rtt.push_back(RttPerMin{general->getMaxRtt(), general->getPingRtt()});
    m_5min.upPkg.push_back(UpPkgInfo{m_srvUpSent - m_snapUpSent, m_srvUpRecv - m_snapUpRecv,
                                     m_srvVoiceSent - m_snapVoiceSent, m_srvVoiceRecv - m_snapVoiceRecv});
    m_snapUpSent = m_srvUpSent;
    m_snapUpRecv = m_srvUpRecv;
    m_snapVoiceSent = m_srvVoiceSent;
    m_snapVoiceRecv = m_srvVoiceRecv;
}

void AudioGlobalStaticsImp::sendAudio60sTotalPlayStatics() {
    protocol::media::PLiveAudioUserStaticInfo msg;
    msg.appid = myAppId();
    msg.uid = myUid();
    msg.isVideo = playHasVideoSpeaker();
    LinkBaseStatics* udp = linkStatics(1);
    msg.packetSend = udp != nullptr ? udp->getSent() : 0;
    msg.voiceSend = getUpVoiceSent();
    uint32_t perPacket = 0;
    if (AudioDLStaticsMgrImp* registry = AudioDLStaticsMgrImp::get())
        if (comptr<AudioDLStaticsImp> first = registry->getFirstDLStatics()) perPacket = first->getFrameNumInPacket();
    msg.voicePlay = perPacket != 0 ? m_lastMinPlayed / perPacket : m_lastMinPlayed;
    msg.voiceLoss = perPacket != 0 ? m_lastMinLost / perPacket : m_lastMinLost;
    msg.framePlay = m_lastMinPlayed;
    msg.frameLoss = m_lastMinLost;
    msg.frameDiscard = m_lastMinDiscard;
    msg.fecSentNum = m_lastFecSent;
    msg.fecRecvNum = m_lastFecRecv;
    msg.fecRecovered = m_lastFecRecovered;
    msg.fecFailNum = m_lastFecFail;
    if (LinkModule* link = LinkModule::instance()) link->sendMsg2Avp(mediaUri::PLiveAudioUserStaticInfo, msg, false);
    printAudio60sStaticsInLive(msg);
}

void AudioGlobalStaticsImp::printAudio60sStaticsInLive(const protocol::media::PLiveAudioUserStaticInfo& m) {
    Logger::m_instance.logger(2,
                              "%s send audio 60s static inlive uid:%u isVideo:%u packetSend:%u voiceSend:%u "
                              "voicePlay:%u voiceLoss:%u framePlay:%u frameLoss:%u frameDiscard:%u jitterAverage:%u "
                              "fecSentNum:%u fecRecvNum:%u fecRecovered:%u fecFailNum:%u",
                              kLink, m.uid, static_cast<unsigned>(m.isVideo), m.packetSend, m.voiceSend, m.voicePlay,
                              m.voiceLoss, m.framePlay, m.frameLoss, m.frameDiscard, m.jitterAverage, m.fecSentNum,
                              m.fecRecvNum, m.fecRecovered, m.fecFailNum);
}

void AudioGlobalStaticsImp::checkSend5MinBigDataStatics(uint32_t seconds) {
    if (seconds % 300 != 0) return;
    if (m_5min.contLoss.empty() && m_5min.framePlay.empty() && m_5min.rtt.empty() && m_5min.upPkg.empty()) return;
    ConfigModule* config = ConfigModule::instance();
    LinkModule* link = LinkModule::instance();
    if (AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr) {
        m_5min.isp = general->getWanIsp();
        m_5min.areaType = general->getWanArea();
        m_5min.userIp = general->getLinkIp(0);
        m_5min.mpId = m_mpId;
        AppConfig* app = config != nullptr ? config->app() : nullptr;
        m_5min.appType = app != nullptr ? app->getApplicationType() : 0;
    }
    m_5min.voiceType = firstSpeakerCodecType();
    m_5min.isVideo = playHasVideoSpeaker();
    AudioConfig* audio = config != nullptr ? config->audio() : nullptr;
    const uint64_t group = audio != nullptr ? audio->getAudioGroupId() : 0;
    if (StatModuleImp* stat = StatModuleImp::get()) stat->statvo()->notifyAudioLossStatToBDS(group, m_5min);
    m_5min = Audio5MinBigDataInfo();
}

namespace {
uint32_t downlinkRate(AudioGlobalStaticsImp& g, uint32_t& snapSent, uint32_t& snapRecv) {
    const uint32_t sent = g.getAudioServerSent() - snapSent, recv = g.getAudioClientRecv() - snapRecv;
    snapSent = g.getAudioServerSent();
    snapRecv = g.getAudioClientRecv();
    const uint32_t rate = lossPercent(sent, recv);
    if (rate >= 10) g.addAudioGlobalError(8);
    return rate;
}
}  // namespace

uint32_t AudioGlobalStaticsImp::calc20sDownlinkLossRate() { return downlinkRate(*this, m_snap20sSent, m_snap20sRecv); }

uint32_t AudioGlobalStaticsImp::calc60sDownlinkLossRate() { return downlinkRate(*this, m_snap60sSent, m_snap60sRecv); }

void AudioGlobalStaticsImp::startFirstStatics(uint32_t now) {
    m_startStamp = now;
    m_tcpNoDataMark = now;
    m_udpNoDataMark = now;
}

void AudioGlobalStaticsImp::prepareGlobalStatics(uint32_t stamp, bool leaving) {
    checkAudioLinkNodata(stamp);
    checkAudioLink20sState(stamp, leaving);
}

void AudioGlobalStaticsImp::addAudioDnPlayStaticsReport(uint32_t uid, const std::map<uint32_t, uint32_t>& stats,
                                                        const std::map<uint32_t, std::string>& texts) {
    m_speakerReports[uid].push_back(stats);
    m_speakerTextReports[uid].push_back(texts);
}

void AudioGlobalStaticsImp::checkAudio20sPlayStatics(uint32_t now, uint32_t duration) {
    if (!m_speakerReports.empty()) sendAudio20sPlayStatics(now, duration);
    m_tcpDisconSum = m_udpDisconSum = 0;
    m_speakersNotFound = 0;
    m_invalidPackets = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_errors.clear();
    }
    m_speakerReports.clear();
    m_speakerTextReports.clear();
}

void AudioGlobalStaticsImp::sendAudio20sPlayStatics(uint32_t now, uint32_t duration) {
    StatvoHttpStat::Values statics;
    assemble20sLinkStatics(statics, now);
    assembleCommonKeys(statics);
    assembleMemberKeys(statics);
    UserInfo* u = UserInfo::instance();
    statics[28] = u != nullptr ? u->getLbsWanIp() : 0;
    statics[29] = u != nullptr ? u->getApWanIp() : 0;
    uint32_t extra = 0;
    const std::vector<uint32_t> errorList = errors();
    std::vector<uint32_t> uploadErrors;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        uploadErrors = m_uploadErrors;
    }
    statics[8] = AudioErrorStatics::FormatAudioErrors(uploadErrors, extra);
    statics[27] = extra;
    // The keys hold the last twenty seconds, as in the upload report; the
    // sums since the last play report are for the log line.
    statics[6] = m_tcpDisconTime;
    statics[7] = m_udpDisconTime;
    statics[9] = m_dnLossRate.load();
    statics[10] = m_upLossRate.load();
    statics[32] = u != nullptr ? u->getServiceType() : 0;
    statics[426] = m_speakersNotFound;
    statics[434] = m_invalidPackets.load();
    statics[20] = (publishChecksum() ? 1u : 0u) | (playChecksum() ? 2u : 0u) | ipStackBit() | (1u << 5) |
                  (m_decodeThreadJoinFail.load() ? 1u << 8 : 0u);
    LinkModule* link = LinkModule::instance();
    statics[42] = link != nullptr ? link->getUserLoc() : 0;
    m_flow.getStaticsInfo(statics);
    const uint32_t recvFlow = m_flow.rgetTotalRecvFlow();
    statics[460] = duration == 0 ? 0 : static_cast<uint32_t>(recvFlow * 8.0 / duration);
    const uint32_t index = m_playReportIndex++;
    uint32_t ip = 0;
    uint16_t tcpPort = 0, udpPort = 0;
    if (link != nullptr && (link->isAvpLinkReady(0) || link->isAvpLinkReady(1))) {
        if (AvpLinkStaticsGeneral* general = link->avpLinkStaticsGeneral()) {
            ip = general->getLinkIp(0);
            tcpPort = general->getLinkPort(0);
            udpPort = general->getLinkPort(1);
        }
    }
    printAudio20sPlayStatics(statics, index, ip, tcpPort, udpPort, errorList);
    std::string commonText;
    std::map<uint32_t, std::string> speakerTexts;
    prepareAudioDecodeAndRenderStatvoData(commonText, speakerTexts);
    StatModuleImp* stat = StatModuleImp::get();
    if (stat == nullptr) return;
    stat->statvo()->notifyLiveAudioDownload20sStatic(statics, m_speakerReports, commonText, speakerTexts,
                                                     m_speakerTextReports, ip, tcpPort, udpPort);
}

void AudioGlobalStaticsImp::printAudio20sPlayStatics(std::map<uint32_t, uint32_t>& statics, uint32_t index, uint32_t ip,
                                                     uint16_t tcpPort, uint16_t udpPort,
                                                     const std::vector<uint32_t>& errorList) {
    LinkModule* link = LinkModule::instance();
    if (link == nullptr) return;
    UserInfo* u = UserInfo::instance();
    LinkBaseStatics* tcp = linkStatics(0);
    LinkBaseStatics* udp = linkStatics(1);
    AvpLinkStaticsGeneral* g = link->avpLinkStaticsGeneral();
    PooledStrStream t;
    StrStream& o = *t;
    o << kAudio << (lowLatency() ? "[lowLatencyMode]" : "") << " send all audio play statics.";
    if (!errorList.empty()) {
        o << "[errors:";
        for (uint32_t e : errorList) o << e << ",";
        o << "]";
    }
    o << "(appType " << statics[603] << " appId " << statics[604] << " uid " << myUid() << " sid "
      << (u != nullptr ? u->getSid() : 0u) << " seq " << index << " mp " << MediaUtils::ipToString(ip).c_str() << ":"
      << tcpPort << "," << udpPort << " rtt " << (tcp != nullptr ? tcp->getPingRtt() : 0u) << ","
      << (udp != nullptr ? udp->getPingRtt() : 0u) << " uploss " << statics[10] << " dnloss " << statics[9] << " discn "
      << m_tcpDisconSum << " " << m_udpDisconSum << " speakers " << static_cast<uint32_t>(m_speakerReports.size())
      << " notfinds " << m_speakersNotFound << " invalid " << statics[434] << " recvflow " << statics[460]
      << "kbps localIp " << MediaUtils::ipToString(g != nullptr ? g->getLocalIp() : 0).c_str() << ") (checksum "
      << (publishChecksum() ? "yes" : "no") << " " << (playChecksum() ? "yes" : "no") << ") (audioFlow[";
    for (uint32_t k = 450; k <= 454; ++k) o << (k == 450 ? "" : " ") << statics[k];
    o << "] interval[";
    for (uint32_t k = 455; k <= 459; ++k) o << (k == 455 ? "" : " ") << statics[k];
    o << "]) (wanIsp " << (g != nullptr ? g->getWanIsp() : 0u) << " areaType " << (g != nullptr ? g->getWanArea() : 0u)
      << " mpIsp " << (g != nullptr ? g->getMpIsp() : 0u) << " myAreaType " << (g != nullptr ? g->getMpArea() : 0u)
      << ") " << MediaUtils::parseipstackname(ipstackdetect::getipstack()).c_str();
    Logger::m_instance.logger(2, "%s", o.str());
}

void AudioGlobalStaticsImp::prepareAudioDecodeAndRenderStatvoData(std::string& text,
                                                                  std::map<uint32_t, std::string>& speakerTexts) {
    BridgeModule* b = BridgeModule::instance();
    InvokeSDK* invoke = b != nullptr ? b->invoke() : nullptr;
    if (invoke == nullptr) return;
    char* buffer = nullptr;
    int32_t length = 0;
    invoke->getAudioRenderStatvoStatInfo(buffer, length);
    if (buffer != nullptr && length > 0) text.append(buffer, static_cast<size_t>(length));
    for (const auto& [uid, reports] : m_speakerReports) {
        buffer = nullptr;
        length = 0;
        invoke->getAudioStreamDecodeStatvoStatInfo(uid, buffer, length);
        if (buffer != nullptr && length > 0)
            speakerTexts.emplace(uid, std::string(buffer, static_cast<size_t>(length)));
    }
}

void AudioGlobalStaticsImp::sendAudio15MinPlayStatics() {
    protocol::media::PAudio15MinPlayStatics& m = m_15min;
    if (m.contLossList.empty() && m.framePlayList.empty() && m.valueList.empty()) {
        Logger::m_instance.logger(2, "%s (uid:%u)Not send cont loss statics,since empty list.", kAudio, myUid());
        return;
    }
    UserInfo* u = UserInfo::instance();
    m.uid = myUid();
    m.sid = u != nullptr ? u->getSid() : 0;
    m.userip = u != nullptr ? u->getClientWanIp() : 0;
    m.userisp = u != nullptr ? u->getLbsWanIsp() : 0;
    m.isvideo = playHasVideoSpeaker() ? 1 : 0;
    m.voicetype = firstSpeakerCodecType();
    LinkModule* link = LinkModule::instance();
    if (AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr) {
        m.mastermpip = general->getLinkIp(0);
        m.usermediaip = general->getWanIp();
        m.usermediaisp = general->getWanIsp();
    }
    PooledStrStream t;
    *t << "[audioStatics]"
       << " " << (lowLatency() ? "[lowLatencyMode]" : "") << " send cont loss statics.(uid:" << m.uid
       << " isvideo:" << static_cast<uint32_t>(m.isvideo) << " svnversion:" << (u != nullptr ? u->getSdkVersion() : 0u)
       << " transversion " << (u != nullptr ? u->getTransVersion() : 0u) << " voicetype:" << m.voicetype
       << " userip:" << m.userip << "-" << m.userisp << " mastermpip:" << m.mastermpip
       << " usermediaip:" << m.usermediaip << "-" << m.usermediaisp
       << " contlosssize:" << static_cast<uint32_t>(m.contLossList.size())
       << " framestatsize:" << static_cast<uint32_t>(m.framePlayList.size()) << ")";
    Logger::m_instance.logger(2, "%s", t->str());
    m.contLossList.clear();
    m.framePlayList.clear();
    m.valueList.clear();
    m.valueList2.clear();
}

void AudioGlobalStaticsImp::sendNoAudio15MinStatics() {
    if (m_speakingChecks == 0) return;
    UserInfo* u = UserInfo::instance();
    protocol::media::PAudioStatPer15M m;
    m.uid = myUid();
    m.sid = u != nullptr ? u->getSid() : 0;
    m.version = std::to_string(u != nullptr ? u->getTransVersion() : 0u);
    m.values = {m_noSoundChecks, m_speakingChecks};
    const uint32_t pings[4] = {m_pings[0].load(), m_pings[1].load(), m_pings[2].load(), m_pings[3].load()};
    if (m_noSoundChecks != 0) m.values.insert(m.values.end(), {pings[0], pings[1], pings[2], pings[3]});
    {
        std::lock_guard<std::recursive_mutex> g(m_speakers.m_lock);
        m.statics = {{1, 1},
                     {2, m_masterConnects.load()},
                     {3, m_masterLogins.load()},
                     {4, m_audioPackets.load()},
                     {5, m_proxyCount.load()},
                     {6, 1},
                     {7, m_proxyFetches.load()},
                     {8, static_cast<uint32_t>(m_speakers.m_stats.size())}};
        for (const auto& [uid, stat] : m_speakers.m_stats)
            m.groupStatics[uid] = {{1, stat.clientType}, {2, stat.noSoundChecks}};
    }
    PooledStrStream t;
    *t << "[audioStatics]"
       << "PAudioStatPer15M uid :" << m.uid << " sid:" << m.sid << " version:" << m.version.c_str()
       << " noSoundTime:" << m_noSoundChecks << " checkTime:" << m_speakingChecks << " (" << pings[0] << "," << pings[1]
       << "," << pings[2] << "," << pings[3] << "), (" << m_masterConnects.load() << "," << m_masterLogins.load()
       << ") " << m_audioPackets.load() << " (" << m_proxyCount.load() << "," << m_proxyFetches.load() << ")";
    Logger::m_instance.logger(2, "%s", t->str());
    resetAudio15mStatics();
}

void AudioGlobalStaticsImp::resetAudio15mStatics() {
    m_speakingChecks = 0;
    m_noSoundChecks = 0;
    m_audioPackets = 0;
    m_masterConnects = 0;
    m_masterLogins = 0;
    for (auto& p : m_pings) p = 0;
    std::lock_guard<std::recursive_mutex> g(m_speakers.m_lock);
    m_speakers.m_stats.clear();
    m_speakers.m_playCnt.clear();
}

void AudioGlobalStaticsImp::onMasterChannelConnected() {
    m_masterLogins.fetch_add(1, std::memory_order_relaxed);
    m_sentSinceLogin = m_resendSinceLogin = 0;
    m_upLossRate = m_dnLossRate = m_upVoiceLossRate = 0;
    Logger::m_instance.logger(2, "%s new master audio channel logined.", kAudio);
}

uint32_t AudioGlobalStaticsImp::assembleCommBitFlag() {
    uint32_t flags = 0;
    if (m_proxyFetches.load() == 0) flags |= 1u << 2;
    if (m_masterConnects.load() == 0)
        flags |= 1u << 3;
    else if (m_masterLogins.load() == 0)
        flags |= 1u << 4;
    NotifyEvent* n = notifier();
    if (n == nullptr || n->getAudioDeviceStatus(0) || !n->getAudioDeviceStatus(1)) flags |= 1u << 5;
    return flags;
}

// ---- the upload window ----

void DelayAggregate::add(uint32_t delay) {
    if (delay > 600000) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_sum += delay;
    ++m_count;
    m_max = std::max(m_max, delay);
    m_min = std::min(m_min, delay);
}

uint32_t DelayAggregate::average() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_count == 0 ? 0 : static_cast<uint32_t>(m_sum / m_count);
}

uint32_t DelayAggregate::maximum() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_max;
}

void DelayAggregate::take(uint32_t& average, uint32_t& maximum) {
    std::lock_guard<std::mutex> g(m_lock);
    average = m_count == 0 ? 0 : static_cast<uint32_t>(m_sum / m_count);
    maximum = m_max;
    m_sum = 0;
    m_count = m_max = 0;
    m_min = 0xFFFFFFFFu;
}

void DelayAggregate::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    m_sum = 0;
    m_count = m_max = 0;
    m_min = 0xFFFFFFFFu;
}

void AudioGlobalStaticsImp::onRequePublishAudio(uint32_t now, bool sound) {
    const uint32_t previous = m_lastHandOver.exchange(now);
    if (previous != 0) {
        const uint32_t interval = now - previous;
        uint32_t longest = m_longestPubInterval.load();
        while (interval > longest && !m_longestPubInterval.compare_exchange_weak(longest, interval)) {}
    }
    (sound ? m_voiceFrames : m_silentFrames).fetch_add(1, std::memory_order_relaxed);
    m_framesSinceStart.fetch_add(1, std::memory_order_relaxed);
}

void AudioGlobalStaticsImp::onSendAudioPacket(bool voice, uint32_t frames) {
    (voice ? m_voicePacketFrames : m_silentPacketFrames).fetch_add(frames, std::memory_order_relaxed);
    m_upFlow.onSendFrame(frames);
}

void AudioGlobalStaticsImp::addAudioNormalSentCount(uint32_t attribute) {
    m_sentSinceLogin.fetch_add(1, std::memory_order_relaxed);
    m_normalSent.fetch_add(1, std::memory_order_relaxed);
    (attribute != 0 ? m_normalSentWithAttr : m_normalSentNoAttr).fetch_add(1, std::memory_order_relaxed);
}

void AudioGlobalStaticsImp::addAudioFecSentCount(uint32_t bytes) {
    m_fecSentCount.fetch_add(1, std::memory_order_relaxed);
    m_upFlow.onFec(bytes);
}

void AudioGlobalStaticsImp::addAudioUpResendCount(uint32_t kind, uint32_t bytes) {
    if (kind < 5) m_resendKinds[kind].fetch_add(1, std::memory_order_relaxed);
    m_resends.fetch_add(1, std::memory_order_relaxed);
    m_resendSinceLogin.fetch_add(1, std::memory_order_relaxed);
    m_upFlow.onResend(bytes);
}

void AudioGlobalStaticsImp::addAudioRsFecSentCount() {
    m_rsFecSent20s.fetch_add(1, std::memory_order_relaxed);
    m_fecSent.fetch_add(1, std::memory_order_relaxed);
}

bool AudioGlobalStaticsImp::setDecodeThreadJoinFail(bool failed) {
    bool old = m_decodeThreadJoinFail.load();
    if (!old && failed) old = m_decodeThreadJoinFail.exchange(true);
    return old;
}

void AudioGlobalStaticsImp::onStartAudioUpload(uint32_t now) {
    std::lock_guard<std::mutex> g(m_micLock);
    if (m_uploading) return;
    m_uploading = true;
    m_openMicMark = m_uploadStart = now;
    m_framesSinceStart = 0;
    updatePerSecondStaticsItem(m_startBits);
}

void AudioGlobalStaticsImp::onStopAudioUpload(uint32_t now) {
    // Asked before the lock: the publisher may hold its own while it calls.
    const uint32_t frameMs = frameDuration();
    std::lock_guard<std::mutex> g(m_micLock);
    if (!m_uploading) return;
    m_uploading = false;
    if (now != m_openMicMark && now - m_openMicMark <= 0x7FFFFFFEu) m_openMicTotal += now - m_openMicMark;
    m_encodedPlayTime += m_framesSinceStart.load() * frameMs;
    m_lastUploadDuration = now - m_uploadStart;
    m_openMicMark = m_uploadStart = 0;
    m_framesSinceStart = 0;
    updatePerSecondStaticsItem(m_stopBits);
}

uint32_t AudioGlobalStaticsImp::getOpenMicInterval(uint32_t now) {
    std::lock_guard<std::mutex> g(m_micLock);
    if (!m_uploading) return m_openMicTotal;
    const uint32_t open = now - m_openMicMark;
    const uint32_t total = m_openMicTotal + (open >= 0x7FFFFFFFu ? 0 : open);
    m_openMicMark = now;
    return total;
}

uint32_t AudioGlobalStaticsImp::getEncodeFramePlayInterval() {
    std::lock_guard<std::mutex> g(m_micLock);
    return m_encodedPlayTime;
}

void AudioGlobalStaticsImp::setLiveForceConnectInfo(const uint32_t info[4]) {
    std::lock_guard<std::mutex> g(m_forceLock);
    m_forceInfo = ForceConnectInfo{info[0], info[1], info[2], info[3]};
}

void AudioGlobalStaticsImp::getLiveForceConnectInfo(uint32_t info[4]) {
    std::lock_guard<std::mutex> g(m_forceLock);
    info[0] = m_forceInfo.address;
    info[1] = m_forceInfo.tick;
    info[2] = m_forceInfo.reason;
    info[3] = m_forceConnectTimes.load();
}

void AudioGlobalStaticsImp::checkAudioDeviceStatus(bool force) {
    NotifyEvent* n = notifier();
    const bool answer = n != nullptr && n->getAudioDeviceStatus(2);
    if (answer == m_uploadStatus) return;
    const bool wasSet = m_uploadStatus;
    Logger::m_instance.logger(2, "%s update audioUpload status from %u to %u, line %u", kAudio,
                              static_cast<uint32_t>(wasSet), static_cast<uint32_t>(answer), wasSet ? 2470u : 2457u);
    if (!wasSet || force) m_uploadStatus = answer;
}

// The upload window's second slot moves on, and the upload flow rings.
void AudioGlobalStaticsImp::onOneSecondPast() {
    {
        std::lock_guard<std::mutex> g(m_micLock);
        m_secondIndex = (m_secondIndex + 1) % 20;
    }
    m_upFlow.onTimeOut();
}

// Marks the current second slot in a start or stop bitmap; under the
// microphone lock.
void AudioGlobalStaticsImp::updatePerSecondStaticsItem(uint32_t& bitmap) { bitmap |= 1u << m_secondIndex; }

void AudioGlobalStaticsImp::checkAudioUpload20sStatics(uint32_t now, bool force) {
    closeUploadWindow(now, force);
    // Leaving resets the statistics before the uplink closes its last
    // window (forced); once that window is out, the uplink's share of the
    // reset is done, so the next meeting does not inherit its window.
    if (force && m_uploadPeriodEnded.exchange(false)) endUploadPeriod();
}

void AudioGlobalStaticsImp::endUploadPeriod() {
    takeUploadWindow();
    resetAudioUploadStatics();
    m_uploadMark = 0;
    m_uploadIndex = 0;
    m_pubVolume = 0;
    m_lastHandOver = 0;
    m_uploadStatus = false;
    std::lock_guard<std::mutex> g(m_micLock);
    m_secondIndex = 0;
}

void AudioGlobalStaticsImp::closeUploadWindow(uint32_t now, bool force) {
    if (m_uploadMark == 0) {
        m_uploadMark = now;
        return;
    }
    onOneSecondPast();
    const uint32_t duration = now - m_uploadMark.load();
    if (duration < 5000 || (duration <= 19999 && !force)) return;
    m_uploadMark = now;
    NotifyEvent* n = notifier();
    const bool answer = n != nullptr && n->getAudioDeviceStatus(2);
    if (answer != m_uploadStatus && !m_uploadStatus) {
        Logger::m_instance.logger(2, "%s update audioUpload status from %u to %u, line %u", kAudio, 0u, 1u, 2457u);
        m_uploadStatus = answer;
    }
    // The report takes the window's counts; without one they are dropped.
    if (m_uploadStatus || answer)
        sendAudioUpload20sStatics(duration, now);
    else
        takeUploadWindow(false);
    checkAudioDeviceStatus(true);
    resetAudioUploadStatics();
}

AudioUploadWindow AudioGlobalStaticsImp::takeUploadWindow(bool withSendDelay) {
    AudioUploadWindow w;
    w.voiceFrames = m_voiceFrames.exchange(0);
    w.silentFrames = m_silentFrames.exchange(0);
    w.voicePacketFrames = m_voicePacketFrames.exchange(0);
    w.silentPacketFrames = m_silentPacketFrames.exchange(0);
    w.normalSent = m_normalSent.exchange(0);
    w.normalSentWithAttr = m_normalSentWithAttr.exchange(0);
    w.normalSentNoAttr = m_normalSentNoAttr.exchange(0);
    w.acks = m_acks.exchange(0);
    w.fecSent = m_fecSentCount.exchange(0);
    w.resends = m_resends.exchange(0);
    for (int k = 0; k < 5; ++k) w.resendKinds[k] = m_resendKinds[k].exchange(0);
    for (int k = 0; k < 2; ++k) w.missResend[k] = m_missResend[k].exchange(0);
    w.missFec = m_missFec.exchange(0);
    w.failRemoved = m_failRemoved.exchange(0);
    w.failTimedOut = m_failTimedOut.exchange(0);
    w.rsFecSent = m_rsFecSent20s.exchange(0);
    w.longestPubInterval = m_longestPubInterval.exchange(0);
    m_publishDelay.take(w.publishDelay, w.maxPublishDelay);
    m_encodeDelay.take(w.encodeDelay, w.encodeMax);
    if (withSendDelay) m_sendDelay.take(w.sendDelay, w.sendMax);
    return w;
}

// Clears what the window holds besides its counts (which the report, or
// the check without one, took).
void AudioGlobalStaticsImp::resetAudioUploadStatics() {
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        m_uploadErrors.clear();
    }
    m_conversationChanged = false;
    m_decodeThreadJoinFail = false;
    {
        std::lock_guard<std::mutex> g(m_micLock);
        m_openMicTotal = m_encodedPlayTime = m_lastUploadDuration = 0;
        m_startBits = m_stopBits = 0;
        m_framesSinceStart = 0;
    }
    m_upFlow.reset();
}

void AudioGlobalStaticsImp::assemble20sLinkStatics(std::map<uint32_t, uint32_t>& s, uint32_t now) {
    LinkModule* link = LinkModule::instance();
    if (link == nullptr) return;
    LinkBaseStatics* tcp = link->avpLinkStaticsOf(0);
    LinkBaseStatics* udp = link->avpLinkStaticsOf(1);
    AvpLinkStaticsGeneral* general = link->avpLinkStaticsGeneral();
    s[3] = linkStateBits(*link, now);
    s[0] = general != nullptr ? general->getLinkIp(0) : 0;
    s[30] = general != nullptr ? general->getWanIp() : 0;
    s[33] = general != nullptr ? general->getLocalIp() : 0;
    s[1] = general != nullptr ? general->getLinkPort(0) : 0;
    s[2] = general != nullptr ? general->getLinkPort(1) : 0;
    s[4] = tcp != nullptr ? tcp->getPingRtt() : 0;
    s[5] = udp != nullptr ? udp->getPingRtt() : 0;
    // The areas of the proxy address in use: the user's original area, the
    // entry's area type and the proxy's area within it.
    NetAddr* cur = general != nullptr ? general->getCurAddr() : nullptr;
    s[36] = cur != nullptr ? proxyAddr::oriUserArea(*cur) : 0;
    s[37] = cur != nullptr ? proxyAddr::areaType(*cur) : 0;
    s[38] = cur != nullptr ? proxyAddr::extValue2High(*cur) : 0;
    s[41] = general != nullptr ? general->getLastTcpRtt() : 0;
    s[39] = general != nullptr ? general->getLastUdpRtt() : 0;
    s[223] = m_up20sSent;
    s[224] = m_up20sRecv;
    s[225] = m_upVoice20sSent;
    s[226] = m_upVoice20sRecv;
    s[511] = m_dn20sSent;
    s[512] = m_dn20sRecv;
    const uint32_t area = getProxyAreaTypeStatus();
    s[15] = area;
    if (area == 1) return;
    s[16] = general != nullptr ? general->getWanIsp() : 0;
    s[17] = general != nullptr ? general->getWanArea() : 0;
    s[18] = general != nullptr ? general->getMpIsp() : 0;
    s[19] = general != nullptr ? general->getMpArea() : 0;
}

uint32_t AudioGlobalStaticsImp::linkStateBits(LinkModule& link, uint32_t now) {
    LinkBaseStatics* tcp = link.avpLinkStaticsOf(0);
    LinkBaseStatics* udp = link.avpLinkStaticsOf(1);
    RuntimeStatus* rs = RuntimeStatus::instance();
    uint32_t state = 0;
    if (link.isAvpLinkReady(0)) state |= 1;
    if (link.isAvpLinkReady(1)) state |= 2;
    if (tcp != nullptr && tcp->isLinkNoData(5000, now)) state |= 4;
    if (udp != nullptr && udp->isLinkNoData(5000, now)) state |= 8;
    if (rs != nullptr && rs->isMergeLinkMode()) state |= 16;
    return state;
}

uint32_t AudioGlobalStaticsImp::getProxyAreaTypeStatus() {
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    const uint32_t a = g != nullptr ? g->getWanArea() & 0xFFFFu : 0;
    const uint32_t p = g != nullptr ? g->getMpArea() & 0xFFFFu : 0;
    const uint32_t i = g != nullptr ? g->getWanIsp() & 0xFFFFu : 0;
    const uint32_t q = g != nullptr ? g->getMpIsp() & 0xFFFFu : 0;
    UserInfo* u = UserInfo::instance();
    const bool multi = u != nullptr && u->isMultiRouter();
    if (a == 0) return p == 0 ? 1 : 2;
    if (p == 0) return 3;
    if (i == q) return a == p ? 0 : (multi ? 6 : 4);
    return multi ? 6 : 5;
}

void AudioGlobalStaticsImp::assembleForceConnectInfo(std::map<uint32_t, uint32_t>& s) {
    uint32_t info[4];
    getLiveForceConnectInfo(info);
    s[243] = info[0];
    s[244] = info[2];
    s[245] = info[1];
    s[242] = info[3];
}

void AudioGlobalStaticsImp::sendAudioUpload20sStatics(uint32_t duration, uint32_t now) {
    m_reported = takeUploadWindow();
    const AudioUploadWindow& w = m_reported;
    const uint32_t sendDelay = w.sendDelay;
    const uint32_t normal = w.normalSent;
    const uint32_t resends = w.resends;
    const uint32_t failures = w.failRemoved + w.failTimedOut;
    const uint32_t resendRate = percentOf(resends, normal);
    const uint32_t failRate = percentOf(failures, normal);
    if (failRate >= 10) addAudioGlobalError(3);
    if (duration >= 10 && m_pubVolume.load() == 0) addAudioGlobalError(34);
    const uint32_t publishDelay = w.publishDelay;
    if (publishDelay >= 2000) addAudioGlobalError(10);
    IStatPublishSource* pub = publisher();
    const uint32_t frameMs = frameDuration();
    const uint32_t voice = w.voiceFrames, silent = w.silentFrames;
    if (silent == 0 && duration >= 5000 && voice != 0 &&
        static_cast<int64_t>(duration) - static_cast<int64_t>(voice) * frameMs >= 500)
        addAudioGlobalError(32);

    UserInfo* u = UserInfo::instance();
    protocol::media::PAudioUploadStatics msg;
    msg.uid = myUid();
    msg.sid = u != nullptr ? u->getSid() : 0;
    msg.subsid = u != nullptr ? u->getSubSid() : 0;
    msg.reportIndex = m_uploadIndex++;
    msg.phoneInfo = u != nullptr ? u->getPhoneInfo() : std::string();
    auto& s = msg.statics;
    // The statistics module keeps the host monitor for as long as any
    // upload window can close.
    SystemStateMonitor* sys = SystemStateMonitor::instance();
    s[11] = sys->getCpuNum();
    s[12] = sys->getSysCpuRate();
    s[13] = sys->getSysMemRate();
    s[21] = sys->getAppCpuRate();
    s[22] = sys->getAppMemRate();
    s[23] = sys->getCpuMaxFreq();
    s[24] = sys->getCpuMinFreq();
    s[25] = sys->getCpuCurFreq();
    s[26] = u != nullptr && u->isLoudSpeaker() ? 1 : 0;
    s[40] = sys->getTotalPhysByMb();
    assembleCommonKeys(s);
    assemble20sLinkStatics(s, now);
    uint32_t cycleStart = 0, cycleEnd = 0;
    if (pub != nullptr) pub->regetBigDataCycleStaticsTime(cycleStart, cycleEnd);
    s[227] = cycleStart;
    s[228] = cycleEnd;
    assembleMemberKeys(s);
    TimeSyncImp* sync = TimeSyncImp::instance();
    s[607] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0;
    s[28] = u != nullptr ? u->getLbsWanIp() : 0;
    s[29] = u != nullptr ? u->getApWanIp() : 0;
    std::vector<uint32_t> uploadErrors;
    {
        std::lock_guard<std::recursive_mutex> g(m_errorLock);
        uploadErrors = m_uploadErrors;
    }
    uint32_t extra = 0;
    s[235] = AudioErrorStatics::FormatAudioErrors(uploadErrors, extra);
    s[236] = extra;
    s[6] = m_tcpDisconTime;
    s[7] = m_udpDisconTime;
    s[9] = m_dnLossRate.load();
    s[10] = m_upLossRate.load();
    s[32] = u != nullptr ? u->getServiceType() : 0;
    s[222] = m_upVoiceLossRate.load();
    const bool chatting = s[34] != 0;
    s[20] = (publishChecksum() ? 1u : 0u) | (playChecksum() ? 2u : 0u) | ipStackBit() |
            (chatting && !m_conversationChanged ? 1u << 7 : 0u);
    s[200] = pub != nullptr ? pub->getAudioCodeoType() : 0;
    s[203] = duration;
    s[202] = resendRate;
    s[213] = voice + silent;
    s[221] = silent;
    s[204] = normal;
    s[212] = w.acks;
    s[205] = w.fecSent;
    s[207] = resends;
    s[208] = failures;
    s[209] = w.encodeDelay;
    s[210] = sendDelay;
    s[211] = publishDelay;
    s[237] = w.maxPublishDelay;
    s[214] = w.missResend[0] + w.missResend[1];
    s[231] = w.missResend[0];
    s[232] = w.missResend[1];
    s[230] = w.missFec;
    s[217] = m_upFlow.getSentFlow();
    s[218] = m_upFlow.getEncodeFlow();
    s[219] = pub != nullptr ? pub->getAudioFramesPerPacket() : 0;
    s[220] = frameMs;
    s[215] = w.rsFecSent;
    s[216] = pub != nullptr && pub->isRsFecEnable() ? 1 : 0;
    s[229] = pub != nullptr && pub->isCanSpeak() ? 1 : 0;
    s[233] = getOpenMicInterval(now);
    {
        std::lock_guard<std::mutex> g(m_micLock);
        s[234] = m_encodedPlayTime;
        s[238] = m_uploading ? now - m_uploadStart : m_lastUploadDuration;
        s[239] = m_startBits;
        s[240] = m_stopBits;
        s[241] = m_uploading ? 1 : 0;
    }
    NotifyEvent* n = notifier();
    s[14] = n != nullptr ? 2 * (n->getAudioDeviceStatus(0) ? 1u : 0u) + (n->getAudioDeviceStatus(1) ? 1u : 0u) : 0;

    StatvoHttpStat::TextValues texts;
    m_upFlow.getStr20sSendFrameCnt(texts[246]);
    assembleForceConnectInfo(s);
    print20sUploadStatics(msg);
    std::string extraText;
    prepareAudioUploadStatvoData(extraText);

    LiveAudioUpPubInfo record;
    IStatPublishSource::AudioPublication publication;
    if (pub != nullptr) {
        if (s[241] != 0)
            pub->getAudioPublication(publication);
        else
            pub->getLastAudioPublication(publication);
    }
    record.streamId = publication.streamId;
    record.streamName = publication.streamName;
    if (!publication.groupNames.empty()) record.groupName = publication.groupNames.back();
    if (LinkModule* link = LinkModule::instance()) {
        if (AvpLinkStaticsGeneral* general = link->avpLinkStaticsGeneral()) {
            record.proxyIp = general->getLinkIp(0);
            record.tcpPort = general->getLinkPort(0);
            record.udpPort = general->getLinkPort(1);
        }
    }
    if (StatModuleImp* stat = StatModuleImp::get())
        stat->statvo()->notifyLiveAudioUploadStatics(msg, record, extraText, texts);
    prepareUserAvpAudioQos(s);
}

void AudioGlobalStaticsImp::prepareAudioUploadStatvoData(std::string& text) {
    BridgeModule* b = BridgeModule::instance();
    InvokeSDK* invoke = b != nullptr ? b->invoke() : nullptr;
    if (invoke == nullptr) return;
    char* buffer = nullptr;
    int32_t length = 0;
    invoke->getAudioCaptureAndEncodeStatvoStatInfo(buffer, length);
    if (buffer != nullptr && length > 0) text.append(buffer, static_cast<size_t>(length));
}

void AudioGlobalStaticsImp::prepareUserAvpAudioQos(const std::map<uint32_t, uint32_t>& s) {
    auto read = [&s](uint32_t key) {
        auto it = s.find(key);
        return it == s.end() ? 0u : it->second;
    };
    uint32_t voiceLoss = 0, kpi = 0;
    if (AudioDLStaticsMgrImp* mgr = AudioDLStaticsMgrImp::get()) {
        if (comptr<AudioDLStaticsImp> mine = mgr->getDLStaticsRef(myUid())) {
            voiceLoss = mine->getVoiceLossRate();
            kpi = mine->getAudioKpiResult();
        }
    }
    std::lock_guard<std::mutex> g(m_qosLock);
    m_userAvpAudioQos = {{4, read(223)},  {5, read(224)},  {7, read(225)},  {9, read(207)}, {11, read(212)},
                         {13, read(511)}, {14, read(512)}, {15, voiceLoss}, {16, kpi}};
}

void AudioGlobalStaticsImp::getUserAvpAudioQos(std::map<uint32_t, uint32_t>& qos) {
    std::lock_guard<std::mutex> g(m_qosLock);
    for (const auto& [k, v] : m_userAvpAudioQos) qos.emplace(k, v);
}

void AudioGlobalStaticsImp::print20sUploadStatics(protocol::media::PAudioUploadStatics& msg) {
    std::map<uint32_t, uint32_t>& m = msg.statics;
    UserInfo* u = UserInfo::instance();
    MediaChatState* chat = MediaChatState::instance();
    const bool chatting = chat != nullptr && chat->isAudioChatting();
    IStatPublishSource* pub = publisher();
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    std::vector<uint32_t> errorList;
    {
        std::lock_guard<std::recursive_mutex> lock(m_errorLock);
        errorList = m_uploadErrors;
    }
    const AudioUploadWindow& w = m_reported;
    const uint32_t normal = w.normalSent;
    const uint32_t rsFec = w.rsFecSent;
    PooledStrStream t;
    StrStream& o = *t;
    o << kAudio;
    if (!errorList.empty()) {
        o << "[errors:";
        for (uint32_t e : errorList) o << e << ",";
        o << "]";
    }
    if ((u != nullptr && u->isLoginLowLantency()) || chatting) o << "[lowLatencyMode]";
    o << "send audio upload report.";
    o << "(appType " << m[603] << " appId " << m[604] << " uid " << msg.uid << " sid " << msg.sid << " seq "
      << msg.reportIndex << ") (conversation " << (chatting && !m_conversationChanged ? 1u : 0u);
    o << " encodeDelay " << m[209] << " sendDelay " << m[210] << " publishDelay " << m[211] << " maxPublishDelay "
      << m[237] << " pubVolume " << m_pubVolume.load() << " maxpubintv " << w.longestPubInterval << " openMicIntv "
      << m[233] << " playIntv " << m[234] << " isAudioUploading " << m[241];
    o << ") (pub " << (w.voiceFrames + w.silentFrames) << "=" << w.voiceFrames << "+" << w.silentFrames << " sendFrame "
      << (w.voicePacketFrames + w.silentPacketFrames) << "=" << w.voicePacketFrames << "+" << w.silentPacketFrames
      << " sendPacket " << normal << "=" << w.normalSentWithAttr << "+" << w.normalSentNoAttr << " fec " << w.fecSent
      << " rsfec " << (normal == 0 ? 0u : rsFec * 100 / normal) << "% [" << rsFec << " "
      << (pub != nullptr && pub->isRsFecEnable() ? "enable" : "disable") << "] rtoresend " << w.resends
      << " resendrate " << m[202] << "% [";
    for (int k = 0; k < 5; ++k) o << (k == 0 ? "" : "+") << w.resendKinds[k];
    o << "] missresend " << (w.missResend[0] + w.missResend[1] + w.missFec) << " [" << w.missResend[0] << "+"
      << w.missResend[1] << "+" << w.missFec << "] ack " << w.acks;
    const uint32_t failRate = percentOf(w.failRemoved + w.failTimedOut, normal);
    o << " sendflow " << (m[203] == 0 ? 0u : static_cast<uint32_t>(uint64_t{m_upFlow.getSentFlow()} * 8 / m[203]))
      << " pkgframes " << m[219] << " fail " << w.failRemoved << "+" << w.failTimedOut << " failrate " << failRate
      << "% checkSum " << (publishChecksum() ? "yes" : "no") << ") (";
    o << " mp " << MediaUtils::ipToString(m[0]).c_str() << " " << m[1] << "|" << m[2] << " linkState ";
    const uint32_t state = m[3];
    o << ((state & 1) ? "ok" : "nok") << " " << ((state & 2) ? "ok" : "nok") << " " << ((state & 4) ? "nodata" : "ok")
      << " " << ((state & 8) ? "nodata" : "ok") << " ";
    o << " rtt " << m[4] << ", " << m[5] << " uploss " << m_upLossRate.load() << "% dnloss " << m_dnLossRate.load()
      << "% upVoiceLoss " << m_upVoiceLossRate.load() << "% discn " << m_tcpDisconTime << ", " << m_udpDisconTime
      << " type " << m[200] << " duration " << m[203];
    o << ") (wanIsp " << (g != nullptr ? g->getWanIsp() : 0u) << " areaType " << (g != nullptr ? g->getWanArea() : 0u)
      << " mpIsp " << (g != nullptr ? g->getMpIsp() : 0u) << " myAreaType " << (g != nullptr ? g->getMpArea() : 0u)
      << ") (" << m[11] << "x cpu " << m[12] << " mem " << m[13] << " freq[" << m[23] << ", " << m[24] << ", " << m[25]
      << "] app[" << m[21] << ", " << m[22] << "]) ";
    o << (u != nullptr && u->isLoudSpeaker() ? "yes" : "no") << " " << msg.phoneInfo.c_str() << " "
      << MediaUtils::parseipstackname(ipstackdetect::getipstack()).c_str();
    Logger::m_instance.logger(10, "%s", o.str());
}

void AudioGlobalStaticsImp::printAudioUploadFlow(uint32_t seconds) {
    IStatPublishSource* pub = publisher();
    if (pub != nullptr && !pub->isPublishingAudio()) return;
    ConfigModule* c = ConfigModule::instance();
    VideoConfig* video = c != nullptr ? c->video() : nullptr;
    VideoProxyConfig* proxy = video != nullptr ? video->proxy() : nullptr;
    if (proxy == nullptr || !proxy->isOpenAudioULFlowLog() || seconds % 20 != 0) return;
    std::string text;
    m_upFlow.getStr20sSendFlow(text);
    Logger::m_instance.logger(2, "%s [bitrate] 20s audio send flow is : %s", "[AudioULFlow]", text.c_str());
    m_upFlow.getStr20sResendFlow(text);
    Logger::m_instance.logger(2, "%s [bitrate] 20s audio resend is : %s", "[AudioULFlow]", text.c_str());
    m_upFlow.getStr20sFecFlow(text);
    Logger::m_instance.logger(2, "%s [bitrate] 20s audio fec is : %s", "[AudioULFlow]", text.c_str());
    m_upFlow.getStr20sSendFrameCnt(text);
    Logger::m_instance.logger(2, "%s [bitrate] 20s audio send frame Cnt : %s", "[AudioULFlow]", text.c_str());
}
