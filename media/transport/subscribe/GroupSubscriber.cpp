#include "media/transport/subscribe/GroupSubscriber.h"

#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/subscribe/SubscribeSupport.h"

using namespace subscribe_support;

namespace {
constexpr const char* kTag = "[subscribe]";
}

GroupSubscribeInfo& GroupSubscriber::table() { return isAnchor() ? m_anchor : m_audience; }

void GroupSubscriber::setSubscribeInfo(bool anchor, QLiveGroupMap& anchorGroups, QLiveGroupMap& audienceGroups) {
    setSubscribe(anchorGroups, true, anchor);
    setSubscribe(audienceGroups, false, !anchor);
}

void GroupSubscriber::setSubscribe(QLiveGroupMap& groups, bool anchorTable, bool active) {
    GroupSubscribeInfo& t = table(anchorTable);
    {
        PooledStrStream text;
        for (auto& [appId, set] : groups) {
            *text << "appId " << appId << "[";
            for (const auto& g : set) {
                *text << " loginGroup " << g.loginGroup.c_str() << " config[";
                for (auto& [k, v] : g.config) *text << " " << k << ":" << v;
                *text << "]";
            }
            *text << "] ";
        }
        Logger::m_instance.logger(2, "%s GroupSubscriber print subscribeinfo login group as %s, %s", kTag,
                                  anchorTable ? "anchor" : "audience", text->str());
    }
    KeyCfgMap fresh, old, added, remain, deleted;
    for (auto& [appId, set] : groups)
        for (const auto& g : set) {
            std::string key;
            StreamInfoHelper::genKey(appId, g.loginGroup, key);
            fresh[key] = g.config;
        }
    t.assambleGroupInfos(old);
    compareGroupKeys(fresh, old, added, remain, deleted);
    for (auto& [key, cfg] : deleted) t.deleteGroupInfo(key);
    updateSubscribeInfo(remain, added, anchorTable);
    if (!active) return;
    UserInfo* u = user();
    if (u != nullptr && u->isMediaJoined() && !avpReady(0))
        if (LinkModule* lm = links()) lm->startAvpLinkManager();
    tryRemoveSubscribeInLive(deleted);
    trySubscribeInLive(added, true);
}

void GroupSubscriber::compareGroupKeys(const KeyCfgMap& fresh, KeyCfgMap& old, KeyCfgMap& added, KeyCfgMap& remain,
                                       KeyCfgMap& deleted) {
    for (auto& [key, cfg] : fresh) {
        auto it = old.find(key);
        if (it == old.end()) {
            added[key] = cfg;
        } else {
            remain[key] = it->second;
            old.erase(it);
        }
    }
    deleted = old;
    Logger::m_instance.logger(2,
                              "%s compare groupKey result, remainGroups size %u addGroups size %u deleteGroups size %u",
                              kTag, static_cast<uint32_t>(remain.size()), static_cast<uint32_t>(added.size()),
                              static_cast<uint32_t>(deleted.size()));
}

// A new group's configuration gets its fast-access keys in place, so they
// go out in the subscribe message too.
void GroupSubscriber::getGroupKeyToInfos(GroupSubscribeInfo& t, const KeyCfgMap& remain, KeyCfgMap& added,
                                         std::map<std::string, LiveGroupInfo>& records) {
    for (auto& [key, cfg] : remain) {
        LiveGroupInfo g;
        t.getGroupInfo(key, g);
        records[key] = g;
    }
    UserInfo* u = user();
    const bool noFast = u != nullptr && u->isVoiceOnlySdk() && u->isEnableLowLatency();
    for (auto& [key, cfg] : added) {
        if (!noFast) {
            cfg[1006] = videoFastAccessInterval();
            cfg[1005] = 1;
        }
        uint32_t appId = 0;
        std::string name;
        StreamInfoHelper::parseKey(key, appId, name);
        LiveGroupInfo g(appId, name);
        g.setLiveGroupConfigs(cfg);
        records[key] = g;
    }
}

void GroupSubscriber::updateSubscribeInfo(const KeyCfgMap& remain, KeyCfgMap& added, bool anchorTable) {
    GroupSubscribeInfo& t = table(anchorTable);
    std::map<std::string, LiveGroupInfo> records;
    getGroupKeyToInfos(t, remain, added, records);
    t.updateGroups(records);
}

void GroupSubscriber::trySubscribeInLive(KeyCfgMap& groups, bool reset) {
    if (groups.empty()) return;
    if (reset)
        for (auto& [key, cfg] : groups) table().resetGroupStreamId(key);
    protocol::media::PLiveSubscribe msg;
    msg.uid = ownUid();
    msg.appid = ownAppId();
    msg.subscribe = 1;
    msg.groupKeyCfg = groups;
    msg.lineSeq = curLineSeq();
    sendToProxy(msg);
    if (sendUdpCopies(msg, videoLoginAndSubscribeMode()))
        Logger::m_instance.logger(2, "%s send subscribe 5 times by UDP, addStreams %u addGroups %u option %u",
                                  "[loginAndSub]", 0u, static_cast<uint32_t>(groups.size()), 0u);
    sendSubscribeGroupToSmServer(groups, true);
    Logger::m_instance.logger(2, "%s send subscribe, addGroups %u option %u", kTag,
                              static_cast<uint32_t>(groups.size()), 0u);
}

