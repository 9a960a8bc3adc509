#pragma once
// The error record handed to failure callbacks across the front ends: a
// domain naming the component that failed, a numeric code within that domain,
// a human-readable message and free-form user information.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string message;
    nlohmann::json userInfo = nlohmann::json::object();

    Error() = default;
    Error(std::string domain, std::int64_t code, std::string message = {},
          nlohmann::json userInfo = nlohmann::json::object())
        : domain(std::move(domain)), code(code), message(std::move(message)), userInfo(std::move(userInfo)) {}

    // The message, or "<domain> error <code>" when there is none.
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<description>\"" plus the user
    // information when there is any; for log lines.
    std::string description() const;

    nlohmann::json toJson() const;
    static std::optional<Error> fromJson(const nlohmann::json& j);

    friend bool operator==(const Error& a, const Error& b) {
        return a.domain == b.domain && a.code == b.code && a.message == b.message && a.userInfo == b.userInfo;
    }
};

}  // namespace platform
