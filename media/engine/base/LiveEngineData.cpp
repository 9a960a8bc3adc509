#include "media/engine/base/LiveEngineData.h"

namespace {
LiveEngineData g_engineData;
}

LiveEngineData* LiveEngineData::instance() { return &g_engineData; }

void LiveEngineData::resetEngineData() {
    appid = 0;
    sceneId = 0;
    channelId = 0;
    uid.clear();
    channelName.clear();
    model.clear();
}
