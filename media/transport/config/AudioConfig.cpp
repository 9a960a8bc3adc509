#include "media/transport/config/AudioConfig.h"

#include <string>

#include "media/transport/common/log/Logger.h"
#include "media/transport/config/AppConfig.h"
#include "media/transport/config/VideoConfig.h"
#include "media/transport/info/UserInfo.h"

namespace {
bool voiceOnlySdk() {
    UserInfo* u = UserInfo::instance();
    return u != nullptr && u->isVoiceOnlySdk();
}
}  // namespace

// ---- AudioProxyConfig ----

AudioProxyConfig::AudioProxyConfig()
    : m_keys(ConfigKeyMap{{1, 0},           {7, 4},           {8, 1},           {9, 0},           {10, 0},
                          {11, 0},          {12, 0},          {13, 0},          {14, 0},          {16, 1064},
                          {23, 0xFFFFFFFF}, {24, 0xFFFFFFFF}, {26, 0xFFFFFFFF}, {27, 0xFFFFFFFF}, {28, 0xFFFFFFFF},
                          {29, 0xFFFFFFFF}, {31, 0},          {32, 0},          {34, 1800000},    {37, 0}}) {}

uint32_t AudioProxyConfig::getBigDataStaticsMinPkgCnt() const {
    uint32_t v = getValue(6, 10);
    return v <= 10 ? 10 : v;
}

uint32_t AudioProxyConfig::getBigDataStaticsIntv() const {
    uint32_t ms = getValue(7, 4) * 5000u;  // 32-bit product
    return ms <= 5000 ? 5000 : ms;
}

double AudioProxyConfig::getUploadResendLimit() const {
    uint32_t v = getValue(18, 20);
    if (v == 0) return 2.0;
    return static_cast<double>(v / 10);
}

uint32_t AudioProxyConfig::getAudioUploadFlowLimit() const {
    uint32_t v = getValue(19, 150);
    return v != 0 ? v : 150;
}

bool AudioProxyConfig::isAccelerateMode() const {
    UserInfo* u = UserInfo::instance();
    uint32_t sdk = u != nullptr ? u->getSdkVersion() : 0;
    return getValue(27, 0) >= sdk;
}

uint32_t AudioProxyConfig::getLowDelayRedundantBuffer() const {
    if (!voiceOnlySdk()) {
        uint32_t k16 = 0;
        if (m_keys.find(16, k16) && ((k16 >> 23) & 3u) != 0) return 0;
    }
    uint32_t v = getValue(33, 0);
    UserInfo* u = UserInfo::instance();
    bool high = u != nullptr && u->isHighCommutMode();
    return high ? (v >> 16) : (v & 0xFFFF);
}

uint32_t AudioProxyConfig::getLowLatencySyncLevel() const {
    if (voiceOnlySdk()) return 0;
    return (getValue(16, 0) >> 23) & 3u;
}

bool AudioProxyConfig::isEnableQuickDiscardInactiveInVideoMode() const {
    if (voiceOnlySdk()) return false;
    return bit16(25);
}

// ---- AudioConfig ----

AudioConfig::AudioConfig(IConfigModuleParent* parent, IAudioConfigChangeHandler* handler)
    : m_parent(parent), m_proxy(new AudioProxyConfig()), m_handler(handler) {}

AudioConfig::~AudioConfig() {
    delete m_proxy;
    m_proxy = nullptr;
}

void AudioConfig::onLiveAudioConfig(const ConfigKeyMap& configs) {
    std::string params;
    for (const auto& [k, v] : configs) params += std::to_string(k) + ":" + std::to_string(v) + " ";
    Logger::m_instance.logger(2, "%s recv live config, size %u. Params:%s", "[audioParam]",
                              static_cast<unsigned>(configs.size()), params.c_str());
    ConfigChangeMap changes;
    m_proxy->onLiveAudioConfig(configs, changes);
    if (m_handler != nullptr) m_handler->onAudioConfigChange(changes);
    updateFlowModes(changes);
}

void AudioConfig::updateFlowModes(const ConfigChangeMap& changes) {
    auto it = changes.find(16);
    if (it == changes.end()) return;
    uint32_t v = it->second.newValue;
    std::lock_guard<std::recursive_mutex> g(m_flowMutex);
    ChannelProfileConfig& p4 = m_flowModes[4];
    p4.mode2 = (v >> 17) & 1u;
    p4.mode3 = (v >> 18) & 1u;
    m_flowModes[1].mode2 = (v >> 19) & 1u;
}

