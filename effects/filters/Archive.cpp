#include "effects/filters/Archive.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "effects/engine/JsonText.h"
#include "effects/foundation/Data.h"
#include "effects/foundation/FileUtils.h"
#include "effects/foundation/Log.h"

namespace SaffraFilter {

namespace {

using Value = rapidjson::Value;
using Alloc = rapidjson::Document::AllocatorType;

constexpr const char* kTag = "SaffraFilter";

// Parses the text up to its first NUL as exactly one JSON value (an object
// only when `objectOnly`); 0 or 12 (logged).
int parseDocument(rapidjson::Document& doc, const char* text, size_t size, bool objectOnly) {
    size = strnlen(text, size);
    doc.Parse<rapidjson::kParseIterativeFlag>(text, size);
    if (doc.HasParseError()) {
        _LogError(kTag, "Archive::loadFromJsonData, parse json failed! error code = %d",
                  static_cast<int>(doc.GetParseError()));
        return 12;
    }
    if (objectOnly && !doc.IsObject()) {
        _LogError(kTag, "Archive::loadFromJsonData, the document is no JSON object");
        return 12;
    }
    if (JsonDeeperThan(doc, Archive::kMaxDepth)) {
        _LogError(kTag, "Archive::loadFromJsonData, json nested deeper than %d levels", Archive::kMaxDepth);
        return 12;
    }
    return 0;
}

// False when a value (NaN, infinity) cannot be written as JSON.
bool serialise(const Value& v, bool pretty, std::string& out) {
    rapidjson::StringBuffer buffer;
    bool ok;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        ok = v.Accept(writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        ok = v.Accept(writer);
    }
    if (ok) out.assign(buffer.GetString(), buffer.GetSize());
    return ok;
}

// The low 64 bits of an integer value; false for anything else.
bool integerBits(const Value& v, uint64_t& bits) {
    if (v.IsUint64()) {
        bits = v.GetUint64();
        return true;
    }
    if (v.IsInt64()) {
        bits = static_cast<uint64_t>(v.GetInt64());
        return true;
    }
    return false;
}

// A number as the nearest float; one beyond the float range is the largest
// float of its sign. An infinity read here could not be written again (JSON
// has no form for it), and the object holding it would lose its whole
// description the next time it is saved.
float toFloat(const Value& v) {
    const double d = v.GetDouble();
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

template <size_t W>
void copyEntry(char (&entry)[W], const Value& v) {
    const size_t len = v.IsString() ? std::min<size_t>(v.GetStringLength(), W - 1) : 0;
    if (len) memcpy(entry, v.GetString(), len);
    entry[len] = '\0';
}

}  // namespace

struct Archive::Impl {
    enum class Kind : uint8_t { Root, Object, Array, Item };
    struct Level {
        Value* value;  // null: a missing value entered so that its end pairs up
        Kind kind;
        bool reading;  // an array opened by beginReadArray
        rapidjson::SizeType cursor;
    };
    rapidjson::Document doc;
    std::vector<Level> stack;
    int readArrays = 0;  // levels with `reading` set

