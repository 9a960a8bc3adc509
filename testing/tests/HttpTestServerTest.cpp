#include "testing/HttpTestServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/LoopbackClient.h"
#include "testing/TempDir.h"

using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// A real libcurl client, as the product's HTTP clients use.
struct Curl {
    CURL* h = curl_easy_init();
    std::string body;
    curl_slist* headers = nullptr;
    long status = 0;
    Curl() {
        curl_easy_setopt(
            h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
                static_cast<std::string*>(u)->append(p, s * n);
                return s * n;
            });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    }
    ~Curl() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    void header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
    CURLcode perform(const std::string& url) {
        body.clear();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        auto rc = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return rc;
    }
};

class HttpTestServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    HttpTestServer server;
};

}  // namespace

TEST_F(HttpTestServerTest, RoutesByMethodAndPathAndRecordsTheRequest) {
    server.route("GET", "/configs/httpQuery", [](const HttpRequest& r) {
        return HttpResponse::json("{\"q\":\"" + r.queryParams.at("name") + "\"}");
    });
    Curl c;
    c.header("X-Trace: abc");
    ASSERT_EQ(c.perform(server.url("/configs/httpQuery?name=a%20b+c&empty=&flag")), CURLE_OK);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body, "{\"q\":\"a b c\"}");

    ASSERT_EQ(server.requestCount(), 1u);
    auto r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/configs/httpQuery");
    EXPECT_EQ(r.query, "name=a%20b+c&empty=&flag");
    EXPECT_EQ(r.queryParams.size(), 3u);
    EXPECT_EQ(r.queryParams.at("empty"), "");
    EXPECT_EQ(r.header("x-trace"), "abc");
    EXPECT_TRUE(r.hasHeader("HOST"));

    // Same path, other method: not routed.
    curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, "x");
    ASSERT_EQ(c.perform(server.url("/configs/httpQuery")), CURLE_OK);
    EXPECT_EQ(c.status, 404);
}

TEST_F(HttpTestServerTest, CannedStatusesReachTheClient) {
    for (int status : {200, 204, 206, 400, 500, 503}) {
        SCOPED_TRACE(status);
        server.respond("POST", "/userFeedback", HttpResponse::withStatus(status, status == 204 ? "" : "body"));
        Curl c;
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, "payload");
        ASSERT_EQ(c.perform(server.url("/userFeedback")), CURLE_OK);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.body, status == 204 ? "" : "body");
        EXPECT_EQ(server.requests().back().body, "payload");
    }
}

TEST_F(HttpTestServerTest, MultipartUploadIsSplitIntoItsParts) {
    server.respond("POST", "/userFeedback", HttpResponse::withStatus(204));
    std::string zip;
    for (int i = 0; i < 5000; ++i) zip += static_cast<char>(i % 7 == 0 ? '\r' : (i % 11 == 0 ? '\n' : i % 256));
    Curl c;
    curl_mime* mime = curl_mime_init(c.h);
    auto* part = curl_mime_addpart(mime);
    curl_mime_name(part, "nzq");
    curl_mime_data(part, "{\"appId\":\"x\",\"sign\":\"\"}", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filename(part, "feedback.zip");
    curl_mime_type(part, "multipart/form-data");
    curl_mime_data(part, zip.data(), zip.size());
    curl_easy_setopt(c.h, CURLOPT_MIMEPOST, mime);
    ASSERT_EQ(c.perform(server.url("/userFeedback")), CURLE_OK);
    curl_mime_free(mime);
    EXPECT_EQ(c.status, 204);

    auto parts = server.requests().at(0).multipart();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "nzq");
    EXPECT_EQ(parts[0].filename, "");
    EXPECT_EQ(parts[0].body, "{\"appId\":\"x\",\"sign\":\"\"}");
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].filename, "feedback.zip");
    EXPECT_EQ(parts[1].contentType, "multipart/form-data");
    EXPECT_EQ(parts[1].body, zip);
}

