#include "media/transport/downlink/PlayModuleImp.h"

#include "media/transport/common/memory/MemPacketPool.h"
#include "media/transport/common/protocol/VideoStreamMsgs.h"
#include "media/transport/common/utils/TimeSyncImp.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/extend/handle/VideoGlobalStatics.h"
#include "media/transport/info/MediaChatState.h"
#include "media/transport/records/ResendItem.h"
#include "media/transport/subscribe/SubscribeModule.h"

void PlayModuleImp::install() { PlayModule::setFactory(&PlayModuleImp::make); }

PlayModuleImp::PlayModuleImp(IPlayModuleCallback* callback) : PlayModule(callback) {
    RTOCalculator::create();
    m_ownsResendPool = resenditem::createPool();
    m_subscribe = std::make_unique<SubscribeModule>(this);
    m_audio = std::make_unique<AudioPlayModule>(this);
    m_video = s_videoFactory != nullptr ? s_videoFactory(this) : std::make_unique<IVideoDownlink>();
    m_connector = std::make_unique<AudioVideoConnector>(this);
    m_syncer = std::make_unique<MediaSyncerModule>(this);
}

PlayModuleImp::~PlayModuleImp() {
    // The streams' decode threads ask this module (through the engine) for
    // the stream count until they end: they end while it is still whole.
    m_video->stopDecodeThreads();
    m_connector.reset();
    m_video.reset();
    m_audio.reset();
    m_subscribe.reset();
    m_syncer.reset();
    if (m_ownsResendPool) resenditem::releasePool();
    RTOCalculator::release();
}

void IVideoDownlink::onRecvPacket3(protocol::media::PStreamData3* record, ILinkBase*) {
    if (record == nullptr) return;
    if (auto* pool = MemPacketPool<protocol::media::PStreamData3>::m_pInstance)
        pool->pushPacket(record);
    else
        delete record;
}

// Video before audio, on the second tick and on every task pass alike.
void PlayModuleImp::onTimeout(uint32_t count, uint32_t now) {
    m_video->onTimeout(count, now);
    m_audio->onTimeout(count, now);
    m_syncer->onTimeout(count, now);
    RTOCalculator* r = RTOCalculator::instance();
    uint32_t rto = r != nullptr ? r->getDownlinkRTO() : 80;
    m_video->setViewerRtt(rto);
    m_audio->setViewerRtt(rto);
}

void PlayModuleImp::onTaskRun(uint32_t now) {
    m_video->onTaskRun(now);
    m_audio->onTaskRun(now);
    m_syncer->onTaskRun(now);
}

void PlayModuleImp::onVideoStreamChange(const std::set<uint64_t>& streamIds, bool added) {
    if (m_syncer != nullptr) m_syncer->onVideoStreamChange(streamIds, added);
}

void PlayModuleImp::onRecvVideoPacket(uint64_t streamId, uint32_t now, uint32_t seq, bool resent) {
    if (m_syncer != nullptr) m_syncer->onRecvVideoPacket(streamId, now, seq, resent);
}

void PlayModuleImp::setSpeakerRtt(uint32_t uid, uint32_t rtt) {
    m_video->setSpeakerRtt(uid, rtt);
    m_audio->setSpeakerRtt(uid, rtt);
}

void PlayModuleImp::onAudioConfigChange(const ConfigChangeMap& changes) { m_audio->onAudioConfigChange(changes); }

// With the fast-play high-quality mode off, any video change (whatever its
// keys) turns it off in both halves before the video half reads the keys.
void PlayModuleImp::onVideoConfigChange(const ConfigChangeMap& changes) {
    VideoConfig* v = downlink::videoConfig();
    if (v != nullptr && !v->isFastPlayHightQualityMode()) {
        m_audio->enableMediaFastHighQualityMode(false);
        m_video->enableMediaFastHighQualityMode(false);
    }
    m_video->onVideoConfigChange(changes);
}

// ---------------------------------------------------------------- round trips

