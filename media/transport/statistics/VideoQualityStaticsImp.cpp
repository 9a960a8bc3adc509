#include "media/transport/statistics/VideoQualityStaticsImp.h"

#include <algorithm>
#include <string>
#include <vector>

#include "media/transport/bridge/InvokeSDK.h"
#include "media/transport/common/log/Logger.h"
#include "media/transport/common/protocol/VideoQualityMsgs.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/RuntimeStatus.h"
#include "media/transport/statistics/AudioDLStaticsMgrImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "media/transport/statistics/StatisticsLogger.h"
#include "media/transport/statistics/StatvoHttpStat.h"
#include "media/transport/statistics/SystemStateMonitor.h"
#include "media/transport/statistics/VideoAppStaticsImp.h"
#include "media/transport/statistics/VideoDLStaticsMgrImp.h"
#include "media/transport/statistics/VideoErrorCheckerImp.h"
#include "media/transport/statistics/VideoGlobalStaticsImp.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/statistics/VideoLinkLossStaticsImp.h"
#include "media/transport/statistics/VideoStatSupport.h"
#include "media/transport/statistics/VideoStaticsImp.h"

using protocol::media::PLiveQualityStatistics;
using protocol::media::PLiveVideoQualityStatistics;
using namespace video_stat;

namespace {
constexpr uint32_t kEncodeTextSize = 2048;

bool rtmpPublishMode() {
    RuntimeStatus* r = RuntimeStatus::instance();
    return r != nullptr && r->isRtmpPublishMode();
}

VideoStaticsImp* videoRoot() {
    StatModule* m = StatModule::instance();
    return m != nullptr ? dynamic_cast<VideoStaticsImp*>(m->video()) : nullptr;
}

uint32_t valueOf(VideoQualityStaticsImp::Map& m, uint32_t key) { return m[key]; }

}  // namespace

// The publisher's encode statistics text from the media engine; appended
// only when it fits the 2048-byte buffer with room for its end.
void VideoQualityStaticsImp::preparePublisherEncodeStatvoData(std::string& text, uint64_t streamId) {
    BridgeModule* b = BridgeModule::instance();
    InvokeSDK* invoke = b != nullptr ? b->invoke() : nullptr;
    if (invoke == nullptr) return;
    std::vector<char> buffer(kEncodeTextSize, 0);
    uint32_t length = kEncodeTextSize;
    invoke->getVideoAnchorEncodeStatvoStatInfo(buffer.data(), &length, streamId);
    if (length <= kEncodeTextSize - 1) text.append(buffer.data(), length);
}

void VideoQualityStaticsImp::assembleForceConnectInfo(Map& common) {
    uint32_t force[4] = {0, 0, 0xFFFFFFFFu, 0};
    if (VideoGlobalStatics* global = VideoGlobalStatics::instance()) global->getLiveForceConnectInfo(force);
    common[225] = force[0];
    common[226] = force[2];
    common[227] = force[1];
    common[513] = force[3];
}

void VideoQualityStaticsImp::assembleLinkLossStat(Map& common) {
    VideoStaticsImp* v = videoRoot();
    if (v == nullptr) return;
    VideoLinkLossStaticsImp* loss = v->linkLossStatics();
    common[400] = loss->getLatestUplinkSent();
    common[401] = loss->getLatestUplinkLoss();
    common[402] = loss->getLatestDownlinkSent();
    common[403] = loss->getLatestDownlinkLoss();
    common[469] = loss->getLatestUplinkRecv();
    common[470] = loss->getLatestDownlinkRecv();
}

void VideoQualityStaticsImp::assembleCpuAndMemStat(Map& common) {
    SystemStateMonitor* sys = SystemStateMonitor::instance();
    common[37] = sys != nullptr ? sys->getCpuNum() : 0;
    common[38] = sys != nullptr ? sys->getSysCpuRate() : 0;
    common[39] = sys != nullptr ? sys->getAppCpuRate() : 0;
    common[425] = sys != nullptr ? sys->getSysMemRate() : 0;
    common[426] = sys != nullptr ? sys->getAppMemRate() : 0;
    common[427] = sys != nullptr ? sys->getTotalPhysByMb() : 0;
}

