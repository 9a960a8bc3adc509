#include "analytics/base/StatvoAppInfo.h"

#include <algorithm>
#include <cctype>

#include "analytics/base/StatvoLogger.h"
#include "analytics/base/StatvoUtils.h"

namespace statvo {

StatvoAppInfo::StatvoAppInfo() : appId_(StatvoUtils::defaultAppId()), appVersion_(StatvoUtils::defaultAppVersion()) {}

#define STATVO_SET_NONEMPTY(field)         \
    if (v.empty()) return;                 \
    std::lock_guard<std::mutex> lock(mu_); \
    field = v

void StatvoAppInfo::setAppKey(const std::string& v) { STATVO_SET_NONEMPTY(appKey_); }
void StatvoAppInfo::setAppId(const std::string& v) { STATVO_SET_NONEMPTY(appId_); }
void StatvoAppInfo::setAppVersion(const std::string& v) { STATVO_SET_NONEMPTY(appVersion_); }
void StatvoAppInfo::setFrom(const std::string& v) { STATVO_SET_NONEMPTY(from_); }
#undef STATVO_SET_NONEMPTY

void StatvoAppInfo::setSessionid(const std::string& v) {
    std::lock_guard<std::mutex> lock(mu_);
    sessionid_ = v;
}
void StatvoAppInfo::setUseOpenDeviceId(bool v) {
    std::lock_guard<std::mutex> lock(mu_);
    useOpenDeviceId_ = v;
}
void StatvoAppInfo::setAddtion(const nlohmann::json& map) {
    std::lock_guard<std::mutex> lock(mu_);
    addtion_ = map;
}
void StatvoAppInfo::setAddtiondelegate(std::weak_ptr<OSXStatvoSDKAddtionDelegate> d) {
    std::lock_guard<std::mutex> lock(mu_);
    addtiondelegate_ = std::move(d);
}
void StatvoAppInfo::setAdditionPair(const std::string& key, const nlohmann::json& value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!addtion_.is_object()) addtion_ = nlohmann::json::object();
    addtion_[key] = value;
}

std::string StatvoAppInfo::appKey() const {
    std::lock_guard<std::mutex> lock(mu_);
    return appKey_;
}
std::string StatvoAppInfo::appId() const {
    std::lock_guard<std::mutex> lock(mu_);
    return appId_;
}
std::string StatvoAppInfo::appVersion() const {
    std::lock_guard<std::mutex> lock(mu_);
    return appVersion_;
}
std::string StatvoAppInfo::from() const {
    std::lock_guard<std::mutex> lock(mu_);
    return from_;
}
std::string StatvoAppInfo::sessionid() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sessionid_;
}
bool StatvoAppInfo::useOpenDeviceId() const {
    std::lock_guard<std::mutex> lock(mu_);
    return useOpenDeviceId_;
}
nlohmann::json StatvoAppInfo::addtion() const {
    std::lock_guard<std::mutex> lock(mu_);
    return addtion_;
}
std::shared_ptr<OSXStatvoSDKAddtionDelegate> StatvoAppInfo::addtiondelegate() const {
    std::lock_guard<std::mutex> lock(mu_);
    return addtiondelegate_.lock();
}

void StatvoServerInfo::setServerUrl(const std::string& url) {
    if (url.empty()) STATVO_LOG_ERROR("statvo server url length is 0, all reports will be failed");
    std::lock_guard<std::mutex> lock(mu_);
    serverUrl_ = url;
}

void StatvoServerInfo::setFallbackIpArray(const std::optional<std::vector<std::string>>& ips) {
    if (!ips) STATVO_LOG_ERROR("statvo fallback ip array was set to nil, reports by IP will be disabled");
    std::lock_guard<std::mutex> lock(mu_);
    fallbackIpArray_ = ips ? *ips : std::vector<std::string>{};
}

std::string StatvoServerInfo::serverUrl() const {
    std::lock_guard<std::mutex> lock(mu_);
    return serverUrl_;
}

std::vector<std::string> StatvoServerInfo::fallbackIpArray() const {
    std::lock_guard<std::mutex> lock(mu_);
    return fallbackIpArray_;
}

std::optional<StatvoServerInfo::HostPort> StatvoServerInfo::parseHostPort(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    HostPort hp;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        hp.host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        hp.host = colon == std::string::npos ? authority : authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    if (hasPort) {
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        unsigned p = static_cast<unsigned>(std::stoul(portText));
        if (p == 0 || p > 65535) return std::nullopt;
        hp.port = p;
    }
    if (hp.host.empty()) return std::nullopt;
    return hp;
}

std::string StatvoServerInfo::getHost() const {
    // Read as a URL: only a scheme's "//" or a leading "//" opens an
    // authority; any other text is a path and names no host.
    const std::string url = serverUrl();
    const size_t colon = url.find("://");
    const bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
                        std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                        });
    std::optional<HostPort> hp;
    if (url.rfind("//", 0) == 0)
        hp = parseHostPort("http:" + url);
    else if (scheme)
        hp = parseHostPort(url);
    return hp ? hp->host : std::string();
}

nlohmann::json LastExitTimeAndVersion::encodeWithCoder() const {
    nlohmann::json j = nlohmann::json::object();
    j["$class"] = "LastExitTimeAndVersion";
    if (last_exit_version) j["last_exit_version"] = *last_exit_version;
    if (last_exit_time) j["last_exit_time"] = *last_exit_time;
    return j;
}

LastExitTimeAndVersion LastExitTimeAndVersion::initWithCoder(const nlohmann::json& archive) {
    LastExitTimeAndVersion r;
    if (!archive.is_object()) return r;
    auto v = archive.find("last_exit_version");
    if (v != archive.end() && v->is_string()) r.last_exit_version = v->get<std::string>();
    auto t = archive.find("last_exit_time");
    if (t != archive.end() && t->is_number()) r.last_exit_time = t->get<double>();
    return r;
}

}  // namespace statvo
