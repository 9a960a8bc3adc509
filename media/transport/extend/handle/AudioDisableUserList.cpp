#include "media/transport/extend/handle/AudioDisableUserList.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/tools/PooledStrStream.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr const char* kTag = "[audioPlay]";
}  // namespace

void AudioDisableUserList::onAppMuteAudioByUid(uint32_t uid, bool mute) {
    Lock lock(m_mutex);
    Logger::m_instance.logger(10, "%s AudioDisableUserList app mute audio, uid %u isMute %hhu", kTag, uid,
                              static_cast<unsigned char>(mute));
    if (mute)
        m_uids.insert(uid);
    else
        m_uids.erase(uid);
}

void AudioDisableUserList::onAppMuteAudioByStringUid(const std::string& strUid, bool mute) {
    Lock lock(m_mutex);
    Logger::m_instance.logger(10, "%s AudioDisableUserList app mute audio, uid %s isMute %hhu", kTag, strUid.c_str(),
                              static_cast<unsigned char>(mute));
    if (mute) {
        m_strUids.insert(strUid);
        return;
    }
    m_strUids.erase(strUid);
    auto it = m_uidsOfStrUid.find(strUid);
    if (it == m_uidsOfStrUid.end()) return;
    for (uint32_t uid : it->second) m_uids.erase(uid);
    m_uidsOfStrUid.erase(it);
}

void AudioDisableUserList::recvSpkStringUid(uint32_t uid, const std::string& strUid) {
    Lock lock(m_mutex);
    if (m_strUids.empty() || m_strUids.count(strUid) == 0) return;
    m_uids.insert(uid);
    m_uidsOfStrUid[strUid].insert(uid);
}

void AudioDisableUserList::onAppMuteAllAudio(bool all) {
    Lock lock(m_mutex);
    m_allMuted = all;
    if (!all) {
        m_uids.clear();
        m_strUids.clear();
        m_uidsOfStrUid.clear();
    }
}

bool AudioDisableUserList::isIgnoreSpeakerVoice(uint32_t uid) {
    Lock lock(m_mutex);
    return m_allMuted || m_uids.count(uid) != 0;
}

void AudioDisableUserList::onTimeOut(uint32_t count) { printMuteUid(count); }

// Only the numeric uids: a string uid shows once a speaker mapped to it.
void AudioDisableUserList::printMuteUid(uint32_t count) {
    Lock lock(m_mutex);
    if (count % 30 != 0 || m_uids.empty()) return;
    PooledStrStream text;
    *text << "ignore uid size " << static_cast<uint32_t>(m_uids.size()) << " ,uid ";
    for (uint32_t u : m_uids) *text << u << " ";
    Logger::m_instance.logger(2, "%s show ignore uid %s", kTag, text->str());
}
