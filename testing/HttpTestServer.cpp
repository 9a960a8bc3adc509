#include "testing/HttpTestServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "testing/WaitUntil.h"

namespace orvane::testing {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string urlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A parameter of a header value such as `boundary=...` or `name="..."`.
std::string headerParam(const std::string& value, const std::string& key) {
    std::size_t pos = 0;
    while ((pos = value.find(';', pos)) != std::string::npos) {
        ++pos;
        auto eq = value.find('=', pos);
        if (eq == std::string::npos) break;
        if (lower(trim(value.substr(pos, eq - pos))) != key) continue;
        std::string v = value.substr(eq + 1);
        v = trim(v);
        if (!v.empty() && v[0] == '"') {
            auto close = v.find('"', 1);
            return v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        auto semi = v.find(';');
        return trim(v.substr(0, semi));
    }
    return {};
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

std::string findHeader(const HttpHeaders& headers, const std::string& name) {
    auto n = lower(name);
    for (auto& [k, v] : headers)
        if (lower(k) == n) return v;
    return {};
}

bool HttpRequest::hasHeader(const std::string& name) const {
    auto n = lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](auto& h) { return lower(h.first) == n; });
}

std::vector<MultipartPart> HttpRequest::multipart() const {
    std::vector<MultipartPart> parts;
    auto type = header("Content-Type");
    if (lower(type).rfind("multipart/", 0) != 0) return parts;
    auto boundary = headerParam(type, "boundary");
    if (boundary.empty()) return parts;
    const std::string delim = "--" + boundary;
    auto pos = body.find(delim);
    while (pos != std::string::npos) {
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
        if (body.compare(pos, 2, "\r\n") == 0) pos += 2;
        auto headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        auto next = body.find("\r\n" + delim, headEnd + 4);
        if (next == std::string::npos) break;
        MultipartPart part;
        std::size_t line = pos;
        while (line < headEnd) {
            auto eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > headEnd) eol = headEnd;
            auto text = body.substr(line, eol - line);
            auto colon = text.find(':');
            if (colon != std::string::npos)
                part.headers.emplace_back(trim(text.substr(0, colon)), trim(text.substr(colon + 1)));
            line = eol + 2;
        }
        auto disposition = findHeader(part.headers, "Content-Disposition");
        part.name = headerParam(disposition, "name");
        part.filename = headerParam(disposition, "filename");
        part.contentType = findHeader(part.headers, "Content-Type");
        part.body = body.substr(headEnd + 4, next - (headEnd + 4));
        parts.push_back(std::move(part));
        pos = next + 2;
        pos = body.find(delim, pos);
    }
    return parts;
}

HttpResponse HttpResponse::withStatus(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}
HttpResponse HttpResponse::json(std::string body, int status) {
    auto r = withStatus(status, std::move(body));
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}
HttpResponse HttpResponse::text(std::string body, int status) {
    auto r = withStatus(status, std::move(body));
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return r;
}

// ---- parser ----

HttpRequestParser::State HttpRequestParser::feed(const char* data, std::size_t n) {
    if (n) buffer_.append(data, n);
    if (!headDone_) {
        auto s = parseHead();
        if (s != State::Done) return s;
    }
    return parseBody();
}

HttpRequestParser::State HttpRequestParser::parseHead() {
    // Tolerate blank lines between pipelined requests.
    while (buffer_.compare(0, 2, "\r\n") == 0) buffer_.erase(0, 2);
    auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return buffer_.size() > kMaxHead ? State::Error : State::NeedMore;
    HttpRequest req;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    auto eol = head.find("\r\n");
    std::string requestLine = head.substr(0, eol);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return State::Error;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    if (req.version.rfind("HTTP/1.", 0) != 0) return State::Error;
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) {
        req.query = req.target.substr(q + 1);
        std::size_t p = 0;
        while (p <= req.query.size()) {
            auto amp = req.query.find('&', p);
            auto item = req.query.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
            if (!item.empty()) {
                auto eq = item.find('=');
                req.queryParams[urlDecode(item.substr(0, eq))] =
                    eq == std::string::npos ? "" : urlDecode(item.substr(eq + 1));
            }
            if (amp == std::string::npos) break;
            p = amp + 1;
        }
    }
    std::size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        auto e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        auto line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon == std::string::npos) return State::Error;
        req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        pos = e + 2;
    }
    req.chunked = lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos;
    contentLength_ = 0;
    if (!req.chunked) {
        auto cl = req.header("Content-Length");
        if (!cl.empty()) {
            try {
                contentLength_ = std::stoull(cl);
            } catch (...) {
                return State::Error;
            }
        }
    }
    wantsContinue_ = lower(req.header("Expect")) == "100-continue";
    continueSent_ = false;
    current_ = std::move(req);
    headDone_ = true;
    return State::Done;
}