void VideoQualityStaticsImp::prepareSpeakerQualityData(Map& common, PLiveQualityStatistics& record, StrStream& text,
                                                       bool final, uint32_t now) {
    if (PublishModule* pub = publishModule()) pub->preparVideoSpeakerQualityData(common, record, final, now);
    assembleSpeakerExtMap(common, now);
    StatisticsLogger::speakerQualityStaticsToStr(record.first, record.second, common, text);
}

void VideoQualityStaticsImp::onTimeout(uint32_t secs, uint32_t now) {
    if (secs % 20 != 0) return;
    if (!rtmpPublishMode()) sendZQUploadStatistics(false, now);
    sendReceiverQualityStatistics(secs, false, now);
}

void VideoQualityStaticsImp::sendSenderQualityStatistics(bool final, uint32_t now) {
    if (!rtmpPublishMode()) sendZQUploadStatistics(final, now);
}

void VideoQualityStaticsImp::onStopPublishInLive(uint32_t now) {
    if (!rtmpPublishMode()) sendZQUploadStatistics(false, now);
    sendReceiverQualityStatistics(kFinalSecs, false, now);
    Logger::m_instance.logger(10, "%s", "statvo: VideoQualityStatics::onStopPublishInLive success.");
}

void VideoQualityStaticsImp::onLeaveChannel(uint32_t now) {
    if (!rtmpPublishMode()) sendZQUploadStatistics(true, now);
    sendReceiverQualityStatistics(kFinalSecs, true, now);
}

void VideoQualityStaticsImp::sendReceiverQualityStatistics(uint32_t secs, bool final, uint32_t now) {
    PLiveVideoQualityStatistics msg;
    msg.uid = myUid();
    msg.usingP2p = usingP2p();
    std::map<uint64_t, std::map<uint32_t, std::string>> streamTexts;
    prepareViewerQualityData(msg.common, msg.streams, streamTexts, secs, final, now);
    if (msg.streams.empty()) return;
    std::vector<VideoStreamStatInfo> infos;
    if (PlayModule* play = playModule()) play->getVideoStreams(infos);
    std::map<uint64_t, std::string> decodeAndRender;
    prepareViewerDecodeAndRenderData(infos, decodeAndRender);
    std::map<uint64_t, std::string> decodeTexts;
    for (const auto& info : infos) {
        std::string text;
        if (prepareViewerDecodeStatvoData(text, info.streamId)) decodeTexts[info.streamId] += text;
    }
    LinkModule* link = LinkModule::instance();
    AvpLinkStaticsGeneral* general = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr;
    StatModuleImp* module = StatModuleImp::get();
    if (general != nullptr && module != nullptr && module->statvo() != nullptr) {
        module->statvo()->notifyLiveVideoDownload20sStatic(msg.common, msg.streams, decodeTexts, decodeAndRender,
                                                           streamTexts, general->getProxyTcpIp(),
                                                           general->getProxyTcpPort(), general->getProxyUdpPort());
    }
    // In FLV mode the report is routed through the access point.
    RuntimeStatus* r = RuntimeStatus::instance();
    if (link != nullptr) {
        if (r != nullptr && r->isFlvMode()) {
            link->sendMsg2Sm(kReportUri, msg, false);
        } else {
            link->sendMsg2Avp(kReportUri, msg, false);
        }
    }
    VideoStaticsImp* root = videoRoot();
    if (auto* app = root != nullptr ? dynamic_cast<VideoAppStaticsImp*>(root->getVideoAppStatics()) : nullptr)
        app->updateVideoViewerStat(msg.common, msg.streams, {});
}

void VideoQualityStaticsImp::prepareViewerDecodeAndRenderData(const std::vector<VideoStreamStatInfo>& streams,
                                                              std::map<uint64_t, std::string>& texts) {
    for (const auto& info : streams) texts[info.streamId].clear();
}

