#include "media/engine/nimbo/NimboLogConfigHandler.h"

#include "media/engine/base/LiveEngineLogger.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/NimboJson.h"

void NimboLogConfigHandler::onLogConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!nimbojson::parse(content, root) || !root.isObject()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, "nimbo", "json parse error: cfg %s, content %s", name.c_str(),
                content.c_str());
        return;
    }
    // A conversion error throws before the hand-over; what was read stays.
    config.freelyWriteLogCount = nimbojson::readUInt(root, "freelyWriteLogCount");
    config.maxQueueSize = nimbojson::readUInt(root, "maxQueueSize");
    config.limitingInterval = nimbojson::readUInt(root, "limitingInterval");
    config.audioengineLimit = nimbojson::readUInt(root, "audioengineLimit");
    config.transsdkLimit = nimbojson::readUInt(root, "transsdkLimit");
    config.platformLimit = nimbojson::readUInt(root, "platformLimit");
    LiveEngineLogger::instance()->setNimboConfig(config);
}
