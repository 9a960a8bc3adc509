#include "media/engine/nimbo/NimboVideoConfigHandler.h"

#include <cstdlib>

#include "media/engine/base/LiveEngineUtils.h"
#include "media/engine/base/PlatLog.h"
#include "media/engine/nimbo/NimboJson.h"

namespace {

constexpr const char* kTag = "nimbo";

using nimbojson::listSize;
using nimbojson::member;
using nimbojson::objectAt;
using nimbojson::readInt;
using nimbojson::readText;
using nimbojson::readUInt;

struct LadderRung {
    int key, isDefault, width, height, bitrate, frameRate;
    const char* encodeParam;
};

Json::Value ladderDocument(std::initializer_list<LadderRung> rungs) {
    Json::Value doc(Json::objectValue);
    doc["entEncode"] = 1;
    doc["bframeswitch"] = 0;
    doc["resolutionModifyInterval"] = 10;
    Json::Value list(Json::arrayValue);
    for (const LadderRung& r : rungs) {
        Json::Value m(Json::objectValue);
        m["key"] = r.key;
        m["isDefault"] = r.isDefault;
        m["width"] = r.width;
        m["height"] = r.height;
        m["frameRate"] = r.frameRate;
        m["bframeNum"] = 0;
        m["encode_id"] = 200;
        m["encode_param"] = r.encodeParam;
        m["previewWidth"] = 1280;
        m["previewHeight"] = 720;
        m["previewFrameRate"] = r.frameRate;
        m["codeRate"] = r.bitrate;
        m["maxrate"] = r.bitrate;
        m["currate"] = r.bitrate;
        m["minrate"] = 0;
        m["modeDescription"] = "";
        m["description"] = "";
        m["transcoding"] = 0;
        list.append(m);
    }
    doc["resolution2"] = list;
    return doc;
}

struct Preset {
    int id, bitrate, fps, gop, width, height;
};

Json::Value presetDocument(std::initializer_list<Preset> presets) {
    Json::Value list(Json::arrayValue);
    for (const Preset& p : presets) {
        Json::Value video(Json::objectValue);
        video["encode"] = 100;
        video["bitrate"] = p.bitrate;
        video["fps"] = p.fps;
        video["gop"] = p.gop;
        video["height"] = p.height;
        video["width"] = p.width;
        Json::Value audio(Json::objectValue);
        audio["encode"] = 1;
        audio["bitrate"] = 128;
        audio["sample"] = 44100;
        audio["channel"] = 2;
        Json::Value desc(Json::objectValue);
        desc["video"] = video;
        desc["audio"] = audio;
        Json::Value entry(Json::objectValue);
        entry["id"] = p.id;
        entry["desc"] = desc;
        list.append(entry);
    }
    Json::Value doc(Json::objectValue);
    doc["transcoding"] = list;
    return doc;
}

std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, v);
}

// The indented form the presets are handed out in.
std::string styled(const Json::Value& v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(v);
#pragma GCC diagnostic pop
}

}  // namespace

std::string LiveResolutionConfigInfo::toString() const {
    std::string s = "key:" + std::to_string(key) + ",isDefault:" + std::to_string(isDefault) +
                    ",width:" + std::to_string(width) + ",height:" + std::to_string(height) + ",bframeNum" +
                    std::to_string(bframeNum) + ",previewWidth:" + std::to_string(previewWidth) +
                    ",previewHeight:" + std::to_string(previewHeight) +
                    ",previewFrameRate:" + std::to_string(previewFrameRate) + ",minRate:" + std::to_string(minrate) +
                    ",curRate:" + std::to_string(currate) + ",maxRate:" + std::to_string(maxrate) +
                    ",codeRate_trans:" + std::to_string(codeRate) + ",frameRate:" + std::to_string(frameRate) +
                    ",encode_id:" + std::to_string(encode_id) + ",encode_param:" + encode_param +
                    ",transcoding:" + std::to_string(transcoding) + ",description" + description + "{ ";
    for (const LiveModifyConfigInfo& m : modifyConfig) {
        s += "[" + std::to_string(m.width) + "*" + std::to_string(m.height) + "@" + std::to_string(m.minFrameRate) +
             "," + std::to_string(m.maxFrameRate) + " bitrate:" + std::to_string(m.minCodeRate) + "," +
             std::to_string(m.maxCodeRate) + "," + m.encode_param + "],";
    }
    return s + " }";
}

