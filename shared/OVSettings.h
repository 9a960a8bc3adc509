#pragma once
// Deployment settings of the application: server addresses and keys. Read
// from the user-defaults suite "settings" ($XDG_CONFIG_HOME/orvane/settings.json)
// and overridden by the environment (ORVANE_SIGNALLING_HOST, ORVANE_SIGNALLING_PORT,
// ORVANE_WEB_BASE_URL, ORVANE_ANALYTICS_KEY, ORVANE_APP_ID, ORVANE_UPDATE_SERVICE_URL,
// ORVANE_UPDATE_SIGNING_KEY, ORVANE_AVATAR_STORAGE_HOST, ORVANE_AVATAR_ACCESS_ID,
// ORVANE_AVATAR_SIGNING_KEY, ORVANE_AVATAR_CA_FILE, ORVANE_MEDIA_HOST, ORVANE_MEDIA_PORT,
// ORVANE_ANALYTICS_HOST, ORVANE_FEEDBACK_URL, ORVANE_REMOTE_CONFIG_URL,
// ORVANE_LOG_STORAGE_CA_FILE). No real server is
// built in: the defaults are "not configured" or reserved names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OVSettings {
    std::string signallingHost;  // empty: not configured
    std::uint16_t signallingPort = 0;
    std::string webBaseUrl = "https://orvane-web.invalid";
    std::string analyticsAppKey = "a3f08e5b27d4c61e9b0f7a2d5c8e41b6";
    std::string appId = "1032837259";
    // Web pages over plain http are accepted from a loopback host only when
    // this is on (test peers have no certificate).
    bool allowLoopbackHttp = false;
    // The sales contact's messaging account the home window's promotion
    // strip names (settings key "salesContact").
    std::string salesContact;
    // The file-storage service of avatars: its host (objects live at
    // https://<bucket>.<host>/<file>), the access id sent with each signature
    // and the signing key shared with the service (settings keys
    // "avatarStorageHost", "avatarAccessId", "avatarSigningKey"; environment
    // ORVANE_AVATAR_SIGNING_KEY). No key is built in: without one an upload
    // fails at once. "avatarCaFile": extra trust anchors (PEM) for it.
    std::string avatarStorageHost = "storage.orvane.invalid";
    std::string avatarAccessId;
    std::string avatarSigningKey;
    std::string avatarCaFile;
    // The update service ("updateServiceUrl"), the key its request
    // signatures are made with ("updateSigningKey", environment
    // ORVANE_UPDATE_SIGNING_KEY; none built in: without one no check is
    // sent) and extra trust anchors for it ("updateCaFile").
    std::string updateServiceUrl = "https://update.orvane.invalid";
    std::string updateSigningKey;
    std::string updateCaFile;
    // The media road's access point: one host for every media server name
    // ("mediaHost", environment ORVANE_MEDIA_HOST; empty: the engine's own
    // reserved names) and its ports ("mediaPorts", ORVANE_MEDIA_PORT, a
    // comma-separated list; empty: the engine's own ports).
    std::string mediaHost;
    std::vector<std::uint16_t> mediaPorts;
    // The analytics collector, "host[:port]" ("analyticsHost",
    // ORVANE_ANALYTICS_HOST): the application's usage reports and
    // configuration and the media engine's quality reports go there; empty:
    // the SDKs' own reserved names.
    std::string analyticsHost;
    // The feedback and log service ("feedbackUrl", ORVANE_FEEDBACK_URL):
    // where a feedback with its logs is posted; empty: the reserved default.
    std::string feedbackUrl;
    // The remote configuration service ("remoteConfigUrl",
    // ORVANE_REMOTE_CONFIG_URL): the media engine asks it for its settings
    // when it starts and before each media session; empty: the reserved
    // default.
    std::string remoteConfigUrl;
    // Extra trust anchors (PEM) for the object storage the log service's
    // credentials name, where the user's logs go when it asks for them
    // ("logStorageCaFile", ORVANE_LOG_STORAGE_CA_FILE); empty: the system's.
    std::string logStorageCaFile;

    static OVSettings load();
    static const OVSettings& current();
    static void setCurrent(const OVSettings& s);

    bool signallingConfigured() const { return !signallingHost.empty() && signallingPort != 0; }
    // webBaseUrl + path.
    std::string webUrl(const std::string& path) const;
    // Whether a page address may be loaded: https (or loopback http when
    // allowed) on the host and port of webBaseUrl.
    bool isTrustedWebUrl(const std::string& url) const;
};

// scheme, host, port (port 0 when absent) and path of an absolute URL.
struct OVUrlParts {
    std::string scheme, host, path, query;
    std::uint16_t port = 0;
    static std::optional<OVUrlParts> parse(const std::string& url);
    std::uint16_t effectivePort() const;
};
