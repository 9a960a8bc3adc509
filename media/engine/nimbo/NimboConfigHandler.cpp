#include "media/engine/nimbo/NimboConfigHandler.h"

#include <exception>

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/NimboJson.h"

namespace {
constexpr const char* kTag = "nimbo";
}

NimboConfigHandler::NimboConfigHandler()
    : m_logHandler(new NimboLogConfigHandler),
      m_audioHandler(new NimboAudioConfigHandler),
      m_videoHandler(new NimboVideoConfigHandler) {
    initNimboConfigHandler();
}

NimboConfigHandler::~NimboConfigHandler() {
    delete m_videoHandler;
    delete m_audioHandler;
    delete m_logHandler;
}

void NimboConfigHandler::initNimboConfigHandler() {
    using namespace std::placeholders;
    handlers["TransCommonConfig"] = std::bind(&NimboConfigHandler::onTransCommonConfig, this, _1, _2);
    handlers["TransAudioConfig"] = std::bind(&NimboConfigHandler::onTransAudioConfig, this, _1, _2);
    handlers["TransVideoConfig"] = std::bind(&NimboConfigHandler::onTransVideoConfig, this, _1, _2);
    handlers["mac_AudioCodec"] = std::bind(&NimboAudioConfigHandler::onAudioCodecConfig, m_audioHandler, _1, _2);
    handlers["mac_AudioPreProcess"] = std::bind(&NimboAudioConfigHandler::onAudioPreProcConfig, m_audioHandler, _1, _2);
    handlers["mac_AudioEffect"] = std::bind(&NimboAudioConfigHandler::onAudioEffectConfig, m_audioHandler, _1, _2);
    handlers["mac_single"] = std::bind(&NimboVideoConfigHandler::onSingleConfig, m_videoHandler, _1, _2);
    handlers["mac_lianmai"] = std::bind(&NimboVideoConfigHandler::onInteractConfig, m_videoHandler, _1, _2);
    handlers["mac_ScreenRecord"] = std::bind(&NimboVideoConfigHandler::onScreenRecordConfig, m_videoHandler, _1, _2);
    handlers["h265Support"] = std::bind(&NimboVideoConfigHandler::onH265DecodeConfig, m_videoHandler, _1, _2);
    handlers["PlayTranscodingMap"] =
        std::bind(&NimboVideoConfigHandler::onPlayTranscodingConfig, m_videoHandler, _1, _2);
    handlers["voltane_log_control_strategy"] = std::bind(&NimboLogConfigHandler::onLogConfig, m_logHandler, _1, _2);
    handlers["brisca_transcoding_mode"] =
        std::bind(&NimboVideoConfigHandler::onTranscodingStringConfig, m_videoHandler, _1, _2);
}

void NimboConfigHandler::onNimboConfig(const nimbo::kv_item* items, int32_t count) {
    if (count <= 0 || !items) return;
    for (int32_t i = 0; i < count; ++i) {
        const std::string key = items[i].key ? items[i].key : "";
        const std::string value = items[i].value ? items[i].value : "";
        const auto it = handlers.find(key);
        if (it == handlers.end()) continue;
        try {
            it->second(key, value);
        } catch (const std::exception& e) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "json exception: err (%s); key %s, val %s", e.what(), key.c_str(),
                    value.c_str());
        } catch (...) {
            PlatLog(LOG_ERROR, LOG_MODULE_SDK, kTag, "json exception: key %s, val %s", key.c_str(), value.c_str());
        }
    }
}

void NimboConfigHandler::parseNimboWithUInt2UInt(const std::string& name, const std::string& content,
                                                 std::map<uint32_t, uint32_t>& out) {
    Json::Value root;
    if (!nimbojson::parse(content, root)) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: cfg %s, content %s", name.c_str(), content.c_str());
        return;
    }
    if (!root.isObject() && !root.isNull()) throw Json::LogicError("transport settings root is not an object.");
    for (const std::string& key : root.getMemberNames()) {
        uint32_t setting = 0;
        if (!LiveEngineUtils::string2uint(key, setting)) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "parse key str to uint error: cfg %s, key %s", name.c_str(),
                    key.c_str());
            continue;
        }
        const Json::Value& v = root[key];
        uint32_t value = 0;
        if (v.isString()) {
            if (!LiveEngineUtils::string2uint(v.asString(), value)) {
                PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "parse val str to uint error: cfg %s, key %s", name.c_str(),
                        key.c_str());
                continue;
            }
        } else if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt64() &&
                   v.asInt64() >= -2147483648LL && v.asInt64() <= 4294967295LL) {
            value = static_cast<uint32_t>(v.asInt64());
        } else {
            const bool integral = v.type() == Json::intValue || v.type() == Json::uintValue;
            const unsigned type = integral ? static_cast<unsigned>(Json::realValue) : static_cast<unsigned>(v.type());
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "unknown val type: cfg %s, key %s, type %u", name.c_str(),
                    key.c_str(), type);
            continue;
        }
        out[setting] = value;
    }
}

void NimboConfigHandler::onTransConfig(int32_t kind, const std::string& name, const std::string& content) {
    std::map<uint32_t, uint32_t> items;
    parseNimboWithUInt2UInt(name, content, items);
    if (!items.empty()) pendingTransConfigs.emplace_back(kind, std::move(items));
}

void NimboConfigHandler::onTransCommonConfig(const std::string& name, const std::string& content) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "trans common config: %s", content.c_str());
    onTransConfig(1, name, content);
}

void NimboConfigHandler::onTransAudioConfig(const std::string& name, const std::string& content) {
    onTransConfig(2, name, content);
}

void NimboConfigHandler::onTransVideoConfig(const std::string& name, const std::string& content) {
    onTransConfig(3, name, content);
}

std::vector<NimboConfigHandler::TransConfig> NimboConfigHandler::takeTransConfigs() {
    std::vector<TransConfig> out;
    out.swap(pendingTransConfigs);
    return out;
}
