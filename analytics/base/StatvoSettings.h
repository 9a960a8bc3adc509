#pragma once
// Where the analytics SDK talks to and the texts it shares with the
// collecting service. Every endpoint is a setting; none is built in: the
// defaults are reserved ".invalid" names or empty ("not configured").

#include <string>
#include <vector>

namespace statvo {

struct StatvoSettings {
    // Report URL of the collector ("http://host[:port]/c.gif").
    std::string reportUrl = "http://report.statvo.invalid/c.gif";
    // IPv4 addresses of the collector tried in place of the URL's host; empty: none.
    std::vector<std::string> fallbackIps = {};
    // Base URL of the configuration service ("http://host[:port]").
    std::string configHost = "http://config.statvo.invalid";
    // Host name whose reachability gates sending; empty: any usable
    // network interface counts as reachable.
    std::string reachabilityHost = {};
    // Text signing every report key (13 characters), shared with the collector.
    std::string signingText;
    // Text keying the enciphered application list (9 characters).
    std::string listKeyText;
    // Text keying the configuration envelope (9 characters).
    std::string configKeyText;
    // RSA public key of the POST form (Base64 SubjectPublicKeyInfo); empty:
    // the POST form is unavailable and reports go as GET queries.
    std::string rsaPublicKey = {};
    // Analytics key of the application (32 hexadecimal digits); empty: none.
    std::string appKey = {};

    StatvoSettings();

    static StatvoSettings shared();
    static void setShared(const StatvoSettings& settings);
};

}  // namespace statvo
