#include "effects/engine/Game.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "effects/engine/Effect.h"
#include "effects/engine/JsonText.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/ResourcePath.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/StringUtils.h"
#include "effects/render/Context.h"
#include "effects/render/Texture.h"
#include "effects/render/TexturePool.h"

namespace SaffraFilter {

namespace {
using Value = rapidjson::Value;

bool parseObject(const std::string& json, rapidjson::Document& doc) {
    if (ParseJsonObject(doc, json.data(), json.size())) return true;
    _LogError("SaffraFilter", "Game read object error: the document is no JSON object or nests too deeply.");
    return false;
}

const Value* member(const Value& o, const char* key) {
    auto it = o.FindMember(key);
    return it == o.MemberEnd() ? nullptr : &it->value;
}

bool readBool(const Value& o, const char* key, bool def) { return JsonBool(member(o, key), def); }
template <typename T>
T readCut(const Value& o, const char* key, T def) {
    return JsonInteger<T>(member(o, key), def);
}

std::string text(const rapidjson::Document& doc) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!doc.Accept(writer)) return std::string();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void readUuid(const Value& o, EffectPart& part) {
    const Value* v = member(o, "uuid");
    if (v && v->IsString()) part.setUUID(v->GetString());
}
}  // namespace

std::string Game::getResFullPath(const char* path) const {
    // Names come from the effect's documents and scripts: only what lies
    // inside the effect is read; anything else is a missing resource.
    if (path == nullptr) return std::string();
    return ResolveResourcePath(resDir_, path);
}

_SF_Result Game::applyYUV(_SF_Texture* y, _SF_Texture* uv, _SF_Texture* out, _SF_Texture* debug,
                          _SF_FrameData* frameData) {
    if (context_ == nullptr || y == nullptr || uv == nullptr || out == nullptr) return SF_Result_InvalidInput;
    return ApplyYUVAsRGBA(*context_, *this, y, uv, out, debug, frameData);
}

_SF_Result ApplyYUVAsRGBA(Context& context, BaseFrameHandler& handler, _SF_Texture* y, _SF_Texture* uv,
                          _SF_Texture* out, _SF_Texture* debug, _SF_FrameData* frameData) {
    TexturePool* pool = context.texturePool();
    Texture* rgb = pool->getUnoccupiedTexture(out->width, out->height, GL_RGBA, GL_LINEAR, GL_CLAMP_TO_EDGE, false);
    _SF_Texture record = rgb->toData();
    context.nv12ToRGB(y, uv, &record);
    const _SF_Result r = handler.applyRGBA(&record, out, debug, frameData);
    pool->releaseTextureOccupied(rgb);
    return r;
}

_SF_Result Game::applyRGBA(_SF_Texture* in, _SF_Texture* out, _SF_Texture*, _SF_FrameData*) {
    if (context_ == nullptr) return SF_Result_InvalidInput;
    context_->copyTexture(in, out);
    return SF_Result_Success;
}

std::string Game::writeObject() const {
    rapidjson::Document doc(rapidjson::kObjectType);
    doc.AddMember("sfversion", "4.5", doc.GetAllocator());
    return text(doc);
}

int Game::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (!parseObject(json, doc)) return SF_Result_JsonParseFailed;
    const Value* v = member(doc, "sfversion");
    version_ = v && v->IsString() ? v->GetString() : "4.5";
    if (IsVersionGreaterThan(version_, "4.5")) {
        _LogError("SaffraFilter",
                  "The game file version is higher than the current SaffraFilter library version, please consider "
                  "upgrading your library. game_version = [%s], sdk_version = [%s]",
                  version_.c_str(), "4.5");
        return SF_Result_VersionTooHigh;
    }
    return SF_Result_Success;
}

std::vector<uint32_t> BaseScene::effectFilterList() const {
    std::vector<uint32_t> ids;
    if (effect() == nullptr) return ids;
    for (const Effect::FilterEntry& f : effect()->filterList()) ids.push_back(f.id);
    return ids;
}

std::string BaseScene::writeObject() const {
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    doc.AddMember("uuid", Value(uuid_.c_str(), a), a);
    doc.AddMember("duration", duration_, a);
    doc.AddMember("triggers", triggers_, a);
    doc.AddMember("isFreeze", frozen_, a);
    doc.AddMember("triggerOnce", triggerOnce_, a);
    doc.AddMember("isResetFilterTime", resetFilterTime_, a);
    doc.AddMember("beginSpectrumIndex", static_cast<unsigned>(begin_), a);
    doc.AddMember("endSpectrumIndex", static_cast<unsigned>(end_), a);
    return text(doc);
}

int BaseScene::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (!parseObject(json, doc)) return SF_Result_JsonParseFailed;
    readUuid(doc, *this);
    duration_ = readCut<uint64_t>(doc, "duration", 0);
    triggers_ = readCut<uint32_t>(doc, "triggers", 0);
    frozen_ = readBool(doc, "isFreeze", false);
    triggerOnce_ = readBool(doc, "triggerOnce", false);
    resetFilterTime_ = readBool(doc, "isResetFilterTime", true);
    begin_ = readCut<uint16_t>(doc, "beginSpectrumIndex", 0);
    end_ = readCut<uint16_t>(doc, "endSpectrumIndex", 0);
    return SF_Result_Success;
}

std::string BaseAnimator::writeObject() const {
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    doc.AddMember("uuid", Value(uuid_.c_str(), a), a);
    doc.AddMember("isFreeze", frozen_, a);
    return text(doc);
}

int BaseAnimator::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (!parseObject(json, doc)) return SF_Result_JsonParseFailed;
    readUuid(doc, *this);
    frozen_ = readBool(doc, "isFreeze", false);
    return SF_Result_Success;
}

}  // namespace SaffraFilter
