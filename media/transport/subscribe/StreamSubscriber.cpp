#include "media/transport/subscribe/StreamSubscriber.h"

#include <algorithm>

#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/extend/handle/HandlerSupport.h"
#include "media/transport/extend/handle/StatModule.h"
#include "media/transport/jitter/JitterEnv.h"
#include "media/transport/subscribe/SubscribeSupport.h"

using namespace subscribe_support;

namespace {
constexpr const char* kTag = "[subscribe]";
constexpr uint32_t kVideo = 1, kAudio = 2, kNoLine = 0xFFFFFFFFu;

uint32_t cfgValue(const std::map<uint32_t, uint32_t>& cfg, uint32_t key, uint32_t dflt) {
    auto it = cfg.find(key);
    return it != cfg.end() ? it->second : dflt;
}
}  // namespace

StreamSubscribeInfo& StreamSubscriber::table() { return isAnchor() ? m_anchor : m_audience; }

void StreamSubscriber::setSubscribeInfo(bool anchor, QLiveStreamMap& anchorStreams, QLiveStreamMap& audienceStreams) {
    setSubscribe(anchorStreams, true, anchor);
    setSubscribe(audienceStreams, false, !anchor);
}

void StreamSubscriber::setSubscribe(QLiveStreamMap& streams, bool anchorTable, bool active) {
    StreamSubscribeInfo& t = table(anchorTable);
    {
        PooledStrStream text;
        for (auto& [appId, set] : streams) {
            *text << "appId " << appId << "[";
            for (const auto& s : set) {
                *text << " streamName " << s.streamName.c_str() << " config[";
                for (auto& [k, v] : s.config) *text << " " << k << ":" << v;
                *text << "]";
            }
            *text << "] ";
        }
        Logger::m_instance.logger(10, "%s StreamSubscriber print subscribeinfo streams as audience %s", kTag,
                                  text->str());
    }
    KeyCfgMap fresh, old, added, remain, deleted;
    checkStreamNameChange(streams, fresh);
    t.assambleStreamInfos(old);
    compareStreamKeys(fresh, old, added, remain, deleted);
    onRemoveStreams(deleted, 1, t);
    updateSubscribeInfo(remain, added, anchorTable);
    if (!active) return;
    tryRemoveSubscribeInLive(deleted);
    trySubscribeInLive(added, true);
}

void StreamSubscriber::checkStreamNameChange(const QLiveStreamMap& streams, KeyCfgMap& fresh) {
    m_videoSubscribed = false;
    for (auto& [appId, set] : streams)
        for (const auto& s : set) {
            std::string key;
            StreamInfoHelper::genKey(appId, s.streamName, key);
            fresh[key] = s.config;
            if (cfgValue(s.config, 3, 0) == kVideo) m_videoSubscribed = true;
        }
}

bool StreamSubscriber::checkStreamLineSeqChange(uint32_t line) {
    if (line == curLineSeq()) return false;
    if (line == kNoLine && m_lastLineSeq == kNoLine) return false;
    if (user() != nullptr) user()->setCurLineSeq(line);
    return true;
}

void StreamSubscriber::compareStreamKeys(const KeyCfgMap& fresh, KeyCfgMap& old, KeyCfgMap& added, KeyCfgMap& remain,
                                         KeyCfgMap& deleted) {
    // Line pass: a video stream on another line resubscribes everything.
    for (auto& [key, cfg] : fresh) {
        m_lineSeqChanged = false;
        if (cfgValue(cfg, 3, 0) == kVideo) {
            uint32_t line = cfgValue(cfg, 14, kNoLine);
            m_lineSeqChanged = checkStreamLineSeqChange(line);
            m_lastLineSeq = line;
        }
        if (!m_videoSubscribed) m_lastLineSeq = 0xFFFFFFFEu;
        if (m_lineSeqChanged) break;
    }
    for (auto& [key, cfg] : fresh) {
        auto it = old.find(key);
        if (it == old.end()) {
            added[key] = cfg;
            continue;
        }
        (m_lineSeqChanged ? added : remain)[key] = cfg;
        old.erase(it);
    }
    deleted = old;
    Logger::m_instance.logger(
        2, "%s compare streamKey result, remainStreams size %u addStreams size %u deleteStreams size %u", kTag,
        static_cast<uint32_t>(remain.size()), static_cast<uint32_t>(added.size()),
        static_cast<uint32_t>(deleted.size()));
}

