#include "media/transport/downlink/PlaySyncSource.h"

#include <utility>

#include "media/transport/config/VideoProxyConfig.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/downlink/RTOCalculator.h"
#include "media/transport/extend/handle/VideoDownlinkStats.h"
#include "media/transport/extend/handle/AudioGlobalStatics.h"

namespace {
VideoProxyConfig* videoProxy() {
    VideoConfig* v = downlink::videoConfig();
    return v != nullptr ? v->proxy() : nullptr;
}
}  // namespace

void PlaySyncSource::releaseHeld() {
    m_audio.clear();
    m_video.clear();
}

void PlaySyncSource::getAudioSpeakerList(std::set<uint32_t>& out) { m_play.audioModule()->getAudioSpeakerList(out); }

namespace {
IAudioStreamHandler* keep(std::vector<std::shared_ptr<IAudioStreamHandler>>& held, AudioStreamHandler* h) {
    if (h == nullptr) return nullptr;
    held.emplace_back(h, [h](IAudioStreamHandler*) { h->release(); });
    return h;
}
}  // namespace

IAudioStreamHandler* PlaySyncSource::getAudioStreamHandler(uint32_t uid) {
    return keep(m_audio, m_play.audioModule()->getAudioStreamHandler(uid));
}

IAudioStreamHandler* PlaySyncSource::getSyncAudioStreamHandler(uint64_t streamId) {
    return keep(m_audio, m_play.audioModule()->getSyncAudioStreamHandler(streamId));
}

void PlaySyncSource::getVideoStreamHandlers(std::map<uint64_t, IVideoStreamHandler*>& out) {
    m_play.videoPlay()->getSyncVideoStreams([&](uint64_t id, IVideoDownlink::SyncVideoRef&& ref) {
        out[id] = ref.get();
        m_video.push_back(std::move(ref));
    });
}

IVideoStreamHandler* PlaySyncSource::getVideoStreamHandler(uint64_t streamId) {
    IVideoDownlink::SyncVideoRef ref = m_play.videoPlay()->getSyncVideoStream(streamId);
    if (!ref) return nullptr;
    m_video.push_back(ref);
    return ref.get();
}

namespace {
// Reads the speaker's referenced audio record, giving the reference back.
template <class F>
auto withAudioStatics(uint32_t uid, F f, decltype(f(std::declval<AudioDLStatics&>())) none) {
    AudioDLStaticsMgr* mgr = AudioDLStaticsMgr::instance();
    AudioDLStatics* s = mgr != nullptr ? mgr->getDLStatics(uid) : nullptr;
    if (s == nullptr) return none;
    auto v = f(*s);
    s->release();
    return v;
}
}  // namespace

bool PlaySyncSource::hasAudioStatics(uint32_t uid) {
    return withAudioStatics(
        uid, [](AudioDLStatics&) { return true; }, false);
}
uint32_t PlaySyncSource::getMultiAudioTransRtt(uint32_t uid) {
    return withAudioStatics(
        uid, [](AudioDLStatics& s) { return s.getMultiAudioTransRtt(); }, 0u);
}
uint32_t PlaySyncSource::getMultiAudioPlayDelay(uint32_t uid) {
    return withAudioStatics(
        uid, [](AudioDLStatics& s) { return s.getMultiAudioPlayDelay(); }, 0u);
}
uint32_t PlaySyncSource::getMultiAudioTotalDelay(uint32_t uid) {
    return withAudioStatics(
        uid, [](AudioDLStatics& s) { return s.getMultiAudioTotalDelay(); }, 0u);
}
void PlaySyncSource::resetMultiAudioSyncDelay(uint32_t uid) {
    withAudioStatics(
        uid,
        [](AudioDLStatics& s) {
            s.resetMultiSyncDelay();
            return true;
        },
        false);
}

