#pragma once
// A JSON value as text, indented (four spaces) or compact; "" when the value
// cannot be written whole (NaN or infinite numbers), never a cut text.

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

}  // namespace SaffraFilter
