#pragma once
// A JSON value as text, indented (four spaces) or compact; "" when the value
// cannot be written whole (NaN or infinite numbers), never a cut text.

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>
#include <string>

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
inline float JsonFloat(const rapidjson::Value* v, float def) {
  if (v == nullptr || !v->IsNumber()) return def;
  const double d = v->GetDouble();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return def;
  return static_cast<float>(d);
}

}  // namespace SaffraFilter
