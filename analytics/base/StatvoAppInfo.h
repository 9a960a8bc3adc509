#pragma once
// The application record (what identifies the application and the current
// session in every report), the server record (where reports go) and the
// record of the last exit. The facade writes the records on its queue while
// the transport reads the server record on others, so each guards its fields.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace statvo {

// Supplies extra report pairs per act.
class OSXStatvoSDKAddtionDelegate {
public:
    virtual ~OSXStatvoSDKAddtionDelegate() = default;
    // A JSON object of extra pairs for the act, or nothing.
    virtual std::optional<nlohmann::json> getAddtionAct(const std::string& act) = 0;
};

class StatvoAppInfo {
public:
    StatvoAppInfo();

    // Stored only when non-empty.
    void setAppKey(const std::string& v);
    void setAppId(const std::string& v);
    void setAppVersion(const std::string& v);
    void setFrom(const std::string& v);
    void setSessionid(const std::string& v);
    void setUseOpenDeviceId(bool v);
    void setAddtion(const nlohmann::json& map);
    void setAddtiondelegate(std::weak_ptr<OSXStatvoSDKAddtionDelegate> d);
    // One pair into the addition map (created on first use).
    void setAdditionPair(const std::string& key, const nlohmann::json& value);

    std::string appKey() const;
    std::string appId() const;
    std::string appVersion() const;
    std::string from() const;
    std::string sessionid() const;
    bool useOpenDeviceId() const;
    nlohmann::json addtion() const;
    std::shared_ptr<OSXStatvoSDKAddtionDelegate> addtiondelegate() const;

private:
    mutable std::mutex mu_;
    bool useOpenDeviceId_ = false;
    std::string appKey_;
    std::string appId_;
    std::string appVersion_;
    std::string from_;
    std::string sessionid_;
    nlohmann::json addtion_;  // null until the first pair
    std::weak_ptr<OSXStatvoSDKAddtionDelegate> addtiondelegate_;
};

class StatvoServerInfo {
public:
    StatvoServerInfo() = default;
    // An empty URL is stored and logged: every report then fails.
    void setServerUrl(const std::string& url);
    // Nothing stores an empty list and logs: no delivery by address.
    void setFallbackIpArray(const std::optional<std::vector<std::string>>& ips);
    std::string serverUrl() const;
    std::vector<std::string> fallbackIpArray() const;
    // Host part of the URL (no scheme, port or path); empty when none.
    std::string getHost() const;

    // Host and port of a URL; port 80 when it names none. Nothing when the
    // URL has no host.
    struct HostPort {
        std::string host;
        unsigned port = 80;
    };
    static std::optional<HostPort> parseHostPort(const std::string& url);

private:
    mutable std::mutex mu_;
    std::string serverUrl_;
    std::vector<std::string> fallbackIpArray_;
};

struct LastExitTimeAndVersion {
    std::optional<std::string> last_exit_version;
    std::optional<double> last_exit_time;

    nlohmann::json encodeWithCoder() const;
    static LastExitTimeAndVersion initWithCoder(const nlohmann::json& archive);
};

}  // namespace statvo
