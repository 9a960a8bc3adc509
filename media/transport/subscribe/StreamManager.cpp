#include "media/transport/subscribe/StreamManager.h"

#include <cstdlib>

#include "media/transport/subscribe/SubscribeSupport.h"

using namespace subscribe_support;

namespace {
uint32_t numberOf(const std::map<uint32_t, std::string>& extra, uint32_t key) {
    auto it = extra.find(key);
    return it != extra.end() ? static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 10)) : 0;
}
}  // namespace

void StreamManager::queryChannelStreams(const std::string& channelId, uint64_t appId, uint64_t fromUid) {
    UserInfo* u = user();
    if (u != nullptr && u->isVoiceOnlySdk()) return;
    Logger::m_instance.logger(2, "send queryChannelStreams req chanid = %s, appid = %lld, fromuid = %lld",
                              channelId.c_str(), static_cast<long long>(appId), static_cast<long long>(fromUid));
    protocol::media::PLiveQueryChannelStreams msg;
    msg.chanid = channelId;
    msg.appid = appId;
    msg.fromuid = fromUid;
    if (LinkModule* lm = links()) lm->sendMsg2LiveVg(msg.kUri, msg, true);
}

void StreamManager::onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& res) {
    UserInfo* u = user();
    const uint64_t own = ownUid();
    const std::string ownStr = u != nullptr ? u->getStringUid() : std::string();
    std::map<std::string, std::map<uint32_t, uint32_t>> streams;
    std::map<std::string, std::string> strByKey;
    std::map<uint32_t, std::string> strByUid;
    for (auto& [key, info] : res.userStreams) {
        auto s12 = info.extend.find(12);
        if (info.uid == own) {
            if (s12 != info.extend.end() && s12->second != ownStr) {
                m_parent->onDuplicatedUid(3);
                return;
            }
            continue;
        }
        auto& cfg = streams[key];
        cfg[2] = static_cast<uint32_t>(info.uid);
        cfg[4] = info.codeRate;
        cfg[3] = info.streamType;
        cfg[5] = numberOf(info.extend, 8);
        if (info.streamType == 1) {
            cfg[11] = numberOf(info.extend, 4);
            cfg[12] = numberOf(info.extend, 7);
            cfg[13] = numberOf(info.extend, 6);
        }
        if (s12 != info.extend.end()) {
            strByKey[key] = s12->second;
            strByUid[static_cast<uint32_t>(info.uid)] = s12->second;
        }
    }
    Logger::m_instance.logger(2,
                              " get queryChannelStreams res myuid = %d, chanid = %s, appid = %lld, version = %lld, "
                              "userStreams size = %d, speakers size = %d, streamMap.size = %d",
                              static_cast<int>(own), res.channelId.c_str(), static_cast<long long>(res.appid),
                              static_cast<long long>(res.version), static_cast<int>(res.userStreams.size()),
                              static_cast<int>(res.speakers.size()), static_cast<int>(streams.size()));
    updateChannelUidMap({{res.channelId, strByUid}});
    if (NotifyEvent* n = notifier()) n->notifyServiceStreamsNotify(ownAppId(), res.channelId, streams, strByKey);
}

void StreamManager::updateChannelUidMap(const std::map<std::string, std::map<uint32_t, std::string>>& map) {
    if (map == m_channelUidMap) return;
    m_channelUidMap = map;
    UserInfo* u = user();
    if (u == nullptr) return;
    for (auto& [channel, uids] : map) {
        u->removeAnchorMapUid(channel);
        u->setAnchorMapUid(channel, uids);
    }
    std::map<uint32_t, std::string> all;
    u->getMapingUid(all);
    if (NotifyEvent* n = notifier())
        for (auto& [uid, str] : all) n->notifyStrUidMapInLive(uid, str, true);
}
