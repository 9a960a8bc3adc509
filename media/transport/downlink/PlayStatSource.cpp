#include "media/transport/downlink/PlayStatSource.h"

#include <vector>

#include "media/transport/downlink/AudioPlayModule.h"
#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/AudioVideoConnector.h"
#include "media/transport/downlink/PlayModuleImp.h"
#include "media/transport/extend/handle/PlayModule.h"
#include "media/transport/subscribe/ISubscribeModule.h"

namespace {

// A counted audio stream handler given back when the answer is read.
class HeldAudioStream {
public:
    explicit HeldAudioStream(AudioStreamHandler* h) : m_h(h) {}
    ~HeldAudioStream() {
        if (m_h != nullptr) m_h->release();
    }
    HeldAudioStream(const HeldAudioStream&) = delete;
    HeldAudioStream& operator=(const HeldAudioStream&) = delete;
    AudioStreamHandler* operator->() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    AudioStreamHandler* m_h;
};

IStatPlaySource::VideoStream toVideoStream(const VideoStreamStatInfo& info) {
    IStatPlaySource::VideoStream v;
    v.id = info.streamId;
    v.streamKey = info.streamKey;
    v.groupKey = info.groupKey;
    v.fromWhere = info.fromWhere;
    v.recvFastAccessInterv = info.recvFastAccessInterv;
    return v;
}

}  // namespace

uint64_t PlayStatSource::getAudioStreamId(uint32_t uid) {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr ? audio->getAudioStreamId(uid) : 0;
}

std::string PlayStatSource::getAudioStreamKey(uint64_t id) {
    std::string key;
    if (ISubscribeModule* s = m_play.subscribe()) s->getAudioStreamKey(id, key);
    return key;
}

std::string PlayStatSource::getAudioGroupKey(uint64_t id) {
    std::string key;
    if (ISubscribeModule* s = m_play.subscribe()) s->getAudioGroupKey(id, key);
    return key;
}

bool PlayStatSource::getOneAudioStream(uint64_t& id) {
    AudioPlayModule* audio = m_play.audioModule();
    if (audio == nullptr) return false;
    HeldAudioStream h(audio->getOneAudioStreamHandler());
    if (!h) return false;
    id = audio->getAudioStreamId(h->getSpeakerUid());
    return true;
}

bool PlayStatSource::getVideoStream(uint64_t id, VideoStream& out) {
    std::vector<VideoStreamStatInfo> streams;
    if (IVideoDownlink* v = m_play.videoPlay()) v->getVideoStreams(streams);
    for (const VideoStreamStatInfo& s : streams) {
        if (s.streamId != id) continue;
        out = toVideoStream(s);
        return true;
    }
    return false;
}

bool PlayStatSource::getOneVideoStream(VideoStream& out) {
    std::vector<VideoStreamStatInfo> streams;
    if (IVideoDownlink* v = m_play.videoPlay()) v->getVideoStreams(streams);
    if (streams.empty()) return false;
    out = toVideoStream(streams.front());
    return true;
}

uint32_t PlayStatSource::getOneAudioRecvFastAccessInterv() {
    AudioPlayModule* audio = m_play.audioModule();
    if (audio == nullptr) return 0;
    HeldAudioStream h(audio->getOneAudioStreamHandler());
    return h ? h->getRecvFastAccessInterv() : 0;
}

bool PlayStatSource::hasVideoSpeaker() {
    AudioVideoConnector* c = m_play.audioVideoConnector();
    return c != nullptr && c->hasVideoSpeaker();
}

bool PlayStatSource::isEnableAudioPacketCheckSum() {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr && audio->isEnableAudioPacketCheckSum();
}

bool PlayStatSource::hasSyncVideo(uint32_t uid) {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr && audio->hasSyncVideo(uid);
}

bool PlayStatSource::isIgnoreSpeakerVoice(uint32_t uid) {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr && audio->isIgnoreSpeakerVoice(uid);
}

uint32_t PlayStatSource::getAudioAccelerateDuration(uint32_t uid) {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr ? audio->getAudioAccelerateDuration(uid) : 0;
}

uint32_t PlayStatSource::getAudioDownlinkRTO() {
    AudioPlayModule* audio = m_play.audioModule();
    return audio != nullptr ? audio->getAudioDownlinkRTO() : 0;
}
