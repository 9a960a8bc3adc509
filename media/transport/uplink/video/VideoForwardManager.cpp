#include "media/transport/uplink/video/VideoForwardManager.h"

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/tools/PooledStrStream.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/common/UplinkSupport.h"
#include "media/transport/uplink/video/ULStreamConfiger.h"
#include "media/transport/uplink/video/VideoPublishModule.h"

using protocol::media::PSidForwardConfig;
using protocol::media::PSidForwardTargetConfig;

namespace {
const char* const kTag = "[forwardCfg]";
const uint32_t kAccepted = 0, kRefused = 1, kAuthorised = 2, kInvalidTarget = 3, kNotSupported = 4;
const uint8_t kVersionKey = 54;

uint32_t ownUid() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr ? u->getUid() : 0;
}
uint64_t uploadStreamId() {
    AppIdInfo* a = AppIdInfo::instance();
    return a != nullptr ? a->getUploadStreamId() : VideoForwardManager::kNoStream;
}
}  // namespace

VideoForwardManager::VideoForwardManager(VideoPublishModule* module) : m_module(module) { resetLastForwardCfg(); }

VideoForwardManager::~VideoForwardManager() { resetForwardConfig(); }

void VideoForwardManager::notifyStatus(uint32_t appId, uint32_t publishId, uint32_t subSid, uint32_t status) {
    if (NotifyEvent* n = handle_support::notifier()) n->notifyForwardStatus(appId, publishId, subSid, status);
}

bool VideoForwardManager::isEnableSidForward() {
    VideoProxyConfig* c = uplink::videoProxyConfig();
    return c != nullptr && c->isEnableSidForward();
}

bool VideoForwardManager::setForward(uint32_t appId, uint32_t sid, uint32_t subSid) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t status = kInvalidTarget;
    bool result = false;
    UserInfo* u = UserInfo::instance();
    uint32_t own = u != nullptr ? u->getSubSid() : 0;
    if (subSid != 0 && subSid != own) {
        status = kAccepted;
        std::string key = VideoCalculate::assembleForwardKey(appId, sid, subSid);
        if (m_forwards.find(key) == m_forwards.end()) {
            auto info = std::make_unique<VideoForwardInfo>();
            info->appId = appId;
            info->sid = sid;
            info->subSid = subSid;
            info->publishId = m_module != nullptr ? m_module->getPublishId() : 0;
            info->streamId = generateForwardStreamId();
            m_forwards[key] = std::move(info);
            result = isEnableSidForward();
            status = result ? kAccepted : kNotSupported;
        }
    }
    notifyStatus(appId, m_module != nullptr ? m_module->getPublishId() : 0, subSid, status);
    Logger::m_instance.logger(2, "%s set Videoforward, status %d appId %u sid %u subSid %u", kTag,
                              static_cast<int>(status), appId, sid, subSid);
    return result;
}

bool VideoForwardManager::delForward(uint32_t appId, uint32_t sid, uint32_t subSid) {
    if ((appId & sid) == 0xFFFFFFFFu && subSid == 0xFFFFFFFFu) {
        resetForwardConfig();
        return true;
    }
    std::string key = VideoCalculate::assembleForwardKey(appId, sid, subSid);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_forwards.find(key);
    if (it == m_forwards.end()) return false;
    m_forwards.erase(it);
    Logger::m_instance.logger(2, "%s del Videoforward %s", kTag, key.c_str());
    return true;
}

bool VideoForwardManager::isNeedDel(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t x) {
    if (x != 1) return false;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_forwards.count(VideoCalculate::assembleForwardKey(appId, sid, subSid)) != 0;
}

bool VideoForwardManager::isNeedForward() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return !m_forwards.empty();
}

bool VideoForwardManager::isSidForwarding() { return isEnableSidForward() && isNeedForward(); }

void VideoForwardManager::notifyNotSupportForward() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [key, f] : m_forwards) notifyStatus(f->appId, f->publishId, f->subSid, kNotSupported);
    Logger::m_instance.logger(2, "%s notify VideoForward not support, size %u", kTag,
                              static_cast<uint32_t>(m_forwards.size()));
}

uint64_t VideoForwardManager::generateForwardStreamId() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    TimeUtils* clock = TimeUtils::instance();
    uint32_t counter = clock != nullptr ? clock->getTickCount() : 0;
    uint64_t high = uint64_t{ownUid()} << 32;
    // Every target holds one id and the upload stream one more, so at most
    // that many candidates are taken.
    for (size_t tries = 0; tries <= m_forwards.size() + 1; ++tries, ++counter) {
        uint64_t id = high | counter;
        if (checkStreamId(id)) return id;
    }
    return high | counter;
}

bool VideoForwardManager::checkStreamId(uint64_t id) {
    if (id == uploadStreamId()) return false;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [key, f] : m_forwards)
        if (f->streamId == id) return false;
    return true;
}

void VideoForwardManager::resetStreamId() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [key, f] : m_forwards) f->streamId = kNoStream;
    Logger::m_instance.logger(2, "%s rseset streamid, size %u", kTag, static_cast<uint32_t>(m_forwards.size()));
}

void VideoForwardManager::resetForwardConfig() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s resetVideoForwardConfig forwardSize=%u, metaDataSize=%u", kTag,
                              static_cast<uint32_t>(m_forwards.size()),
                              static_cast<uint32_t>(m_metaDataManagers.size()));
    m_forwards.clear();
    m_metaDataManagers.clear();
}

void VideoForwardManager::resetLastForwardCfg() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_lastConfig = PSidForwardConfig();
    m_lastConfig.flag = 1;
}

