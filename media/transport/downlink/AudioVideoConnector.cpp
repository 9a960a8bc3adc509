#include "media/transport/downlink/AudioVideoConnector.h"

#include <algorithm>

#include "media/transport/downlink/AudioStreamHandler.h"
#include "media/transport/downlink/DownlinkSupport.h"
#include "media/transport/subscribe/IPlayModuleParent.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

void AVSyncIdInfo::addStreamInfo(uint32_t uid, uint32_t appId, uint64_t streamId) {
    Lock lock(m_mutex);
    std::vector<VideoIdInfo>& list = m_infos[uid];
    VideoIdInfo v{appId, streamId};
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

void AVSyncIdInfo::deleteStreamInfo(uint32_t uid, uint32_t appId, uint64_t streamId) {
    Lock lock(m_mutex);
    auto it = m_infos.find(uid);
    if (it == m_infos.end()) return;
    auto& list = it->second;
    auto e = std::find(list.begin(), list.end(), VideoIdInfo{appId, streamId});
    if (e != list.end()) list.erase(e);
    if (list.empty()) m_infos.erase(it);
}

bool AVSyncIdInfo::getStreamInfo(uint32_t uid, VideoIdInfo& out) {
    Lock lock(m_mutex);
    out.reset();
    auto it = m_infos.find(uid);
    if (it == m_infos.end() || it->second.empty()) return false;
    out = it->second.front();
    return true;
}

bool AVSyncIdInfo::isStreamInfosEmpty() {
    Lock lock(m_mutex);
    return m_infos.empty();
}

void AVSyncIdInfo::reset() {
    Lock lock(m_mutex);
    m_infos.clear();
}

bool AudioVideoConnector::onStartSubscribeVideo(uint32_t appId, uint64_t streamId) {
    uint32_t uid = static_cast<uint32_t>(streamId >> 32);
    m_info.addStreamInfo(uid, appId, streamId);
    return connectAudioVideo(uid, appId, streamId);
}

bool AudioVideoConnector::onStopSubscribeVideo(uint32_t appId, uint64_t streamId) {
    uint32_t uid = static_cast<uint32_t>(streamId >> 32);
    m_info.deleteStreamInfo(uid, appId, streamId);
    disconnectAudioVideo(uid, appId, streamId);
    VideoIdInfo next;
    if (m_info.getStreamInfo(uid, next)) return connectAudioVideo(uid, next.appId, next.streamId);
    return false;
}

bool AudioVideoConnector::onAddAudioSpeaker(uint32_t uid) {
    VideoIdInfo v;
    if (!m_info.getStreamInfo(uid, v)) return false;
    return connectAudioVideo(uid, v.appId, v.streamId);
}

template <class F>
bool AudioVideoConnector::withHandlers(uint32_t uid, uint64_t streamId, F f) {
    IVideoDownlink* video = m_parent->videoPlay();
    uint32_t minBuffer = 0;
    bool hq = false;
    if (video == nullptr || !video->getStreamSyncInfo(streamId, minBuffer, hq)) return false;
    IAudioDownlink* audio = m_parent->audioPlay();
    IAudioStreamHandler* h = audio != nullptr ? audio->getAudioStreamHandler(uid) : nullptr;
    if (h == nullptr) return false;
    bool done = f(*h, minBuffer, hq);
    h->release();
    return done;
}

bool AudioVideoConnector::connectAudioVideo(uint32_t uid, uint32_t appId, uint64_t streamId) {
    if (appId != downlink::ownAppId()) return false;
    return withHandlers(uid, streamId, [&](IAudioStreamHandler& h, uint32_t minBuffer, bool hq) {
        if (h.getSyncVideoStreamId() != 0) return false;  // the first connection stays
        h.switchToHasVideoMode(appId, streamId, minBuffer, hq);
        Logger::m_instance.logger(2, "%s connectAudioVideo audioSpeaker %u appId %u streamId %u-%u", "[avSync]", uid,
                                  appId, uid, static_cast<uint32_t>(streamId));
        return true;
    });
}

bool AudioVideoConnector::disconnectAudioVideo(uint32_t uid, uint32_t appId, uint64_t streamId) {
    return withHandlers(uid, streamId, [&](IAudioStreamHandler& h, uint32_t, bool) {
        if (h.getSyncVideoStreamId() != streamId) return false;
        h.switchToNoVideoMode();
        Logger::m_instance.logger(2, "%s disconnectAudioVideo audioSpeaker %u appId %u streamId %u-%u", "[avSync]", uid,
                                  appId, uid, static_cast<uint32_t>(streamId));
        return true;
    });
}
