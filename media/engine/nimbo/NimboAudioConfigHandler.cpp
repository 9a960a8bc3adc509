#include "media/engine/nimbo/NimboAudioConfigHandler.h"

#include <algorithm>

#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/NimboJson.h"

namespace {

constexpr const char* kTag = "nimbo";

using nimbojson::listSize;
using nimbojson::member;
using nimbojson::objectAt;
using nimbojson::readUInt;

bool parseObject(const std::string& name, const std::string& content, Json::Value& root) {
    if (nimbojson::parse(content, root) && root.isObject()) return true;
    PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: cfg %s, content %s", name.c_str(), content.c_str());
    return false;
}

// Reads a list of exactly N numbers into `out`; false when the count differs.
template <size_t N>
bool readFloats(const Json::Value& list, float (&out)[N]) {
    if (listSize(list) != N) return false;
    for (Json::ArrayIndex i = 0; i < N; ++i) out[i] = static_cast<float>(nimbojson::readDouble(list[i]));
    return true;
}

}  // namespace

void NimboAudioConfigHandler::onAudioCodecConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!parseObject(name, content, root)) return;
    const Json::Value& list = member(root, "codecConfig");
    for (Json::ArrayIndex i = 0; i < listSize(list); ++i) {
        const Json::Value& e = objectAt(list, i);
        YAudioCodecConfig c;
        c.codecId = readUInt(e, "codecId");
        c.bitRate = readUInt(e, "bitRate");
        c.sampleRate = readUInt(e, "sampleRate");
        c.channels = readUInt(e, "channels");
        c.aacProfile = 2;
        codecConfigs[i] = c;
    }
}

void NimboAudioConfigHandler::onAudioPreProcConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!parseObject(name, content, root)) return;
    const Json::Value& list = member(root, "preProcConfig");
    for (Json::ArrayIndex i = 0; i < listSize(list); ++i) {
        const Json::Value& e = objectAt(list, i);
        YAudioPreProcConfig c;
        c.sceneId = readUInt(e, "sceneId");
        c.aec = readUInt(e, "aec");
        c.agc = readUInt(e, "agc");
        c.vad = readUInt(e, "vad");
        preProcConfigs[i] = c;
    }
}

void NimboAudioConfigHandler::onAudioEffectConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!parseObject(name, content, root)) return;
    const bool high = nimbojson::readBool(root, "useHighProfile");
    const Json::Value& list = member(root, high ? "effectConfig_high" : "effectConfig_low");
    for (Json::ArrayIndex i = 0; i < listSize(list); ++i) {
        const Json::Value& e = objectAt(list, i);
        YAudioEffectConfig c;
        c.useHighProfile = high;
        const char* wrong = nullptr;
        if (high) {
            if (!readFloats(member(e, "Reverb"), c.reverbHigh))
                wrong = "reverbHigh";
            else if (!readFloats(member(e, "EQ"), c.eqgainHigh))
                wrong = "eqgainHigh";
            else if (!readFloats(member(e, "Limiter"), c.limiterHigh))
                wrong = "limiterHigh";
        } else {
            if (!readFloats(member(e, "Reverb"), c.reverbLow))
                wrong = "reverbLow";
            else if (!readFloats(member(e, "EQ"), c.eqgainLow))
                wrong = "eqgainLow";
            else if (!readFloats(member(e, "Limiter"), c.limiterLow))
                wrong = "limiterLow";
        }
        if (wrong) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: %s", wrong);
            // A bad high-profile entry ends the list; a bad low-profile one
            // is only skipped.
            if (high) return;
            continue;
        }
        c.id = readUInt(e, "id");
        effectConfigs[i] = c;
    }
}

bool NimboAudioConfigHandler::getAudioEncodeConfigByType(int32_t profile, YAudioCodecConfig& out) {
    const auto it = codecConfigs.find(static_cast<uint32_t>(profile));
    if (it == codecConfigs.end()) return false;
    out.codecId = it->second.codecId;
    out.bitRate = it->second.bitRate;
    out.sampleRate = it->second.sampleRate;
    out.channels = it->second.channels;
    return true;
}

bool NimboAudioConfigHandler::getAudioPreproConfigByType(int32_t profile, YAudioPreProcConfig& out) {
    const auto it = preProcConfigs.find(static_cast<uint32_t>(profile));
    if (it == preProcConfigs.end()) return false;
    out = it->second;
    return true;
}

bool NimboAudioConfigHandler::getAudioEffectConfigByType(int32_t profile, YAudioEffectConfig& out) {
    const auto it = effectConfigs.find(static_cast<uint32_t>(profile));
    if (it == effectConfigs.end()) return false;
    const YAudioEffectConfig& c = it->second;
    out.useHighProfile = c.useHighProfile;
    out.id = c.id;
    if (c.useHighProfile) {
        std::copy(std::begin(c.reverbHigh), std::end(c.reverbHigh), out.reverbHigh);
        std::copy(std::begin(c.eqgainHigh), std::end(c.eqgainHigh), out.eqgainHigh);
        std::copy(std::begin(c.limiterHigh), std::end(c.limiterHigh), out.limiterHigh);
    } else {
        std::copy(std::begin(c.reverbLow), std::end(c.reverbLow), out.reverbLow);
        std::copy(std::begin(c.eqgainLow), std::end(c.eqgainLow), out.eqgainLow);
        std::copy(std::begin(c.limiterLow), std::end(c.limiterLow), out.limiterLow);
    }
    return true;
}