TEST_F(HttpTestServerTest, ChunkedRequestBodyIsDecoded) {
    server.respond("POST", "/up", HttpResponse::text("ok"));
    struct Source {
        std::string data;
        std::size_t pos = 0;
    } src{std::string(3000, 'z') + "end"};
    Curl c;
    c.header("Transfer-Encoding: chunked");
    curl_easy_setopt(c.h, CURLOPT_POST, 1L);
    curl_easy_setopt(
        c.h, CURLOPT_READFUNCTION, +[](char* buf, size_t s, size_t n, void* u) {
            auto* src = static_cast<Source*>(u);
            size_t k = std::min<size_t>({s * n, src->data.size() - src->pos, 700});
            std::memcpy(buf, src->data.data() + src->pos, k);
            src->pos += k;
            return k;
        });
    curl_easy_setopt(c.h, CURLOPT_READDATA, &src);
    ASSERT_EQ(c.perform(server.url("/up")), CURLE_OK);
    auto r = server.requests().at(0);
    EXPECT_TRUE(r.chunked);
    EXPECT_EQ(r.body, src.data);
}

TEST_F(HttpTestServerTest, ChunkedResponseAndKeepAlive) {
    HttpResponse big = HttpResponse::text(std::string(2500, 'q'));
    big.chunked = true;
    server.respond("GET", "/big", big);
    server.respond("GET", "/bye", [] {
        auto r = HttpResponse::text("bye");
        r.close = true;
        return r;
    }());
    Curl c;
    ASSERT_EQ(c.perform(server.url("/big")), CURLE_OK);
    EXPECT_EQ(c.body, std::string(2500, 'q'));
    ASSERT_EQ(c.perform(server.url("/bye")), CURLE_OK);
    ASSERT_EQ(c.perform(server.url("/big")), CURLE_OK);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].connectionId, reqs[1].connectionId);  // kept alive
    EXPECT_NE(reqs[1].connectionId, reqs[2].connectionId);  // closed after "/bye"
}

TEST_F(HttpTestServerTest, NeverAnsweringAndCuttingOffMakeTheClientFail) {
    server.respond("GET", "/silent", [] {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    }());
    server.respond("GET", "/cut", [] {
        auto r = HttpResponse::text(std::string(1000, 'x'));
        r.cutAfter = 200;
        return r;
    }());
    Curl c;
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, 300L);
    EXPECT_EQ(c.perform(server.url("/silent")), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(server.requests().at(0).path, "/silent");

    Curl d;
    auto rc = d.perform(server.url("/cut"));
    EXPECT_TRUE(rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR) << curl_easy_strerror(rc);
}

TEST_F(HttpTestServerTest, DelayedAnswerOutlastsAShortClientTimeout) {
    server.respond("GET", "/slow", [] {
        auto r = HttpResponse::text("late");
        r.delay = 400ms;
        return r;
    }());
    Curl impatient;
    curl_easy_setopt(impatient.h, CURLOPT_TIMEOUT_MS, 100L);
    EXPECT_EQ(impatient.perform(server.url("/slow")), CURLE_OPERATION_TIMEDOUT);
    Curl patient;
    ASSERT_EQ(patient.perform(server.url("/slow")), CURLE_OK);
    EXPECT_EQ(patient.body, "late");
}

