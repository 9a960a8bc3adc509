#include "app/sharing/OVVoltaneActiveWindowInfo.h"

#include <cstdio>

namespace {

std::string text(const nlohmann::json& record, const char* key) {
    if (!record.is_object() || !record.contains(key)) return {};
    const auto& v = record[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_null()) return {};
    return v.dump();
}

}  // namespace

OVVoltaneActiveWindowInfo OVVoltaneActiveWindowInfo::fromDictionary(const nlohmann::json& record) {
    OVVoltaneActiveWindowInfo info;
    info.name = text(record, "name");
    info.regionString = text(record, "region");
    info.isFullScreenString = text(record, OVVoltaneActiveWindowInfoKeyIsFullScreen);
    return info;
}

OVXPCRect OVVoltaneActiveWindowInfo::region() const {
    OVXPCRect r;
    if (std::sscanf(regionString.c_str(), " {{%lf , %lf} , {%lf , %lf}}", &r.x, &r.y, &r.width, &r.height) != 4)
        return {};
    return r;
}

bool OVVoltaneActiveWindowInfo::isFullScreen() const {
    std::size_t i = 0;
    while (i < isFullScreenString.size() &&
           (isFullScreenString[i] == ' ' || isFullScreenString[i] == '\t' || isFullScreenString[i] == '\n'))
        ++i;
    if (i < isFullScreenString.size() && (isFullScreenString[i] == '+' || isFullScreenString[i] == '-')) ++i;
    while (i < isFullScreenString.size() && isFullScreenString[i] == '0') ++i;
    if (i >= isFullScreenString.size()) return false;
    const char c = isFullScreenString[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string OVVoltaneActiveWindowInfo::description() const {
    return nlohmann::json{{"name", name}, {"regionString", regionString}, {"isFullScreenString", isFullScreenString}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
