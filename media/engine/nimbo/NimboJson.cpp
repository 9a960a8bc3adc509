#include "media/engine/nimbo/NimboJson.h"

#include <memory>

namespace nimbojson {

bool parse(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

const Json::Value& member(const Json::Value& object, const char* key) {
    // Indexing anything but an object or null throws.
    return object[key];
}

int32_t readInt(const Json::Value& object, const char* key) { return member(object, key).asInt(); }

uint32_t readUInt(const Json::Value& object, const char* key) { return member(object, key).asUInt(); }

double readDouble(const Json::Value& value) { return value.asDouble(); }

bool readBool(const Json::Value& object, const char* key) { return member(object, key).asBool(); }

std::string readText(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return {};
        case Json::stringValue:
            return value.asString();
        case Json::booleanValue:
            return value.asBool() ? "true" : "false";
        default:
            throw Json::LogicError("Value is not convertible to string.");
    }
}

std::string readText(const Json::Value& object, const char* key) { return readText(member(object, key)); }

Json::ArrayIndex listSize(const Json::Value& list) {
    if (list.isObject()) throw Json::LogicError("Value is an object where a list is expected.");
    return list.isArray() ? list.size() : 0;
}

const Json::Value& objectAt(const Json::Value& list, Json::ArrayIndex i) {
    const Json::Value& element = list[i];
    if (!element.isObject()) throw Json::LogicError("List element is not an object.");
    return element;
}

}  // namespace nimbojson