uint32_t AudioConfig::getAudioFlowMode(uint32_t channelProfile) {
    std::lock_guard<std::recursive_mutex> g(m_flowMutex);
    auto it = m_flowModes.find(static_cast<uint16_t>(channelProfile));
    if (it == m_flowModes.end()) return 1;
    if (it->second.mode2) return 2;
    if (it->second.mode3) return 3;
    return 1;
}

void AudioConfig::onMuteAudio(bool mute, bool fromApp) {
    if (fromApp) {
        m_appMute = mute;
        return;
    }
    Logger::m_instance.logger(2, "%s interrupt switch audio mute state %hhu->%hhu app %hhu.", "[audioSwitch]",
                              static_cast<unsigned char>(m_interruptMute.load()), static_cast<unsigned char>(mute),
                              static_cast<unsigned char>(m_appMute.load()));
    m_interruptMute = mute;
}

uint32_t AudioConfig::getAudioMinJitterBuffer() const {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    if (app != nullptr) {
        if (uint32_t v = app->getPreferSyncMinBuffer()) return v;
    }
    uint32_t second = 0;
    if (voiceOnlySdk()) {
        second = m_proxy->getMinJitterBuffer();
    } else if (VideoConfig* video = m_parent != nullptr ? m_parent->video() : nullptr) {
        second = video->proxy()->getMinJitterBuffer();
    }
    if (second != 0) return second;
    return app != nullptr ? app->getAudioMinBuffer() : 4000;
}

uint32_t AudioConfig::getLowLateMinBuffer() const {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    uint32_t v = app != nullptr ? app->getLowLateMinBuffer() : 0;
    if (v == 0) v = m_proxy->getLowDelayMinBuffer();
    return v <= 50 ? 50 : v;
}

bool AudioConfig::isNotAllowPlayContFrame() const {
    AppConfig* app = m_parent != nullptr ? m_parent->app() : nullptr;
    if (app != nullptr && app->getLowLateMinBuffer() != 0) return true;
    if (m_proxy->getLowDelayMinBuffer() != 0) return true;
    return m_proxy->getLowDelayRedundantBuffer() != 0;
}

uint64_t AudioConfig::getAudioGroupId() const {
    UserInfo* u = UserInfo::instance();
    uint32_t sub = u != nullptr ? u->getSubSid() : 0;
    return (0xFFFFFFFFull << 32) | sub;
}

// ---- GlobalProxyConfig and GlobalConfig ----

GlobalProxyConfig::GlobalProxyConfig()
    : m_keys(ConfigKeyMap{{100, 0}, {101, 0}, {102, 80}, {103, 200}, {104, 5000}, {105, 20}}) {}

uint32_t GlobalProxyConfig::getValue(uint32_t key, uint32_t fallback, const ConfigKeyMap& map) const {
    std::lock_guard<std::recursive_mutex> g(m_keys.mutex());
    auto it = map.find(key);
    return it != map.end() ? it->second : fallback;
}

GlobalConfig::GlobalConfig(IGlobalConfigChangeHandler* handler)
    : m_proxy(new GlobalProxyConfig()), m_handler(handler) {}

GlobalConfig::~GlobalConfig() {
    delete m_proxy;
    m_proxy = nullptr;
}

void GlobalConfig::onLiveGlobalConfig(const ConfigKeyMap& configs) {
    if (configs.empty()) return;
    ConfigChangeMap changes;
    m_proxy->onLiveGlobalConfig(configs, changes);
    if (m_handler != nullptr) m_handler->onGlobalConfigChange(changes);
}

void GlobalConfig::setLoginAndSubscribeMode(bool on) {
    bool old = m_loginAndSubscribe.load();
    if (old == on) return;
    Logger::m_instance.logger(2, "%s update login and subcribe mode from %hhu to %hhu", "[loginAndSub]",
                              static_cast<unsigned char>(old), static_cast<unsigned char>(on));
    m_loginAndSubscribe = on;
}

void GlobalConfig::setFetchVideoProxyType(uint32_t type) {
    uint32_t old = m_fetchType.load();
    if (old == type) return;
    Logger::m_instance.logger(2, "%s update fetch video proxy type from %u to %u.", "[transModeSwitch]", old, type);
    m_fetchType = type;
}

// Every proxy-list request asks with type 4; the stored type only serves the
// change log line.
uint32_t GlobalConfig::getFetchVideoProxyType() const { return 4; }

bool GlobalConfig::updateInnerTransMode(uint32_t mode) {
    uint32_t old = m_innerTransMode.load();
    if (old == mode) return false;
    Logger::m_instance.logger(2, "%s update inner trans mode from %u to %u.", "[transModeSwitch]", old, mode);
    m_innerTransMode = mode;
    return true;
}
