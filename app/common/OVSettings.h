#pragma once
// Deployment settings of the application: server addresses and keys. Read
// from the user-defaults suite "settings" ($XDG_CONFIG_HOME/orvane/settings.json)
// and overridden by the environment (ORVANE_SIGNALLING_HOST, ORVANE_SIGNALLING_PORT,
// ORVANE_WEB_BASE_URL, ORVANE_ANALYTICS_KEY, ORVANE_APP_ID). No real server is
// built in: the defaults are "not configured" or reserved names.

#include <cstdint>
#include <optional>
#include <string>

struct OVSettings {
    std::string signallingHost;        // empty: not configured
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