HttpRequestParser::State HttpRequestParser::parseBody() {
    auto& req = *current_;
    if (!req.chunked) {
        if (buffer_.size() < contentLength_) return State::NeedMore;
        req.body = buffer_.substr(0, contentLength_);
        buffer_.erase(0, contentLength_);
        return State::Done;
    }
    // Chunked: decode once the whole body (through the last chunk and trailers) is here.
    std::string body;
    std::size_t pos = 0;
    for (;;) {
        auto eol = buffer_.find("\r\n", pos);
        if (eol == std::string::npos) return State::NeedMore;
        std::string sizeText = buffer_.substr(pos, eol - pos);
        sizeText = sizeText.substr(0, sizeText.find(';'));
        std::size_t size = 0;
        if (trim(sizeText).empty()) return State::Error;
        for (char c : trim(sizeText)) {
            int v = hexValue(c);
            if (v < 0 || size > (std::size_t{1} << 40)) return State::Error;
            size = size * 16 + static_cast<std::size_t>(v);
        }
        pos = eol + 2;
        if (size == 0) {
            // Trailers up to an empty line.
            for (;;) {
                auto e = buffer_.find("\r\n", pos);
                if (e == std::string::npos) return State::NeedMore;
                bool empty = e == pos;
                pos = e + 2;
                if (empty) break;
            }
            req.body = std::move(body);
            buffer_.erase(0, pos);
            return State::Done;
        }
        if (buffer_.size() < pos + size + 2) return State::NeedMore;
        body.append(buffer_, pos, size);
        if (buffer_.compare(pos + size, 2, "\r\n") != 0) return State::Error;
        pos += size + 2;
    }
}

HttpRequest HttpRequestParser::take() {
    HttpRequest r = std::move(*current_);
    current_.reset();
    headDone_ = false;
    wantsContinue_ = continueSent_ = false;
    return r;
}

// ---- server ----

class HttpSession : public StreamHandler {
public:
    explicit HttpSession(HttpTestServer* owner) : owner_(owner) {}
    void onData(StreamConn& conn, std::span<const std::uint8_t> bytes) override {
        if (broken_) return;
        const char* data = reinterpret_cast<const char*>(bytes.data());
        std::size_t n = bytes.size();
        for (;;) {
            auto state = parser_.feed(data, n);
            data = nullptr;
            n = 0;
            if (state == HttpRequestParser::State::Error) {
                broken_ = true;
                conn.send(HttpTestServer::serialize(HttpResponse::withStatus(400), true));
                conn.close();
                return;
            }
            if (state == HttpRequestParser::State::NeedMore) {
                if (parser_.wantsContinue()) {
                    parser_.continueSent();
                    conn.send(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
                }
                return;
            }
            auto req = parser_.take();
            req.connectionId = conn.id();
            auto connection = lower(req.header("Connection"));
            bool wantsClose = connection == "close" || (req.version == "HTTP/1.0" && connection != "keep-alive");
            owner_->handle(conn, std::move(req), wantsClose);
            if (wantsClose) {
                broken_ = true;
                return;
            }
        }
    }

private:
    HttpTestServer* owner_;
    HttpRequestParser parser_;
    bool broken_ = false;
};

HttpTestServer::HttpTestServer() : server_(LoopbackServer::Options{true, false, 0, "http"}) {
    fallback_ = HttpResponse::text("not found", 404);
    server_.onStream([this] { return std::make_unique<HttpSession>(this); });
}

HttpTestServer::~HttpTestServer() { stop(); }

bool HttpTestServer::start() { return server_.start(); }
void HttpTestServer::stop() { server_.stop(); }

std::string HttpTestServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

void HttpTestServer::route(const std::string& method, const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    routes_[{method, path}] = std::move(handler);
}

void HttpTestServer::respond(const std::string& method, const std::string& path, HttpResponse response) {
    route(method, path, [response](const HttpRequest&) { return response; });
}

void HttpTestServer::setFallback(HttpResponse response) {
    std::lock_guard<std::mutex> lock(mu_);
    fallback_ = std::move(response);
    fallbackHandler_ = nullptr;
}

void HttpTestServer::setFallback(HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    fallbackHandler_ = std::move(handler);
}

std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::size_t HttpTestServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
}