    Impl() {
        doc.SetObject();
        reset();
    }
    // The root becomes current again, whatever kind of value it is.
    void reset() {
        stack.assign(1, {&doc, Kind::Root, false, 0});
        readArrays = 0;
    }
    Value* current() const { return stack.back().value; }
    const Value* member(const char* key) const {
        const Value* v = current();
        if (v == nullptr || key == nullptr || !v->IsObject()) return nullptr;
        auto it = v->FindMember(key);
        return it == v->MemberEnd() ? nullptr : &it->value;
    }
    // A new member at the end of the current object, whatever members it
    // has already: a key written twice is there twice (reads find the first).
    Value* put(const char* key, Value value) {
        Value* v = current();
        if (v == nullptr || key == nullptr || !v->IsObject()) return nullptr;
        v->AddMember(Value(key, doc.GetAllocator()), value, doc.GetAllocator());
        return &(v->MemberEnd() - 1)->value;
    }
    void push(Value* value, Kind kind, bool reading = false) {
        stack.push_back({value, kind, reading, 0});
        if (reading) ++readArrays;
    }
    // Leaves the innermost value when it is of that kind.
    bool pop(Kind kind) {
        if (stack.size() < 2 || stack.back().kind != kind) return false;
        if (stack.back().reading) --readArrays;
        stack.pop_back();
        return true;
    }
    Level* innermostArray() {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->kind == Kind::Array) return &*it;
        return nullptr;
    }
    // The array under the key for a read into the caller's entries.
    const Value* arrayToRead(const char* key, const void* out) const {
        const Value* a = member(key);
        return a != nullptr && a->IsArray() && out != nullptr ? a : nullptr;
    }
    template <typename T>
    bool readIntegers(const char* key, T* out, uint32_t n) const {
        const Value* a = arrayToRead(key, out);
        if (a == nullptr) return false;
        const uint32_t count = a->Size() < n ? a->Size() : n;
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t bits = 0;
            integerBits((*a)[i], bits);
            out[i] = static_cast<T>(bits);
        }
        return true;
    }
    template <size_t W>
    bool readEntries(const char* key, char (*out)[W], uint32_t n) const {
        const Value* a = arrayToRead(key, out);
        if (a == nullptr) return false;
        const uint32_t count = a->Size() < n ? a->Size() : n;
        for (uint32_t i = 0; i < count; ++i) copyEntry(out[i], (*a)[i]);
        return true;
    }
    template <typename T>
    T readInteger(const char* key, T def) const {
        const Value* v = member(key);
        if (v == nullptr) return def;
        if (v->IsNull()) return 0;
        uint64_t bits = 0;
        return integerBits(*v, bits) ? static_cast<T>(bits) : def;
    }
    template <typename T, typename Make>
    void writeArray(const char* key, const T* v, uint32_t n, Make&& make) {
        Value arr(rapidjson::kArrayType);
        for (uint32_t i = 0; v != nullptr && i < n; ++i) arr.PushBack(make(v[i]), doc.GetAllocator());
        put(key, std::move(arr));
    }
    template <size_t W>
    void writeEntries(const char* key, const char (*v)[W], uint32_t n) {
        writeArray(key, v, n, [this](const char(&e)[W]) {
            return Value(e, static_cast<rapidjson::SizeType>(strnlen(e, W)), doc.GetAllocator());
        });
    }
};

Archive::Archive() : d_(std::make_unique<Impl>()) {}
Archive::~Archive() = default;

int Archive::parse(const std::string& text) { return load(text, true); }

int Archive::load(const std::string& text, bool objectOnly) {
    rapidjson::Document doc;
    const int r = parseDocument(doc, text.c_str(), text.size(), objectOnly);
    if (r != 0) return r;
    d_->doc.Swap(doc);
    d_->reset();
    return 0;
}

const rapidjson::Value* Archive::document() const { return d_->doc.IsObject() ? &d_->doc : nullptr; }

int Archive::loadFromJsonData(const char* text) {
    if (text == nullptr) return 1;
    return load(text, false);
}

int Archive::loadFromJsonFile(const char* path) {
    const Data data = GetDataFromFile(path ? path : "");
    if (data.isNull() || data.getSize() == 0) {
        _LogError(kTag, "json file not exist or file empty: %s", path ? path : "");
        return 8;
    }
    return load(std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize()), false);
}

std::string Archive::toString(bool pretty) const {
    std::string text;
    serialise(d_->doc, pretty, text);
    return text;
}

int Archive::loadFromJsonData(Serializable& object, const std::string& text) {
    Archive archive;
    const int r = archive.load(text, false);
    return r != 0 ? r : object.readObject(archive);
}

int Archive::loadFromJsonData(Serializable* object, const char* text) {
    if (object == nullptr || text == nullptr) return 1;
    return loadFromJsonData(*object, text);
}

int Archive::loadFromJsonFile(Serializable& object, const char* path) { return loadFromJsonFile(&object, path); }

int Archive::loadFromJsonFile(Serializable* object, const char* path) {
    if (object == nullptr) {
        // The file is read (a missing one is reported) but not parsed.
        const Data data = GetDataFromFile(path ? path : "");
        if (data.isNull() || data.getSize() == 0) {
            _LogError(kTag, "json file not exist or file empty: %s", path ? path : "");
            return 8;
        }
        return 1;
    }
    Archive archive;
    const int r = archive.loadFromJsonFile(path);
    return r != 0 ? r : object->readObject(archive);
}

