#include "media/transport/subscribe/SubscribeModule.h"

#include "media/transport/bridge/TransNotifyEvents.h"
#include "media/transport/common/protocol/ProtocolPrinter.h"
#include "media/transport/common/type/StrStream.h"
#include "media/transport/subscribe/IPlayModuleParent.h"
#include "media/transport/subscribe/SubscribeMsgs.h"
#include "media/transport/subscribe/SubscribeSupport.h"

using namespace subscribe_support;

namespace {

void configMap(const char* label, const protocol::media::KeyConfigMap& m, StrStream& ss) {
    ss << " " << label << "(" << static_cast<unsigned>(m.size()) << ")";
    ProtocolPrinter::stringKeyToConfigMap(m, ss);
}

void subscribeToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const protocol::media::PLiveSubscribe&>(msg);
    ss << "PLiveSubscribe:subscribe " << static_cast<unsigned>(m.subscribe) << " appid " << m.appid << " uid " << m.uid;
    configMap("streamKeyCfg", m.streamKeyCfg, ss);
    configMap("groupKeyCfg", m.groupKeyCfg, ss);
}

void smSubscribeToString(const mediaSox::Marshallable& msg, StrStream& ss) {
    const auto& m = static_cast<const protocol::media::PLiveSmSubscribeReq&>(msg);
    ss << "PLiveSmSubscribeReq:subscribe " << static_cast<unsigned>(m.subscribe) << " appid " << m.appid << " uid "
       << m.uid << " lineSeq " << m.lineSeq << " roomId " << m.roomId << " UserType "
       << static_cast<unsigned>(m.userType) << (m.userType == 1 ? "(anchor)" : "(audience)");
    configMap("streamKeyCfg", m.streamKeyCfg, ss);
    configMap("groupKeyCfg", m.groupKeyCfg, ss);
}

}  // namespace

SubscribeModule::SubscribeModule(IPlayModuleParent* parent) : m_parent(parent) {
    // The printer lives below this module and cannot know its messages.
    ProtocolPrinter::registerForm(protocol::media::PLiveSubscribe::kUri, &subscribeToString);
    ProtocolPrinter::registerForm(protocol::media::PLiveSmSubscribeReq::kUri, &smSubscribeToString);
    m_groupSubscriber = std::make_unique<GroupSubscriber>(this);
    m_streamManager = std::make_unique<StreamManager>(this);
    m_streamSubscriber = std::make_unique<StreamSubscriber>(this);
}

SubscribeModule::~SubscribeModule() {
    m_streamSubscriber.reset();
    m_streamManager.reset();
    m_groupSubscriber.reset();
}

void SubscribeModule::onJoinChannel(bool join, const std::string& channelId) {
    if (isAnchor() && join) m_streamManager->queryChannelStreams(channelId, ownAppId(), ownUid());
}

void SubscribeModule::onLiveSubscribeRes(protocol::media::PLiveSubscribeRes& res, uint32_t recvStamp) {
    m_streamSubscriber->onLiveSubscribeRes(res, recvStamp);
    m_groupSubscriber->onLiveSubscribeRes(res, recvStamp);
}

void SubscribeModule::onLiveNotifyStreamStatus(protocol::media::PLiveNotifyStreamStatus& msg) {
    m_streamSubscriber->onLiveNotifyStreamStatus(msg);
    m_groupSubscriber->onLiveNotifyStreamStatus(msg);
}

void SubscribeModule::onLiveStopStream(protocol::media::PLiveStopStream& msg) {
    m_streamSubscriber->onLiveStopStream(msg);
    m_groupSubscriber->onLiveStopStream(msg);
}

void SubscribeModule::onLiveLoginAndSubscribeRes(protocol::media::PLiveLoginAndSubscribeTogetherRes& res, bool fromUdp,
                                                 uint32_t recvStamp) {
    m_streamSubscriber->onLiveLoginAndSubscribeRes(res, fromUdp, recvStamp);
    m_groupSubscriber->onLiveLoginAndSubscribeRes(res, fromUdp, recvStamp);
}

void SubscribeModule::onLiveLineInfoAvpResNotify(const std::map<std::string, StreamLineInfos>& lines) {
    handleLiveStreamLineInfo(lines, 2);
}

