// The effect document: reading and writing its JSON form, format versions,
// loading from packages, the information record, and the frame-handler
// answers that follow from its parts.
#include "effects/engine/Effect.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "effects/engine/BaseFilter.h"
#include "effects/engine/Game.h"
#include "effects/engine/GraphicsEngine.h"
#include "effects/engine/JsonText.h"
#include "effects/engine/SaffraFilter.h"
#include "effects/foundation/Log.h"
#include "effects/foundation/PackageManager.h"
#include "effects/foundation/StringUtils.h"
#include "effects/foundation/Unzipper.h"
#include "effects/foundation/Utils.h"
#include "effects/render/Context.h"

namespace SaffraFilter {

namespace {

const char kTag[] = "SaffraFilter";
const char kLibraryFormat[] = "4.5";
const char kDefaultEffectFile[] = "effect0.sfeffect";

using Value = rapidjson::Value;
using Alloc = rapidjson::Document::AllocatorType;

const Value* member(const Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}
int32_t readInt(const Value& o, const char* key, int32_t def) { return JsonInteger<int32_t>(member(o, key), def); }
uint32_t readUInt(const Value& o, const char* key, uint32_t def) { return JsonInteger<uint32_t>(member(o, key), def); }
uint64_t readUInt64(const Value& o, const char* key, uint64_t def) {
    return JsonInteger<uint64_t>(member(o, key), def);
}
bool readBool(const Value& o, const char* key, bool def) { return JsonBool(member(o, key), def); }
float readFloat(const Value& o, const char* key, float def) { return JsonFloat(member(o, key), def); }
// Texts are cut to their field size minus the terminator.
std::string readText(const Value& o, const char* key, const char* def, size_t field) {
    const Value* v = member(o, key);
    std::string s = v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string(def);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    if (s.size() > field - 1) s.resize(field - 1);
    return s;
}
// The items of an array, at most n of them (none when the key holds no
// array).
template <typename F>
void forItems(const Value& o, const char* key, uint64_t n, F&& f) {
    const Value* arr = member(o, key);
    if (arr == nullptr || !arr->IsArray()) return;
    const uint64_t count = std::min<uint64_t>(n, arr->Size());
    for (rapidjson::SizeType i = 0; i < count; ++i) f((*arr)[i], i);
}

Value text(const std::string& s, Alloc& a) { return Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), a); }

void copyField(char* dst, size_t size, const std::string& s) {
    const size_t n = std::min(s.size(), size - 1);
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// A part's own JSON keys merged into the item that already holds "type".
// False when the part could not be written (its text is empty or cut).
bool mergeInto(Value& item, const std::string& json, Alloc& a) {
    rapidjson::Document own;
    own.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (own.HasParseError() || !own.IsObject()) return false;
    for (auto& m : own.GetObject()) {
        if (item.HasMember(m.name)) continue;
        Value k(m.name, a), v(m.value, a);
        item.AddMember(k, v, a);
    }
    return true;
}

uint32_t leadingNumber(const std::string& part) {
    std::istringstream in(part);
    uint32_t v = 0;
    if (!(in >> v)) return 0;
    return v;
}

}  // namespace

uint32_t PackEffectVersion(const std::string& text) {
    const std::vector<std::string> parts = SplitString(text, '.');
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t v = i < parts.size() ? leadingNumber(parts[i]) : 0;
        packed += v << (24 - 8 * i);  // a part past 255 carries into the one before
    }
    return packed;
}

Effect::Effect() : lastTime_(CurrentTime()) {}

Effect::~Effect() {
    clear();
    // Only a package this effect registered itself: an effect read from a
    // file whose directory happens to name another effect's package must not
    // drop that package.
    if (!packageName_.empty()) PackageManager::getInstance()->removePackage(packageName_.c_str());
}

void Effect::setResDir(const char* dir) {
    resDir_ = dir ? dir : "";
    if (resDir_.size() > 1023) resDir_.resize(1023);
}

void Effect::setAudioName(const char* name) {
    audioName_ = name ? name : "";
    if (audioName_.size() > 255) audioName_.resize(255);
}

BaseFilter* Effect::liveFilter(const FilterEntry& entry) const {
    BaseFilter* f = context_ ? context_->findFilter(entry.id) : nullptr;
    return f == entry.filter && f->ownerEffect() == this ? f : nullptr;
}