std::string Archive::saveToJsonData(Serializable& object, bool pretty) {
    Archive archive;
    object.writeObject(archive);
    return archive.toString(pretty);
}

namespace {
// False (logged) when the document cannot be written whole.
bool writeText(const Archive& archive, bool pretty, std::string& text) {
    text = archive.toString(pretty);
    if (text.empty()) _LogError(kTag, "Archive::save, a value cannot be written as JSON (NaN or infinity)");
    return !text.empty();
}
}  // namespace

int Archive::saveToJsonFile(Serializable* object, const char* path, bool pretty) {
    if (object == nullptr || path == nullptr) return 1;
    Archive archive;
    std::string text;
    const int r = object->writeObject(archive);
    if (r != 0) return r;
    if (!writeText(archive, pretty, text)) return 1;
    FILE* file = fopen(path, "wt");
    if (file == nullptr) return 8;
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0 || !written) {
        _LogError(kTag, "Archive::saveToJsonFile, writing %s failed", path);
        return 1;
    }
    return 0;
}

int Archive::saveToJsonData(Serializable* object, char* buffer, int length, bool pretty) {
    if (object == nullptr || buffer == nullptr) return 1;
    Archive archive;
    std::string text;
    const int r = object->writeObject(archive);
    if (r != 0) return r;
    // A cut text is no JSON: the caller gets a clear failure, never an
    // unterminated string.
    if (!writeText(archive, pretty, text) || length <= 0 || text.size() >= static_cast<size_t>(length)) {
        if (length > 0) buffer[0] = '\0';
        if (!text.empty())
            _LogError(kTag, "Archive::saveToJsonData, %zu bytes do not fit a buffer of %d", text.size() + 1, length);
        return 1;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

void Archive::writeBool(const char* key, bool v) { d_->put(key, Value(v)); }
void Archive::writeInt64(const char* key, int64_t v) { d_->put(key, Value(v)); }
void Archive::writeUInt64(const char* key, uint64_t v) { d_->put(key, Value(v)); }
void Archive::writeFloat(const char* key, float v) { d_->put(key, Value(static_cast<double>(v))); }
void Archive::writeString(const char* key, const std::string& v) {
    d_->put(key, Value(v.c_str(), static_cast<rapidjson::SizeType>(v.size()), d_->doc.GetAllocator()));
}
void Archive::writeString(const char* key, const char* v) { writeString(key, std::string(v ? v : "")); }

namespace {
template <typename T>
Value integer(T v) {
    if constexpr (std::is_signed_v<T>)
        return Value(static_cast<int64_t>(v));
    else
        return Value(static_cast<uint64_t>(v));
}
}  // namespace

void Archive::writeInt8Array(const char* key, const uint8_t* v, uint32_t n) { writeUInt8Array(key, v, n); }
void Archive::writeUInt8Array(const char* key, const uint8_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<uint8_t>);
}
void Archive::writeInt16Array(const char* key, const int16_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<int16_t>);
}
void Archive::writeUInt16Array(const char* key, const uint16_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<uint16_t>);
}
void Archive::writeInt32Array(const char* key, const int32_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<int32_t>);
}
void Archive::writeUInt32Array(const char* key, const uint32_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<uint32_t>);
}
void Archive::writeInt64Array(const char* key, const int64_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<int64_t>);
}
void Archive::writeUInt64Array(const char* key, const uint64_t* v, uint32_t n) {
    d_->writeArray(key, v, n, integer<uint64_t>);
}
void Archive::writeFloatArray(const char* key, const float* v, uint32_t n) {
    d_->writeArray(key, v, n, [](float f) { return Value(static_cast<double>(f)); });
}
void Archive::writePathArray(const char* key, const char (*paths)[1024], uint32_t n) {
    d_->writeEntries(key, paths, n);
}
void Archive::writeNameArray(const char* key, const char (*names)[256], uint32_t n) { d_->writeEntries(key, names, n); }
void Archive::writeUUIDArray(const char* key, const char (*uuids)[64], uint32_t n) { d_->writeEntries(key, uuids, n); }
void Archive::writeStringArray(const char* key, const std::string* v, uint32_t n) {
    d_->writeArray(key, v, n, [this](const std::string& s) {
        return Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), d_->doc.GetAllocator());
    });
}

