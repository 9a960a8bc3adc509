#pragma once

#include "media/transport/config/ConfigModule.h"

// The process's config module for one test: made at the start and released
// however the test leaves, so no later test sees its keys.
struct ScopedConfigModule {
    ScopedConfigModule() { ConfigModule::create(nullptr); }
    ~ScopedConfigModule() { ConfigModule::release(); }
    ScopedConfigModule(const ScopedConfigModule&) = delete;
    ScopedConfigModule& operator=(const ScopedConfigModule&) = delete;

    // Live audio keys as the server pushes them.
    void liveAudio(const ConfigKeyMap& keys) {
        ConfigChangeMap changes;
        ConfigModule::instance()->audio()->proxy()->onLiveAudioConfig(keys, changes);
    }
};