void VideoForwardManager::setChannelMetaDataByApp(uint32_t appId, uint32_t sid, uint32_t subSid,
                                                  const ChannelMetaTable& metaData) {
    std::string key = VideoCalculate::assembleForwardKey(appId, sid, subSid);
    Logger::m_instance.logger(2, "%s set channel metaData, key %s", kTag, key.c_str());
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto& mgr = m_metaDataManagers[key];
    if (!mgr) mgr = std::make_unique<ChannelMetaDataManager>();
    mgr->setChannelMetaDataByApp(appId, metaData);
}

void VideoForwardManager::sendForwardCfgToVp(bool stop) {
    PSidForwardConfig cfg;
    UserInfo* u = UserInfo::instance();
    AppIdInfo* a = AppIdInfo::instance();
    cfg.sid = u != nullptr ? u->getSid() : 0;
    cfg.subSid = u != nullptr ? u->getSubSid() : 0;
    cfg.appId = a != nullptr ? a->getAppId() : 0;
    cfg.uid = ownUid();
    cfg.publishId = m_module != nullptr ? m_module->getPublishId() : 0;
    cfg.streamId = uploadStreamId();
    cfg.flag = 1;
    if (!stop) assembleChannelCfgs(cfg.targets);
    checkIndexForwardConfig(cfg);
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PSidForwardConfig, cfg, false);
    Logger::m_instance.logger(2, "%s %u %u send %s forward to vp, size %u streamId %u-%u.", kTag, cfg.appId, cfg.uid,
                              stop ? "stop" : "start", static_cast<uint32_t>(cfg.targets.size()),
                              static_cast<uint32_t>(cfg.streamId >> 32), static_cast<uint32_t>(cfg.streamId));
}

void VideoForwardManager::assembleChannelCfgs(std::map<uint32_t, PSidForwardTargetConfig>& targets) {
    ChannelMetaMap meta;
    if (m_module != nullptr) m_module->assembleMetaDatas(meta);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [key, f] : m_forwards) {
        if (f->streamId == kNoStream) f->streamId = generateForwardStreamId();
        PSidForwardTargetConfig& t = targets[f->subSid];
        t.sid = f->sid;
        protocol::media::PSpeakerStreamConfig& spk = t.speakerStreamConfig;
        spk.uid = ownUid();
        spk.subSid = f->subSid;
        spk.appId = f->appId;
        spk.publishId = f->publishId;
        spk.streamId = f->streamId;
        spk.metaInfo.reserved = 0;
        LogText text;
        *text << "target sid:" << f->sid << " spksid:" << f->subSid << " spkappid:" << f->appId
              << " spkstreamid:" << static_cast<unsigned long long>(f->streamId);
        auto mgr = m_metaDataManagers.find(key);
        if (mgr == m_metaDataManagers.end()) {
            for (const auto& [k, v] : meta) spk.metaInfo.metaDatas.emplace(k, v);
            ChannelMetaDataManager* own = m_module != nullptr ? m_module->getChannelMetaDataManager() : nullptr;
            ChannelMetaDataManager empty;
            ULStreamConfiger::assembleChannelCfgs(spk.channelConfigs, meta, own != nullptr ? *own : empty, *text);
            Logger::m_instance.logger(2, "%s copy channel config, key %s channels %s", kTag, key.c_str(), text->str());
        } else {
            ULStreamConfiger::assembleChannelCfgs(f->appId, spk.channelConfigs, meta, *text, *mgr->second);
            Logger::m_instance.logger(2, "%s set channel config, key %s channels %s", kTag, key.c_str(), text->str());
        }
    }
}

void VideoForwardManager::checkIndexForwardConfig(PSidForwardConfig& cfg) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [subSid, target] : cfg.targets) {
        auto last = m_lastConfig.targets.find(subSid);
        uint32_t version = 1;
        if (last != m_lastConfig.targets.end()) {
            if (VideoPublishModule::compareSpeakerConfig(target.speakerStreamConfig, last->second.speakerStreamConfig))
                continue;
            const auto& lastMeta = last->second.speakerStreamConfig.metaInfo.metaDatas;
            auto v = lastMeta.find(kVersionKey);
            version = (v != lastMeta.end() ? v->second : 0) + 1;
        }
        target.speakerStreamConfig.metaInfo.metaDatas[kVersionKey] = version;
        Logger::m_instance.logger(2, "%s ForwardConfig update ver to %u sid=%u", kTag, version, subSid);
    }
    m_lastConfig.sid = cfg.sid;
    m_lastConfig.subSid = cfg.subSid;
    m_lastConfig.appId = cfg.appId;
    m_lastConfig.uid = cfg.uid;
    m_lastConfig.publishId = cfg.publishId;
    m_lastConfig.streamId = cfg.streamId;
    m_lastConfig.targets = cfg.targets;
    m_lastConfig.flag = cfg.flag;
}

void VideoForwardManager::onSpeakerStreamCfgsRes(const protocol::media::PSpeakerStreamConfigRes& res) {
    uint32_t status = res.pubStatus != 200 ? kRefused : (res.auth != 0 ? kAuthorised : kAccepted);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [key, f] : m_forwards) {
        if (f->streamId != res.streamId || f->status == status) continue;
        f->status = status;
        notifyStatus(f->appId, res.publishId, f->subSid, status);
        Logger::m_instance.logger(2, "%s VideoForward result, status %d appId %u sid %u subSid %u %u", kTag,
                                  static_cast<int>(status), f->appId, f->sid, f->subSid, res.subSid);
    }
}

PSidForwardConfig VideoForwardManager::lastForwardConfig() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_lastConfig;
}

std::map<std::string, VideoForwardInfo> VideoForwardManager::forwards() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    std::map<std::string, VideoForwardInfo> out;
    for (const auto& [key, f] : m_forwards) out[key] = *f;
    return out;
}