bool VideoQualityStaticsImp::prepareViewerDecodeStatvoData(std::string& text, uint64_t streamId) {
    BridgeModule* b = BridgeModule::instance();
    InvokeSDK* invoke = b != nullptr ? b->invoke() : nullptr;
    if (invoke == nullptr) return false;
    std::vector<char> buffer(kEncodeTextSize, 0);
    uint32_t length = kEncodeTextSize;
    invoke->getVideoAudienceDecodeStatvoStatInfo(buffer.data(), &length, streamId);
    if (length > kEncodeTextSize - 1) return false;
    text.assign(buffer.data(), length);
    return true;
}

void VideoQualityStaticsImp::prepareViewerQualityData(Map& common, std::map<uint64_t, PLiveQualityStatistics>& streams,
                                                      std::map<uint64_t, std::map<uint32_t, std::string>>& streamTexts,
                                                      uint32_t secs, bool final, uint32_t now) {
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    VideoStaticsImp* root = videoRoot();
    // The flows are read once: every record of a report carries the same.
    const uint32_t sF = global != nullptr ? global->getServerSignalFlow() : 0;
    const uint32_t vF = global != nullptr ? global->getServerVideoFlow() : 0;
    const uint32_t vP = global != nullptr ? global->getVideoP2pFlow() : 0;
    const uint32_t aP = global != nullptr ? global->getAudioP2pFlow() : 0;
    const uint32_t pS = global != nullptr ? global->getP2pSignalFlowFromServer() : 0;
    const uint32_t pD = root != nullptr ? root->getP2PStatics()->getAndResetP2pSignalDownFlow() : 0;
    PlayModule* play = playModule();
    std::vector<VideoStreamStatInfo> infos;
    if (play != nullptr) play->getVideoStreams(infos);
    std::sort(infos.begin(), infos.end(), [](const auto& x, const auto& y) { return x.streamId < y.streamId; });
    UserInfo* u = UserInfo::instance();
    MediaChatState* chat = MediaChatState::instance();
    const bool chatting = chat != nullptr && chat->isVideoChatting();
    ConfigModule* c = ConfigModule::instance();
    ABTestConfig* ab = c != nullptr ? c->abTest() : nullptr;
    PublishModule* pub = publishModule();
    LinkModule* link = LinkModule::instance();
    VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get();
    AudioDLStaticsMgrImp* audioMgr = AudioDLStaticsMgrImp::get();
    for (const VideoStreamStatInfo& info : infos) {
        const uint32_t uid = static_cast<uint32_t>(info.streamId >> 32);
        comptr<IVideoDLStatics> dl = mgr != nullptr ? mgr->getDLStatics(info.streamId) : comptr<IVideoDLStatics>();
        // The stream's owner's audio gives the jitter the upload report
        // carries; the sync key below is taken against the handler's speaker.
        comptr<AudioDLStaticsImp> audio =
            audioMgr != nullptr ? audioMgr->getDLStaticsRef(uid) : comptr<AudioDLStaticsImp>();
        if (audio) m_lastAudioJitter = audio->getAudioAvgJitter();
        PLiveQualityStatistics& record = streams[info.streamId];
        record.text = u != nullptr ? u->getPhoneInfo() : std::string();
        if (dl) {
            auto& texts = streamTexts[info.streamId];
            texts.clear();
            dl->getStr20sPerSecRecvFrame(texts[731]);
            dl->getStr20sPerSecToDecodeFrame(texts[732]);
            dl->getStr20sPerSecRenderFrame(texts[733]);
            dl->getStr20sPerSecPlayLoss(texts[734]);
            m_lastTotalDelay = dl->getTotalDelay();
            m_lastPlayDelay = dl->getPlayDelay();
            m_lastLossCount = dl->getLossCount();
        }
        Map& first = record.first;
        Map& second = record.second;
        first[927] = chatting ? 1 : 0;
        if (chatting) first[77] = pub != nullptr ? pub->getCameraSwitchTimes() : 0;
        first[813] = u != nullptr ? u->getNetState() : 0;
        first[814] = ab != nullptr ? ab->getConfig(10, 0xFFFFFFFFu) : 0xFFFFFFFFu;
        first[313] = vP + vF;
        first[314] = vF;
        second[311] = pD + sF + vF + vP + aP - pS;
        second[312] = sF + vF;
        second[315] = sF;
        const uint32_t resolution = play != nullptr ? play->getPublisherResolution(uid) : ((320u << 16) | 240u);
        second[6] = play != nullptr ? play->getPublisherCurBitRate(uid) : 0;
        second[359] = resolution & 0xFFFFu;
        second[360] = resolution >> 16;
        second[102] = resolution;
        if (info.hasDecoder) second[361] = info.decodeType;
        first[465] = play != nullptr ? play->getPublisherCurBitRate(uid) : 0;
        first[388] = play != nullptr ? play->getPublisherClientType(uid) : 0;
        first[393] = u != nullptr && u->isEnableLowLatency() ? 1 : 0;
        first[925] = link != nullptr ? link->getUserLoc() : 0;
        first[476] = u != nullptr && u->isInAnchorSys() ? 1 : 0;
        const uint32_t reason = getNoVideoReason(info, now);
        second[320] = reason;
        if (dl) {
            dl->assembleViewerQualityStatics(first, second, final);
            if (secs % 60 == 0) dl->rget1MinBadQuality(first);
        }
        first[374] = getStreamErrorType(info, first, second);
        second[307];
        if (dl && audioMgr != nullptr)
            if (comptr<AudioDLStaticsImp> speaker = audioMgr->getDLStaticsRef(info.speakerUid))
                assembleViewerAudioStatics(*speaker, *dl, first);
        StatisticsLogger::printReceiverQualityStatics(info.streamOrGroupKey, uid, info.publisherId, first, second,
                                                      usingP2p());
        if (reason != 0)
            if (NotifyEvent* n = notifier()) n->notifyNoVideoEvent(info.streamId, reason);
        if (dl && global != nullptr) {
            global->addTotalPlayLoss(dl->getLossCount());
            global->addTotalDecodeDiscard(dl->getVideoDecodeDiscardCount());
            global->tryUpdate5MinLossReason(dl->getLossReason());
            dl->resetPlayStatics();
        }
    }
    assembleViewerExtMap(common, secs, final, now);
    common[375] = getVideoErrorType(common);
    StatisticsLogger::printViewerExtMapInfo(common, 1);
    StatisticsLogger::print1MinQuality(common, secs);
    StatisticsLogger::print5MinQuality(common, secs);
    if (global != nullptr) global->resetReceiverInfo();
}

