#pragma once

#include <atomic>
#include <cstdint>

#include "media/transport/config/AppConfig.h"
#include "media/transport/config/AudioConfig.h"
#include "media/transport/config/ConfigHelper.h"
#include "media/transport/config/VideoConfig.h"

// The transport's configuration registry: audio, video, global,
// application and AB-test configuration. Pushed numeric maps arrive on the
// transport thread; readers call the typed getters from any thread.
class ConfigModule : public IConfigModuleParent {
public:
    static void create(IConfigChangeHandler* handler);
    static void release();
    static ConfigModule* instance() { return s_instance.load(std::memory_order_acquire); }
    // Tests install their own registry (null clears it; nothing is freed).
    static void setInstance(ConfigModule* m) { s_instance.store(m, std::memory_order_release); }

    explicit ConfigModule(IConfigChangeHandler* handler);
    ~ConfigModule() override;
    ConfigModule(const ConfigModule&) = delete;
    ConfigModule& operator=(const ConfigModule&) = delete;

    // Kind 1 global, 2 audio, 3 video; other kinds are ignored.
    virtual void onLiveSetNimboConfig(int kind, const ConfigKeyMap& configs);
    virtual void onTimeout(uint32_t tickCount, uint32_t now);
    virtual AudioConfig* audio() { return m_audio; }
    VideoConfig* video() override { return m_video; }
    virtual ABTestConfig* abTest() { return m_abTest; }
    virtual GlobalConfig* global() { return m_global; }
    AppConfig* app() override { return m_app; }

private:
    AppConfig* m_app;
    AudioConfig* m_audio;
    VideoConfig* m_video;
    ABTestConfig* m_abTest;
    GlobalConfig* m_global;
    static inline std::atomic<ConfigModule*> s_instance{nullptr};
};
