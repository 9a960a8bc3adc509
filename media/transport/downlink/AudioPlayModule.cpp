#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/downlink/AudioPlayModule.h"

#include "media/transport/common/utils/AVUtils.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/downlink/AudioNakMsgs.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/extend/handle/AudioDisableUserList.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/subscribe/ISubscribeModule.h"

AudioPlayModule::AudioPlayModule(IPlayModuleParent* parent) : m_parent(parent) {
    protocol::media::registerAudioNakPrintForm();
    m_player = std::make_unique<AudioPullPlayer>(this);
    m_intake = std::make_unique<AudioPacketHandler>(this);
    AudioDisableUserList::create();
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) m_diagnose = g->createAudioDiagnose();
}

AudioPlayModule::~AudioPlayModule() {
    m_diagnose.reset();
    AudioDisableUserList::release();
    m_intake.reset();
    m_player.reset();
}

// A join (reason 1) and an anchor-system switch (reason 7) start a new
// first-play measurement.
void AudioPlayModule::startPlayModule(bool flag, uint32_t reason) {
    TimeUtils* t = TimeUtils::instance();
    const uint32_t now = t != nullptr ? t->getTickCount() : TimeUtils::readTick();
    if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->startFirstMediaStatics(now, flag, reason);
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->startFirstStatics(now);
}

// The statistics close first, while the speakers are still there: the
// first-access report that the reset sends names the stream that played.
void AudioPlayModule::stopPlayModule() {
    Logger::m_instance.logger(2, "AudioPlayModule stop");
    if (RTOCalculator* r = RTOCalculator::instance()) r->reset();
    if (AudioStatics* s = handle_support::audioStatics()) s->resetAudioStatics();
    m_intake->resetAudioPacketHandler();
    m_player->deleteAllAudioPlayList();
}

void AudioPlayModule::onLeaveMedia() {
    sendLeaveStatics();
    stopPlayModule();
}

// Every speaker closes its last window and minute first, so that their parts
// go out with the last play report.
void AudioPlayModule::sendLeaveStatics() {
    Logger::m_instance.logger(2, "AudioPlayModule sendLeaveStatics");
    const uint32_t now = downlink::now();
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->statAndSendAudioPlayStatics(now);
    diagnoseWithoutSpeakers(now);
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) {
        g->staticsAudio60sTotalPlay();
        g->sendAudio60sTotalPlayStatics();
        g->checkAudio20sPlayStatics(now, 0);
        g->sendNoAudio15MinStatics();
        g->sendAudio15MinPlayStatics();
    }
}

void AudioPlayModule::diagnoseWithoutSpeakers(uint32_t now) {
    if (m_diagnose && m_intake->getAudioReceiverSize() == 0) m_diagnose->doAudioDiagnose(0, now);
}

void AudioPlayModule::onAudioDiagnose(int32_t kind) {
    if (m_diagnose) m_diagnose->onAudioDiagnose(kind);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->onAudioDiagnose(kind);
}

void AudioPlayModule::enableMediaFastHighQualityMode(bool on) {
    if (on)
        if (FirstAudioStatics* f = FirstAudioStatics::instance()) f->setMediaFastHighPlayMode(true);
    m_player->updateFastPlayHQMode(on);
}

void AudioPlayModule::onMediaDelete() {
    m_intake->deleteAllAudioReceiver();
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->resetAudioDLStaticsMgr();
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioGlobalError(31);
}

void AudioPlayModule::onAppBackground(bool background) {
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->addAudioGlobalError(30);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->onAppBackground(background);
}

void AudioPlayModule::onSwitchAppLowLate(bool on) {
    m_player->resetAllSpeakersList(true);
    m_player->onNotifyAutoLowlateEvent(on);
    if (AudioDLStaticsMgr* m = AudioDLStaticsMgr::instance()) m->onNotifyAutoLowlateChanged();
}

void AudioPlayModule::onLiveAnchorSystemSwitch(bool) {
    stopPlayModule();
    if (UserInfo* u = downlink::user(); u != nullptr && u->isMediaJoined()) startPlayModule(false, 7);
}

void AudioPlayModule::onTimeout(uint32_t count, uint32_t now) {
    // The link checks of the global statistics come up to this tick before
    // the speakers' statistics close their windows on it.
    if (AudioGlobalStatics* g = AudioGlobalStatics::instance()) g->prepareGlobalStatics(now, false);
    m_intake->onTimeout(count, now);
    diagnoseWithoutSpeakers(now);
    if (AudioStatics* s = handle_support::audioStatics()) s->onTimeout(count, now);
    if (AudioDisableUserList* l = AudioDisableUserList::instance()) l->onTimeOut(count);
    m_player->onTimeout(count);
}

void AudioPlayModule::onTaskRun(uint32_t now) {
    m_intake->onTaskRun(now);
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioDLLossAnalyzer* l = s->getAudioDLLossAnalyzer()) l->onTaskRun(now);
}

void AudioPlayModule::onAppMuteAudioByUid(uint32_t uid, bool mute) {
    if (AudioDisableUserList* l = AudioDisableUserList::instance()) l->onAppMuteAudioByUid(uid, mute);
}

void AudioPlayModule::onAppMuteAudioByStringUid(const std::string& strUid, bool mute) {
    if (AudioDisableUserList* l = AudioDisableUserList::instance()) l->onAppMuteAudioByStringUid(strUid, mute);
}

void AudioPlayModule::onAppMuteAllAudio(bool all) {
    if (AudioDisableUserList* l = AudioDisableUserList::instance()) l->onAppMuteAllAudio(all);
}