uint32_t VideoQualityStaticsImp::getStreamErrorType(const VideoStreamStatInfo& stream, Map& first, Map& second) {
    PlayModule* play = playModule();
    return play != nullptr ? play->assambleStreamErrorType(stream.streamId, first, second) : 0;
}

uint32_t VideoQualityStaticsImp::getNoVideoReason(const VideoStreamStatInfo& info, uint32_t now) {
    VideoDLStaticsMgrImp* mgr = VideoDLStaticsMgrImp::get();
    comptr<IVideoDLStatics> dl = mgr != nullptr ? mgr->getDLStatics(info.streamId) : comptr<IVideoDLStatics>();
    if (!dl) return 13;
    const uint32_t s = dl->getLastStaticStamp();
    if (now - s < 15000u || (s != now && s - now < 0x7FFFFFFFu)) return 0;
    dl->setLastStaticStamp(now);
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    auto played = [&] { return global != nullptr && global->hasVideoPlayed(info.streamId); };
    UserInfo* u = UserInfo::instance();
    if (played()) return 0;
    if (u != nullptr && u->isInBackGround()) return 60;
    if (!info.appSubscribe) return 7;
    if (!info.recvSubscribeRes) return 1;
    if (!dl->isRecvPacketInCycle()) return 2;
    if (!dl->isRecvFrameInCycle()) return 3;
    if (!dl->isRecvIFrameInCycle()) return 8;
    if (!dl->isPushToDecodeEnough()) return 4;
    if (!dl->isDecodedEnough()) return 6;
    return played() ? 0 : 5;
}

