#include "logupload/upload/CWLogChannelData.h"

#include <cerrno>
#include <cstdlib>

namespace CWLogChannelPayload {

std::vector<std::uint8_t> encode(const nlohmann::json& object) {
    const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<std::uint8_t> out;
    out.reserve(text.size() + 2);
    out.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>((text.size() >> 8) & 0xFF));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::optional<nlohmann::json> decode(const std::vector<std::uint8_t>& payload) {
    if (payload.size() <= 2) return std::nullopt;
    auto j = nlohmann::json::parse(payload.begin() + 2, payload.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

namespace {
// A number or a numeric string (whole text) as a signed or unsigned value.
template <class T>
T readNumber(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return 0;
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number_unsigned()) return static_cast<T>(it->get<std::uint64_t>());
    if (it->is_number_integer()) return static_cast<T>(it->get<std::int64_t>());
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!(d > -9.2e18 && d < 1.8e19)) return 0;
        return d < 0 ? static_cast<T>(static_cast<std::int64_t>(d)) : static_cast<T>(static_cast<std::uint64_t>(d));
    }
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        if (s.empty()) return 0;
        errno = 0;
        char* end = nullptr;
        if (s[0] == '-') {
            const long long v = std::strtoll(s.c_str(), &end, 10);
            return (errno || *end) ? 0 : static_cast<T>(v);
        }
        const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
        return (errno || *end) ? 0 : static_cast<T>(v);
    }
    return 0;
}
}  // namespace

std::int32_t readInt32(const nlohmann::json& j, const char* key) {
    return static_cast<std::int32_t>(readNumber<std::int64_t>(j, key));
}
std::uint64_t readUInt64(const nlohmann::json& j, const char* key) { return readNumber<std::uint64_t>(j, key); }

std::optional<std::string> readString(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace CWLogChannelPayload

using namespace CWLogChannelPayload;

static std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(""); }

CWLogChannelOssToken CWLogChannelOssToken::dic2data(const nlohmann::json& j) {
    CWLogChannelOssToken t;
    t.code = readInt32(j, "code");
    t.msg = readString(j, "msg");
    t.accessKeyId = readString(j, "accessKeyId");
    t.accessKeySecret = readString(j, "accessKeySecret");
    t.securityToken = readString(j, "securityToken");
    t.bucketName = readString(j, "bucketName");
    t.bucketDns = readString(j, "bucketDns");
    t.endpoint = readString(j, "endpoint");
    t.expiration = readUInt64(j, "expiration");
    return t;
}

nlohmann::json CWLogChannelOssToken::data2dic() const {
    return {{"code", code},
            {"msg", orEmpty(msg)},
            {"accessKeyId", orEmpty(accessKeyId)},
            {"accessKeySecret", orEmpty(accessKeySecret)},
            {"securityToken", orEmpty(securityToken)},
            {"bucketName", orEmpty(bucketName)},
            {"bucketDns", orEmpty(bucketDns)},
            {"endpoint", orEmpty(endpoint)},
            {"expiration", expiration}};
}

CWLogChannelPullNotify CWLogChannelPullNotify::dic2data(const nlohmann::json& j) {
    return CWLogChannelPullNotify{readUInt64(j, "taskId")};
}
nlohmann::json CWLogChannelPullNotify::data2dic() const { return {{"taskId", taskId}}; }

CWLogChannelPullNotifyResponse CWLogChannelPullNotifyResponse::dic2data(const nlohmann::json& j) {
    return {readInt32(j, "code"), readString(j, "msg"), readUInt64(j, "taskId"), readString(j, "platform")};
}
nlohmann::json CWLogChannelPullNotifyResponse::data2dic() const {
    return {{"code", code}, {"msg", orEmpty(msg)}, {"taskId", taskId}, {"platform", orEmpty(platform)}};
}

CWLogChannelPullResult CWLogChannelPullResult::dic2data(const nlohmann::json& j) {
    return {readInt32(j, "code"),      readString(j, "msg"), readUInt64(j, "taskId"),
            readString(j, "platform"), readString(j, "url"), readString(j, "filename")};
}
nlohmann::json CWLogChannelPullResult::data2dic() const {
    return {{"code", code},        {"msg", orEmpty(msg)},          {"taskId", taskId}, {"platform", orEmpty(platform)},
            {"url", orEmpty(url)}, {"filename", orEmpty(filename)}};
}

CWLogChannelManuallyUploadResult CWLogChannelManuallyUploadResult::dic2data(const nlohmann::json& j) {
    return {readInt32(j, "code"), readString(j, "msg"), readString(j, "platform"), readString(j, "url"),
            readString(j, "filename")};
}
nlohmann::json CWLogChannelManuallyUploadResult::data2dic() const {
    return {{"code", code},
            {"msg", orEmpty(msg)},
            {"platform", orEmpty(platform)},
            {"url", orEmpty(url)},
            {"filename", orEmpty(filename)}};
}

CWLogChannelPullResultResponse CWLogChannelPullResultResponse::dic2data(const nlohmann::json& j) {
    return {readInt32(j, "code"), readString(j, "msg")};
}
nlohmann::json CWLogChannelPullResultResponse::data2dic() const { return {{"code", code}, {"msg", orEmpty(msg)}}; }