void Archive::beginWriteObject(const char* key) {
    d_->push(d_->put(key, Value(rapidjson::kObjectType)), Impl::Kind::Object);
}
void Archive::endWriteObject() { d_->pop(Impl::Kind::Object); }
void Archive::beginWriteArray(const char* key) {
    d_->push(d_->put(key, Value(rapidjson::kArrayType)), Impl::Kind::Array);
}
void Archive::endWriteArray() { d_->pop(Impl::Kind::Array); }
void Archive::beginWriteArrayItem() {
    Value* a = d_->current();
    if (a == nullptr || !a->IsArray()) {
        d_->push(nullptr, Impl::Kind::Item);
        return;
    }
    a->PushBack(Value(rapidjson::kObjectType), d_->doc.GetAllocator());
    d_->push(&(*a)[a->Size() - 1], Impl::Kind::Item);
}
void Archive::endWriteArrayItem() { d_->pop(Impl::Kind::Item); }

bool Archive::readBool(const char* key, bool def) const {
    const Value* v = d_->member(key);
    return v ? v->IsTrue() : def;
}
int8_t Archive::readInt8(const char* key, int8_t def) const { return d_->readInteger(key, def); }
uint8_t Archive::readUInt8(const char* key, uint8_t def) const { return d_->readInteger(key, def); }
int16_t Archive::readInt16(const char* key, int16_t def) const { return d_->readInteger(key, def); }
uint16_t Archive::readUInt16(const char* key, uint16_t def) const { return d_->readInteger(key, def); }
int32_t Archive::readInt32(const char* key, int32_t def) const { return d_->readInteger(key, def); }
uint32_t Archive::readUInt32(const char* key, uint32_t def) const { return d_->readInteger(key, def); }
int64_t Archive::readInt64(const char* key, int64_t def) const { return d_->readInteger(key, def); }
uint64_t Archive::readUInt64(const char* key, uint64_t def) const { return d_->readInteger(key, def); }
float Archive::readFloat(const char* key, float def) const {
    const Value* v = d_->member(key);
    if (v == nullptr) return def;
    if (v->IsNull()) return 0;
    return v->IsNumber() ? toFloat(*v) : def;
}
std::string Archive::readString(const char* key, const std::string& def) const {
    const Value* v = d_->member(key);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : def;
}

bool Archive::readInt8Array(const char* key, uint8_t* out, uint32_t n) const { return d_->readIntegers(key, out, n); }
bool Archive::readUInt8Array(const char* key, uint8_t* out, uint32_t n) const { return d_->readIntegers(key, out, n); }
bool Archive::readInt16Array(const char* key, int16_t* out, uint32_t n) const { return d_->readIntegers(key, out, n); }
bool Archive::readUInt16Array(const char* key, uint16_t* out, uint32_t n) const {
    return d_->readIntegers(key, out, n);
}
bool Archive::readInt32Array(const char* key, int32_t* out, uint32_t n) const { return d_->readIntegers(key, out, n); }
bool Archive::readUInt32Array(const char* key, uint32_t* out, uint32_t n) const {
    return d_->readIntegers(key, out, n);
}
bool Archive::readInt64Array(const char* key, int64_t* out, uint32_t n) const { return d_->readIntegers(key, out, n); }
bool Archive::readUInt64Array(const char* key, uint64_t* out, uint32_t n) const {
    return d_->readIntegers(key, out, n);
}
bool Archive::readFloatArray(const char* key, float* out, uint32_t n) const {
    const Value* a = d_->arrayToRead(key, out);
    if (a == nullptr) return false;
    const uint32_t count = a->Size() < n ? a->Size() : n;
    for (uint32_t i = 0; i < count; ++i) out[i] = (*a)[i].IsNumber() ? toFloat((*a)[i]) : 0.0f;
    return true;
}
bool Archive::readPathArray(const char* key, char (*paths)[1024], uint32_t n) const {
    return d_->readEntries(key, paths, n);
}
bool Archive::readNameArray(const char* key, char (*names)[256], uint32_t n) const {
    return d_->readEntries(key, names, n);
}
bool Archive::readUUIDArray(const char* key, char (*uuids)[64], uint32_t n) const {
    return d_->readEntries(key, uuids, n);
}
bool Archive::readStringArray(const char* key, std::string* out, uint32_t n) const {
    const Value* a = d_->arrayToRead(key, out);
    if (a == nullptr) return false;
    const uint32_t count = a->Size() < n ? a->Size() : n;
    for (uint32_t i = 0; i < count; ++i) {
        const Value& v = (*a)[i];
        out[i] = v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
    }
    return true;
}

