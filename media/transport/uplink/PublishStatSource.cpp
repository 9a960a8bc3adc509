#include "media/transport/uplink/PublishStatSource.h"

#include <map>
#include <string>

#include "media/transport/common/streaminfo/LiveGroupInfo.h"
#include "media/transport/uplink/AudioPublishModule.h"

namespace {
void groupNames(const std::map<std::string, LiveGroupInfo>& groups, std::vector<std::string>& out) {
    out.clear();
    for (const auto& [key, group] : groups) out.push_back(group.getGroupName());
}
}  // namespace

PublishStatSource::PublishStatSource(AudioPublishModule* audio) : m_audio(audio) { IStatPublishSource::set(this); }

PublishStatSource::~PublishStatSource() {
    // Another root may have been installed since; that one stays.
    if (IStatPublishSource::get() == this) IStatPublishSource::set(nullptr);
}

bool PublishStatSource::isPublishingAudio() { return m_audio->isAudioPublishing(); }
uint32_t PublishStatSource::getAudioUploadFrameDuration() { return m_audio->getFrameDuration(); }
void PublishStatSource::regetBigDataCycleStaticsTime(uint32_t& start, uint32_t& end) {
    m_audio->regetBigDataCycleStaticsTime(start, end);
}
bool PublishStatSource::isEnableAudioPacketCheckSum() { return m_audio->isEnableCheckSum(); }
uint32_t PublishStatSource::getAudioCodeoType() { return m_audio->getAudioCodeoType(); }
uint32_t PublishStatSource::getAudioFramesPerPacket() { return m_audio->getAudioFramesPerPacket(); }
bool PublishStatSource::isRsFecEnable() { return m_audio->isRsFecEnable(); }
bool PublishStatSource::isCanSpeak() { return m_audio->isCanSpeak(); }

uint64_t PublishStatSource::getAudioStreamId() { return m_audio->getStreamId(); }

void PublishStatSource::getAudioPublication(AudioPublication& out) {
    std::map<std::string, LiveGroupInfo> groups;
    out.streamId = m_audio->getStreamId();
    m_audio->getAudioPublishGroupInfo(out.streamName, groups);
    groupNames(groups, out.groupNames);
}

void PublishStatSource::getLastAudioPublication(AudioPublication& out) {
    std::map<std::string, LiveGroupInfo> groups;
    m_audio->getLastAudioPublishInfo(out.streamId, out.streamName, groups);
    groupNames(groups, out.groupNames);
}