void Effect::releaseFilter(const FilterEntry& entry) {
    // A filter destroyed by hand may have left its id to another object.
    if (BaseFilter* f = liveFilter(entry)) {
        f->setOwnerEffect(nullptr);
        context_->destroyFilter(entry.id);
    }
}

void Effect::clear() {
    params_.clear();
    track_.clear();
    for (const FilterEntry& e : filters_) releaseFilter(e);
    filters_.clear();
    uuids_.clear();
    for (uint32_t id : std::vector<uint32_t>(animatorIds_)) destroyAnimator(id);
    for (uint32_t id : std::vector<uint32_t>(sceneIds_)) destroyScene(id);
}

int Effect::readObject(const std::string& json) {
    rapidjson::Document doc;
    if (ParseDescription(doc, json.data(), json.size()) != 0 || !doc.IsObject()) {
        _LogError(kTag, "Effect read object error: the document is not a JSON object.");
        return SF_Result_JsonParseFailed;
    }
    clear();
    versionNumber_ = readUInt(doc, "version", 9);
    if (versionNumber_ == 9) {
        legacy_ = false;
        versionText_ = readText(doc, "sfversion", kLibraryFormat, 256);
        if (IsVersionGreaterThan(versionText_, kLibraryFormat)) {
            _LogError(
                kTag,
                "The effect file version is higher than the current SaffraFilter library version, please consider "
                "upgrading your library. effect_version = [%s], sdk_version = [%s]",
                versionText_.c_str(), kLibraryFormat);
            return SF_Result_VersionTooHigh;
        }
    } else if (versionNumber_ == 8) {
        legacy_ = false;
        versionText_ = "2.6";
    } else {
        legacy_ = true;
    }
    luaScript_ = readText(doc, "lua_script", "", 256);
    audioName_ = readText(doc, "audioName", "", 256);
    duration_ = readUInt(doc, "duration", 0);
    playMode_ = readInt(doc, "playMode", 1);
    fadeout_ = readBool(doc, "isFadeout", false);
    fadeoutStart_ = readFloat(doc, "fadeoutStart", 0);
    trackCacheTime_ = readUInt64(doc, "trackDataCacheTime", 0);
    resetClock();
    endCount_ = 0;
    currentScene_ = 0;

    // The declared count of inputs is kept, entries past the items present
    // staying empty. A count beyond the document's own length cannot have
    // been written with its items (each takes bytes of the document), and
    // would only make the effect allocate for entries nobody gave: such a
    // count is bounded by the items really present.
    const uint32_t inputCount = static_cast<uint32_t>(std::max(0, readInt(doc, "input_count", 0)));
    const Value* inputArray = member(doc, "input_list");
    const uint32_t presentInputs = inputArray && inputArray->IsArray() ? inputArray->Size() : 0;
    inputs_.assign(inputCount <= json.size() ? inputCount : std::min(inputCount, presentInputs), Input{});
    forItems(doc, "input_list", inputs_.size(), [this](const Value& item, rapidjson::SizeType i) {
        inputs_[i].type = readText(item, "type", "camera", 256);
        inputs_[i].url = readText(item, "url", "", 1024);
    });
    userImageUsed_ = readBool(doc, "user_image_is_used", false);
    userImagePath_ = readText(doc, "user_image_path", "", 1024);
    forItems(doc, "effect_paramf_list", readUInt(doc, "effect_paramf_count", 0),
             [this](const Value& item, rapidjson::SizeType) {
                 params_.push_back({readInt(item, "filterIndex", 0), readInt(item, "paramfIndex", 0)});
             });

    const uint32_t filterCount = static_cast<uint32_t>(readInt(doc, "filter_count", 0));
    if (filterCount > SF_MAX_EFFECT_FILTERS_SIZE) {
        _LogError(kTag, "Effect read object error: filter count(%d) > SF_MAX_EFFECT_FILTERS_SIZE(%d)",
                  static_cast<int>(filterCount), static_cast<int>(SF_MAX_EFFECT_FILTERS_SIZE));
        return SF_Result_InvalidFilter;
    }
    forItems(doc, "filter_list", filterCount, [this](const Value& item, rapidjson::SizeType l) {
        if (!item.IsObject()) return;
        const uint64_t begin = readUInt64(item, "beginTime", 0);
        const uint64_t end = readUInt64(item, "endTime", duration_);
        const std::string type = readText(item, "type", "", 64);
        const uint32_t id = addFilter(type.c_str());
        if (id == 0) return;
        FilterEntry& entry = filters_.back();
        char fallback[64];
        snprintf(fallback, sizeof fallback, "{00000000-0000-0000-0000-0000000000%02X}",
                 static_cast<unsigned>(l) & 0xFFu);
        entry.filter->readObject(JsonText(item, false));
        entry.filter->setUUID(readText(item, "uuid", fallback, 64).c_str());
        uuids_.emplace(entry.filter->uuid(), id);
        entry.begin = begin;
        entry.end = end;
        entry.filter->setDuration(end - begin);
        entry.filter->setStartTime(begin);
    });

    forItems(doc, "animator_list", std::max(0, readInt(doc, "animator_count", 0)),
             [this](const Value& item, rapidjson::SizeType) {
                 const uint32_t id = addAnimator(readText(item, "type", "", 256).c_str(), nullptr);
                 if (BaseAnimator* a = animators_.get(id)) a->readObject(JsonText(item, false));
             });
    rebuildActiveAnimators();
    forItems(doc, "scene_list", std::max(0, readInt(doc, "scene_count", 0)),
             [this](const Value& item, rapidjson::SizeType) {
                 const uint32_t id = addScene(readText(item, "type", "", 256).c_str(), nullptr);
                 if (BaseScene* s = scenes_.get(id)) s->readObject(JsonText(item, false));
             });
    rebuildActiveScenes();
    return SF_Result_Success;
}