void PlayModuleImp::checkInvalidDownlinkRtt(uint32_t rtt, uint32_t now) {
    if (rtt > 600000) return;
    RTOCalculator* r = RTOCalculator::instance();
    if (r == nullptr) return;
    // The video link's estimate of resends for 20 s of the video's packets
    // (0 until the statistics give one).
    uint32_t resendTimes = 0;
    StatModule* stats = StatModule::instance();
    VideoStatics* vs = stats != nullptr ? stats->video() : nullptr;
    if (VideoLinkQuality* q = vs != nullptr ? vs->getVideoLinkQuality() : nullptr)
        resendTimes = q->getResendTimes(20 * m_video->getVideoPacketNum());
    if (!r->checkInvalidDownlinkRtt(rtt, resendTimes, now)) return;
    m_video->checkInvalidDownlinkRtt(rtt, now);
    m_audio->checkInvalidDownlinkRtt(rtt, now);
}

void PlayModuleImp::getNetworkQualityStatics(uint32_t& lossRate, uint32_t& rtt, uint32_t& rttVar) {
    // Percent, as the quality grade reads it: the video link's loss (kept in
    // 1/10000) while a video is received, else the audio link's.
    lossRate = 0;
    StatModule* stats = StatModule::instance();
    VideoStatics* vs = stats != nullptr ? stats->video() : nullptr;
    VideoLinkLossStatics* link = vs != nullptr ? vs->getLinkLossStatics() : nullptr;
    if (m_video != nullptr && m_video->hasSubscribed()) {
        if (link != nullptr) lossRate = link->getLossRate() / 100;
    } else if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) {
        lossRate = g->getDnlinkLossRate();
    }
    RTOCalculator* r = RTOCalculator::instance();
    rtt = r != nullptr ? r->getSmoothRtt() : 0;
    rttVar = r != nullptr ? r->getSmoothRttVar() : 0;
}

// ---------------------------------------------------------------- engine callback

void PlayModuleImp::setIsSaveCallBack(bool value) {
    if (m_callback != nullptr) m_callback->setIsSaveCallBack(value);
}

void PlayModuleImp::onDuplicatedUid(uint32_t reason) {
    if (m_callback != nullptr) m_callback->onDuplicatedUid(reason);
}

void PlayModuleImp::onDuplicatedUid() { m_subscribe->removeSubscribe(true); }

void PlayModuleImp::checkChattingStateOnDownload(bool a, bool b) {
    MediaChatState* s = MediaChatState::instance();
    if (s == nullptr) return;
    bool chatting = s->isAudioChatting();
    bool lowlate = s->isNeedLowlateDecode();
    s->setMediaDownLive(a, b);
    if (s->isAudioChatting() != chatting) updateAudioChattingState(s->isAudioChatting(), true);
    if (s->isNeedLowlateDecode() != lowlate) updateVideoDecodeLowlateState(s->isNeedLowlateDecode());
}

void PlayModuleImp::updateAudioChattingState(bool chatting, bool force) {
    Logger::m_instance.logger(2, "%s audio chatting state change to %hhu.", "[mediaChat]",
                              static_cast<unsigned char>(chatting));
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->onNotifyConversationChanged();
    if (m_audio == nullptr) return;  // before the audio half is made, or after it ended
    if (force)
        m_audio->checkNotifyAudioChatting(chatting, true);
    else if (!chatting)
        m_audio->checkNotifyAudioChatting(false, true);
}

void PlayModuleImp::onSetDecodeDelay(uint32_t appId, uint32_t delayMs) {
    if (appId == downlink::ownAppId()) {
        if (VideoGlobalStatics* g = VideoGlobalStatics::instance()) g->addDecodeDelay(delayMs);
        return;
    }
    if (downlink::logSampleOneIn(200))
        Logger::m_instance.logger(2, "%s appId not the same appId %u %u in func %s", "[appIdInfo]", appId,
                                  downlink::ownAppId(), "onSetDecodeDelay");
}

