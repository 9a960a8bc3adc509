#include "media/transport/subscribe/SubscribeTables.h"

#include <utility>
#include <vector>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/config/ConfigModule.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/subscribe/SubscribeMsgs.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
constexpr uint32_t kVideo = 1, kAudio = 2;
uint32_t jitterStamp() { return jitterenv::now(); }
}  // namespace

// ---------------------------------------------------------------- shared

uint32_t SubscribeTableBase::getStatus(uint64_t id, uint16_t key, uint32_t dflt) const {
    auto s = m_streamStatus.find(id);
    if (s == m_streamStatus.end()) return dflt;
    auto v = s->second.find(key);
    return v != s->second.end() ? v->second : dflt;
}

void SubscribeTableBase::updateStatus(const StatusMap& status) {
    auto held = m_streamStatus.begin();
    for (const auto& [id, st] : status) {
        while (held != m_streamStatus.end() && held->first < id) held = m_streamStatus.erase(held);
        if (held != m_streamStatus.end() && held->first == id) {
            held->second = st;  // an assignment keeps the inner nodes it can
            ++held;
        } else {
            m_streamStatus.emplace_hint(held, id, st);
        }
    }
    m_streamStatus.erase(held, m_streamStatus.end());
}

bool SubscribeTableBase::parseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& streamIdHigh,
                                                     uint64_t& streamId) const {
    if (index == 0) return false;
    std::lock_guard<std::mutex> g(m_indexLock);
    auto it = m_indexMapping.find(index);
    if (it == m_indexMapping.end()) return false;
    appId = it->second.appId;
    streamIdHigh = it->second.streamIdHigh;
    streamId = it->second.streamId;
    return true;
}

void SubscribeTableBase::updateStreamIdMapping() {
    if (m_lastStreamIds.size() < kLastIdsBound) return;
    auto oldest = m_lastStreamIds.begin();
    for (auto it = m_lastStreamIds.begin(); it != m_lastStreamIds.end(); ++it)
        if (it->second.stamp < oldest->second.stamp) oldest = it;
    m_lastStreamIds.erase(oldest);
}

bool SubscribeTableBase::getKeyByLastStreamId(uint64_t id, std::string& key) const {
    auto it = m_lastStreamIds.find(id);
    if (it == m_lastStreamIds.end()) return false;
    key = it->second.key;
    return true;
}

void SubscribeTableBase::compareStreamChanges(const std::set<uint64_t>& oldSet, const std::set<uint64_t>& newSet,
                                              std::set<uint64_t>& added, std::set<uint64_t>& removed) {
    for (uint64_t id : newSet)
        if (oldSet.count(id) == 0) added.insert(id);
    for (uint64_t id : oldSet)
        if (newSet.count(id) == 0) removed.insert(id);
}

template <class Q, class A>
void SubscribeTableBase::rebuildIndexMapping(const StatusMap& status, Q qualifies, A appIdOf, bool videoTag) {
    // A video stream's lines say so; an audio stream's (and a group's) are the audio receive side's.
    auto tagOf = [&](uint64_t id) -> const char* {
        auto st = status.find(id);
        if (!videoTag || st == status.end()) return "[audioRecv]";
        auto t = st->second.find(3);
        return t != st->second.end() && t->second == kVideo ? "[videoRecv]" : "[audioRecv]";
    };
    // Walked by stream id: each id's line and notice come in that order, and
    // an id that takes an index another id held in this same report is told
    // too.
    std::vector<std::pair<uint32_t, StreamIndexMappingInfo>> walked;
    std::map<uint32_t, StreamIndexMappingInfo> previous, next;
    for (const auto& [id, st] : status) {
        auto index = st.find(1012);
        if (index == st.end() || !qualifies(id, st)) continue;
        StreamIndexMappingInfo info{id, static_cast<uint32_t>(id >> 32), appIdOf(id)};
        next[index->second] = info;
        walked.emplace_back(index->second, info);
    }
    {
        std::lock_guard<std::mutex> g(m_indexLock);
        previous.swap(m_indexMapping);
        m_indexMapping = next;
    }
    // Told outside the lock: sending reaches the link module.
    for (const auto& [streamIndex, info] : walked) {
        const uint64_t id = info.streamId;
        const char* tag = tagOf(id);
        Logger::m_instance.logger(2, "%s %u set streamId:%llu streamIndex %u, streamAppId %u", tag, info.streamIdHigh,
                                  static_cast<unsigned long long>(id), streamIndex, info.appId);
        auto p = previous.find(streamIndex);
        if (p != previous.end() && p->second == info) continue;
        Logger::m_instance.logger(2, "%s notify recv streamIndex %u", tag, streamIndex);
        protocol::media::PLiveNotifyRecvStreamIndex msg;
        msg.streamIndex = streamIndex;
        msg.streamAppId = info.appId;
        msg.streamIdHigh = info.streamIdHigh;
        msg.streamId = id;
        if (LinkModule* lm = LinkModule::instance()) lm->sendMsg2Avp(msg.kUri, msg, false);
    }
}

