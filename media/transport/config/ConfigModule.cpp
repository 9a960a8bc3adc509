#include "media/transport/config/ConfigModule.h"

void ConfigHelper::checkConfigChange(const ConfigKeyMap& current, const ConfigKeyMap& incoming,
                                     ConfigChangeMap& changes) {
    if (incoming.empty()) return;
    auto cur = current.begin();
    for (const auto& [key, value] : incoming) {
        while (cur != current.end() && cur->first < key) ++cur;
        if (cur == current.end() || cur->first != key) {
            changes[key] = ConfigValPair{value, value};
        } else if (cur->second != value) {
            changes[key] = ConfigValPair{cur->second, value};
        }
    }
}

void ConfigModule::create(IConfigChangeHandler* handler) {
    if (instance() == nullptr) setInstance(new ConfigModule(handler));
}

void ConfigModule::release() {
    ConfigModule* m = instance();
    setInstance(nullptr);
    delete m;
}

ConfigModule::ConfigModule(IConfigChangeHandler* handler) {
    m_audio = new AudioConfig(this, handler);
    m_video = new VideoConfig(this, handler);
    m_app = new AppConfig();
    m_abTest = new ABTestConfig();
    m_global = new GlobalConfig(handler);
}

ConfigModule::~ConfigModule() {
    delete m_global;
    delete m_abTest;
    delete m_app;
    delete m_video;
    delete m_audio;
}

void ConfigModule::onLiveSetNimboConfig(int kind, const ConfigKeyMap& configs) {
    switch (kind) {
        case 1:
            m_global->onLiveGlobalConfig(configs);
            break;
        case 2:
            m_audio->onLiveAudioConfig(configs);
            break;
        case 3:
            m_video->onLiveVideoConfig(configs);
            break;
        default:
            break;
    }
}

void ConfigModule::onTimeout(uint32_t tickCount, uint32_t now) { m_video->onTimeout(tickCount, now); }