// A kept stream takes only a new pair id from the request; a new stream's
// configuration gets its fast-access keys in place, so they go out in the
// subscribe message too.
void StreamSubscriber::getStreamKeyToInfos(StreamSubscribeInfo& t, const KeyCfgMap& remain, KeyCfgMap& added,
                                           std::map<std::string, LiveStreamInfo>& records) {
    for (auto& [key, cfg] : remain) {
        LiveStreamInfo s;
        t.getStreamInfo(key, s);
        uint32_t pair = cfgValue(cfg, 16, kNoLine);
        if (pair != kNoLine) s.setLiveStreamConfigValue(16, pair);
        s.setRefStreamKeys({});
        records[key] = s;
    }
    for (auto& [key, cfg] : added) {
        uint32_t type = cfg[3];  // created as 0 when absent
        bool fast = cfgValue(cfg, 17, 1) != 0;
        uint32_t uid = (type == kAudio && cfg.count(2) != 0) ? cfg[2] : 0;
        cfg[1006] = fast ? getFastAccessInterval(uid) : 0;
        if (type == kAudio) cfg[1005] = 1;
        if (type == kVideo) cfg[1005] = 2;
        uint32_t appId = 0;
        std::string name;
        StreamInfoHelper::parseKey(key, appId, name);
        LiveStreamInfo s(appId, name);
        s.setLiveStreamConfigs(cfg);
        records[key] = s;
    }
}

void StreamSubscriber::updateSubscribeInfo(const KeyCfgMap& remain, KeyCfgMap& added, bool anchorTable) {
    StreamSubscribeInfo& t = table(anchorTable);
    std::map<std::string, LiveStreamInfo> records;
    getStreamKeyToInfos(t, remain, added, records);
    // Pairing: audio and video of one pair id refer to each other; a stream
    // of any other type is neither kind and takes no part.
    std::map<uint32_t, std::set<std::string>> audioByPair, videoByPair;
    for (auto& [key, s] : records) {
        uint32_t pair = s.getPairId(), type = s.getStreamType();
        if ((type != kAudio && type != kVideo) || pair == kNoLine) continue;
        (type == kAudio ? audioByPair : videoByPair)[pair].insert(key);
    }
    for (auto& [key, s] : records) {
        uint32_t pair = s.getPairId(), type = s.getStreamType();
        if ((type != kAudio && type != kVideo) || pair == kNoLine) continue;
        auto& other = type == kAudio ? videoByPair : audioByPair;
        auto it = other.find(pair);
        if (it != other.end()) s.setRefStreamKeys(it->second);
    }
    t.updateStreams(records);
}

uint32_t StreamSubscriber::getFastAccessInterval(uint32_t uid) {
    ConfigModule* cm = ConfigModule::instance();
    VideoConfig* v = cm != nullptr ? cm->video() : nullptr;
    const bool low = user() != nullptr && user()->isEnableLowLatency();
    uint32_t base = VideoCalculate::calcMinBuffer(v != nullptr ? v->getVideoMinJitterBuffer() : 0, low);
    if (uid == 0) return base;
    AudioConfig* a = cm != nullptr ? cm->audio() : nullptr;
    if (low && (a == nullptr || a->proxy()->getLowLatencySyncLevel() == 0)) return base;
    IPlayModuleParent* root = m_parent->parent();
    IVideoDownlink* video = root != nullptr ? root->videoPlay() : nullptr;
    uint32_t ms = 0;
    if (video == nullptr || !video->getBufferPlayTimeByUid(uid, jitterenv::now(), ms)) return base;
    return std::max(base, ms);
}