bool AudioPlayModule::isIgnoreSpeakerVoice(uint32_t uid) {
    AudioDisableUserList* l = AudioDisableUserList::instance();
    return l != nullptr && l->isIgnoreSpeakerVoice(uid);
}

// The statistics keep a minute of the accepted downlink round trips: the
// one that settled a burst stands for it, not each glitch before it.
void AudioPlayModule::checkInvalidDownlinkRtt(uint32_t rttMs, uint32_t nowMs) {
    if (AudioStatics* s = handle_support::audioStatics())
        if (AudioDLLossAnalyzer* l = s->getAudioDLLossAnalyzer()) l->onLinkRtt(rttMs, nowMs);
}

uint32_t AudioPlayModule::getAudioDownlinkRTO() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDownlinkRTO() : 80;
}

uint32_t AudioPlayModule::getAudioAccelerateDuration(uint32_t uid) {
    comptr<AudioPullRecvHandle> h = m_player->getRecvHandler(uid);
    return h ? h->getAccelerateDuration() : 0;
}

void AudioPlayModule::onAudioConfigChange(const std::map<uint32_t, ConfigValPair>& changes) {
    auto it = changes.find(16);
    if (it == changes.end()) return;
    // Each client type reads its own bit of the quality switch.
    const uint32_t quality = MediaUtils::GetClientType() == 3 ? 0x80 : 0x40;
    bool oldQ = (it->second.oldValue & quality) != 0, newQ = (it->second.newValue & quality) != 0;
    if (oldQ != newQ) checkNotifyAudioChatting(true, newQ);
    bool oldSum = (it->second.oldValue & 0x10000) != 0, newSum = (it->second.newValue & 0x10000) != 0;
    if (oldSum != newSum) setEnableCheckSum(newSum);
}

void AudioPlayModule::checkNotifyAudioChatting(bool chatting, bool switchOn) {
    Logger::m_instance.logger(2, "%s checkNotifyAudioChatting, bChatting %hhu, bSwitchOn %hhu.", "[audioQuality]",
                              static_cast<unsigned char>(chatting), static_cast<unsigned char>(switchOn));
    if (NotifyEvent* n = downlink::notifier()) n->notifyAudioChatting(chatting && switchOn);
}

void AudioPlayModule::onRecvUserMsgData(uint32_t uid, const std::map<uint16_t, uint32_t>&,
                                        const std::map<uint32_t, std::string>& strings) {
    auto it = strings.find(0x10000);
    if (it == strings.end()) it = strings.find(uid);
    if (it == strings.end()) return;
    const std::string& strUid = it->second;
    UserInfo* u = downlink::user();
    if (u != nullptr && u->isVoiceOnlySdk() && u->isDuplicatedUid(uid, strUid)) {
        m_parent->onDuplicatedUid(5);
        return;
    }
    if (AudioDisableUserList* l = AudioDisableUserList::instance()) l->recvSpkStringUid(uid, strUid);
    m_intake->recvSpkStringUid(uid, strUid);
    if (u != nullptr && u->addVoltaneMapingUid(uid, strUid))
        if (NotifyEvent* n = downlink::notifier()) n->notifyStrUidMapInLive(uid, strUid, true);
}

AudioStreamHandler* AudioPlayModule::wrap(comptr<AudioPullRecvHandle> h) {
    if (!h) return nullptr;
    auto* s = new AudioStreamHandler(std::move(h));
    s->addRef();
    return s;
}

AudioStreamHandler* AudioPlayModule::getAudioStreamHandler(uint32_t uid) { return wrap(m_player->getRecvHandler(uid)); }
AudioStreamHandler* AudioPlayModule::getOneAudioStreamHandler() { return wrap(m_player->getOneRecvHandler()); }
AudioStreamHandler* AudioPlayModule::getSyncAudioStreamHandler(uint64_t videoStreamId) {
    return wrap(m_player->getSyncAudioRecvHandler(videoStreamId));
}

// ---------------------------------------------------------------- switchboard

void AudioPlayModule::checkChattingStateOnDownload(bool a, bool b) { m_parent->checkChattingStateOnDownload(a, b); }

bool AudioPlayModule::parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& uid, uint64_t& streamId) {
    ISubscribeModule* s = m_parent->subscribe();
    return s != nullptr && s->aParseStreamIndexMappingInfo(index, appId, uid, streamId);
}

bool AudioPlayModule::getAudioStreamKeyByStreamId(uint64_t streamId, std::string& key) {
    ISubscribeModule* s = m_parent->subscribe();
    return s != nullptr && s->getAudioStreamKeyByStreamId(streamId, key);
}

uint32_t AudioPlayModule::getStatus(uint64_t streamId, uint16_t key, uint32_t defaultValue) {
    ISubscribeModule* s = m_parent->subscribe();
    return s != nullptr ? s->getStatus(streamId, key, defaultValue) : defaultValue;
}

bool AudioPlayModule::isValidStreamId(uint64_t streamId) {
    ISubscribeModule* s = m_parent->subscribe();
    return s == nullptr || s->isValidStreamId(streamId);
}

void AudioPlayModule::onAddAudioSpeaker(uint32_t uid) {
    if (AudioVideoConnector* c = m_parent->audioVideoConnector()) c->onAddAudioSpeaker(uid);
}

void AudioPlayModule::updatePartnerJitterBufferInfo(uint32_t appId, uint64_t streamId, uint32_t now) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->updatePartnerJitterBufferInfo(appId, streamId, now);
}

void AudioPlayModule::setAVSync(uint32_t appId, uint64_t streamId, bool on) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->setAVSync(appId, streamId, on);
}

void AudioPlayModule::accelerateUpdataExtJitter(uint32_t now, uint32_t appId, uint64_t streamId) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->accelerateUpdataExtJitter(now, appId, streamId);
}
