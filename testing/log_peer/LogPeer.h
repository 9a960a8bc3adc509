#pragma once
// The log service's side for tests: answers the client's calls to
// "svc_cw_logger" (acknowledgements, credential requests, result reports)
// through the signalling peer's service side, and pushes "PullNotify" to a
// user. Every body is a 16-bit little-endian length and JSON text.
//
// Credential answers are scripted: by default every "GetOssToken" gets the
// credentials set with setCredentials (record code 0, server code 200); a
// queue of scripted answers takes precedence, one per call.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::testing {

class ServicePeer;

class LogPeer {
public:
    static constexpr const char* kService = "svc_cw_logger";

    struct TokenAnswer {
        bool answer = true;                    // false: never answer this call
        std::uint32_t resCode = 200;           // the RPC's result code
        std::optional<nlohmann::json> record;  // the body; the default credentials when unset
        std::optional<std::string> rawBody;    // these bytes instead of a record
    };
    struct Report {
        std::string function;
        nlohmann::json body;  // null when the body was not a readable record
    };

    // The payload form: length low byte, high byte, then the text.
    static std::string payload(const nlohmann::json& object, bool pretty = true);
    static std::optional<nlohmann::json> parse(const std::string& payload);

    void install(ServicePeer& peer);
    void setCredentials(nlohmann::json record);
    void scriptToken(TokenAnswer answer);
    // Unicasts "PullNotify" {taskId} to the user's sessions; returns how many.
    std::size_t pushPullNotify(ServicePeer& peer, std::uint64_t uid, std::uint64_t taskId);
    std::size_t pushRaw(ServicePeer& peer, std::uint64_t uid, const std::string& service, const std::string& function,
                        const std::string& body);

    std::vector<nlohmann::json> acks() const;
    std::vector<Report> results() const;
    std::size_t tokenRequests() const;

private:
    mutable std::mutex mu_;
    nlohmann::json credentials_ = nlohmann::json::object();
    std::deque<TokenAnswer> script_;
    std::vector<nlohmann::json> acks_;
    std::vector<Report> results_;
    std::size_t tokenRequests_ = 0;
};

}  // namespace orvane::testing