void SubscribeModule::handleLiveStreamLineInfo(const std::map<std::string, StreamLineInfos>& lines, uint32_t source) {
    std::map<uint32_t, std::set<QTransCallZQSdkLiveStreamLineInfo>> byApp;
    for (auto& [key, infos] : lines) {
        QTransCallZQSdkLiveStreamLineInfo record;
        uint32_t appId = 0;
        StreamInfoHelper::parseKey(key, appId, record.name);
        for (auto& line : infos.infos) {
            Logger::m_instance.logger(2, "recv stream line streamKey %s, lineSeq %u, isCdn %u, cdnType %u, from %u",
                                      key.c_str(), line.lineSeq, static_cast<uint32_t>(line.isCdn),
                                      static_cast<uint32_t>(line.cdnType), source);
            record.uids.insert(line.lineSeq);
        }
        byApp[appId].insert(record);
    }
    uint32_t lineSeq = m_streamSubscriber->isVideoSubscribed() ? curLineSeq() : 0xFFFFFFFFu;
    if (NotifyEvent* n = notifier()) n->notifyStreamLineInfoInLive(lineSeq, byApp, source);
}

void SubscribeModule::onQueryChannelStreamsRes(protocol::media::PLiveQueryChannelStreamsRes& res) {
    m_streamManager->onQueryChannelStreamsRes(res);
}

bool SubscribeModule::aParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& high, uint64_t& id) {
    return m_groupSubscriber->table().parseStreamIndexMappingInfo(index, appId, high, id) ||
           m_streamSubscriber->table().parseStreamIndexMappingInfo(index, appId, high, id);
}

bool SubscribeModule::vParseStreamIndexMappingInfo(uint32_t index, uint32_t& appId, uint32_t& high, uint64_t& id) {
    return m_streamSubscriber->table().parseStreamIndexMappingInfo(index, appId, high, id);
}

bool SubscribeModule::getStreamIndexInfo(uint32_t& index, uint32_t appId, uint32_t high, uint64_t id) {
    return m_streamSubscriber->table().getStreamIndexInfo(index, appId, high, id);
}

bool SubscribeModule::getAudioStreamKeyByStreamId(uint64_t id, std::string& key) {
    return m_streamSubscriber->table().getAudioStreamKeyByStreamId(id, key) ||
           m_groupSubscriber->table().getAudioStreamKeyByStreamId(id, key);
}

bool SubscribeModule::getVideoStreamKeyByStreamId(uint64_t id, std::string& key) {
    return m_streamSubscriber->table().getVideoStreamKeyByStreamId(id, key);
}

bool SubscribeModule::getFrameRateByStreamId(uint64_t id, uint32_t& rate) {
    return m_streamSubscriber->table().getFrameRateByStreamId(id, rate);
}

bool SubscribeModule::getChangedVideoStreamKeyByStreamId(uint64_t id, std::string& key) {
    return m_streamSubscriber->table().getChangedVideoStreamKeyByStreamId(id, key);
}

uint32_t SubscribeModule::getStatus(uint64_t id, uint16_t key, uint32_t dflt) {
    return m_groupSubscriber->getStatus(id, key, dflt);
}

void SubscribeModule::setSubscribeInfo(QLiveStreamMap& anchorStreams, QLiveGroupMap& anchorGroups,
                                       QLiveStreamMap& audienceStreams, QLiveGroupMap& audienceGroups) {
    const bool anchor = isAnchor();
    m_streamSubscriber->setSubscribeInfo(anchor, anchorStreams, audienceStreams);
    m_groupSubscriber->setSubscribeInfo(anchor, anchorGroups, audienceGroups);
}

void SubscribeModule::subscribeStreamByStreamKey(const std::string& key) {
    m_streamSubscriber->subscribeStreamByStreamKey(key);
}

void SubscribeModule::resetMediaSubscriber() {
    m_streamSubscriber->resetMediaSubscriber();
    m_groupSubscriber->resetMediaSubscriber();
}

void SubscribeModule::removeSubscribe(bool send) {
    m_streamSubscriber->removeSubscribe(send);
    m_groupSubscriber->removeSubscribe(send);
}

void SubscribeModule::onLoginProxySuccess() {
    m_streamSubscriber->onLoginProxySuccess();
    m_groupSubscriber->onLoginProxySuccess();
}

void SubscribeModule::onAppBackground(bool background) {
    if (background) return;
    m_streamSubscriber->resubscribeAfterLoginSucc();
    m_groupSubscriber->resubscribeAfterLoginSucc();
}