bool HttpTestServer::waitForRequests(std::size_t count, Millis timeout) const {
    return waitUntil([&] { return requestCount() >= count; }, timeout);
}

void HttpTestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

std::string HttpTestServer::serialize(const HttpResponse& r, bool closeConnection) {
    std::string out =
        "HTTP/1.1 " + std::to_string(r.status) + " " + (r.reason.empty() ? reasonPhrase(r.status) : r.reason) + "\r\n";
    for (auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    bool bodyless = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
    if (!bodyless) {
        if (r.chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else
            out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    }
    if (closeConnection) out += "Connection: close\r\n";
    out += "\r\n";
    if (bodyless) return out;
    if (!r.chunked) return out + r.body;
    // Chunks of at most 1000 bytes, so clients meet more than one.
    for (std::size_t p = 0; p < r.body.size(); p += 1000) {
        auto chunk = r.body.substr(p, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        out += size + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

StalledAnswer stallAnswer(Stall mode, HttpResponse answer) {
    StalledAnswer out;
    out.response = std::move(answer);
    HttpResponse& r = out.response;
    r.neverAnswer = false;
    r.cutAfter.reset();
    r.chunked = false;
    switch (mode) {
        case Stall::Off:
            break;
        case Stall::Hold:
            out.send = false;
            break;
        case Stall::HeadThenHold:
        case Stall::CloseMidBody: {
            // A body long enough to be cut in two, announced whole in the head
            // (of a status that has a body).
            if (r.status == 204 || r.status == 304 || r.status < 200) {
                r.status = 200;
                r.reason.clear();
            }
            if (r.body.size() < 2) r.body = "{\"stalled\":\"" + std::string(64, 'x') + "\"}";
            out.bodyBytes = mode == Stall::HeadThenHold ? 0 : r.body.size() / 2;
            out.closeAfter = mode == Stall::CloseMidBody;
            break;
        }
        case Stall::WrongStatus:
            r.status = 503;
            r.reason.clear();
            r.headers = {{"Content-Type", "text/html"}};
            r.body = "<html><body>Service Unavailable</body></html>";
            break;
        case Stall::GarbageBody: {
            // Not JSON, not a form, not an image: bytes a proxy's error page
            // or a broken cache might hand back under a 200.
            r.status = 200;
            r.reason.clear();
            r.headers = {{"Content-Type", "application/octet-stream"}};
            r.body = std::string("\x89\x00\xff<!-- not what was asked -->\x01\x02\xfe", 33);
            break;
        }
    }
    return out;
}

void HttpTestServer::setStall(Stall mode) {
    std::lock_guard<std::mutex> lock(mu_);
    stall_ = mode;
}

Stall HttpTestServer::stall() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stall_;
}

void HttpTestServer::handle(StreamConn& conn, HttpRequest request, bool clientWantsClose) {
    HttpHandler handler;
    HttpResponse response;
    Stall stall = Stall::Off;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stall = stall_;
        auto it = routes_.find({request.method, request.path});
        if (it != routes_.end())
            handler = it->second;
        else if (fallbackHandler_)
            handler = fallbackHandler_;
        else
            response = fallback_;
        requests_.push_back(request);
    }
    if (handler) response = handler(request);
    if (stall != Stall::Off) {
        const StalledAnswer a = stallAnswer(stall, std::move(response));
        if (!a.send) return;
        // A head that holds keeps the connection whatever the client asked.
        const bool close = a.closeAfter || (clientWantsClose && !a.bodyBytes);
        auto bytes = serialize(a.response, close);
        if (a.bodyBytes) bytes.resize(bytes.size() - a.response.body.size() + *a.bodyBytes);
        conn.send(bytes, a.response.delay);
        if (close) conn.close();
        return;
    }
    if (response.neverAnswer) return;
    bool close = clientWantsClose || response.close || response.cutAfter.has_value();
    auto bytes = serialize(response, close);
    if (response.cutAfter) bytes.resize(std::min(*response.cutAfter, bytes.size()));
    conn.send(bytes, response.delay);
    if (close) conn.close();
}

}  // namespace orvane::testing