// ---------------------------------------------------------------- groups

void GroupSubscribeInfo::resetGroupSubscribeInfo() {
    clearIndexMapping();
    Lock lock(m_mutex);
    m_groups.clear();
}

void GroupSubscribeInfo::updateGroups(const std::map<std::string, LiveGroupInfo>& groups) {
    Lock lock(m_mutex);
    m_groups = groups;
}

void GroupSubscribeInfo::deleteGroupInfo(const std::string& key) {
    Lock lock(m_mutex);
    m_groups.erase(key);
}

bool GroupSubscribeInfo::checkStreamKey(const std::string& key) {
    Lock lock(m_mutex);
    return m_groups.count(key) != 0;
}

bool GroupSubscribeInfo::getGroupInfo(const std::string& key, LiveGroupInfo& out) {
    Lock lock(m_mutex);
    auto it = m_groups.find(key);
    if (it == m_groups.end()) return false;
    out = it->second;
    return true;
}

uint32_t GroupSubscribeInfo::getStreamType(const std::string& key) {
    Lock lock(m_mutex);
    auto it = m_groups.find(key);
    return it != m_groups.end() ? it->second.getStreamType() : 0;
}

void GroupSubscribeInfo::assambleGroupInfos(KeyCfgMap& out) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups) g.getLiveGroupConfigs(out[key]);
}

void GroupSubscribeInfo::getGroupKeys(std::set<std::string>& out) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups) out.insert(key);
}

void GroupSubscribeInfo::setSubscribeRes(const std::string& key, uint32_t result) {
    if (result != 0) return;
    Lock lock(m_mutex);
    auto it = m_groups.find(key);
    if (it != m_groups.end()) it->second.setLiveGroupConfigValue(1006, 0);
}

void GroupSubscribeInfo::resetGroupStreamId(const std::string& key) {
    Lock lock(m_mutex);
    auto it = m_groups.find(key);
    if (it != m_groups.end()) it->second.setStreamIds({});
}

void GroupSubscribeInfo::updateGroupStreamId(const std::map<std::string, std::set<uint64_t>>& reported,
                                             std::set<uint64_t>& added, std::set<uint64_t>& removed) {
    Lock lock(m_mutex);
    // The tick the transport pass cached, as the other recent-id stamps of
    // the pass: ids reported within one pass tie and go smallest id first.
    TimeUtils* clock = TimeUtils::instance();
    const uint32_t stamp = clock != nullptr ? clock->getLocalTickCount() : 0;
    for (auto& [key, g] : m_groups) {
        auto r = reported.find(key);
        if (r == reported.end()) continue;
        if (g.getStreamType() == kAudio) {
            std::set<uint64_t> old;
            g.getStreamIds(old);
            g.setStreamIds(r->second);
            compareStreamChanges(old, r->second, added, removed);
        }
        for (uint64_t id : r->second) addToStreamIdMapping(id, key, stamp);
    }
}

void GroupSubscribeInfo::updateStreamIndexToMappingInfo(const StatusMap& status) {
    rebuildIndexMapping(
        status,
        [](uint64_t, const std::map<uint16_t, uint32_t>& st) {
            auto t = st.find(3);
            return t != st.end() && t->second == kAudio;
        },
        [this](uint64_t id) { return getAudioStreamAppidByStreamId(id); }, false);
}

bool GroupSubscribeInfo::getAudioStreamKeyByStreamId(uint64_t id, std::string& out) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups) {
        if (g.getStreamType() != kAudio || !g.checkStreamId(id)) continue;
        out = key + "-" + std::to_string(id);
        return true;
    }
    return false;
}

void GroupSubscribeInfo::getAudioGroupKey(uint64_t id, std::string& out) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups)
        if (g.getStreamType() == kAudio && g.checkStreamId(id)) out = key;
}

uint32_t GroupSubscribeInfo::getAudioStreamAppidByStreamId(uint64_t id) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups)
        if (g.getStreamType() == kAudio && g.checkStreamId(id)) return g.getAppId();
    return 0;
}