bool PlaySyncSource::hasVideoStatics(uint64_t streamId) {
    IVideoDownlinkStats* s = IVideoDownlinkStats::processStats();
    return s != nullptr && s->hasDLStatics(streamId);
}
uint32_t PlaySyncSource::getMultiVideoTransDelay(uint64_t streamId) {
    IVideoDownlinkStats* s = IVideoDownlinkStats::processStats();
    return s != nullptr ? s->getMultiVideoTransDelay(streamId) : 0;
}
uint32_t PlaySyncSource::getMultiVideoPlayDelay(uint64_t streamId) {
    IVideoDownlinkStats* s = IVideoDownlinkStats::processStats();
    return s != nullptr ? s->getMultiVideoPlayDelay(streamId) : 0;
}
uint32_t PlaySyncSource::getMultiVideoTotalDelay(uint64_t streamId) {
    IVideoDownlinkStats* s = IVideoDownlinkStats::processStats();
    return s != nullptr ? s->getMultiVideoTotalDelay(streamId) : 0;
}
void PlaySyncSource::addVideoJitterChangeTimes(uint64_t streamId) {
    if (IVideoDownlinkStats* s = IVideoDownlinkStats::processStats()) s->addVideoJitterChangeTimes(streamId);
}
void PlaySyncSource::resetMultiVideoSyncDelay(uint64_t streamId) {
    if (IVideoDownlinkStats* s = IVideoDownlinkStats::processStats()) s->resetMultiSyncDelay(streamId);
}

bool PlaySyncSource::isLowLatency() { return downlink::isLowLatency(); }

bool PlaySyncSource::isConfigEnableMultiSync() {
    AudioProxyConfig* a = downlink::audioProxyConfig();
    return a != nullptr && a->isConfigEnableMultiSync();
}

bool PlaySyncSource::isDisableMultiAvSyncTargetDecrease() {
    VideoProxyConfig* p = videoProxy();
    return p != nullptr && p->isDisableMultiAvSyncTargetDecrease();
}

int32_t PlaySyncSource::getAVSyncOverMinJitter() {
    VideoProxyConfig* p = videoProxy();
    return p != nullptr ? static_cast<int32_t>(p->getAVSyncOverMinJitter()) : 3000;
}

uint32_t PlaySyncSource::getAudioHardwareDelay() {
    VideoConfig* v = downlink::videoConfig();
    return v != nullptr ? v->getAudioHardwareDelay() : 0;
}

uint32_t PlaySyncSource::getAppId() { return downlink::ownAppId(); }

uint32_t PlaySyncSource::getLowLatencySyncLevel() {
    AudioProxyConfig* a = downlink::audioProxyConfig();
    return a != nullptr ? a->getLowLatencySyncLevel() : 0;
}

uint32_t PlaySyncSource::getDownlinkRTO() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDownlinkRTO() : 0;
}

uint32_t PlaySyncSource::getVideoPacketNum() { return m_play.videoPlay()->getVideoPacketNum(); }

bool PlaySyncSource::isEnableAvSyncCutdown() {
    VideoProxyConfig* p = videoProxy();
    return p != nullptr && p->isEnableAvSyncCutdown();
}

bool PlaySyncSource::isDisableMultiAvSyncCutdown() {
    VideoProxyConfig* p = videoProxy();
    return p != nullptr && p->isDisableMultiAvSyncCutdown();
}

uint32_t PlaySyncSource::getAVSyncCutDownInterv() {
    VideoProxyConfig* p = videoProxy();
    return p != nullptr ? p->getAVSyncCutDownInterv() : 10000;
}

bool PlaySyncSource::isAccelerateMode() {
    AudioProxyConfig* a = downlink::audioProxyConfig();
    return a != nullptr && a->isAccelerateMode();
}

int32_t PlaySyncSource::getAccMinOverJitter() {
    AudioProxyConfig* a = downlink::audioProxyConfig();
    return a != nullptr ? a->getAccMinOverJitter() : -1;
}

int32_t PlaySyncSource::getAccDecreseOverJitterStep() {
    AudioProxyConfig* a = downlink::audioProxyConfig();
    return a != nullptr ? a->getAccDecreseOverJitterStep() : -1;
}
