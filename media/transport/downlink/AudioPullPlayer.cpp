#include "media/transport/downlink/AudioPullPlayer.h"

#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/KeptAudioSpeakers.h"
#include "media/transport/downlink/IAudioPlayModuleParent.h"

namespace {
constexpr const char* kTag = "[audioPullPlay]";
}

AudioPullPlayer::~AudioPullPlayer() {
    std::unique_lock lock(m_lock);
    for (auto& [uid, h] : m_handles) KeptAudioSpeakers::dropHandle(std::move(h));
    m_handles.clear();
}

template <class F>
void AudioPullPlayer::forEach(F f) {
    std::shared_lock lock(m_lock);
    for (auto& [uid, h] : m_handles) {
        comptr<AudioPullRecvHandle> pin = h;
        if (pin) f(*pin);
    }
}

size_t AudioPullPlayer::speakerCount() {
    std::shared_lock lock(m_lock);
    return m_handles.size();
}

bool AudioPullPlayer::isMapHeldForWriting() const {
    if (!m_lock.try_lock_shared()) return true;
    m_lock.unlock_shared();
    return false;
}

void AudioPullPlayer::createAudioPullRecvHandle(uint32_t uid) {
    std::unique_lock lock(m_lock);
    if (m_handles.count(uid) != 0) return;
    m_handles.emplace(uid, KeptAudioSpeakers::makeHandle(this, uid, false));
    Logger::m_instance.logger(2, "%s %u create new audio pull recv handle.(hadvideo:false)", kTag, uid);
}

// The map's reference is dropped under the write lock: a handle nobody else
// holds ends before any pull, intake or walk finds the map again; one a pull
// still holds ends when that pull lets it go.
void AudioPullPlayer::deleteAudioPullRecvHandle(uint32_t uid) {
    std::unique_lock lock(m_lock);
    auto it = m_handles.find(uid);
    if (it == m_handles.end()) return;
    Logger::m_instance.logger(2, "%s %u delete audio pull recv handle, may not delete at once.", kTag, uid);
    comptr<AudioPullRecvHandle> dropped = std::move(it->second);
    m_handles.erase(it);
    KeptAudioSpeakers::dropHandle(std::move(dropped));
}

void AudioPullPlayer::deleteAllAudioPlayList() {
    std::unique_lock lock(m_lock);
    for (auto& [uid, h] : m_handles) KeptAudioSpeakers::dropHandle(std::move(h));
    m_handles.clear();
}

comptr<AudioPullRecvHandle> AudioPullPlayer::getRecvHandler(uint32_t uid) {
    std::shared_lock lock(m_lock);
    auto it = m_handles.find(uid);
    return it != m_handles.end() ? it->second : comptr<AudioPullRecvHandle>();
}

comptr<AudioPullRecvHandle> AudioPullPlayer::getOneRecvHandler() {
    std::shared_lock lock(m_lock);
    return m_handles.empty() ? comptr<AudioPullRecvHandle>() : m_handles.begin()->second;
}

comptr<AudioPullRecvHandle> AudioPullPlayer::getSyncAudioRecvHandler(uint64_t videoStreamId) {
    std::shared_lock lock(m_lock);
    for (auto& [uid, h] : m_handles)
        if (h && h->getSyncVideoStreamId() == videoStreamId) return h;
    return {};
}

void AudioPullPlayer::PullOneAudioFrame(uint32_t uid, bool forcePull, uint32_t playDelayMs, bool& acceleratePlay,
                                        double accelerateMs, AVframe& frame) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    if (!h) return;
    h->readOneAudioFrame(forcePull, playDelayMs, acceleratePlay, accelerateMs, frame);
    if (frame.mediaKind != 1) return;
    if (FrameUtils* fu = FrameUtils::instance()) fu->addSendToAudioEngineBufferCnt(1);
    if (downlink::SpeakerStatics s{uid}) s->addAudioEnginePullFrameCount(1);
}

void AudioPullPlayer::onRecvFrames(uint32_t uid, std::deque<AVframe>& frames) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    for (AVframe& f : frames) {
        if (h)
            h->onRecvFrames(f);
        else
            downlink::releaseFrame(f);
    }
}

void AudioPullPlayer::resetAudioSpeaker(uint32_t uid) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    if (!h) return;
    h->reset(true);
    if (NotifyEvent* n = downlink::notifier()) {
        n->notifyAudioStreamStatus(0, 2, uid);
        n->notifyAudioStreamStatus(0, 0, uid);
    }
}