void GroupSubscriber::tryRemoveSubscribeInLive(const KeyCfgMap& groups) {
    if (groups.empty()) return;
    protocol::media::PLiveSubscribe msg;
    msg.uid = ownUid();
    msg.appid = ownAppId();
    msg.subscribe = 0;
    msg.groupKeyCfg = groups;
    msg.lineSeq = 0xFFFFFFFFu;
    sendToProxy(msg);
    if (sendUdpCopies(msg, videoLoginAndSubscribeMode()))
        Logger::m_instance.logger(2, "%s send removeSubscribe 5 times by UDP, deleteGroups %u", "[loginAndSub]",
                                  static_cast<uint32_t>(groups.size()));
    sendSubscribeGroupToSmServer(groups, false);
    for (auto& [key, cfg] : groups) {
        std::string name = nameOfKey(key);
        m_notifiedNames.erase(name);
        notifySubscribeStatus(name, 3);
    }
    Logger::m_instance.logger(2, "%s send removeSubscribe, deleteGroups %u", kTag,
                              static_cast<uint32_t>(groups.size()));
}

void GroupSubscriber::sendSubscribeGroupToSmServer(const KeyCfgMap& groups, bool subscribe) {
    LinkModule* lm = links();
    if (groups.empty() || lm == nullptr || !lm->isSmLinkReady()) return;
    UserInfo* u = user();
    protocol::media::PLiveSmSubscribeReq req;
    req.uid = ownUid();
    req.appid = ownAppId();
    req.subscribe = subscribe ? 1 : 0;
    req.groupKeyCfg = groups;
    req.lineSeq = curLineSeq();
    if (u != nullptr) {
        req.wanIp = u->getClientWanIp();
        req.roomId = u->getSid();
        req.sdkVer = u->getSdkVersion();
        req.transVer = u->getTransVersion();
        req.serviceType = u->getServiceTypeInLive();
        req.imsi = u->getImsi();
        req.sceneId = u->getSceneId();
    }
    req.clientType = MediaUtils::GetClientType();
    req.userType = isAnchor() ? 1 : 2;
    req.sendTime = TimeUtils::readTick();
    Logger::m_instance.logger(2, "%s send %s to sm sever groups:%u", "[smManager]",
                              subscribe ? "subscribe" : "removeSubscribe", static_cast<uint32_t>(groups.size()));
    ProtocolPrinter::printProtocol("[subscribe]", req.kUri, req, true, true);
    lm->sendMsg2Sm(req.kUri, req, true);
}

void GroupSubscriber::onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t) {
    Logger::m_instance.logger(2, "%s recv subscribe res", kTag);
    recvSubscribeRes(res.subscribe, res.streamResInfos);
}

void GroupSubscriber::onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                                 uint32_t) {
    Logger::m_instance.logger(2, "%s recv login and subscribe res, bFromUdp %hhu", kTag,
                              static_cast<unsigned char>(fromUdp));
    recvSubscribeRes(res.subscribe != 0, res.streamResInfos);
}

void GroupSubscriber::recvSubscribeRes(bool subscribe,
                                       const std::map<std::string, protocol::media::PLiveStreamResInfo>& results) {
    if (!subscribe) return;
    GroupSubscribeInfo& t = table();
    ConfigModule* cm = ConfigModule::instance();
    const bool together = cm != nullptr && cm->video() != nullptr && cm->video()->isLoginAndSubscribeMode();
    recordSubscribeResults(t, results, together, m_notifiedNames);
}

void GroupSubscriber::onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg) {
    if (msg.streamKeyToId.empty()) return;
    GroupSubscribeInfo& t = table();
    std::set<uint64_t> added, removed;
    t.updateGroupStreamId(msg.streamKeyToId, added, removed);
    Logger::m_instance.logger(10, "%s notify recv streamsIds, aAddSize:%u, aDelete:%u (a->audio)", kTag,
                              static_cast<uint32_t>(added.size()), static_cast<uint32_t>(removed.size()));
    deleteAudioReceiverByStreamIdInLive(removed);
    addAudioReceiverByStreamIdInLive(added);
    t.updateStatus(msg.status);
    t.updateStreamIndexToMappingInfo(msg.status);
    m_parent->updateAudioReceiverStreamIndex();
}

void GroupSubscriber::deleteAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids) {
    for (uint64_t id : ids) {
        m_parent->deleteAudioReceiverByStreamid(id);
        Logger::m_instance.logger(10, "%s %u-%u delete audio receiver, as the audio streamId has changed.", kTag,
                                  static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id));
    }
}

void GroupSubscriber::addAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids) {
    for (uint64_t id : ids) m_parent->addAudioReceiverByStreamId(id, table().getAudioStreamAppidByStreamId(id));
}

void GroupSubscriber::onLiveStopStream(protocol::media::PLiveStopStream& msg) {
    if (table().getStreamType(msg.streamKey) == 2) m_parent->deleteAudioReceiverByStreamid(msg.streamId);
}

void GroupSubscriber::resubscribeAfterLoginSucc() {
    KeyCfgMap all;
    table().assambleGroupInfos(all);
    trySubscribeInLive(all, false);
}

void GroupSubscriber::removeSubscribe(bool send) {
    if (!send) return;
    KeyCfgMap all;
    table().assambleGroupInfos(all);
    tryRemoveSubscribeInLive(all);
}

void GroupSubscriber::resetMediaSubscriber() {
    m_notifiedNames.clear();
    m_anchor.resetGroupSubscribeInfo();
    m_audience.resetGroupSubscribeInfo();
}

uint32_t GroupSubscriber::getStatus(uint64_t id, uint16_t, uint32_t) { return table().getStatus(id, 1012, 0); }

uint32_t GroupSubscriber::getFastAccessInterval() { return videoFastAccessInterval(); }