bool GroupSubscribeInfo::getAllLoginGroupConifg(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    Lock lock(m_mutex);
    for (auto& [key, g] : m_groups) {
        auto& cfg = out[key];
        cfg.properties[2] = g.getCodeRate();
        cfg.properties[3] = 3;
    }
    return !m_groups.empty();
}

// ---------------------------------------------------------------- streams

void StreamSubscribeInfo::resetStreamSubscribeInfo() {
    clearIndexMapping();
    Lock lock(m_mutex);
    m_streams.clear();
    // What a stream was before its last id report means nothing once media
    // is joined anew: the keys name the room, so every meeting added its
    // own, and an id seen again (the same member in a later room) was
    // answered with the key of the earliest room that knew it.
    m_changedStreams.clear();
}

void StreamSubscribeInfo::updateStreams(const std::map<std::string, LiveStreamInfo>& streams) {
    Lock lock(m_mutex);
    m_streams = streams;
}

void StreamSubscribeInfo::deleteStreamInfo(const std::string& key) {
    Lock lock(m_mutex);
    m_streams.erase(key);
}

bool StreamSubscribeInfo::checkStreamKey(const std::string& key) {
    Lock lock(m_mutex);
    return m_streams.count(key) != 0;
}

bool StreamSubscribeInfo::getStreamInfo(const std::string& key, LiveStreamInfo& out) {
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    if (it == m_streams.end()) return false;
    out = it->second;
    return true;
}

uint32_t StreamSubscribeInfo::getStreamType(const std::string& key) {
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    return it != m_streams.end() ? it->second.getStreamType() : 0;
}

uint64_t StreamSubscribeInfo::getStreamIdByStreamKey(const std::string& key) {
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    return it != m_streams.end() ? it->second.getStreamId() : 0;
}

void StreamSubscribeInfo::resetStreamStreamId(const std::string& key) {
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    if (it != m_streams.end()) it->second.setStreamId(0);
}

void StreamSubscribeInfo::setSubscribeRes(const std::string& key, uint32_t result) {
    if (result != 0) return;
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    if (it != m_streams.end()) it->second.setLiveStreamConfigValue(1006, 0);
}

bool StreamSubscribeInfo::getKeyToCfgByStreamKey(const std::string& key, KeyCfgMap& out) {
    Lock lock(m_mutex);
    auto it = m_streams.find(key);
    if (it == m_streams.end()) return false;
    it->second.getLiveStreamConfig(out[key]);
    return true;
}

void StreamSubscribeInfo::assambleStreamInfos(KeyCfgMap& out) {
    Lock lock(m_mutex);
    for (auto& [key, s] : m_streams) s.getLiveStreamConfig(out[key]);
}

void StreamSubscribeInfo::getStreamKeys(std::set<std::string>& out) {
    Lock lock(m_mutex);
    for (auto& [key, s] : m_streams) out.insert(key);
}

void StreamSubscribeInfo::updateStreamStreamId(const std::map<std::string, std::set<uint64_t>>& reported,
                                               std::map<uint64_t, std::string>& newIds, std::set<uint64_t>& videoAdded,
                                               std::set<uint64_t>& videoRemoved, std::set<uint64_t>& audioAdded,
                                               std::set<uint64_t>& audioRemoved) {
    Lock lock(m_mutex);
    const uint32_t stamp = jitterStamp();
    for (auto& [key, s] : m_streams) {
        auto r = reported.find(key);
        // A key reported with no stream id is left as it is: there is no
        // newest id to take.
        if (r == reported.end() || r->second.empty()) continue;
        uint64_t newest = *r->second.rbegin();
        m_changedStreams[key] = s;
        uint64_t old = s.getStreamId();
        s.setStreamId(newest);
        uint32_t type = s.getStreamType();
        if (type == kVideo) {
            std::set<uint64_t> added;
            // A record never reported (or reset) holds id 0, which the
            // receivers are told of as the id that went.
            compareStreamChanges({old}, {newest}, added, videoRemoved);
            for (uint64_t id : added) {
                videoAdded.insert(id);
                newIds.emplace(id, key);
            }
        } else if (type == kAudio) {
            compareStreamChanges({old}, {newest}, audioAdded, audioRemoved);
        }
        for (uint64_t id : r->second) addToStreamIdMapping(id, key, stamp);
    }
}