void PlayModuleImp::setTimeSyncInfo(uint32_t uid, const std::map<uint16_t, uint32_t>& info) {
    auto a = info.find(10), b = info.find(11);
    if (a == info.end() || b == info.end() || a->second == 0 || b->second == 0) return;
    if (TimeSyncImp* t = TimeSyncImp::instance()) t->setNtpInfoByUid(uid, a->second, b->second, downlink::now());
}

void PlayModuleImp::onRecvUserMsgData(uint32_t uid, const std::map<uint16_t, uint32_t>& info,
                                      const std::map<uint32_t, std::string>& strings) {
    setTimeSyncInfo(uid, info);
    m_audio->onRecvUserMsgData(uid, info, strings);
}

// ---------------------------------------------------------------- lifecycle

void PlayModuleImp::onJoinMedia() {
    m_subscribe->resetMediaSubscriber();
    m_audio->onJoinMedia();
    m_video->onJoinMedia();
}

void PlayModuleImp::onLeaveMedia() {
    m_connector->resetAudioVideoConnector();
    m_audio->onLeaveMedia();
    m_video->onLeaveMedia();
    m_connector->resetAudioVideoConnector();
    m_syncer->resetMediaSyncer();
}

void PlayModuleImp::onMediaDelete() {
    m_subscribe->removeSubscribe(true);
    m_audio->onMediaDelete();
    m_video->onMediaDelete();
    m_connector->resetAudioVideoConnector();
}

// The downlink starts again from nothing in the new mode; 3 is the start
// reason the first-play statistics count for a restart.
void PlayModuleImp::switchInnerTransMode(uint32_t, bool, bool removeFlag) {
    m_audio->stopPlayModule();
    m_video->stopVideoPlayModule();
    m_connector->resetAudioVideoConnector();
    m_syncer->resetMediaSyncer();
    m_subscribe->removeSubscribe(removeFlag);
    m_audio->startPlayModule(false, 3);
    m_video->startVideoPlayModule(false, false, 3);
}

void PlayModuleImp::onLiveAnchorSystemSwitch(bool toAnchor) {
    m_subscribe->removeSubscribe(true);
    m_audio->onLiveAnchorSystemSwitch(toAnchor);
}

void PlayModuleImp::onAppBackground(bool background) {
    m_video->onAppBackground(background);
    m_audio->onAppBackground(background);
    m_subscribe->onAppBackground(background);
}

// Audio before video: the speakers' audio starts afresh in the new mode
// before the video half, which follows the audio in sync, makes its switch.
void PlayModuleImp::onSwitchAppLowLate(bool on) {
    m_audio->onSwitchAppLowLate(on);
    m_video->onSwitchAppLowLate(on);
}

void PlayModuleImp::removeSubscribe(bool send) { m_subscribe->removeSubscribe(send); }

// ---------------------------------------------------------------- subscription