std::string Effect::writeObject(bool pretty) const {
    rapidjson::Document doc(rapidjson::kObjectType);
    Alloc& a = doc.GetAllocator();
    const bool latest = context_ && context_->config()->isSaveEffectLatestVersion != 0;
    if (latest)
        doc.AddMember("sfversion", text(kLibraryFormat, a), a);
    else if (legacy_)
        doc.AddMember("version", versionNumber_, a);
    else
        doc.AddMember("sfversion", text(versionText_, a), a);
    doc.AddMember("audioName", text(audioName_, a), a);
    doc.AddMember("duration", duration_, a);
    doc.AddMember("playMode", playMode_, a);
    doc.AddMember("isFadeout", fadeout_, a);
    doc.AddMember("fadeoutStart", fadeoutStart_, a);
    doc.AddMember("trackDataCacheTime", trackCacheTime_, a);
    doc.AddMember("input_count", static_cast<int32_t>(inputs_.size()), a);
    if (!inputs_.empty()) {
        Value list(rapidjson::kArrayType);
        for (const Input& in : inputs_) {
            Value item(rapidjson::kObjectType);
            item.AddMember("type", text(in.type, a), a);
            item.AddMember("url", text(in.url, a), a);
            list.PushBack(item, a);
        }
        doc.AddMember("input_list", list, a);
    }
    doc.AddMember("user_image_is_used", userImageUsed_, a);
    doc.AddMember("user_image_path", text(userImagePath_, a), a);
    doc.AddMember("effect_paramf_count", static_cast<int32_t>(params_.size()), a);
    Value paramList(rapidjson::kArrayType);
    for (const _SF_EffectParamf& p : params_) {
        Value item(rapidjson::kObjectType);
        item.AddMember("filterIndex", p.filterIndex, a);
        item.AddMember("paramfIndex", p.paramfIndex, a);
        paramList.PushBack(item, a);
    }
    doc.AddMember("effect_paramf_list", paramList, a);

    // A part that cannot be written fails the whole text rather than being
    // saved without its settings.
    bool whole = true;
    Value filterList(rapidjson::kArrayType);
    int32_t written = 0;
    for (const FilterEntry& e : filters_) {
        BaseFilter* f = liveFilter(e);
        if (f == nullptr) continue;
        Value item(rapidjson::kObjectType);
        item.AddMember("beginTime", e.begin, a);
        item.AddMember("endTime", e.end, a);
        whole = mergeInto(item, f->writeObject(false), a) && whole;
        filterList.PushBack(item, a);
        ++written;
    }
    doc.AddMember("filter_count", written, a);
    doc.AddMember("filter_list", filterList, a);

    auto parts = [&](const char* countKey, const char* listKey, const std::vector<uint32_t>& ids, auto get) {
        Value list(rapidjson::kArrayType);
        int32_t n = 0;
        for (uint32_t id : ids) {
            auto* part = get(id);
            if (part == nullptr) continue;
            Value item(rapidjson::kObjectType);
            item.AddMember("type", text(part->type(), a), a);
            whole = mergeInto(item, part->writeObject(), a) && whole;
            list.PushBack(item, a);
            ++n;
        }
        doc.AddMember(Value(countKey, a), Value(n), a);
        doc.AddMember(Value(listKey, a), list, a);
    };
    parts("animator_count", "animator_list", animatorIds_, [this](uint32_t id) { return animators_.get(id); });
    parts("scene_count", "scene_list", sceneIds_, [this](uint32_t id) { return scenes_.get(id); });
    return whole ? JsonText(doc, pretty) : std::string();
}

