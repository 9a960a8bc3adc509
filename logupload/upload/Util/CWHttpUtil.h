#pragma once
// JSON POST for the log SDK: compact JSON body, 10 s time-out, one retry
// 3 s later (on the main queue) for the failures a retry can mend (host not
// found, DNS failure, cannot connect, connection lost, timed out). The HTTP
// status is not examined: any answer counts as success.
//
// Result codes of postWithURL: 0 success, 1 other failure, 3 timed out,
// 4 empty URL, 7 cancelled, 8 unauthorised.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

class CWHttpUtil {
public:
    using Completion = std::function<void(const std::optional<std::vector<std::uint8_t>>& data, int resultCode)>;
    using Success = std::function<void(const std::vector<std::uint8_t>& data)>;
    using Failure = std::function<void(const platform::Error& error)>;

    // Error codes of the failures (the URL-loading codes of the platform).
    static constexpr std::int64_t kCancelled = -999;
    static constexpr std::int64_t kTimedOut = -1001;
    static constexpr std::int64_t kCannotFindHost = -1003;
    static constexpr std::int64_t kCannotConnectToHost = -1004;
    static constexpr std::int64_t kNetworkConnectionLost = -1005;
    static constexpr std::int64_t kDNSLookupFailed = -1006;
    static const std::vector<std::int64_t>& mustRetry();

    static void postWithURL(const std::string& url, const nlohmann::json& headers, const nlohmann::json& body,
                            Completion completion);
    static std::shared_ptr<platform::HttpTask> HttpPost(const std::string& url, const nlohmann::json& headers,
                                                        const nlohmann::json& body, Success success, Failure failure);
    static std::shared_ptr<platform::HttpTask> HttpPost(const std::string& url, const nlohmann::json& headers,
                                                        const nlohmann::json& body, bool retryFlag, Success success,
                                                        Failure failure);
    static bool retryWithError(const platform::Error& error, const std::string& url, std::function<void()> retryAction,
                               Failure failAction);
    // The wait before the one retry (3 s unless a test shortens it).
    static void setRetryDelay(std::chrono::milliseconds delay);

    // The HTTP basic credential "Base64(<client id>:<client secret>)" of the
    // SDK's settings; empty while they are not configured. Never logged.
    static void setClientCredentials(const std::string& clientId, const std::string& clientSecret);
    static std::string httpToken();
};