void VideoQualityStaticsImp::assembleViewerAudioStatics(AudioDLStaticsImp& audio, IVideoDLStatics& dl, Map& first) {
    // The audio's play delay with the device's own delay, when there is one,
    // against the video's sync offset.
    uint32_t delay = audio.rgetPlayDelay();
    ConfigModule* c = ConfigModule::instance();
    if (delay != 0 && c != nullptr && c->video() != nullptr) delay += c->video()->getAudioHardwareDelay();
    first[310] = dl.getAverageSyncDelta(delay);
}

uint32_t VideoQualityStaticsImp::getVideoErrorType(Map& common) {
    VideoStaticsImp* root = videoRoot();
    if (root == nullptr) return 0;
    VideoErrorCheckerImp* checker = root->errorChecker();
    checker->checkTcpDisconnTime(common[371]);
    checker->checkUdpDisconnTime(common[373]);
    return checker->getErrorType();
}

void VideoQualityStaticsImp::assembleViewerExtMap(Map& common, uint32_t secs, bool final, uint32_t now) {
    auto* global = dynamic_cast<VideoGlobalStaticsImp*>(VideoGlobalStatics::instance());
    PublishModule* pub = publishModule();
    UserInfo* u = UserInfo::instance();
    if (pub == nullptr || !pub->isPublishingVideo()) {
        if (global != nullptr) global->assembleLinkStatics(common);
        common[471] = MediaUtils::GetClientType();
        common[811] = 0;
        common[812] = 0;
        common[516] = global != nullptr && global->getHasRecvStreamId() ? 1 : 0;
    }
    common[500] = u != nullptr ? u->getSdkVersion() : 0;
    common[565] = u != nullptr ? u->getTransVersion() : 0;
    common[378] = u != nullptr ? u->getLbsWanIp() : 0;
    common[379] = u != nullptr ? u->getApWanIp() : 0;
    ConfigModule* c = ConfigModule::instance();
    AppConfig* app = c != nullptr ? c->app() : nullptr;
    common[518] = app != nullptr ? app->getApplicationType() : 0;
    common[915] = u != nullptr && u->isVipUser() ? 1 : 0;
    common[926] = u != nullptr && u->getServiceType() == 4 ? 1 : 0;
    RuntimeStatus* r = RuntimeStatus::instance();
    common[566] = r != nullptr ? r->getMediaTransMode() : 0;
    common[567] = c != nullptr && c->video() != nullptr ? c->video()->getInnerTransMode() : 0;
    common[569] = u != nullptr ? u->getServiceType() : 0;
    common[570] = c != nullptr && c->audio() != nullptr ? c->audio()->getLowLateMinBuffer() : 0;
    assembleLinkLossStat(common);
    assembleCpuAndMemStat(common);
    LinkModule* link = LinkModule::instance();
    if (link != nullptr) link->assembleAvpExtMap(true, common);
    const uint32_t area = getProxyAreaTypeStatus(common);
    if (area != 1) common[506] = area;
    VideoStaticsImp* root = videoRoot();
    if (root != nullptr) {
        common[525] = root->linkLossStatics()->getLossRate();
        root->linkLossStatics()->resetLossRate();
    }
    common[376] = app != nullptr && app->isAndroidHardDecodeCrash() ? 1 : 0;
    PlayModule* play = playModule();
    const uint32_t maxResend = play != nullptr ? play->regetOneSecondMaxResendTimes() : 0;
    common[540] = maxResend;
    if (global != nullptr) global->setMaxOneSecondDLResendTimes(maxResend);
    TimeSyncImp* sync = TimeSyncImp::instance();
    common[583] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0;
    if (global != nullptr) global->assembleViewerStatics(common, secs, final, now);
}

void VideoQualityStaticsImp::setLastStreamValues(uint32_t totalDelay, uint32_t playDelay, uint32_t lossCount,
                                                 uint32_t audioJitter) {
    m_lastTotalDelay = totalDelay;
    m_lastPlayDelay = playDelay;
    m_lastLossCount = lossCount;
    m_lastAudioJitter = audioJitter;
}

void VideoQualityStaticsImp::reset() {
    m_lastRtmpStamp = 0;
    setLastStreamValues(0, 0, 0, 0);
}