uint32_t Effect::version() const { return legacy_ ? versionNumber_ : PackEffectVersion(versionText_); }

namespace {

// Reads the effect entry of a registered package; "" with the failing
// step's message when it cannot.
bool readEffectEntry(const std::string& package, ziputils::unzipper* reader, const char* effectFile, const char* prefix,
                     std::string& out) {
    const std::vector<std::string>& names = reader->getFilenames();
    if (std::find(names.begin(), names.end(), effectFile) == names.end()) {
        _LogError(kTag, "%s error: no sfeffect file '%s'.", prefix, effectFile);
        return false;
    }
    PackageManager* packages = PackageManager::getInstance();
    const std::string path = package + effectFile;
    uint32_t size = 0;
    if (!packages->openPackageFile(path, &size)) {
        _LogError(kTag, "%s error: failed to open sfeffect file.", prefix);
        return false;
    }
    // An empty entry reads as empty text, which then fails as a document.
    if (size > PackageManager::kMaxEntrySize) {
        _LogError(kTag, "%s error: failed to read sfeffect file.", prefix);
        return false;
    }
    out.assign(size, '\0');
    if (size != 0 && packages->readPackageFile(path, out.data(), size) != 0) {
        _LogError(kTag, "%s error: failed to read sfeffect file.", prefix);
        return false;
    }
    return true;
}

}  // namespace

int Effect::loadEffectFromPackage(const char* packagePath, const char* effectFile, const char*) {
    if (packagePath == nullptr) return SF_Result_FileNotFound;
    std::string name = packagePath;
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += "/";
    setResDir(name.c_str());
    PackageManager* packages = PackageManager::getInstance();
    if (packages->getPackage(name.c_str()) != nullptr) {
        packages->addPackage(name.c_str(), nullptr);
    } else {
        auto* reader = new ziputils::unzipper;
        if (!reader->open(packagePath)) {
            delete reader;
            _LogError(kTag, "Create effect from package error: failed to open package file.");
            return SF_Result_FileNotFound;
        }
        if (!packages->addPackage(name.c_str(), reader)) {
            delete reader;
            return SF_Result_FileNotFound;
        }
    }
    packageName_ = name;
    const char* entry = effectFile && *effectFile ? effectFile : kDefaultEffectFile;
    std::string json;
    if (!readEffectEntry(name, packages->getPackage(name.c_str()), entry, "Create effect from package", json))
        return SF_Result_FileNotFound;
    if (readObject(json) != 0) {
        _LogError(kTag, "createEffectFromPackage failed, json parse failed.");
        return SF_Result_FileNotFound;
    }
    return SF_Result_Success;
}

int Effect::loadEffectFromPackageMemory(const char* data, uint32_t length, const char* effectFile, const char*) {
    char name[128];
    snprintf(name, sizeof name, "%u_%u_%s/", context_ ? context_->id() : 0u, id(),
             PackageManager::getStreamDelimiter());
    setResDir(name);
    auto* reader = new ziputils::unzipper;
    PackageManager* packages = PackageManager::getInstance();
    if (data == nullptr || length == 0 || !reader->openMemory(data, length) || !packages->addPackage(name, reader)) {
        delete reader;
        _LogError(kTag, "Create effect from package memory error: failed to open package file.");
        return SF_Result_FileNotFound;
    }
    packageName_ = name;
    const char* entry = effectFile && *effectFile ? effectFile : kDefaultEffectFile;
    std::string json;
    if (!readEffectEntry(name, reader, entry, "Create effect from package memory", json)) return SF_Result_FileNotFound;
    if (readObject(json) != 0) {
        _LogError(kTag, "Create effect from package memory error failed, json parse failed.");
        return SF_Result_FileNotFound;
    }
    return SF_Result_Success;
}

