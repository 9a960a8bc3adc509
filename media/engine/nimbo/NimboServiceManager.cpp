#include "media/engine/nimbo/NimboServiceManager.h"

#include <vector>

#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/ILiveEngineConfigTarget.h"

namespace {
constexpr const char* kTag = "nimbo";
constexpr uint32_t kSdkVersion = 90500121;
}  // namespace

NimboServiceManager* NimboServiceManager::m_pInstance = nullptr;
MediaMutex& NimboServiceManager::m_lock = *new MediaMutex;  // used by an engine ending as the program exits

INimboServiceManager* INimboServiceManager::create() { return NimboServiceManager::create(); }
INimboServiceManager* INimboServiceManager::instance() { return NimboServiceManager::instance(); }
void INimboServiceManager::destory() { NimboServiceManager::destory(); }

INimboServiceManager* NimboServiceManager::create() {
    MutexStackLock lock(m_lock);
    if (!m_pInstance) m_pInstance = new NimboServiceManager;
    return m_pInstance;
}

INimboServiceManager* NimboServiceManager::instance() {
    MutexStackLock lock(m_lock);
    return m_pInstance;
}

void NimboServiceManager::destory() {
    NimboServiceManager* gone = nullptr;
    {
        MutexStackLock lock(m_lock);
        gone = m_pInstance;
        m_pInstance = nullptr;
    }
    if (!gone) return;
    // Queries go out whether or not the service runs: drop every pending
    // answer so none reaches the deleted manager. An answer already being
    // delivered finds the instance gone and returns (see onNimboQuery).
    nimbo::stop();
    delete gone;
}

NimboServiceManager::NimboServiceManager() : configHandler(new NimboConfigHandler) {}

NimboServiceManager::~NimboServiceManager() { delete configHandler; }

void NimboServiceManager::startNimboService() {
    MutexStackLock lock(m_lock);
    started = true;
}

void NimboServiceManager::stopNimboService() {
    MutexStackLock lock(m_lock);
    nimbo::stop();
    started = false;
}

bool NimboServiceManager::isStarted() {
    MutexStackLock lock(m_lock);
    return started;
}

void NimboServiceManager::setEngineTarget(ILiveEngineConfigTarget* target) {
    MutexStackLock lock(m_lock);
    engineTarget = target;
}

void NimboServiceManager::queryNimboConfigs() {
    LiveEngineData* data = LiveEngineData::instance();
    const std::map<std::string, std::string> profile = {
        {"uid", data->getUid()},
        {"appid", LiveEngineUtils::uint2string(data->getAppid())},
        {"scene_id", LiveEngineUtils::uint2string(data->getSceneId())},
        {"channel_id", data->getChannelName()},
        {"os", data->getOs()},
        {"osversion", data->getOsVer()},
        {"sdk_version", LiveEngineUtils::uint2string(kSdkVersion)},
        {"model", data->getModel()},
    };
    std::vector<nimbo::kv_item> items;
    std::string text;
    for (const auto& [name, value] : profile) {
        items.push_back({name.c_str(), value.c_str()});
        text += name + " = " + value + ", ";
    }
    char traceId[64] = {};
    nimbo::query(traceId, "sdk", items.data(), static_cast<int32_t>(items.size()), this);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "queryNimboConfigs profile: %s", text.c_str());
}

void NimboServiceManager::onNimboQuery(const char* /*traceId*/, int32_t code, const char* message,
                                       const nimbo::kv_item* items, int32_t count) {
    std::vector<NimboConfigHandler::TransConfig> transConfigs;
    int32_t h264Mode = 0;
    int32_t h265Mode = 0;
    ILiveEngineConfigTarget* target = nullptr;
    {
        MutexStackLock lock(m_lock);
        // Only the pointer is compared: a destroyed manager is not touched.
        if (this != m_pInstance || !started) return;
        if (code != 200) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "onNimboQuery errorMessage %s code: %d", message ? message : "",
                    code);
            return;
        }
        configHandler->onNimboConfig(items, count);
        transConfigs = configHandler->takeTransConfigs();
        onNimboConfigDataReady(h264Mode, h265Mode);
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "onNimboQuery code: %u  config num:%u ", 200u,
                static_cast<uint32_t>(count));
        target = engineTarget;
    }
    // The engine takes its own lock, which comes before this manager's.
    if (!target) return;
    for (auto& [kind, settings] : transConfigs) target->setNimboConfig(kind, settings);
    target->setConfig(302, static_cast<uint32_t>(h264Mode));
    target->setConfig(316, h265Mode == 2 ? 1 : 0);
}