void PlayModuleImp::setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups,
                                     QLiveStreamMap& audienceStreams, QLiveGroupMap& audienceGroups) {
    m_subscribe->setSubscribeInfo(anchorStreams, anchorGroups, audienceStreams, audienceGroups);
}
void PlayModuleImp::onJoinChannel(bool join, std::string& channelId) { m_subscribe->onJoinChannel(join, channelId); }
void PlayModuleImp::queryChannelStreams(std::string& channel, uint64_t appId, uint64_t uid) {
    m_subscribe->queryChannelStreams(channel, appId, uid);
}
void PlayModuleImp::updateChannelUidMap(std::map<std::string, std::map<uint32_t, std::string>>& map) {
    m_subscribe->updateChannelUidMap(map);
}
bool PlayModuleImp::assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    return m_subscribe->assambleProxyFetchStreamsInfo(out);
}
void PlayModuleImp::assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    m_subscribe->assambleGroupInfos(out);
}
void PlayModuleImp::assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    m_subscribe->assambleStreamInfos(out);
}
void PlayModuleImp::getSubscribeStreams(std::set<std::string>& streams) { m_subscribe->getSubscribeStreams(streams); }
void PlayModuleImp::getAllGroupKeys(std::set<std::string>& keys) { m_subscribe->getSubscribeStreams(keys); }
void PlayModuleImp::getAudioStreamKey(uint64_t streamId, std::string& key) {
    m_subscribe->getAudioStreamKey(streamId, key);
}
void PlayModuleImp::getAudioGroupKey(uint64_t streamId, std::string& key) {
    m_subscribe->getAudioGroupKey(streamId, key);
}
void PlayModuleImp::onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& m, uint32_t now) {
    m_subscribe->onLiveSubscribeRes(m, now);
}
void PlayModuleImp::onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& m) {
    m_subscribe->onLiveNotifyStreamStatus(m);
}
void PlayModuleImp::onLiveStopStream(protocol::media::PLiveStopStream& m) { m_subscribe->onLiveStopStream(m); }
void PlayModuleImp::onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& m, bool udp,
                                               uint32_t now) {
    m_subscribe->onLiveLoginAndSubscribeRes(m, udp, now);
}
void PlayModuleImp::onLoginProxySuccess() { m_subscribe->onLoginProxySuccess(); }
void PlayModuleImp::onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& m) {
    m_subscribe->onQueryChannelStreamsRes(m);
}
void PlayModuleImp::onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lines) {
    m_subscribe->onLiveLineInfoAvpResNotify(lines);
}

// ---------------------------------------------------------------- audio data

void PlayModuleImp::onLiveAudioStreamDataDown(protocol::media::PLiveAudioStreamDataDown& m, uint32_t now) {
    m_audio->intake()->onLiveAudioStreamDataDown(m, now);
}
void PlayModuleImp::onLiveAudioSimpStreamDataDown(protocol::media::PLiveAudioSimpStreamDataDown& m, uint32_t now) {
    m_audio->intake()->onLiveAudioSimpStreamDataDown(m, now, false);
}
void PlayModuleImp::onLiveAudioFastAccess(protocol::media::PLiveAudioFastAccess& m, uint32_t now) {
    m_audio->intake()->onLiveAudioFastAccess(m, now);
}
void PlayModuleImp::onLiveAudioSimpFastAccess(protocol::media::PLiveAudioSimpFastAccess& m, uint32_t now) {
    m_audio->intake()->onLiveAudioSimpFastAccess(m, now);
}
void PlayModuleImp::onLiveAudioPacketSet(protocol::media::PLiveAudioPacketSet& m, uint32_t now) {
    m_audio->intake()->onLiveAudioPacketSet(m, now);
}
void PlayModuleImp::onLiveAudioSimpPacketSet(protocol::media::PLiveAudioSimpPacketSet& m, uint32_t now) {
    m_audio->intake()->onLiveAudioSimpPacketSet(m, now);
}
void PlayModuleImp::onLiveAudioFastAccessSet(protocol::media::PLiveAudioFastAccessSet& m, uint32_t now) {
    m_audio->intake()->onLiveAudioFastAccessSet(m, now);
}
void PlayModuleImp::onLiveAudioSimpFastAccessSet(protocol::media::PLiveAudioSimpFastAccessSet& m, uint32_t now) {
    m_audio->intake()->onLiveAudioSimpFastAccessSet(m, now);
}
void PlayModuleImp::onLiveAudioRSFecData(protocol::media::PLiveAudioRSFecData& m, uint32_t now) {
    m_audio->intake()->onLiveAudioRSFecData(m, now);
}
void PlayModuleImp::onLiveAudioSimpRSFecData(protocol::media::PLiveAudioSimpRSFecData& m, uint32_t now) {
    m_audio->intake()->onLiveAudioSimpRSFecData(m, now);
}
void PlayModuleImp::onLiveBroadcastVoice(protocol::media::PLiveBroadcastAudio& m, uint32_t now) {
    m_audio->intake()->onLiveBroadcastVoice(m, now);
}
