#pragma once

#include "media/transport/config/AppConfig.h"
#include "media/transport/config/ConfigModule.h"

// Turns on the automatic subscription of streams (application key 208) for
// a test's scope, the setting under which packets of streams without a
// handler are held; makes the configuration module when none exists yet.
class AutoSubscribeStreams {
public:
    AutoSubscribeStreams() {
        if (ConfigModule::instance() == nullptr) {
            ConfigModule::create(nullptr);
            m_owned = true;
        }
        ConfigModule::instance()->app()->setAppConfig(208, 1);
    }
    ~AutoSubscribeStreams() {
        if (m_owned)
            ConfigModule::release();
        else if (ConfigModule* c = ConfigModule::instance())
            c->app()->setAppConfig(208, 0);
    }
    AutoSubscribeStreams(const AutoSubscribeStreams&) = delete;
    AutoSubscribeStreams& operator=(const AutoSubscribeStreams&) = delete;

private:
    bool m_owned = false;
};