std::string LiveVideoConfigInfo::toString() const {
    return std::to_string(entEncode) + "," + std::to_string(bframeswitch) + "," +
           std::to_string(resolutionModifyInterval) + ",";
}

// Every handler reads the built-in documents as if the service had sent
// them, logging the ladders it starts with.
NimboVideoConfigHandler::NimboVideoConfigHandler() { loadBuiltInDocuments(); }

void NimboVideoConfigHandler::loadBuiltInDocuments() {
    const char* gop15 = "gop=15:gop_duration=1:keyint=15:min-keyint=15";
    const char* gop24 = "gop=24:gop_duration=1:keyint=24:min-keyint=24";
    const char* gop30 = "gop=30:gop_duration=2:keyint=30:min-keyint=30";
    const std::string camera = compact(ladderDocument({
        {1, 0, 320, 240, 200, 15, gop15},
        {2, 0, 640, 480, 400, 15, gop15},
        {3, 1, 800, 480, 500, 15, gop24},
    }));
    const std::string screen = compact(ladderDocument({
        {1, 0, 640, 368, 1500, 10, gop30},
        {2, 0, 960, 544, 1500, 10, gop30},
        {3, 1, 1280, 720, 1500, 10, gop30},
        {4, 0, 1600, 900, 1500, 10, gop30},
        {5, 0, 1920, 1080, 1500, 10, gop30},
    }));
    const std::string presets = compact(presetDocument({
        {1, 150, 15, 30, 320, 180},
        {2, 200, 15, 30, 320, 240},
        {3, 500, 15, 30, 640, 360},
        {4, 500, 15, 30, 640, 480},
        {5, 1000, 24, 48, 960, 544},
        {6, 1600, 24, 48, 1280, 720},
        {7, 4500, 24, 48, 1920, 1080},
        {101, 150, 15, 30, 180, 320},
        {102, 200, 15, 30, 240, 320},
        {103, 500, 15, 30, 360, 640},
        {104, 500, 15, 30, 480, 640},
        {105, 1000, 24, 48, 544, 960},
        {106, 1600, 24, 48, 720, 1280},
        {107, 4500, 24, 48, 1080, 1920},
    }));
    onSingleConfig("mac_single", camera);
    onInteractConfig("mac_lianmai", camera);
    onScreenRecordConfig("mac_ScreenRecord", screen);
    onTranscodingStringConfig("brisca_transcoding_mode", presets);
}

void NimboVideoConfigHandler::onSingleConfig(const std::string& name, const std::string& content) {
    onModeConfig(0, name, content);
}

void NimboVideoConfigHandler::onInteractConfig(const std::string& name, const std::string& content) {
    onModeConfig(1, name, content);
}

void NimboVideoConfigHandler::onScreenRecordConfig(const std::string& name, const std::string& content) {
    onModeConfig(5, name, content);
}

bool NimboVideoConfigHandler::parseVideoConfig(const std::string& name, const std::string& content,
                                               LiveVideoConfigInfo& record) {
    Json::Value root;
    if (!nimbojson::parse(content, root) || !root.isObject()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: cfg %s, content %s", name.c_str(), content.c_str());
        return false;
    }
    record.entEncode = readInt(root, "entEncode");
    record.bframeswitch = readInt(root, "bframeswitch");
    record.resolutionModifyInterval = readInt(root, "resolutionModifyInterval");
    const Json::Value& modes = member(root, "resolution2");
    for (Json::ArrayIndex i = 0; i < listSize(modes); ++i) {
        const Json::Value& m = objectAt(modes, i);
        LiveResolutionConfigInfo e;
        e.key = readInt(m, "key");
        e.isDefault = readInt(m, "isDefault");
        e.width = readInt(m, "width");
        e.height = readInt(m, "height");
        e.frameRate = readInt(m, "frameRate");
        e.bframeNum = readInt(m, "bframeNum");
        e.encode_id = readInt(m, "encode_id");
        e.encode_param = readText(m, "encode_param");
        e.previewWidth = readInt(m, "previewWidth");
        e.previewHeight = readInt(m, "previewHeight");
        e.previewFrameRate = readInt(m, "previewFrameRate");
        e.codeRate = readInt(m, "codeRate");
        e.maxrate = readInt(m, "maxrate");
        e.currate = readInt(m, "currate");
        e.minrate = readInt(m, "minrate");
        e.modeDescription = readText(m, "modeDescription");
        e.description = readText(m, "description");
        e.transcoding = readInt(m, "transcoding");
        const Json::Value& steps = member(m, "modifyConfig");
        for (Json::ArrayIndex j = 0; j < listSize(steps); ++j) {
            const Json::Value& s = objectAt(steps, j);
            LiveModifyConfigInfo step;
            step.width = readInt(s, "width");
            step.height = readInt(s, "height");
            step.maxCodeRate = readInt(s, "maxCodeRate");
            step.minCodeRate = readInt(s, "minCodeRate");
            step.encode_id = readInt(s, "encode_id");
            step.encode_param = readText(s, "encode_param");
            step.maxFrameRate = readInt(s, "maxFrameRate");
            step.minFrameRate = readInt(s, "minFrameRate");
            e.modifyConfig.insert(step);
        }
        record.resolution2.insert(e);
    }
    return true;
}