void AudioPullPlayer::checkSetFastAccessStampInfo(uint32_t uid, uint32_t first, uint32_t last) {
    if (comptr<AudioPullRecvHandle> h = getRecvHandler(uid)) h->checkSetFastAccessStampInfo(first, last);
}

void AudioPullPlayer::onDeleteAudioReceiver(uint32_t uid) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    if (!h || m_parent == nullptr) return;
    m_parent->setAVSync(h->getSyncVideoAppid(), h->getSyncVideoStreamId(), false);
}

uint32_t AudioPullPlayer::getMaxPlayPacketId(uint32_t uid) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    return h ? h->getMaxPlayPacketId() : 0;
}

bool AudioPullPlayer::getAudioEnableFPHQMode(uint32_t uid, uint64_t videoStreamId) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    if (!h || !h->getJitterBuffer()->isInFastAccess()) return false;
    if (h->getSyncVideoStreamId() == 0) return true;
    if (h->getSyncVideoStreamId() == videoStreamId) return h->getJitterBuffer()->isFastPlayHightQualityMode();
    return false;
}

bool AudioPullPlayer::isINLiveRecvHandler(uint32_t uid) { return static_cast<bool>(getRecvHandler(uid)); }

bool AudioPullPlayer::hasSyncVideo(uint32_t uid) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    return h && h->getSyncVideoStreamId() != 0;
}

uint32_t AudioPullPlayer::getRenderDelta(uint32_t uid, uint32_t now) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    return h ? h->getRenderDelta(now) : 0;
}

void AudioPullPlayer::setAudioExtraInfoWithStamp(uint32_t stamp, uint32_t uid, const std::string& info) {
    comptr<AudioPullRecvHandle> h = getRecvHandler(uid);
    if (!h) {
        Logger::m_instance.logger(2, "%s setAudioExtraInfoWithStamp, getRecvHandler failed, uid=%u", kTag, uid);
        return;
    }
    h->setAudioExtraInfoWithStamp(stamp, info);
}

void AudioPullPlayer::setSpeakerRtt(uint32_t uid, uint32_t rtt) {
    std::shared_lock lock(m_lock);
    auto it = m_handles.find(uid);
    if (it != m_handles.end() && it->second) it->second->getJitterBuffer()->setSpeakerRtt(rtt);
}

void AudioPullPlayer::updateAudioSyncTargetJitter(uint32_t value, uint32_t uid, uint32_t target) {
    std::shared_lock lock(m_lock);
    auto it = m_handles.find(uid);
    if (it != m_handles.end() && it->second) it->second->getJitterBuffer()->updateSyncTargetJitter(value, target);
}

void AudioPullPlayer::resetAllSpeakersList(bool hard) {
    forEach([&](AudioPullRecvHandle& h) { h.reset(hard); });
    Logger::m_instance.logger(2, "%s reset all audio frame list.(size %u)", kTag,
                              static_cast<uint32_t>(speakerCount()));
}

void AudioPullPlayer::onNotifyAutoLowlateEvent(bool toLowLatency) {
    forEach([&](AudioPullRecvHandle& h) { h.onNotifyAutoLowlateEvent(toLowLatency); });
    Logger::m_instance.logger(2, "%s onNotifyAutoLowlateEvent %hhu.", kTag, static_cast<unsigned char>(toLowLatency));
}

void AudioPullPlayer::updateFastPlayHQMode(bool on) {
    forEach([&](AudioPullRecvHandle& h) { h.updateEnableFastPlayHighQualityMode(on); });
}

void AudioPullPlayer::notifyAccelerateModeChanged() {
    forEach([](AudioPullRecvHandle& h) { h.updateAccelerateMode(); });
}

void AudioPullPlayer::setViewerRtt(uint32_t rtt) {
    forEach([&](AudioPullRecvHandle& h) { h.getJitterBuffer()->setViewerRtt(rtt); });
}

void AudioPullPlayer::setPacketLossStatus(bool flag, uint32_t value) {
    forEach([&](AudioPullRecvHandle& h) { h.getJitterBuffer()->setPacketLossStatus(flag, value); });
}

void AudioPullPlayer::onTimeout(uint32_t tickCount) {
    forEach([&](AudioPullRecvHandle& h) { h.printAvSyncInfo(tickCount); });
}

void AudioPullPlayer::onMuteAudio(bool mute, bool byApp) {
    bool current = downlink::isAudioMute();
    Logger::m_instance.logger(10, "%s %s switch audio mute state.(%hhu->%hhu)", kTag, byApp ? "app" : "interrupt",
                              static_cast<unsigned char>(current), static_cast<unsigned char>(mute));
    if (current && !mute) resetAllSpeakersList(false);
}