void StreamSubscriber::onRemoveStreams(const KeyCfgMap& streams, uint32_t source, StreamSubscribeInfo& t) {
    std::set<uint64_t> video;
    for (auto& [key, cfg] : streams) {
        uint64_t id = t.getStreamIdByStreamKey(key);
        if (t.getStreamType(key) == kVideo)
            video.insert(id);
        else
            m_parent->deleteAudioReceiverByStreamid(id);
    }
    m_parent->deleteStreamIdsInLive(video);
    for (auto& [key, cfg] : streams) t.resetStreamStreamId(key);
    if (source == 1)
        for (auto& [key, cfg] : streams) t.deleteStreamInfo(key);
}

void StreamSubscriber::trySubscribeInLive(KeyCfgMap& streams, bool reset) {
    if (streams.empty()) return;
    if (reset)
        for (auto& [key, cfg] : streams) table().resetStreamStreamId(key);
    protocol::media::PLiveSubscribe msg;
    msg.uid = ownUid();
    msg.appid = ownAppId();
    msg.subscribe = 1;
    msg.streamKeyCfg = streams;
    msg.lineSeq = curLineSeq();
    sendToProxy(msg);
    if (sendUdpCopies(msg, globalLoginAndSubscribeMode()))
        Logger::m_instance.logger(2, "%s send subscribe 5 times by UDP, addStreams %u addGroups %u option %u",
                                  "[loginAndSub]", static_cast<uint32_t>(streams.size()), 0u, 0u);
    if (FirstVideoStatics* first = FirstVideoStatics::instance())
        first->onAppSubscribeInLive(handle_support::tickCount());
    Logger::m_instance.logger(2, "%s send subscribe, addStreams %u addGroups %u option %u", kTag,
                              static_cast<uint32_t>(streams.size()), 0u, 0u);
}

void StreamSubscriber::tryRemoveSubscribeInLive(const KeyCfgMap& streams) {
    if (streams.empty()) return;
    protocol::media::PLiveSubscribe msg;
    msg.uid = ownUid();
    msg.appid = ownAppId();
    msg.subscribe = 0;
    msg.streamKeyCfg = streams;
    msg.lineSeq = kNoLine;
    sendToProxy(msg);
    if (sendUdpCopies(msg, globalLoginAndSubscribeMode()))
        Logger::m_instance.logger(2, "%s send removeSubscribe 5 times by UDP, deleteStreams size %u", "[loginAndSub]",
                                  static_cast<uint32_t>(streams.size()));
    for (auto& [key, cfg] : streams) {
        std::string name = nameOfKey(key);
        m_notifiedNames.erase(name);
        notifySubscribeStatus(name, 3);
    }
    Logger::m_instance.logger(2, "%s send removeSubscribe, deleteStreams size %u", kTag,
                              static_cast<uint32_t>(streams.size()));
}

void StreamSubscriber::subscribeStreamByStreamKey(const std::string& key) {
    KeyCfgMap one;
    if (table().getKeyToCfgByStreamKey(key, one)) trySubscribeInLive(one, false);
}

void StreamSubscriber::onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp) {
    Logger::m_instance.logger(2, "%s recv subscribe res", kTag);
    recvSubscribeRes(res.subscribe, res.streamResInfos, recvStamp);
}

void StreamSubscriber::onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                                  uint32_t recvStamp) {
    Logger::m_instance.logger(2, "%s recv login and subscribe res, bFromUdp %hhu", kTag,
                              static_cast<unsigned char>(fromUdp));
    recvSubscribeRes(res.subscribe != 0, res.streamResInfos, recvStamp);
}

void StreamSubscriber::recvSubscribeRes(bool subscribe,
                                        const std::map<std::string, protocol::media::PLiveStreamResInfo>& results,
                                        uint32_t recvStamp) {
    if (!subscribe) return;
    StreamSubscribeInfo& t = table();
    // A video stream's answer is a step of the first picture's way, timed
    // when the answer came in.
    if (FirstVideoStatics* first = FirstVideoStatics::instance())
        for (auto& [key, info] : results)
            if (t.getStreamType(key) == kVideo) first->onRecvSubscribeResInLive(recvStamp);
    ConfigModule* cm = ConfigModule::instance();
    const bool together = cm != nullptr && cm->global() != nullptr && cm->global()->isLoginAndSubscribeMode();
    recordSubscribeResults(t, results, together, m_notifiedNames);
}