void StreamSubscribeInfo::updateStreamIndexToMappingInfo(const StatusMap& status) {
    // Video indexes count only where the server enabled the compact video
    // protocol for this client.
    ConfigModule* config = ConfigModule::instance();
    GlobalConfig* global = config != nullptr ? config->global() : nullptr;
    GlobalProxyConfig* proxy = global != nullptr ? global->proxy() : nullptr;
    const bool videoSimp = proxy != nullptr && proxy->getClientVideoSimpProtocolOpt();
    rebuildIndexMapping(
        status,
        [&](uint64_t id, const std::map<uint16_t, uint32_t>& st) {
            auto t = st.find(3);
            if (t == st.end() || (t->second != kVideo && t->second != kAudio)) return false;
            if (t->second == kVideo && !videoSimp) {
                Logger::m_instance.logger(2,
                                          "%s videoSimpProtocolOpt false, ingnore video streamIndex:%u streamId:%llu",
                                          "[videoRecv]", st.at(1012), static_cast<unsigned long long>(id));
                return false;
            }
            return true;
        },
        [this](uint64_t id) { return getStreamAppidByStreamId(id); }, true);
}

uint32_t StreamSubscribeInfo::getAudioStreamAppidByStreamId(uint64_t id) {
    Lock lock(m_mutex);
    for (auto& [key, s] : m_streams)
        if (s.getStreamType() == kAudio && s.getStreamId() == id) return s.getAppId();
    return 0;
}

uint32_t StreamSubscribeInfo::getStreamAppidByStreamId(uint64_t id) {
    Lock lock(m_mutex);
    for (auto& [key, s] : m_streams)
        if (s.getStreamId() == id) return s.getAppId();
    return 0;
}

bool StreamSubscribeInfo::keyOfType(uint64_t id, uint32_t type, std::string& key, bool last) {
    Lock lock(m_mutex);
    bool found = false;
    for (auto& [k, s] : m_streams) {
        if (s.getStreamType() != type || s.getStreamId() != id) continue;
        key = k;
        found = true;
        if (!last) break;
    }
    return found;
}

bool StreamSubscribeInfo::getAudioStreamKeyByStreamId(uint64_t id, std::string& key) {
    return keyOfType(id, kAudio, key, false);
}
bool StreamSubscribeInfo::getVideoStreamKeyByStreamId(uint64_t id, std::string& key) {
    return keyOfType(id, kVideo, key, false);
}
void StreamSubscribeInfo::getAudioStreamKey(uint64_t id, std::string& key) { keyOfType(id, kAudio, key, true); }

bool StreamSubscribeInfo::getChangedVideoStreamKeyByStreamId(uint64_t id, std::string& key) {
    Lock lock(m_mutex);
    for (auto& [k, s] : m_changedStreams)
        if (s.getStreamType() == kVideo && s.getStreamId() == id) {
            key = k;
            return true;
        }
    return false;
}

bool StreamSubscribeInfo::getStreamIndexInfo(uint32_t& index, uint32_t appId, uint32_t streamIdHigh,
                                             uint64_t streamId) {
    index = 0;
    std::lock_guard<std::mutex> g(m_indexLock);
    for (auto& [i, m] : m_indexMapping)
        if (m.appId == appId && m.streamIdHigh == streamIdHigh && m.streamId == streamId) {
            index = i;
            return true;
        }
    return false;
}

bool StreamSubscribeInfo::getFrameRateByStreamId(uint64_t id, uint32_t& rate) {
    Lock lock(m_mutex);
    rate = 0;
    const std::string* key = nullptr;
    bool present = false;
    for (auto& [k, s] : m_streams) {
        if (s.getStreamType() != kVideo || s.getStreamId() != id) continue;
        key = &k;
        rate = s.getLiveConfigValue(11);
        present = rate != 0xFFFFFFFFu;
        break;
    }
    Logger::m_instance.logger(2, "getFrameRateByStreamId streamid:%u-%u streamkey:%s frameRate:%u",
                              static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id),
                              key != nullptr ? key->c_str() : "", rate);
    return present;
}

bool StreamSubscribeInfo::streamConfigOfType(uint32_t type,
                                             std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    Lock lock(m_mutex);
    bool any = false;
    for (auto& [key, s] : m_streams) {
        if (s.getStreamType() != type) continue;
        auto& cfg = out[key];
        cfg.properties[1] = s.getUid();
        cfg.properties[2] = s.getCodeRate();
        cfg.properties[3] = type;
        s.getFirstRefStreamKey(cfg.refStreamKey);
        any = true;
    }
    return any;
}

bool StreamSubscribeInfo::assambleProxyFetchStreamsInfo(
    std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    return getAllVideoStreamConfig(out) || getAllAudioStreamConfig(out);
}

bool StreamSubscribeInfo::getAllVideoStreamConfig(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    return streamConfigOfType(kVideo, out);
}

bool StreamSubscribeInfo::getAllAudioStreamConfig(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    return streamConfigOfType(kAudio, out);
}