void NimboServiceManager::onNimboConfigDataReady(int32_t& h264Mode, int32_t& h265Mode) {
    // The codec switches that follow from every answer; they reach the
    // engine once the lock is released.
    h264Mode = getH264SupportMode();
    h265Mode = getH265SupportMode();
}

bool NimboServiceManager::getAudioEncodeConfigByType(int32_t type, YAudioCodecConfig& out) {
    MutexStackLock lock(m_lock);
    return configHandler->audioHandler()->getAudioEncodeConfigByType(type, out);
}

bool NimboServiceManager::getAudioPreproConfigByType(int32_t type, YAudioPreProcConfig& out) {
    MutexStackLock lock(m_lock);
    return configHandler->audioHandler()->getAudioPreproConfigByType(type, out);
}

bool NimboServiceManager::getAudioEffectConfigByType(int32_t type, YAudioEffectConfig& out) {
    MutexStackLock lock(m_lock);
    return configHandler->audioHandler()->getAudioEffectConfigByType(type, out);
}

bool NimboServiceManager::getSupportPublishVideoModeWithPlayType(uint32_t playType,
                                                                 std::map<int32_t, std::string>& modes) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getSupportPublishVideoModeWithPlayType(playType, modes);
}

uint32_t NimboServiceManager::getDefaultPublishVideoMode(uint32_t playType) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getDefaultPublishVideoMode(playType);
}

bool NimboServiceManager::getRemotePublishvideoConfig(YPublishVideoConfig& config) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getRemotePublishvideoConfig(config);
}

int32_t NimboServiceManager::getH265SupportMode() {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getH265SupportMode();
}

int32_t NimboServiceManager::getH264SupportMode() {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getH264SupportMode();
}

int32_t NimboServiceManager::getAppCpuSupportMode() {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getAppCpuSupportMode();
}

bool NimboServiceManager::getLiveVideoConfigInfo(int32_t playType, LiveVideoConfigInfo& out) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getLiveVideoConfigInfo(playType, out);
}

bool NimboServiceManager::getLiveResolutionConfigInfo(int32_t playType, int32_t mode, LiveResolutionConfigInfo& out) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getLiveResolutionConfigInfo(playType, mode, out);
}

bool NimboServiceManager::getLiveModifyConfigInfoArray(int32_t playType, int32_t mode,
                                                       std::set<LiveModifyConfigInfo>& out) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getLiveModifyConfigInfoArray(playType, mode, out);
}

int32_t NimboServiceManager::getVideoDecodeTranscoding(int32_t key) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getVideoDecodeTranscoding(key);
}

int32_t NimboServiceManager::getVideoEncodeTranscoding(int32_t playType, int32_t mode) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getVideoEncodeTranscoding(playType, mode);
}

std::string NimboServiceManager::getTranscodingConfigWithMode(int32_t id) {
    MutexStackLock lock(m_lock);
    return configHandler->videoHandler()->getTranscodingConfigWithMode(id);
}

void NimboServiceManager::setH264SupportMode(int32_t mode) {
    MutexStackLock lock(m_lock);
    configHandler->videoHandler()->setH264SupportMode(mode);
}

void NimboServiceManager::setAppCpuSupportMode(int32_t mode) {
    MutexStackLock lock(m_lock);
    configHandler->videoHandler()->setAppCpuSupportMode(mode);
}
