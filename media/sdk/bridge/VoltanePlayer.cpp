#include "media/sdk/bridge/VoltanePlayer.h"

#include <set>

#include "media/engine/base/PlatLog.h"
#include "media/engine/engine/ILiveEngine.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "media/sdk/bridge/VoltaneValues.h"

namespace {

constexpr const char* kTag = "ycall";

template <class Record, class Item, class Convert>
std::string collect(const std::vector<std::shared_ptr<Item>>& items, std::set<Record>& out, Convert convert) {
    std::string text = "[";
    for (const auto& item : items) {
        Record r;
        convert(item.get(), r);
        text += r.toString();
        out.insert(r);
    }
    return text + "]";
}

}  // namespace

void VoltanePlayer::streamConvert(const VoltaneStream* stream, YStreamInfo& record) {
    if (!stream) return;
    if (!stream->streamName.empty()) record.streamName = stream->streamName;
    record.appId = stream->appId;
    record.uid = stream->speakerUid;
    record.bVideo = stream->bVideo;
    record.toView = VoltaneView::hostOf(stream->toView);
    record.scaleMode = stream->scaleMode;
    record.lineSeq = stream->lineSeq;
}

void VoltanePlayer::groupConvert(const VoltaneGroup* group, YGroupInfo& record) {
    if (!group) return;
    record.appId = group->appId;
    record.groupName = group->groupName;
}

namespace {

using Sets = std::pair<std::set<YStreamInfo>, std::set<YGroupInfo>>;

// The records of both lists, logged under the operation's name.
Sets recordsOf(const char* op, const VoltanePlayer::Streams& streams, const VoltanePlayer::Groups& groups) {
    Sets sets;
    const std::string st = collect(streams, sets.first, [](const VoltaneStream* v, YStreamInfo& r) {
        r.lineSeq = 0xFFFFFFFFu;
        VoltanePlayer::streamConvert(v, r);
    });
    const std::string gt = collect(groups, sets.second, VoltanePlayer::groupConvert);
    if (op)
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "%s streamList=(%u)%s, groupList=(%u)%s", op,
                static_cast<unsigned>(streams.size()), st.c_str(), static_cast<unsigned>(groups.size()), gt.c_str());
    return sets;
}

}  // namespace

std::set<YStreamInfo> VoltanePlayer::streamRecords(const Streams& streams) {
    return recordsOf(nullptr, streams, {}).first;
}

int32_t VoltanePlayer::startPlayStreams(const Streams& streams, const Groups& groups) {
    Sets sets = recordsOf("startPlayStreams", streams, groups);
    return static_cast<int32_t>(ILiveEngine::instance()->startPlayStreams(sets.first, sets.second));
}

int32_t VoltanePlayer::stopPlayStreams(const Streams& streams, const Groups& groups) {
    Sets sets = recordsOf("stopPlayStreams", streams, groups);
    return static_cast<int32_t>(ILiveEngine::instance()->stopPlayStreams(sets.first, sets.second));
}

namespace {
YStreamInfo recordOf(const VoltaneStream& stream) {
    YStreamInfo r;
    r.lineSeq = 0xFFFFFFFFu;
    VoltanePlayer::streamConvert(&stream, r);
    return r;
}
}  // namespace

bool VoltanePlayer::enableHardwareDecoder(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableHardwareDecoder enable=%d", enable ? 1 : 0);
    return ILiveEngine::instance()->enableHardwareDecoder(enable, 1);
}

bool VoltanePlayer::updatePlarIvoduView(void* view, int32_t scaleMode, const VoltaneStream& stream) {
    YStreamInfo r = recordOf(stream);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "updatePlarIvoduView toView=%p, scalemode=%u, stream=%s", view,
            static_cast<unsigned>(scaleMode), r.toString().c_str());
    return ILiveEngine::instance()->updatePlarIvoduView(VoltaneView::hostOf(view), static_cast<uint32_t>(scaleMode),
                                                        r) != 0;
}

bool VoltanePlayer::enableMute(bool enable, const VoltaneStream& stream) {
    YStreamInfo r = recordOf(stream);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableMute enable=%d, stream=%s", enable ? 1 : 0, r.toString().c_str());
    return ILiveEngine::instance()->enableMuteStream(r, enable);
}

bool VoltanePlayer::enableMute(bool enable, const std::string& uid) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableMute enable=%d, uid=%s", enable ? 1 : 0, uid.c_str());
    std::string text = uid;
    return ILiveEngine::instance()->enableMuteStringUid(enable, text);
}

bool VoltanePlayer::enableAllMute(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableAllMute enable=%d", enable ? 1 : 0);
    ILiveEngine::instance()->enableMuteAllLiveAudio(enable);
    return true;
}

bool VoltanePlayer::setPlayVolume(uint32_t volume, const VoltaneStream& stream) {
    YStreamInfo r = recordOf(stream);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setPlayVolume volume=%u, stream=%s", volume, r.toString().c_str());
    return ILiveEngine::instance()->setPlayVolume(r, volume);
}

bool VoltanePlayer::setRemoteUidVoicePosition(int32_t azimuth, int32_t gain, const VoltaneStream& stream) {
    YStreamInfo r = recordOf(stream);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setRemoteAudioStreamVoicePosition azimuthu=%d, gain=%d, stream=%s",
            azimuth, gain, r.toString().c_str());
    return ILiveEngine::instance()->setRemoteUidVoicePosition(r, azimuth, gain);
}

bool VoltanePlayer::setSpeakerVolume(uint32_t volume) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "setSpeakerVolume volume=%u", volume);
    return ILiveEngine::instance()->setSpeakerVolume(volume);
}

void VoltanePlayer::enableLoudSpeaker(bool enable) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableLoudSpeaker enable=%d", enable ? 1 : 0);
    ILiveEngine::instance()->enableLoudSpeaker(enable);
}

void VoltanePlayer::enableAnimation(bool enable, double duration) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "enableAnimation enable=%d, duraion=%f", enable ? 1 : 0, duration);
    ILiveEngine::instance()->enableAnimation(enable, static_cast<float>(duration));
}

bool VoltanePlayer::getLoudSpeakerEnabled() {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "getLoudSpeakerEnabled");
    return ILiveEngine::instance()->getLoudSpeakerEnabled();
}

int32_t VoltanePlayer::setPlayVolumeInterval(uint32_t interval, uint32_t moreThanThd, uint32_t lessThanThd,
                                             uint32_t /*smooth*/) {
    ILiveEngine::instance()->setPlayVolumeInterval(static_cast<int32_t>(interval), static_cast<int32_t>(moreThanThd),
                                                   static_cast<int32_t>(lessThanThd));
    return 0;
}

bool VoltanePlayer::isSupportH265() { return INimboServiceManager::instance()->getH265SupportMode() > 0; }
