#pragma once
// A JSON value as text, indented (four spaces) or compact; "" when the value
// cannot be written whole (NaN or infinite numbers), never a cut text.

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/foundation/Log.h"

namespace SaffraFilter {

inline std::string JsonText(const rapidjson::Value& v, bool pretty) {
    rapidjson::StringBuffer buffer;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        if (!v.Accept(writer)) return std::string();
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        if (!v.Accept(writer)) return std::string();
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A number of a description as a float, or the default where it is no number
// or lies beyond a float's range: such a value would become an infinity, and a
// filter holding one could no longer be written out as a description.
// JSON null reads as 0, like a null integer.
inline float JsonFloat(const rapidjson::Value* v, float def) {
    if (v != nullptr && v->IsNull()) return 0.0f;
    if (v == nullptr || !v->IsNumber()) return def;
    const double d = v->GetDouble();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return def;
    return static_cast<float>(d);
}

// An integer of a description cut to the width of its field (low bits, two's
// complement), 0 for null, the default where it is missing or no integer.
template <typename T>
T JsonInteger(const rapidjson::Value* v, T def) {
    if (v == nullptr) return def;
    if (v->IsNull()) return 0;
    if (v->IsUint64()) return static_cast<T>(v->GetUint64());
    if (v->IsInt64()) return static_cast<T>(v->GetInt64());
    return def;
}

// A flag of a description: the default where it is missing, else set
// exactly by JSON true (a number 1 or a null is no true).
inline bool JsonBool(const rapidjson::Value* v, bool def) { return v != nullptr ? v->IsTrue() : def; }

// Documents from packages and scripts are parsed without recursion and held
// to this nesting: deeper ones are refused before any reader walks them.
constexpr int kMaxJsonDepth = 256;

// Whether the value nests deeper than `limit` levels, walked without
// recursion.
inline bool JsonDeeperThan(const rapidjson::Value& root, int limit) {
    std::vector<std::pair<const rapidjson::Value*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        if (v->IsObject()) {
            for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m) pending.push_back({&m->value, depth + 1});
        } else if (v->IsArray()) {
            for (const rapidjson::Value& e : v->GetArray()) pending.push_back({&e, depth + 1});
        }
    }
    return false;
}

// Parses the text as one JSON object, iteratively, and refuses it when it is
// malformed, no object, or nested deeper than kMaxJsonDepth.
inline bool ParseJsonObject(rapidjson::Document& doc, const char* text, size_t size) {
    doc.Parse<rapidjson::kParseIterativeFlag>(text, size);
    return !doc.HasParseError() && doc.IsObject() && !JsonDeeperThan(doc, kMaxJsonDepth);
}

// A description's text read as the archive reads it: up to its first NUL,
// exactly one JSON value with nothing but white space after it. 0, or 12
// (logged with the parser's error code).
inline int ParseDescription(rapidjson::Document& doc, const char* text, size_t size) {
    size = text ? strnlen(text, size) : 0;
    doc.Parse<rapidjson::kParseIterativeFlag>(text ? text : "", size);
    if (doc.HasParseError()) {
        _LogError("SaffraFilter", "Archive::loadFromJsonData, parse json failed! error code = %d",
                  static_cast<int>(doc.GetParseError()));
        return 12;
    }
    return 0;
}

}  // namespace SaffraFilter