void NimboVideoConfigHandler::onModeConfig(uint32_t playType, const std::string& name, const std::string& content) {
    if (content.empty()) return;
    LiveVideoConfigInfo record;
    // A conversion error throws out of here and keeps the previous record; a
    // document that is not JSON at all leaves the play type without modes.
    parseVideoConfig(name, content, record);
    videoConfigs[playType] = record;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "videoConfig playtype: %u ,%s", playType, record.toString().c_str());
    for (const LiveResolutionConfigInfo& m : record.resolution2)
        PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "videoConfig playtype: %u ,%s", playType, m.toString().c_str());
}

void NimboVideoConfigHandler::onPlayTranscodingConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!nimbojson::parse(content, root)) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: cfg %s, content %s", name.c_str(), content.c_str());
        return;
    }
    if (!root.isObject() && !root.isNull()) throw Json::LogicError("PlayTranscodingMap root is not an object.");
    for (const std::string& key : root.getMemberNames()) {
        uint32_t from = 0;
        if (!LiveEngineUtils::string2uint(key, from)) {
            PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "parse key str to uint error: cfg %s, key %s", name.c_str(),
                    key.c_str());
            continue;
        }
        playTranscodingMap[from] = root[key].asUInt();
    }
}

void NimboVideoConfigHandler::onTranscodingStringConfig(const std::string& name, const std::string& content) {
    Json::Value root;
    if (!nimbojson::parse(content, root) || !root.isObject()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "json parse error: cfg %s, content %s", name.c_str(), content.c_str());
        return;
    }
    const Json::Value& list = member(root, "transcoding");
    for (Json::ArrayIndex i = 0; i < listSize(list); ++i) {
        const Json::Value& entry = objectAt(list, i);
        const uint32_t id = readUInt(entry, "id");
        transcodingDescs[id] = styled(member(entry, "desc"));
    }
}

void NimboVideoConfigHandler::onH265DecodeConfig(const std::string& name, const std::string& content) {
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "videoConfig key: %s, content: %s", name.c_str(), content.c_str());
    // The C library's unsigned reading on a 64-bit long: any white space and
    // a sign may lead, the number is read in full (held at the largest value
    // past 64 bits) and its low 32 bits are kept.
    const unsigned long long value = std::strtoull(content.c_str(), nullptr, 10);
    h265SupportMode = static_cast<int32_t>(static_cast<uint32_t>(value));
}

const LiveResolutionConfigInfo* NimboVideoConfigHandler::findMode(uint32_t playType, int32_t mode) const {
    const auto it = videoConfigs.find(playType);
    if (it == videoConfigs.end() || it->second.resolution2.empty()) return nullptr;
    const auto& modes = it->second.resolution2;
    for (const LiveResolutionConfigInfo& m : modes)
        if (m.key == mode) return &m;
    for (const LiveResolutionConfigInfo& m : modes)
        if (m.isDefault == 1) return &m;
    return &*modes.rbegin();
}