void StreamSubscriber::onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg) {
    if (msg.streamKeyToId.empty()) return;
    StreamSubscribeInfo& t = table();
    std::map<uint64_t, std::string> newIds;
    std::set<uint64_t> vAdded, vRemoved, aAdded, aRemoved;
    t.updateStreamStreamId(msg.streamKeyToId, newIds, vAdded, vRemoved, aAdded, aRemoved);
    Logger::m_instance.logger(10,
                              "%s notify recv streamsIds, vAddSize:%u, vDelteSize:%u, aAddSize:%u, aDelete:%u "
                              "(v->video,a->audio)",
                              kTag, static_cast<uint32_t>(vAdded.size()), static_cast<uint32_t>(vRemoved.size()),
                              static_cast<uint32_t>(aAdded.size()), static_cast<uint32_t>(aRemoved.size()));
    deleteAudioReceiverByStreamIdInLive(aRemoved);
    addAudioReceiverByStreamIdInLive(aAdded);
    t.updateStatus(msg.status);
    t.updateStreamIndexToMappingInfo(msg.status);
    m_parent->updateAudioReceiverStreamIndex();
    if (!vAdded.empty())
        if (FirstVideoStatics* first = FirstVideoStatics::instance()) first->onVideoLiveNotify(true);
    m_parent->onStreamIdToStatusInLive(msg.status, vRemoved, vAdded);
    std::set<uint64_t> named = vAdded;
    for (auto& [key, ids] : msg.streamKeyToId) named.insert(ids.begin(), ids.end());
    m_parent->setStreamFastAccessInfoInLive(named, msg.status);
    subscribeAllVideoByAppInLive(newIds);
}

void StreamSubscriber::deleteAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids) {
    for (uint64_t id : ids) {
        m_parent->deleteAudioReceiverByStreamid(id);
        Logger::m_instance.logger(10, "%s %u-%u delete audio receiver, as the audio streamId has changed.", kTag,
                                  static_cast<uint32_t>(id >> 32), static_cast<uint32_t>(id));
    }
}

void StreamSubscriber::addAudioReceiverByStreamIdInLive(const std::set<uint64_t>& ids) {
    for (uint64_t id : ids) m_parent->addAudioReceiverByStreamId(id, table().getAudioStreamAppidByStreamId(id));
}

void StreamSubscriber::subscribeAllVideoByAppInLive(const std::map<uint64_t, std::string>& ids) {
    for (auto& [id, key] : ids) {
        m_parent->subscribeStreamByApp(id, true, false);
        m_parent->updateStreamKey(id, key);
    }
}

void StreamSubscriber::onLiveStopStream(protocol::media::PLiveStopStream& msg) {
    uint32_t type = table().getStreamType(msg.streamKey);
    if (type == 0) return;
    if (type == kVideo) {
        m_parent->deleteStreamIdsInLive({msg.streamId});
        table().resetStreamStreamId(msg.streamKey);
        return;
    }
    m_parent->deleteAudioReceiverByStreamid(msg.streamId);
}

void StreamSubscriber::resubscribeAfterLoginSucc() {
    if (FirstVideoStatics* first = FirstVideoStatics::instance()) first->onSubscribeInLive(handle_support::tickCount());
    KeyCfgMap all;
    table().assambleStreamInfos(all);
    trySubscribeInLive(all, false);
}

void StreamSubscriber::removeSubscribe(bool send) {
    KeyCfgMap all;
    table().assambleStreamInfos(all);
    if (send) tryRemoveSubscribeInLive(all);
    onRemoveStreams(all, 2, table());
}

void StreamSubscriber::resetMediaSubscriber() {
    m_notifiedNames.clear();
    m_anchor.resetStreamSubscribeInfo();
    m_audience.resetStreamSubscribeInfo();
}