void VideoQualityStaticsImp::getUserAvpVideoQos(Map& qos) {
    for (const auto& [k, v] : m_userAvpVideoQos) qos.emplace(k, v);
}

// 1 unknown area, 2 or 3 one side without, 5 (+1 multi-router) different
// areas, 0 the same, 4 (+2 multi-router) the same area but not the same code.
uint32_t VideoQualityStaticsImp::getProxyAreaTypeStatus(Map& common) {
    const uint32_t a = common[920];
    const uint32_t b = common[917];
    UserInfo* u = UserInfo::instance();
    const uint32_t m = u != nullptr && u->isMultiRouter() ? 1 : 0;
    if (a == 0xFFFF || b == 0xFFFF) return 1;
    if (a == 0) return 2;
    if (b == 0) return 3;
    if (((a ^ b) & 0xFFFF0u) != 0) return 5 + m;
    if (a == b) return 0;
    return 4 + 2 * m;
}

void VideoQualityStaticsImp::assembleSpeakerExtMap(Map& common, uint32_t now) {
    UserInfo* u = UserInfo::instance();
    PublishModule* pub = publishModule();
    if (u != nullptr && pub != nullptr && pub->isPublishingVideo()) {
        common[500] = u->getSdkVersion();
        common[565] = u->getTransVersion();
    }
    ConfigModule* c = ConfigModule::instance();
    common[518] = c != nullptr && c->app() != nullptr ? c->app()->getApplicationType() : 0;
    common[378] = u != nullptr ? u->getLbsWanIp() : 0;
    common[379] = u != nullptr ? u->getApWanIp() : 0;
    RuntimeStatus* r = RuntimeStatus::instance();
    common[566] = r != nullptr ? r->getMediaTransMode() : 0;
    common[567] = c != nullptr && c->video() != nullptr ? c->video()->getInnerTransMode() : 0;
    common[569] = u != nullptr ? u->getServiceType() : 0;
    MediaChatState* chat = MediaChatState::instance();
    if (chat != nullptr && chat->isVideoChatting()) {
        common[92] = m_lastTotalDelay;
        common[93] = m_lastPlayDelay;
        common[94] = m_lastLossCount;
        common[95] = m_lastAudioJitter;
    }
    common[811] = 0;
    if (LinkModule* l = LinkModule::instance()) l->assembleAvpExtMap(false, common);
    const uint32_t area = getProxyAreaTypeStatus(common);
    if (area != 1) common[506] = area;
    TimeSyncImp* sync = TimeSyncImp::instance();
    common[583] = sync != nullptr ? sync->getMyCurLocalTime(now) : 0;
    assembleLinkLossStat(common);
    assembleCpuAndMemStat(common);
}

void VideoQualityStaticsImp::prepareUserAvpVideoQos(Map& common, Map& first, Map& second) {
    m_userAvpVideoQos.clear();
    m_userAvpVideoQos[0] = valueOf(second, 8);
    m_userAvpVideoQos[1] = valueOf(second, 9);
    m_userAvpVideoQos[2] = valueOf(second, 10);
    m_userAvpVideoQos[3] = valueOf(first, 11);
    m_userAvpVideoQos[4] = valueOf(common, 400);
    m_userAvpVideoQos[5] = valueOf(common, 469);
    m_userAvpVideoQos[6] = valueOf(first, 26);
    m_userAvpVideoQos[8] = valueOf(second, 1);
    m_userAvpVideoQos[10] = valueOf(first, 3);
}