void Effect::info(_SF_EffectInfo* out) const {
    if (out == nullptr) return;
    memset(out, 0, sizeof *out);
    out->version = version();
    copyField(out->resDir, sizeof out->resDir, resDir_);
    copyField(out->luaScript, sizeof out->luaScript, luaScript_);
    copyField(out->audioName, sizeof out->audioName, audioName_);
    out->duration = duration_;
    out->playMode = playMode_;
    out->timestamp = timestamp_;
    out->isFadeout = fadeout_ ? 1 : 0;
    out->fadeoutStart = fadeoutStart_;
    out->trackDataCacheTime = trackCacheTime_;
    out->inputCount = static_cast<uint32_t>(std::min<size_t>(inputs_.size(), 5));
    for (uint32_t i = 0; i < out->inputCount; ++i) {
        copyField(out->inputList[i].type, sizeof out->inputList[i].type, inputs_[i].type);
        copyField(out->inputList[i].url, sizeof out->inputList[i].url, inputs_[i].url);
    }
    if (filters_.size() > SF_MAX_EFFECT_FILTERS_SIZE)
        _LogError(kTag, "filter count(%d) > SF_MAX_EFFECT_FILTERS_SIZE(%d)", static_cast<int>(filters_.size()),
                  static_cast<int>(SF_MAX_EFFECT_FILTERS_SIZE));
    out->filterCount = static_cast<uint32_t>(std::min<size_t>(filters_.size(), SF_MAX_EFFECT_FILTERS_SIZE));
    for (uint32_t i = 0; i < out->filterCount; ++i) {
        out->filterIds[i] = filters_[i].id;
        out->filterTimeRanges[i].begin = filters_[i].begin;
        out->filterTimeRanges[i].end = filters_[i].end;
    }
    out->paramfCount = static_cast<uint32_t>(std::min<size_t>(params_.size(), 10));
    for (uint32_t i = 0; i < out->paramfCount; ++i) {
        out->paramfList[i].filterIndex = static_cast<uint32_t>(params_[i].filterIndex);
        out->paramfList[i].paramfIndex = static_cast<uint32_t>(params_[i].paramfIndex);
    }
    out->animatorCount = static_cast<uint32_t>(std::min<size_t>(animatorIds_.size(), 30));
    std::copy_n(animatorIds_.begin(), out->animatorCount, out->animatorIds);
    out->sceneCount = static_cast<uint32_t>(std::min<size_t>(sceneIds_.size(), 30));
    std::copy_n(sceneIds_.begin(), out->sceneCount, out->sceneIds);
    out->userImage.used = userImageUsed_;
    copyField(out->userImage.path, sizeof out->userImage.path, userImagePath_);
}

unsigned Effect::requiredFrameData() const {
    unsigned bits = 0;
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) bits |= f->requiredFrameData();
    for (uint32_t id : sceneIds_)
        if (BaseScene* s = scenes_.get(id)) bits |= s->requiredFrameData();
    for (uint32_t id : animatorIds_)
        if (BaseAnimator* a = animators_.get(id)) bits |= a->requiredFrameData();
    return bits;
}

unsigned Effect::requiredInputCount() const {
    unsigned n = 1;
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) n = std::max(n, f->requiredInputCount());
    return n;
}

unsigned Effect::requiredOutputCount() const {
    unsigned n = 1;
    for (const FilterEntry& e : filters_)
        if (BaseFilter* f = liveFilter(e)) n = std::max(n, f->requiredOutputCount());
    return n;
}

bool Effect::isAllowSameInputOutput() const {
    if (!sceneIds_.empty()) return false;
    for (const FilterEntry& e : filters_) {
        BaseFilter* f = liveFilter(e);
        if (f && !f->isAllowSameInputOutput()) return false;
    }
    return true;
}

}  // namespace SaffraFilter
