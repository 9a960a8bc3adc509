#include "media/transport/uplink/AudioForwardManager.h"

#include "media/transport/bridge/NotifyEvent.h"
#include "media/transport/common/protocol/MediaUri.h"
#include "media/transport/common/tools/VideoCalculate.h"
#include "media/transport/extend/handle/LinkModule.h"
#include "media/transport/uplink/AudioPublishModule.h"
#include "media/transport/uplink/common/PublishStreamInfo.h"
#include "media/transport/uplink/common/UplinkMsgs.h"
#include "media/transport/uplink/common/UplinkSupport.h"

namespace {
const char* const kTag = "[forwardCfg]";

void notifyState(uint32_t appId, uint32_t subSid, uint32_t state) {
    if (NotifyEvent* n = handle_support::notifier()) n->notifyForwardStatus(appId, 0, subSid, state);
}
}  // namespace

bool AudioForwardManager::isEnableSidForward(uint32_t isAudio) const {
    if (isAudio != 0) {
        AudioProxyConfig* a = uplink::audioProxyConfig();
        return a != nullptr && a->isEnableSidForward();
    }
    VideoProxyConfig* v = uplink::videoProxyConfig();
    return v != nullptr && v->isEnableSidForward();
}

size_t AudioForwardManager::size() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_forwards.size();
}

bool AudioForwardManager::setForward(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t isAudio) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    UserInfo* u = UserInfo::instance();
    uint32_t own = u != nullptr ? u->getSubSid() : 0;
    uint32_t state = 3;
    bool result = false;
    if (subSid != 0 && subSid != own) {
        std::string key = VideoCalculate::assembleForwardKey(appId, sid, subSid);
        auto it = m_forwards.find(key);
        if (it != m_forwards.end()) {
            it->second->isAudio = isAudio;
            state = 0;
        } else {
            m_forwards[key] = std::make_unique<AudioForwardInfo>(AudioForwardInfo{-1, appId, sid, subSid, isAudio});
            bool enabled = isEnableSidForward(isAudio);
            state = enabled ? 0 : 4;
            result = enabled;
        }
    }
    if (isAudio != 0) notifyState(appId, subSid, state);
    Logger::m_instance.logger(2, "%s set Audioforward, status %d appId %u sid %u subSid %u", kTag,
                              static_cast<int32_t>(state), appId, sid, subSid);
    return result;
}

bool AudioForwardManager::delForward(uint32_t appId, uint32_t sid, uint32_t subSid) {
    if (appId == 0xFFFFFFFFu && sid == 0xFFFFFFFFu && subSid == 0xFFFFFFFFu) {
        resetForwardConfig();
        return true;
    }
    std::string key = VideoCalculate::assembleForwardKey(appId, sid, subSid);
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_forwards.find(key);
    if (it == m_forwards.end()) return false;
    m_forwards.erase(it);
    Logger::m_instance.logger(2, "%s del AudioForward %s", kTag, key.c_str());
    return true;
}

void AudioForwardManager::resetForwardConfig() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Logger::m_instance.logger(2, "%s resetAudioForwardConfig forwardSize=%u", kTag,
                              static_cast<uint32_t>(m_forwards.size()));
    m_forwards.clear();
}

bool AudioForwardManager::isNeedDel(uint32_t appId, uint32_t sid, uint32_t subSid, uint32_t kind) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return kind == 2 && m_forwards.count(VideoCalculate::assembleForwardKey(appId, sid, subSid)) != 0;
}

bool AudioForwardManager::isNeedForward() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return !m_forwards.empty();
}

void AudioForwardManager::getTargetSids(std::map<uint32_t, uint32_t>& out) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [key, info] : m_forwards) {
        if (isEnableSidForward(info->isAudio))
            out[info->subSid] = info->sid;
        else
            notifyNotSupportForward();
    }
}

void AudioForwardManager::notifyNotSupportForward() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    uint32_t count = 0;
    // Only a target whose stored state is 4 hears it again; a target added
    // while its kind was off was told 4 when it was added.
    for (const auto& [key, info] : m_forwards) {
        if (info->status != 4) continue;
        notifyState(info->appId, info->subSid, 4);
        ++count;
    }
    Logger::m_instance.logger(2, "%s notify AudioForward not support, size %u", kTag, count);
}

void AudioForwardManager::sendForwardCfgToProxy(bool stop) {
    PublishStreamInfo* info = m_owner != nullptr ? m_owner->getPublishStreamInfo() : nullptr;
    if (info == nullptr) return;
    UserInfo* u = UserInfo::instance();
    AppIdInfo* a = AppIdInfo::instance();
    protocol::media::PSidForwardConfig cfg;
    cfg.sid = u != nullptr ? u->getSid() : 0;
    cfg.subSid = u != nullptr ? u->getSubSid() : 0;
    cfg.appId = a != nullptr ? a->getAppId() : 0;
    cfg.uid = u != nullptr ? u->getUid() : 0;
    cfg.publishId = 0;
    cfg.streamId = info->getLiveStream().getStreamId();
    cfg.flag = 1;
    std::map<uint32_t, uint32_t> targets;
    getTargetSids(targets);
    for (const auto& [subSid, sid] : targets) cfg.targets[subSid].sid = sid;
    if (LinkModule* l = LinkModule::instance()) l->sendMsg2Avp(mediaUri::PSidForwardConfig, cfg, false);
    Logger::m_instance.logger(2, "%s %u send %s forward to avp, size %u streamId %u-%u.", kTag, cfg.uid,
                              stop ? "stop" : "start", static_cast<uint32_t>(cfg.targets.size()),
                              static_cast<uint32_t>(cfg.streamId >> 32), static_cast<uint32_t>(cfg.streamId));
}

void AudioForwardManager::getSidForwardCount(uint32_t& confirmed, uint32_t& others) {
    confirmed = others = 0;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto& [key, info] : m_forwards) {
        if (info->status == 0)
            ++confirmed;
        else
            ++others;
    }
}

void AudioForwardManager::onCanForwardSpeak(uint32_t subSid, uint32_t result, uint8_t flag) {
    int32_t state = result == 200 ? (flag != 0 ? 2 : 0) : 1;
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (auto& [key, info] : m_forwards) {
        if (info->subSid != subSid || info->status == state) continue;
        info->status = state;
        notifyState(info->appId, subSid, static_cast<uint32_t>(state));
        Logger::m_instance.logger(2, "%s AudioForward result, status %d appId %u sid %u subSid %u", kTag, state,
                                  info->appId, info->sid, info->subSid);
    }
}