void SubscribeModule::getSubscribeStreams(std::set<std::string>& keys) {
    m_streamSubscriber->table().getStreamKeys(keys);
    m_groupSubscriber->table().getGroupKeys(keys);
}

bool SubscribeModule::assambleProxyFetchStreamsInfo(std::map<std::string, protocol::media::PLiveStreamConfig>& out) {
    bool groups = m_groupSubscriber->table().assambleProxyFetchStreamsInfo(out);
    bool streams = m_streamSubscriber->table().assambleProxyFetchStreamsInfo(out);
    return groups || streams;
}

void SubscribeModule::assambleStreamInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    m_streamSubscriber->table().assambleStreamInfos(out);
}

void SubscribeModule::assambleGroupInfos(std::map<std::string, std::map<uint32_t, uint32_t>>& out) {
    m_groupSubscriber->table().assambleGroupInfos(out);
}

void SubscribeModule::getAudioStreamKey(uint64_t id, std::string& key) {
    m_streamSubscriber->table().getAudioStreamKey(id, key);
}
void SubscribeModule::getAudioGroupKey(uint64_t id, std::string& key) {
    m_groupSubscriber->table().getAudioGroupKey(id, key);
}

bool SubscribeModule::getGroupKeyByLastStreamId(uint64_t id, std::string& key) {
    return m_groupSubscriber->table().getGroupKeyByLastStreamId(id, key);
}
bool SubscribeModule::getStreamKeyByLastStreamId(uint64_t id, std::string& key) {
    return m_streamSubscriber->table().getStreamKeyByLastStreamId(id, key);
}

void SubscribeModule::queryChannelStreams(const std::string& channelId, uint64_t appId, uint64_t fromUid) {
    m_streamManager->queryChannelStreams(channelId, appId, fromUid);
}

void SubscribeModule::updateChannelUidMap(const std::map<std::string, std::map<uint32_t, std::string>>& map) {
    m_streamManager->updateChannelUidMap(map);
}

bool SubscribeModule::isValidStreamId(uint64_t id) {
    std::string key;
    StreamSubscribeInfo& streams = m_streamSubscriber->table();
    if (streams.getStreamKeyByLastStreamId(id, key)) return streams.checkStreamKey(key);
    GroupSubscribeInfo& groups = m_groupSubscriber->table();
    if (groups.getGroupKeyByLastStreamId(id, key)) return groups.checkStreamKey(key);
    return true;
}

// ---------------------------------------------------------------- forwards

void SubscribeModule::updateAudioReceiverStreamIndex() {
    if (IAudioDownlink* a = m_parent->audioPlay()) a->updateAudioReceiverStreamIndex();
}
void SubscribeModule::deleteAudioReceiverByStreamid(uint64_t id) {
    if (IAudioDownlink* a = m_parent->audioPlay()) a->deleteAudioReceiverByStreamid(id);
}
void SubscribeModule::addAudioReceiverByStreamId(uint64_t id, uint32_t appId) {
    if (IAudioDownlink* a = m_parent->audioPlay()) a->addAudioReceiverByStreamId(id, appId);
}
void SubscribeModule::deleteStreamIdsInLive(const std::set<uint64_t>& ids) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->deleteStreamIdsInLive(ids);
}
void SubscribeModule::onStreamIdToStatusInLive(const std::map<uint64_t, std::map<uint16_t, uint32_t>>& status,
                                               const std::set<uint64_t>& removed, const std::set<uint64_t>& added) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->onStreamIdToStatusInLive(status, removed, added);
}
void SubscribeModule::setStreamFastAccessInfoInLive(const std::set<uint64_t>& ids,
                                                    std::map<uint64_t, std::map<uint16_t, uint32_t>>& status) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->setStreamFastAccessInfoInLive(ids, status);
}
void SubscribeModule::subscribeStreamByApp(uint64_t id, bool a, bool b) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->subscribeStreamByApp(id, a, b);
}
void SubscribeModule::updateStreamKey(uint64_t id, const std::string& key) {
    if (IVideoDownlink* v = m_parent->videoPlay()) v->updateStreamKey(id, key);
}
void SubscribeModule::onDuplicatedUid(uint32_t reason) { m_parent->onDuplicatedUid(reason); }
