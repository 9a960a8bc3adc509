#include "media/transport/sync/SyncSupport.h"

#include <utility>

#include "media/transport/config/ConfigModule.h"
#include "media/transport/info/RTOCalculator.h"
#include "media/transport/info/AppIdInfo.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/subscribe/IPlayModuleParent.h"

namespace syncsupport {

void getAudioSpeakerList(IMediaSyncerModuleParent* parent, std::set<uint32_t>& out) {
    if (IAudioDownlink* audio = parent->audioPlayModudle()) audio->getAudioSpeakerList(out);
}

AudioHandlerRef getAudioStreamHandler(IMediaSyncerModuleParent* parent, uint32_t uid) {
    IAudioDownlink* audio = parent->audioPlayModudle();
    return AudioHandlerRef(audio != nullptr ? audio->getAudioStreamHandler(uid) : nullptr);
}

AudioHandlerRef getSyncAudioStreamHandler(IMediaSyncerModuleParent* parent, uint64_t streamId) {
    IAudioDownlink* audio = parent->audioPlayModudle();
    return AudioHandlerRef(audio != nullptr ? audio->getSyncAudioStreamHandler(streamId) : nullptr);
}

void getStreamHandlers(IMediaSyncerModuleParent* parent, std::map<uint64_t, VideoHandlerRef>& out) {
    IVideoDownlink* video = parent->videoPlayModudle();
    if (video == nullptr) return;
    video->getSyncVideoStreams([&](uint64_t id, IVideoDownlink::SyncVideoRef&& ref) { out[id] = std::move(ref); });
}

VideoHandlerRef getStreamHandler(IMediaSyncerModuleParent* parent, uint64_t streamId) {
    IVideoDownlink* video = parent->videoPlayModudle();
    return video != nullptr ? video->getSyncVideoStream(streamId) : nullptr;
}

uint32_t getVideoPacketNum(IMediaSyncerModuleParent* parent) {
    IVideoDownlink* video = parent->videoPlayModudle();
    return video != nullptr ? video->getVideoPacketNum() : 0;
}

AudioProxyConfig* audioProxyConfig() {
    ConfigModule* m = ConfigModule::instance();
    AudioConfig* a = m != nullptr ? m->audio() : nullptr;
    return a != nullptr ? a->proxy() : nullptr;
}

VideoConfig* videoConfig() {
    ConfigModule* m = ConfigModule::instance();
    return m != nullptr ? m->video() : nullptr;
}

VideoProxyConfig* videoProxyConfig() {
    VideoConfig* v = videoConfig();
    return v != nullptr ? v->proxy() : nullptr;
}

int32_t getAVSyncOverMinJitter() {
    VideoProxyConfig* p = videoProxyConfig();
    return p != nullptr ? static_cast<int32_t>(p->getAVSyncOverMinJitter()) : 3000;
}

bool isEnableLowLatency() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isEnableLowLatency();
}

uint32_t getAppId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getAppId() : 0;
}

uint32_t getDownlinkRTO() {
    RTOCalculator* r = RTOCalculator::instance();
    return r != nullptr ? r->getDownlinkRTO() : 0;
}

}  // namespace syncsupport
