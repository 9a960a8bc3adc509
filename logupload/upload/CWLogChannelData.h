#pragma once
// The log service's records and their payload form: two bytes holding the
// byte length of the JSON text (unsigned 16-bit, little-endian), then the
// JSON text in UTF-8 (pretty-printed when sent).
//
// Reading is lenient, as the service writes numbers either way: a number key
// that is absent, or neither a number nor a numeric string, reads as 0;
// absent strings stay unset. Writing puts every key, unset strings as "".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr const char* cwLogChannelServiceName = "svc_cw_logger";
inline constexpr const char* cwLogChannelFunctionName_PullNotify = "PullNotify";
inline constexpr const char* cwLogChannelFunctionName_PullNotifyResponse = "PullNotifyResponse";
inline constexpr const char* cwLogChannelFunctionName_GetOssToken = "GetOssToken";
inline constexpr const char* cwLogChannelFunctionName_PullResult = "PullResult";
inline constexpr const char* cwLogChannelFunctionName_ManuallyUploadResult = "ManuallyUploadResult";

namespace CWLogChannelPayload {
// The payload of a JSON object: its pretty text behind the low 16 bits of
// the text's length. Bodies are kept below 64 KiB by their writers.
std::vector<std::uint8_t> encode(const nlohmann::json& object);
// The JSON object of a payload; none for two bytes or fewer, text that does
// not parse or JSON that is not an object. The length bytes are not trusted.
std::optional<nlohmann::json> decode(const std::vector<std::uint8_t>& payload);
std::int32_t readInt32(const nlohmann::json& j, const char* key);
std::uint64_t readUInt64(const nlohmann::json& j, const char* key);
std::optional<std::string> readString(const nlohmann::json& j, const char* key);
}  // namespace CWLogChannelPayload

struct CWLogChannelOssToken {
    std::int32_t code = 0;
    std::optional<std::string> msg, accessKeyId, accessKeySecret, securityToken, bucketName, bucketDns, endpoint;
    std::uint64_t expiration = 0;  // milliseconds since the epoch
    static CWLogChannelOssToken dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};

struct CWLogChannelPullNotify {
    std::uint64_t taskId = 0;
    static CWLogChannelPullNotify dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};

struct CWLogChannelPullNotifyResponse {
    std::int32_t code = 0;
    std::optional<std::string> msg;
    std::uint64_t taskId = 0;
    std::optional<std::string> platform;
    static CWLogChannelPullNotifyResponse dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};

struct CWLogChannelPullResult {
    std::int32_t code = 0;
    std::optional<std::string> msg;
    std::uint64_t taskId = 0;
    std::optional<std::string> platform, url, filename;
    static CWLogChannelPullResult dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};

struct CWLogChannelManuallyUploadResult {
    std::int32_t code = 0;
    std::optional<std::string> msg, platform, url, filename;
    static CWLogChannelManuallyUploadResult dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};

// The answers to the two result reports: code and msg.
struct CWLogChannelPullResultResponse {
    std::int32_t code = 0;
    std::optional<std::string> msg;
    static CWLogChannelPullResultResponse dic2data(const nlohmann::json& j);
    nlohmann::json data2dic() const;
};
using CWLogChannelManuallyUploadResultResponse = CWLogChannelPullResultResponse;
