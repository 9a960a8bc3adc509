#pragma once

#include <json/json.h>

#include <string>

// Reading of the configuration documents. Absent members read as 0, false or
// the empty text; a value of the wrong kind throws Json::LogicError, which
// ends the document being read.
namespace nimbojson {

// Parses a document (comments allowed); false when the text is not JSON.
bool parse(const std::string& text, Json::Value& root);

int32_t readInt(const Json::Value& object, const char* key);
uint32_t readUInt(const Json::Value& object, const char* key);
double readDouble(const Json::Value& value);
bool readBool(const Json::Value& object, const char* key);
// Texts, true and false; null reads as the empty text; anything else throws.
std::string readText(const Json::Value& value);
std::string readText(const Json::Value& object, const char* key);
// The member as a list: a scalar is an empty list, an object throws.
const Json::Value& member(const Json::Value& object, const char* key);
Json::ArrayIndex listSize(const Json::Value& list);
// The i-th element of a list, which must be an object.
const Json::Value& objectAt(const Json::Value& list, Json::ArrayIndex i);

}  // namespace nimbojson