bool Archive::hasKey(const char* key) const { return d_->member(key) != nullptr; }

bool Archive::isObject(const char* key) const {
    const Value* v = d_->member(key);
    return v != nullptr && v->IsObject();
}

uint32_t Archive::getMemberCount() const {
    const Value* v = d_->current();
    return v != nullptr && v->IsObject() ? v->MemberCount() : 0;
}

std::string Archive::readNameString(uint32_t index, const char* def) const {
    if (index >= getMemberCount()) return def ? def : "";
    const Value& name = (d_->current()->MemberBegin() + index)->name;
    return std::string(name.GetString(), name.GetStringLength());
}

bool Archive::readStringPair(uint32_t index, std::string& key, std::string& value) const {
    if (index >= getMemberCount()) return false;
    const auto& m = *(d_->current()->MemberBegin() + index);
    if (!m.value.IsString()) return false;
    key.assign(m.name.GetString(), m.name.GetStringLength());
    value.assign(m.value.GetString(), m.value.GetStringLength());
    return true;
}

std::string Archive::currentToString() const {
    const Value* v = d_->current();
    std::string text;
    if (v == nullptr || !serialise(*v, false, text)) return "{}";
    return text;
}

void Archive::writeMembersFrom(const std::string& json) {
    rapidjson::Document other;
    if (parseDocument(other, json.c_str(), json.size(), true) != 0) return;
    for (auto m = other.MemberBegin(); m != other.MemberEnd(); ++m) {
        if (d_->member(m->name.GetString()) != nullptr) continue;
        Value copy(m->value, d_->doc.GetAllocator());
        d_->put(m->name.GetString(), std::move(copy));
    }
}

bool Archive::beginReadObject(const char* key) {
    const Value* v = d_->member(key);
    if (v == nullptr || !v->IsObject()) return false;
    d_->push(const_cast<Value*>(v), Impl::Kind::Object);
    return true;
}
void Archive::endReadObject() { d_->pop(Impl::Kind::Object); }

uint32_t Archive::beginReadArray(const char* key) {
    const Value* v = d_->member(key);
    if (v == nullptr) _LogError(kTag, "Array node [%s] not exist!", key ? key : "");
    if (v == nullptr || !v->IsArray()) {
        d_->push(nullptr, Impl::Kind::Array);
        return 0;
    }
    d_->push(const_cast<Value*>(v), Impl::Kind::Array, true);
    return v->Size();
}

uint32_t Archive::getArraySize() const {
    if (d_->readArrays == 0) {
        _LogError(kTag, "_arrayItemNodeStack is empty!");
        return 0;
    }
    const Value* v = d_->current();
    return v != nullptr && v->IsArray() ? v->Size() : 0;
}

void Archive::endReadArray() {
    // Items a reader left open go with their array.
    while (d_->pop(Impl::Kind::Item)) {}
    d_->pop(Impl::Kind::Array);
}

bool Archive::beginReadArrayItem() {
    if (d_->readArrays == 0) {
        _LogError(kTag, "_arrayItemNodeStack is empty!");
        return false;
    }
    Impl::Level* array = d_->innermostArray();
    if (array == nullptr || !array->reading || array->cursor >= array->value->Size()) return false;
    d_->push(&(*array->value)[array->cursor], Impl::Kind::Item);
    return true;
}

void Archive::endReadArrayItem() {
    if (!d_->pop(Impl::Kind::Item)) return;
    if (Impl::Level* array = d_->innermostArray()) ++array->cursor;
}

}  // namespace SaffraFilter
