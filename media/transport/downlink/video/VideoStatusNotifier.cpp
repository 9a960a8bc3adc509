#include "media/transport/downlink/video/VideoStatusNotifier.h"

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/streaminfo/StreamInfoHelper.h"
#include "media/transport/downlink/DownlinkSupport.h"

namespace {
constexpr const char* kSubscribe = "[subscribe]";
uint32_t hi(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
uint32_t lo(uint64_t id) { return static_cast<uint32_t>(id); }
}  // namespace

void VideoStatusNotifier::notifyAppStreamInfoInLive(uint64_t streamId, const Meta& metaData) {
    if (m_streams.count(streamId) != 0) return;
    std::string key;
    if (!m_parent->getVideoStreamKeyByStreamId(streamId, key) || key.empty()) return;
    auto extra = metaData.find(5);
    uint32_t appId = 0;
    std::string name;
    StreamInfoHelper::parseKey(key, appId, name);
    if (NotifyEvent* n = downlink::notifier())
        n->notifrIvoduStreamStatusInLive(appId, name, kArrived, streamId, extra == metaData.end() ? 0 : extra->second);
    m_streams[streamId] = false;
    Logger::m_instance.logger(2, "%s %s notify stream arrive inlive, streamid %u-%u", kSubscribe, key.c_str(),
                              hi(streamId), lo(streamId));
}

void VideoStatusNotifier::tryNotifrIvoduStreamCloseInLive(const std::set<uint64_t>& streamIds, bool deleted) {
    for (uint64_t id : streamIds) {
        if (m_streams.count(id) == 0) continue;
        std::string key;
        bool found = !deleted && m_parent->getChangedVideoStreamKeyByStreamId(id, key) && !key.empty();
        if (!found) found = m_parent->getVideoStreamKeyByStreamId(id, key) && !key.empty();
        // A stream without any key ends the pass: the rest wait for the next call.
        if (!found) return;
        uint32_t appId = 0;
        std::string name;
        StreamInfoHelper::parseKey(key, appId, name);
        if (NotifyEvent* n = downlink::notifier()) n->notifrIvoduStreamStatusInLive(appId, name, kClosed, id, 0);
        m_streams.erase(id);
        Logger::m_instance.logger(2, "%s %s remove notify streamId %u-%u inlive", kSubscribe, key.c_str(), hi(id),
                                  lo(id));
    }
}

void VideoStatusNotifier::tryNotifrIvoduStreamClose(uint64_t groupId, const std::set<uint64_t>& streamIds) {
    for (uint64_t id : streamIds) {
        if (m_streams.count(id) == 0) continue;
        if (NotifyEvent* n = downlink::notifier()) n->notifrIvoduStreamStatus(1, 2, hi(id), 0, groupId, id);
        Logger::m_instance.logger(2, "%s %u remove notify streamId %llu new mode", kSubscribe, lo(groupId),
                                  static_cast<unsigned long long>(id));
        m_streams.erase(id);
    }
}

void VideoStatusNotifier::setAppSubcribeStatus(uint64_t streamId, bool flag) {
    auto it = m_streams.find(streamId);
    if (it != m_streams.end()) it->second = flag;
}

bool VideoStatusNotifier::getStreamAppSubStatus(uint64_t streamId) const {
    auto it = m_streams.find(streamId);
    return it != m_streams.end() && it->second;
}