void VideoQualityStaticsImp::assembleRtmpUploadStat(Map& map, Map& rtmpCounters, StrStream& text, bool final,
                                                    uint32_t now) {
    AudioGlobalStatics* audio = AudioGlobalStatics::instance();
    VideoGlobalStatics* global = VideoGlobalStatics::instance();
    map[552] =
        ((audio != nullptr ? audio->rgetAudioUpFlows() : 0) + (global != nullptr ? global->rgetVideoUpFlows() : 0)) /
        1000u;
    UserInfo* u = UserInfo::instance();
    map[500] = u != nullptr ? u->getSdkVersion() : 0;
    map[565] = u != nullptr ? u->getTransVersion() : 0;
    ConfigModule* c = ConfigModule::instance();
    map[518] = c != nullptr && c->app() != nullptr ? c->app()->getApplicationType() : 0;
    map[388] = MediaUtils::GetClientType();
    map[378] = u != nullptr ? u->getLbsWanIp() : 0;
    map[379] = u != nullptr ? u->getApWanIp() : 0;
    assembleCpuAndMemStat(map);
    map[915] = u != nullptr && u->isVipUser() ? 1 : 0;
    map[813] = u != nullptr ? u->getNetState() : 0;
    if (m_lastRtmpStamp == 0) m_lastRtmpStamp = global != nullptr ? global->getStartPublishTime() : 0;
    map[528] = now - m_lastRtmpStamp;
    m_lastRtmpStamp = final ? 0 : now;
    map[7] = map[528] >= 1000 ? rtmpCounters[2022] / (map[528] / 1000) : 0;
    map[552] += rtmpCounters[2025] + rtmpCounters[2026];
    map[563] = rtmpCounters[2032];
    StatisticsLogger::rtmpUpBaseStaticsToStr(map, text, now);
}

void VideoQualityStaticsImp::sendZQUploadStatistics(bool final, uint32_t now) {
    PLiveVideoQualityStatistics msg;
    msg.uid = myUid();
    msg.usingP2p = usingP2p();
    // The up flow since the last upload report, audio and video together;
    // both reads restart their counts even when nothing is sent.
    AudioGlobalStatics* audio = AudioGlobalStatics::instance();
    VideoGlobalStatics* global = VideoGlobalStatics::instance();
    const uint32_t upFlows =
        (audio != nullptr ? audio->rgetAudioUpFlows() : 0) + (global != nullptr ? global->rgetVideoUpFlows() : 0);
    msg.common[552] = upFlows / 1000u;
    assembleForceConnectInfo(msg.common);
    AppIdInfo* appInfo = AppIdInfo::instance();
    const uint64_t streamId = appInfo != nullptr ? appInfo->getUploadStreamId() : 0;
    PLiveQualityStatistics& record = msg.streams[streamId];
    PooledStrStream text;
    prepareSpeakerQualityData(msg.common, record, *text, final, now);
    PublishModule* pub = publishModule();
    StatvoHttpStat::TextValues texts;
    if (global != nullptr) global->getStr20sSendFrameCnt(texts[132]);
    if (pub == nullptr || !pub->isPublishingVideo()) return;

    std::string encode;
    preparePublisherEncodeStatvoData(encode, streamId);
    msg.appId = myAppId();
    sendToAvp(kReportUri, msg);
    UserInfo* u = UserInfo::instance();
    Logger::m_instance.logger(10, "%s live Q ul:appid %u myUid %u, %ssdkRevision %u", "[videoStatics]", msg.appId,
                              msg.uid, text->str(), u != nullptr ? u->getTransVersion() : 0u);

    LiveVideoUpPubInfo info;
    LinkModule* link = LinkModule::instance();
    if (AvpLinkStaticsGeneral* g = link != nullptr ? link->avpLinkStaticsGeneral() : nullptr) {
        info.proxyIp = g->getProxyTcpIp();
        info.tcpPort = g->getProxyTcpPort();
        info.udpPort = g->getProxyUdpPort();
    }
    info.streamId = streamId;
    std::map<std::string, LiveGroupInfo> groups;
    pub->getVideoPublishGroupInfo(info.streamName, groups);
    for (const auto& [name, group] : groups)
        if (group.checkStreamId(streamId)) info.groupName = group.getGroupName();

    prepareUserAvpVideoQos(msg.common, record.first, record.second);
    StatModuleImp* module = StatModuleImp::get();
    if (module != nullptr && module->statvo() != nullptr) {
        module->statvo()->notifyLiveVideoUpLoadQualityStatic(msg.common, record, info, texts, encode);
    }
    VideoStaticsImp* root = videoRoot();
    if (auto* app = root != nullptr ? dynamic_cast<VideoAppStaticsImp*>(root->getVideoAppStatics()) : nullptr)
        app->updateVideoPublisherStat(msg.common, record, {});
}
