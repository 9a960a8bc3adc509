#pragma once
// The analytics services' server side on loopback, for tests of the analytics
// SDK: the "/c.gif" report collector (GET queries and the encrypted POST
// form) and the three configuration endpoints with their DES envelope, on
// one HttpTestServer. Everything that arrives is recorded as decoded reports,
// so tests check what really went over the wire.
//
// The collector checks each report's key (MD5 of act, time and the shared
// signing text) and keeps the private half of a 128-bit RSA key made at
// start, whose public half the client is given as its setting.
//
// Faults for the next N report requests (or for all): status 500, the
// connection closed before any head, no answer at all (the client's read
// times out), and a non-200 status whose reason phrase holds "200 OK".
// The fallback address road: give the client a report URL whose host cannot
// be resolved ("*.invalid") and "127.0.0.1" as fallback address; the
// collector sees the server name in the Host header of fallback attempts.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/HttpTestServer.h"

namespace orvane::testing {

struct CollectedReport {
    std::string method;                         // "GET" or "POST"
    std::string host;                           // Host header, trimmed
    std::string target;                         // request target as sent
    std::string query;                          // the report's query text (decrypted for POST)
    std::map<std::string, std::string> params;  // query pairs, decoded once
    std::vector<std::string> keys;              // parameter names in order
    bool keyValid = false;
    long postRetries = -1;  // "EC" of the POST form
    bool postLengthOk = false;

    std::string param(const std::string& k) const {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    }
    bool has(const std::string& k) const { return params.count(k) != 0; }
    std::string act() const { return param("act"); }
};

class AnalyticsPeer {
public:
    struct Options {
        std::string signingText;
        std::string listKeyText;
        std::string configKeyText;
    };
    enum class Fault { None, Status500, CloseBeforeHead, NoAnswer, FakeOkInNon200 };

    explicit AnalyticsPeer(Options options);
    ~AnalyticsPeer();

    bool start();
    void stop();
    std::uint16_t port() const { return http_.port(); }
    // "http://<host>:<port>/c.gif"
    std::string reportUrl(const std::string& host = "127.0.0.1") const;
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const { return http_.baseUrl(); }
    // Public half of the collector's RSA key (Base64 SubjectPublicKeyInfo).
    std::string publicKeyBase64() const { return publicKeyB64_; }

    // Fault for the next `count` report requests (count < 0: until cleared).
    void setFault(Fault fault, int count = -1);
    void clearFault() { setFault(Fault::None, 0); }

    // Reports answered with 200.
    std::vector<CollectedReport> reports() const;
    std::vector<CollectedReport> reportsWithAct(const std::string& act) const;
    std::size_t reportCount() const;
    bool waitForReports(std::size_t count, int timeoutMs = 5000) const;
    // Every report request, whatever the answer (failed attempts included).
    std::vector<CollectedReport> attempts() const;
    std::size_t attemptCount() const;
    void clearReports();

    // Configuration answer for one of the three paths: the payload is sealed
    // in the envelope keyed by `time` and the configuration key text.
    void setConfig(const std::string& path, const nlohmann::json& payload, const std::string& time,
                   const std::string& lastModifiedTime, int code = 1, int status = 200);
    std::vector<HttpRequest> configRequests(const std::string& path) const;

    HttpTestServer& http() { return http_; }

    // The collector's own codec, independent of the client's.
    static std::string percentDecode(const std::string& s);
    static std::map<std::string, std::string> parseQuery(const std::string& query,
                                                         std::vector<std::string>* keys = nullptr);
    static std::string md5Hex(const std::string& text);
    static std::optional<std::string> desEcb(const std::string& data, const std::string& keyText, bool encrypt);
    static std::string base64(const std::string& bytes);
    static std::optional<std::string> unbase64(const std::string& text);
    // The envelope the configuration service answers with.
    static std::string sealConfig(const nlohmann::json& payload, const std::string& time,
                                  const std::string& lastModified, const std::string& configKeyText, int code = 1);

private:
    HttpResponse onReport(const HttpRequest& request);
    std::optional<std::string> openPost(const HttpRequest& request, CollectedReport& report) const;

    Options options_;
    HttpTestServer http_;
    struct Rsa;
    std::unique_ptr<Rsa> rsa_;
    std::string publicKeyB64_;

    mutable std::mutex mu_;
    Fault fault_ = Fault::None;
    int faultCount_ = 0;
    std::vector<CollectedReport> reports_;
    std::vector<CollectedReport> attempts_;
};

}  // namespace orvane::testing