// What arrives on a raw connection for one request under each stall mode:
// the head with its Content-Length, the body bytes, and whether the server
// closed or held the connection.
TEST_F(HttpTestServerTest, StallModesMisbehaveAsNamedAndOffAnswersAgain) {
    const std::string body = "{\"ok\":true,\"items\":[1,2,3]}";
    server.respond("GET", "/cfg", HttpResponse::json(body));
    struct Row {
        Stall mode;
        std::string statusLine;  // empty: no head comes
        bool wholeBody;          // the body as long as its head says
        bool closed;             // the server closes (else it holds)
    };
    const Row rows[] = {
        {Stall::Off, "HTTP/1.1 200 OK", true, false},
        {Stall::Hold, "", false, false},
        {Stall::HeadThenHold, "HTTP/1.1 200 OK", false, false},
        {Stall::CloseMidBody, "HTTP/1.1 200 OK", false, true},
        {Stall::WrongStatus, "HTTP/1.1 503 Service Unavailable", true, false},
        {Stall::GarbageBody, "HTTP/1.1 200 OK", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(stallName(row.mode));
        EXPECT_EQ(stallNamed(stallName(row.mode)), row.mode);
        server.setStall(row.mode);
        server.clearRequests();
        TcpTestClient raw;
        ASSERT_TRUE(raw.connect(server.port()));
        ASSERT_TRUE(raw.send("GET /cfg HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(server.waitForRequests(1));
        std::string got;
        // Read until the head and the announced body are in, or nothing more comes.
        std::size_t headEnd = std::string::npos, length = 0;
        while (true) {
            const Bytes more = raw.receiveSome(Millis{300});
            if (more.empty()) break;
            got.append(more.begin(), more.end());
            headEnd = got.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            const auto cl = got.find("Content-Length: ");
            ASSERT_NE(cl, std::string::npos);
            length = std::stoul(got.substr(cl + 16));
            if (got.size() >= headEnd + 4 + length) break;
        }
        if (row.statusLine.empty()) {
            EXPECT_EQ(got, "");
        } else {
            ASSERT_NE(headEnd, std::string::npos) << got;
            EXPECT_EQ(got.rfind(row.statusLine + "\r\n", 0), 0u) << got;
            const std::string received = got.substr(headEnd + 4);
            EXPECT_GT(length, 0u);
            if (row.wholeBody) {
                EXPECT_EQ(received.size(), length);
            } else {
                EXPECT_LT(received.size(), length);
            }
            const bool asRouted = received == body;
            EXPECT_EQ(asRouted, row.mode == Stall::Off) << received;
            if (row.mode == Stall::GarbageBody) {
                EXPECT_EQ(received.find('{'), std::string::npos);
            }
        }
        EXPECT_EQ(raw.waitClosed(row.closed ? Millis{5000} : Millis{300}), row.closed);
    }
    // An answer without a body is cut as one with a body.
    server.respond("GET", "/none", HttpResponse::withStatus(204));
    server.setStall(Stall::CloseMidBody);
    TcpTestClient raw;
    ASSERT_TRUE(raw.connect(server.port()));
    ASSERT_TRUE(raw.send("GET /none HTTP/1.1\r\nHost: x\r\n\r\n"));
    Bytes cut;
    ASSERT_TRUE(raw.receiveUntilClosed(cut));
    EXPECT_EQ(std::string(cut.begin(), cut.end()).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

    server.setStall(Stall::Off);
    Curl c;
    ASSERT_EQ(c.perform(server.url("/cfg")), CURLE_OK);
    EXPECT_EQ(c.body, body);
}

TEST_F(HttpTestServerTest, MalformedRequestGets400AndClose) {
    TcpTestClient raw;
    ASSERT_TRUE(raw.connect(server.port()));
    ASSERT_TRUE(raw.send("NONSENSE\r\n\r\n"));
    Bytes got;
    EXPECT_TRUE(raw.receiveUntilClosed(got));
    EXPECT_EQ(std::string(got.begin(), got.end()).rfind("HTTP/1.1 400 ", 0), 0u);
}

TEST(HttpRequestParserTest, PipelinedRequestsAreParsedOneAfterAnother) {
    HttpRequestParser p;
    std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    ASSERT_EQ(p.feed(two.data(), two.size()), HttpRequestParser::State::Done);
    EXPECT_EQ(p.take().path, "/a");
    ASSERT_EQ(p.feed(nullptr, 0), HttpRequestParser::State::Done);
    auto b = p.take();
    EXPECT_EQ(b.path, "/b");
    EXPECT_EQ(b.body, "abc");
    EXPECT_EQ(p.feed(nullptr, 0), HttpRequestParser::State::NeedMore);
}