bool NimboVideoConfigHandler::getLiveVideoConfigInfo(int32_t playType, LiveVideoConfigInfo& out) {
    const auto it = videoConfigs.find(static_cast<uint32_t>(playType));
    if (it == videoConfigs.end()) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "getLiveVideoConfigInfo not found");
        return false;
    }
    out = it->second;
    return true;
}

bool NimboVideoConfigHandler::getLiveResolutionConfigInfo(int32_t playType, int32_t mode,
                                                          LiveResolutionConfigInfo& out) {
    const LiveResolutionConfigInfo* found = findMode(static_cast<uint32_t>(playType), mode);
    if (!found) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "getLiveResolutionConfigInfo not found");
        return false;
    }
    std::string description = std::move(out.modeDescription);
    out = *found;
    out.modeDescription = std::move(description);
    return true;
}

bool NimboVideoConfigHandler::getLiveModifyConfigInfoArray(int32_t playType, int32_t mode,
                                                           std::set<LiveModifyConfigInfo>& out) {
    const LiveResolutionConfigInfo* found = findMode(static_cast<uint32_t>(playType), mode);
    if (!found) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "getLiveModifyConfigInfoArray not found");
        return false;
    }
    out = found->modifyConfig;
    return true;
}

bool NimboVideoConfigHandler::getSupportPublishVideoModeWithPlayType(uint32_t playType,
                                                                     std::map<int32_t, std::string>& modes) {
    const auto it = videoConfigs.find(playType);
    if (it == videoConfigs.end()) return false;
    for (const LiveResolutionConfigInfo& m : it->second.resolution2) modes[m.key] = m.modeDescription;
    return true;
}

uint32_t NimboVideoConfigHandler::getDefaultPublishVideoMode(uint32_t playType) {
    const auto it = videoConfigs.find(playType);
    if (it == videoConfigs.end() || it->second.resolution2.empty()) return 0xFFFFFFFFu;
    for (const LiveResolutionConfigInfo& m : it->second.resolution2)
        if (m.isDefault == 1) return static_cast<uint32_t>(m.key);
    return static_cast<uint32_t>(it->second.resolution2.rbegin()->key);
}

bool NimboVideoConfigHandler::getRemotePublishvideoConfig(YPublishVideoConfig& config) {
    const LiveResolutionConfigInfo* m = findMode(config.playType, static_cast<int32_t>(config.publishMode));
    if (!m) {
        PlatLog(LOG_WARN, LOG_MODULE_SDK, kTag, "getRemotePublishvideoConfig not found");
        return false;
    }
    config.encodeFrameRate = static_cast<uint32_t>(m->frameRate);
    config.encodeResolutionWidth = static_cast<uint32_t>(m->width);
    config.encodeResolutionHeight = static_cast<uint32_t>(m->height);
    config.encodeBitrate = static_cast<uint32_t>(m->currate);
    config.encodeMaxBitrate = static_cast<uint32_t>(m->maxrate);
    config.transcodingKey = static_cast<uint32_t>(m->transcoding);
    switch (m->encode_id) {
        case 200:
            config.encodeType = 1;
            config.bHardwareEncoder = true;
            break;
        case 201:
            config.encodeType = 1;
            config.bHardwareEncoder = false;
            break;
        case 220:
            config.encodeType = 2;
            config.bHardwareEncoder = true;
            break;
        case 221:
            config.encodeType = 2;
            config.bHardwareEncoder = false;
            break;
        default:
            break;
    }
    return true;
}

int32_t NimboVideoConfigHandler::getVideoDecodeTranscoding(int32_t key) {
    const auto it = playTranscodingMap.find(static_cast<uint32_t>(key));
    if (it != playTranscodingMap.end()) return static_cast<int32_t>(it->second);
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "transcoding not match . return same one");
    return key;
}

int32_t NimboVideoConfigHandler::getVideoEncodeTranscoding(int32_t playType, int32_t mode) {
    const LiveResolutionConfigInfo* m = findMode(static_cast<uint32_t>(playType), mode);
    if (m) return m->transcoding;
    PlatLog(LOG_INFO, LOG_MODULE_SDK, kTag, "transcoding not match . return same one");
    return mode;
}

std::string NimboVideoConfigHandler::getTranscodingConfigWithMode(int32_t id) {
    const auto it = transcodingDescs.find(static_cast<uint32_t>(id));
    return it == transcodingDescs.end() ? std::string() : it->second;
}
