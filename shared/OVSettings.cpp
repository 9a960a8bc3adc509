#include "shared/OVSettings.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/UserDefaults.h"

namespace {
std::mutex gMutex;
std::optional<OVSettings> gCurrent;

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// "850, 5885" -> {850, 5885}; a list with anything else in it is no list.
std::vector<std::uint16_t> portList(const std::string& text) {
    std::vector<std::uint16_t> ports;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos) return {};
        const long p = std::atol(item.c_str());
        if (p <= 0 || p > 65535) return {};
        ports.push_back(static_cast<std::uint16_t>(p));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return ports;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

OVSettings OVSettings::load() {
    OVSettings s;
    auto d = platform::UserDefaults::suite("settings");
    if (auto v = d->stringForKey("signallingHost")) s.signallingHost = *v;
    if (d->hasKey("signallingPort")) s.signallingPort = static_cast<std::uint16_t>(d->integerForKey("signallingPort"));
    if (auto v = d->stringForKey("webBaseUrl")) s.webBaseUrl = *v;
    if (auto v = d->stringForKey("analyticsAppKey")) s.analyticsAppKey = *v;
    if (auto v = d->stringForKey("appId")) s.appId = *v;
    if (d->hasKey("allowLoopbackHttp")) s.allowLoopbackHttp = d->boolForKey("allowLoopbackHttp");
    if (auto v = d->stringForKey("salesContact")) s.salesContact = *v;
    if (auto v = d->stringForKey("avatarStorageHost")) s.avatarStorageHost = *v;
    if (auto v = d->stringForKey("avatarAccessId")) s.avatarAccessId = *v;
    if (auto v = d->stringForKey("avatarSigningKey")) s.avatarSigningKey = *v;
    if (auto v = d->stringForKey("avatarCaFile")) s.avatarCaFile = *v;
    if (auto v = env("ORVANE_AVATAR_SIGNING_KEY")) s.avatarSigningKey = *v;
    if (auto v = d->stringForKey("updateServiceUrl")) s.updateServiceUrl = *v;
    if (auto v = d->stringForKey("updateSigningKey")) s.updateSigningKey = *v;
    if (auto v = d->stringForKey("updateCaFile")) s.updateCaFile = *v;
    if (auto v = d->stringForKey("mediaHost")) s.mediaHost = *v;
    if (auto v = d->stringForKey("mediaPorts")) s.mediaPorts = portList(*v);
    if (auto v = d->stringForKey("analyticsHost")) s.analyticsHost = *v;
    if (auto v = d->stringForKey("feedbackUrl")) s.feedbackUrl = *v;
    if (auto v = d->stringForKey("remoteConfigUrl")) s.remoteConfigUrl = *v;
    if (auto v = d->stringForKey("logStorageCaFile")) s.logStorageCaFile = *v;
    if (auto v = env("ORVANE_MEDIA_HOST")) s.mediaHost = *v;
    if (auto v = env("ORVANE_MEDIA_PORT")) s.mediaPorts = portList(*v);
    if (auto v = env("ORVANE_ANALYTICS_HOST")) s.analyticsHost = *v;
    if (auto v = env("ORVANE_FEEDBACK_URL")) s.feedbackUrl = *v;
    if (auto v = env("ORVANE_REMOTE_CONFIG_URL")) s.remoteConfigUrl = *v;
    if (auto v = env("ORVANE_AVATAR_CA_FILE")) s.avatarCaFile = *v;
    if (auto v = env("ORVANE_LOG_STORAGE_CA_FILE")) s.logStorageCaFile = *v;
    if (auto v = env("ORVANE_UPDATE_SIGNING_KEY")) s.updateSigningKey = *v;
    if (auto v = env("ORVANE_UPDATE_SERVICE_URL")) s.updateServiceUrl = *v;
    if (auto v = env("ORVANE_AVATAR_STORAGE_HOST")) s.avatarStorageHost = *v;
    if (auto v = env("ORVANE_AVATAR_ACCESS_ID")) s.avatarAccessId = *v;
    if (auto v = env("ORVANE_SIGNALLING_HOST")) s.signallingHost = *v;
    if (auto v = env("ORVANE_SIGNALLING_PORT")) s.signallingPort = static_cast<std::uint16_t>(std::atoi(v->c_str()));
    if (auto v = env("ORVANE_WEB_BASE_URL")) s.webBaseUrl = *v;
    if (auto v = env("ORVANE_ANALYTICS_KEY")) s.analyticsAppKey = *v;
    if (auto v = env("ORVANE_APP_ID")) s.appId = *v;
    if (auto v = env("ORVANE_ALLOW_LOOPBACK_HTTP")) s.allowLoopbackHttp = *v == "1";
    while (!s.webBaseUrl.empty() && s.webBaseUrl.back() == '/') s.webBaseUrl.pop_back();
    while (!s.remoteConfigUrl.empty() && s.remoteConfigUrl.back() == '/') s.remoteConfigUrl.pop_back();
    return s;
}

const OVSettings& OVSettings::current() {
    std::lock_guard<std::mutex> g(gMutex);
    if (!gCurrent) gCurrent = load();
    return *gCurrent;
}

void OVSettings::setCurrent(const OVSettings& s) {
    std::lock_guard<std::mutex> g(gMutex);
    gCurrent = s;
}

std::string OVSettings::webUrl(const std::string& path) const { return webBaseUrl + path; }

std::optional<OVUrlParts> OVUrlParts::parse(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    OVUrlParts p;
    p.scheme = lower(url.substr(0, sep));
    std::string rest = url.substr(sep + 3);
    auto pathStart = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, pathStart);
    std::string tail = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    if (authority.find('@') != std::string::npos || authority.empty()) return std::nullopt;
    auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        long n = std::atol(port.c_str());
        if (n <= 0 || n > 65535) return std::nullopt;
        p.port = static_cast<std::uint16_t>(n);
        authority = authority.substr(0, colon);
    }
    p.host = lower(authority);
    auto q = tail.find('?');
    auto h = tail.find('#');
    p.path = tail.substr(0, std::min(q, h));
    if (q != std::string::npos)
        p.query = tail.substr(q + 1, h == std::string::npos || h < q ? std::string::npos : h - q - 1);
    if (p.path.empty()) p.path.push_back('/');
    return p;
}

std::uint16_t OVUrlParts::effectivePort() const {
    if (port) return port;
    return scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
}

bool OVSettings::isTrustedWebUrl(const std::string& url) const {
    auto u = OVUrlParts::parse(url);
    auto base = OVUrlParts::parse(webBaseUrl);
    if (!u || !base) return false;
    bool loopback = u->host == "127.0.0.1" || u->host == "localhost";
    bool schemeOk = u->scheme == "https" || (allowLoopbackHttp && loopback && u->scheme == "http");
    return schemeOk && u->scheme == base->scheme && u->host == base->host &&
           u->effectivePort() == base->effectivePort();
}
