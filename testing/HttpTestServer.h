#pragma once
// A tiny HTTP/1.1 server on loopback for tests of HTTP clients: routes by
// method and path, canned or computed answers, and a record of every request
// (chunked bodies joined, multipart bodies split on demand). Answers can be
// delayed, withheld, or cut off with the connection closed.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/LoopbackServer.h"
#include "testing/Stall.h"

namespace orvane::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Value of a header, matched without regard to case; empty when absent.
std::string findHeader(const HttpHeaders& headers, const std::string& name);

struct MultipartPart {
    HttpHeaders headers;
    std::string name;         // from Content-Disposition
    std::string filename;     // from Content-Disposition; empty when none
    std::string contentType;  // empty when none
    std::string body;
};

struct HttpRequest {
    int connectionId = 0;
    std::string method;
    std::string target;                              // as on the request line
    std::string path;                                // target without the query
    std::string query;                               // raw text after "?"
    std::map<std::string, std::string> queryParams;  // decoded
    std::string version;
    HttpHeaders headers;
    std::string body;  // chunked transfer already decoded
    bool chunked = false;

    std::string header(const std::string& name) const { return findHeader(headers, name); }
    bool hasHeader(const std::string& name) const;
    // The parts of a multipart body; empty when the body is not multipart.
    std::vector<MultipartPart> multipart() const;
};

struct HttpResponse {
    int status = 200;
    std::string reason;  // empty: the usual phrase
    HttpHeaders headers;
    std::string body;
    bool chunked = false;                 // send the body in chunks
    Millis delay{0};                      // wait before answering
    bool neverAnswer = false;             // record the request, answer nothing, keep the connection
    std::optional<std::size_t> cutAfter;  // send this many bytes of the answer, then close
    bool close = false;                   // close the connection after the answer

    static HttpResponse withStatus(int status, std::string body = {});
    static HttpResponse json(std::string body, int status = 200);
    static HttpResponse text(std::string body, int status = 200);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// The answer the route gave, turned into what the stall sends: a response
// to serialise (and how much of its body to send before closing or holding).
struct StalledAnswer {
    bool send = true;                      // false: hold, send nothing
    HttpResponse response;                 // what to serialise
    std::optional<std::size_t> bodyBytes;  // send the head and only this many bytes of the body
    bool closeAfter = false;               // close once they are sent; else hold the connection
};
StalledAnswer stallAnswer(Stall mode, HttpResponse answer);

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();

    bool start();
    void stop();
    std::uint16_t port() const { return server_.tcpPort(); }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"
    std::string url(const std::string& path) const { return baseUrl() + path; }

    // Routes, matched on method and path (without query). Later routes replace
    // earlier ones for the same key. Unmatched requests get the fallback (404).
    void route(const std::string& method, const std::string& path, HttpHandler handler);
    void respond(const std::string& method, const std::string& path, HttpResponse response);
    void setFallback(HttpResponse response);
    // Unmatched requests are answered by the handler instead (any path).
    void setFallback(HttpHandler handler);

    // Every answer from now on misbehaves so (Off: answers as routed again).
    // Requests are still recorded.
    void setStall(Stall mode);
    Stall stall() const;

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    bool waitForRequests(std::size_t count, Millis timeout = Millis{5000}) const;
    void clearRequests();

    // The transport underneath, for stream faults and connection counters.
    LoopbackServer& transport() { return server_; }

    // Serialises a response as this server sends it (for tests and peers).
    static std::string serialize(const HttpResponse& response, bool closeConnection);

private:
    friend class HttpSession;
    void handle(StreamConn& conn, HttpRequest request, bool clientWantsClose);

    LoopbackServer server_;
    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::string>, HttpHandler> routes_;
    HttpResponse fallback_;
    HttpHandler fallbackHandler_;
    Stall stall_ = Stall::Off;
    std::vector<HttpRequest> requests_;
};

// Incremental parser of HTTP/1.1 requests, one connection's byte stream.
class HttpRequestParser {
public:
    enum class State { NeedMore, Done, Error };
    State feed(const char* data, std::size_t n);
    // After Done: the request; the parser then continues with the bytes after it.
    HttpRequest take();
    // True once the head asked for "100-continue" and the body is still missing;
    // cleared by the caller through continueSent().
    bool wantsContinue() const { return wantsContinue_ && !continueSent_; }
    void continueSent() { continueSent_ = true; }

private:
    State parseHead();
    State parseBody();
    std::string buffer_;
    std::optional<HttpRequest> current_;
    bool headDone_ = false;
    std::size_t contentLength_ = 0;
    bool wantsContinue_ = false;
    bool continueSent_ = false;
};

}  // namespace orvane::testing
