// The transport's HTTP layer: the response parser fed piece by piece, and
// the asynchronous client and directory fetcher over real loopback sockets
// against the test HTTP server. The test thread plays the transport thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "media/transport/common/log/tests/LogCapture.h"
#include "media/transport/common/netmod/NetMod.h"
#include "media/transport/common/timer/TimerPool.h"
#include "media/transport/common/utils/TimeUtils.h"
#include "media/transport/links/base/LinkBaseDataBuffer.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/AsyHttpClient.h"
#include "media/transport/links/module/StatvoLinkModule.h"
#include "media/transport/links/dns/tests/TestHosts.h"
#include "media/transport/statistics/FirstAudioStaticsImp.h"
#include "media/transport/statistics/FirstVideoStaticsImp.h"
#include "media/transport/statistics/StatModuleImp.h"
#include "testing/HttpTestServer.h"
#include "testing/LoopbackServer.h"
#include "media/transport/statistics/tests/ScopedStatModule.h"

using orvane::testing::HttpTestServer;
using orvane::testing::LoopbackServer;
using orvane::testing::StreamConn;
using orvane::testing::StreamHandler;
namespace th = orvane::testing;

namespace {

// Records what the parser reports.
struct Probe : HttpClientSocket {
    void OnHeader(const std::string& n, const std::string& v) override {
        HttpClientSocket::OnHeader(n, v);
        ++headers;
    }
    void OnHeaderComplete() override {
        HttpClientSocket::OnHeaderComplete();
        ++heads;
    }
    void OnData(const char* d, uint32_t len) override {
        HttpClientSocket::OnData(d, len);
        body.append(d, len);
        ++dataCalls;
    }
    bool OnDataComplete() override {
        ++completes;
        return true;
    }
    void feed(const std::vector<std::string>& pieces) {
        for (const std::string& p : pieces) onBinData(p.data(), static_cast<uint32_t>(p.size()));
    }
    int headers = 0, heads = 0, dataCalls = 0, completes = 0;
    std::string body;
};

struct ParseCase {
    const char* name;
    std::vector<std::string> pieces;
    const char* version;
    const char* status;
    const char* body;
    int completes;
    int dataCalls;  // -1: not checked
};

TEST(HttpParserTest, ResponsesSplitAnywhereParseToTheirStatusHeadersAndBody) {
    const ParseCase cases[] = {
        {"status line split inside the code",
         {"HTTP/1.1 2", "00 OK\r\nContent-Length: 2\r\n\r\nhi"},
         "HTTP/1.1",
         "200",
         "hi",
         1,
         -1},
        {"CR and LF in two pieces end one line",
         {"HTTP/1.0 200 OK\r", "\nContent-Length: 1\r\n\r", "\nx"},
         "HTTP/1.0",
         "200",
         "x",
         1,
         -1},
        // The partner of a line end is looked for only at the start of the
        // piece after it: a lone LF further on ends a line of its own, and
        // the length on the line after it is read (a byte past it is not
        // body).
        {"a lone LF two pieces after a CR ends its own line",
         {"HTTP/1.0 200 OK\r", "X: 1", "\nContent-Length: 1\r\n\r\nxy"},
         "HTTP/1.0",
         "200",
         "x",
         1,
         -1},
        {"junk before the status line",
         {"ab HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
         "HTTP/1.0",
         "200",
         "",
         1,
         0},
        {"space form", {"HTTP 204 No Content\r\n\r\n"}, "1.1", "204", "", 1, 0},
        {"chunked, one chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "abcd",
         1,
         1},
        {"chunk size with an extension",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n1a;x=y\r\n", "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "abcdefghijklmnopqrstuvwxyz",
         1,
         -1},
        {"trailer fields before the end",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nT: 1\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "ok",
         1,
         -1},
        // The parser is reset between answers by its owner; without that, a
        // chunked answer behind a chunked one finds the chunk state where the
        // first left it, after the last chunk: its chunks are passed over up
        // to its empty line.
        {"a chunked answer behind a chunked one on a parser not reset",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nno\r\n0\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "ok",
         2,
         1},
        {"bytes past the length are not body",
         {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"},
         "HTTP/1.1",
         "200",
         "abc",
         1,
         -1},
        // Without a length the answer is complete at its empty line; bytes
        // that still arrive are handed on as body, with no second completion.
        {"no length: completes at the empty line, later bytes are still body",
         {"HTTP/1.1 200 OK\r\n\r\nla", "te"},
         "HTTP/1.1",
         "200",
         "late",
         1,
         2},
        // The length is the decimal number the value begins with.
        {"a length with text after its digits",
         {"HTTP/1.1 200 OK\r\nContent-Length: 4 bytes\r\n\r\nbody"},
         "HTTP/1.1",
         "200",
         "body",
         1,
         -1},
        // The two bytes after a chunk's data are stepped over unread, and a
        // size line is read digit by digit as hexadecimal without a check.
        {"the bytes after a chunk are not checked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXY0\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "ok",
         1,
         -1},
        {"a size digit past f reads on in the same way",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\ng\r\n0123456789abcdef\r\n0\r\n\r\n"},
         "HTTP/1.1",
         "200",
         "0123456789abcdef",
         1,
         -1},
        {"not HTTP", {"hello world\r\n"}, "1.1", "500", "", 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        p.feed(c.pieces);
        EXPECT_EQ(p.GetHttpVersion(), c.version);
        EXPECT_EQ(p.GetStatus(), c.status);
        EXPECT_EQ(p.body, c.body);
        EXPECT_EQ(p.completes, c.completes);
        if (c.dataCalls >= 0) {
            EXPECT_EQ(p.dataCalls, c.dataCalls);
        }
    }
}

TEST(HttpParserTest, HeaderValuesAndTheResponseHeadAreKept) {
    Probe p;
    p.feed(
        {"HTTP/1.1 302 Found\r\nLocation:  http://127.0.0.1/x\r\ncontent-type:\ttext/plain\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(p.GetStatusText(), "Found");
    EXPECT_EQ(p.GetLocation(), "http://127.0.0.1/x");
    EXPECT_EQ(p.GetContentType(), "text/plain");
    EXPECT_EQ(p.GetContent(),
              "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/x\r\ncontent-type: text/plain\r\n"
              "Content-Length: 0\r\n");
    EXPECT_TRUE(p.Complete());
}

TEST(HttpParserTest, TooManyHeadersOrAnOverlongLineStopTheResponse) {
    auto withHeaders = [](int n) {
        std::string r = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < n; ++i) r += "X-" + std::to_string(i) + ": v\r\n";
        return r + "Content-Length: 0\r\n\r\n";
    };
    Probe ok;
    ok.feed({withHeaders(200)});  // 201 header lines with the length
    EXPECT_EQ(ok.completes, 1);
    Probe tooMany;
    tooMany.feed({withHeaders(201)});  // the 202nd closes
    EXPECT_EQ(tooMany.headers, 202);
    EXPECT_EQ(tooMany.completes, 0);
    Probe longLine;
    longLine.feed({"HTTP/1.1 200 OK\r\nX: " + std::string(8189, 'a') + "\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(longLine.headers, 0);
    EXPECT_EQ(longLine.completes, 0);
    Probe badChunk;
    badChunk.feed({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n0\r\n\r\n"});
    EXPECT_EQ(badChunk.completes, 0);
}

// A piece above 1 MiB is dropped and logged; the connection stays and the
// pieces after it are read as before.
TEST(HttpParserTest, APieceAboveOneMebibyteIsDroppedAndTheConnectionStays) {
    LogCapture log;
    Probe p;
    p.onChannelConnected(nullptr);  // as the link reports its connection
    ASSERT_TRUE(p.isTcpConnected());
    p.feed({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", std::string(1048577, 'x'), "abc"});
    EXPECT_TRUE(log.contains("[flv] !!!bug onBinData too long data size 1048577"));
    EXPECT_TRUE(p.isTcpConnected());
    EXPECT_EQ(p.body, "abc");
    EXPECT_EQ(p.completes, 1);
}

// An owner that ends the exchange at the head (as the short report link
// does) is done with the piece: the body bytes behind the head are not read
// as the start of another response.
TEST(HttpParserTest, AnOwnerThatEndsTheExchangeAtTheHeadGetsNothingMoreFromThatPiece) {
    struct EndsAtHead : Probe {
        void OnHeaderComplete() override {
            Probe::OnHeaderComplete();
            closeAndReset();
        }
    } p;
    p.feed({"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nok\r\n"});
    EXPECT_EQ(p.heads, 1);
    EXPECT_EQ(p.GetStatus(), "");  // reset, and no "No Http Found" after it
}

// A chunk size line that never ends is not collected without bound: past
// 8191 bytes the connection is closed.
TEST(HttpParserTest, AnEndlessChunkSizeLineClosesTheConnection) {
    Probe p;
    p.onChannelConnected(nullptr);
    p.feed({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", std::string(8191, '1')});
    EXPECT_TRUE(p.isTcpConnected());
    p.feed({"1"});
    EXPECT_FALSE(p.isTcpConnected());
    EXPECT_EQ(p.completes, 0);
}

TEST(HttpParserTest, UrlsSplitIntoHostPortPathAndFile) {
    std::string host, path;
    uint16_t port = 0;
    HttpClientSocket::parseUrl("http://example.invalid:8080/a/b.url?x=1", host, port, path);
    EXPECT_EQ(host, "example.invalid");
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(path, "/a/b.url?x=1");
    HttpClientSocket::parseUrl("HTTPS://example.invalid", host, port, path);
    EXPECT_EQ(port, 443);
    EXPECT_EQ(path, "/");
    Probe p;
    p.Url("http://user:pw@example.invalid/dir/list.bin", host, port);
    EXPECT_EQ(host, "example.invalid");
    EXPECT_EQ(port, 80);
    EXPECT_EQ(p.GetUrl(), "/dir/list.bin");
    EXPECT_EQ(p.GetUrlFilename(), "list.bin");
    EXPECT_TRUE(p.ResponseHeaderIsSet("Authorization"));
    // The port is the decimal number its text begins with; an empty port or
    // one above 65535 leaves the scheme's.
    const struct {
        const char* url;
        uint16_t port;
    } ports[] = {{"http://h.invalid:8080x/a", 8080}, {"http://h.invalid:/a", 80}, {"http://h.invalid:70000/a", 80}};
    for (const auto& c : ports) {
        Probe q;
        q.Url(c.url, host, port);
        EXPECT_EQ(host, "h.invalid") << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

// The bytes compressed as a server does for an answer it sends with the
// encoding gzip (windowBits 16 + 15) or deflate (15, the zlib wrapping).
std::string compressed(const std::string& plain, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Outcome {
    std::string url, body;
    uint32_t status = 0;
    int err = -1;
    bool fetched = false;
};

struct Sink : IURLPoxyFetcherCallBack {
    void onURLPoxyFetched(const std::string& url, const std::string& body) override {
        outcomes.push_back({url, body, 200, 0, true});
    }
    void onURLPoxyFetchFailed(const std::string& url, uint32_t status, int err) override {
        outcomes.push_back({url, "", status, err, false});
    }
    std::vector<Outcome> outcomes;
};

struct ClientSink : IHttpRequestCallBack {
    void onHttpResponse(HttpRequest*, HttpResponse* r, int e) override {
        errors.push_back(e);
        status = r != nullptr ? r->statusCode : 0;
        if (r != nullptr && r->data != nullptr) body.assign(r->data, r->dataLength);
    }
    std::vector<int> errors;
    std::string body;
    uint32_t status = 0;
};

struct Wake : ILinkBaseDBProtocolHandler {
    void wakeUpTransThread() override {}
};

// Answers every connection with fixed bytes, then closes or keeps it.
struct RawAnswer : StreamHandler {
    RawAnswer(std::string text, bool close) : text(std::move(text)), close(close) {}
    void onData(StreamConn& conn, std::span<const std::uint8_t>) override {
        if (sent) return;
        sent = true;
        conn.send(text);
        if (close) conn.close();
    }
    std::string text;
    bool close;
    bool sent = false;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Only the hosts of the requests go to the DNS thread.
    testhosts::Scoped hosts{testhosts::only({})};
    static void SetUpTestSuite() {
        TimeUtils::create();
        TimerPool::create();
    }
    static void TearDownTestSuite() {
        TimerPool::release();
        TimeUtils::release();
    }
    // As the link module does: the network thread runs only while the buffer
    // it hands received data to is there.
    void SetUp() override {
        LinkBaseDataBuffer::create(&wake);
        NetModStart();
        DnsManager::create(nullptr);
        DnsManager::instance()->startThread();
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        server.stop();
        DnsManager::release();
        NetModStop();
        LinkBaseDataBuffer::release();
    }

    template <class F>
    bool pumpUntil(F cond, int ms = 5000) {
        for (int i = 0; i < ms; ++i) {
            uint32_t now = TimeUtils::instance()->getTickCount();
            LinkBaseDataBuffer::instance()->onTransRun(now);
            DnsManager::instance()->onTransRun();
            TimerPool::instance()->onTimeout(now);
            if (cond()) return true;
            usleep(1000);
        }
        return cond();
    }

    static std::string rawUrl(const LoopbackServer& s) {
        return "http://127.0.0.1:" + std::to_string(s.tcpPort()) + "/";
    }

    Wake wake;
    HttpTestServer server;
};

TEST_F(HttpClientTest, DirectoryAnswersReachTheFetcherOnce) {
    const std::string binary("\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00payload\x00end", 21);
    server.respond("GET", "/bin", th::HttpResponse::text(binary));
    server.respond("GET", "/chunked", [] {
        th::HttpResponse r = th::HttpResponse::text(std::string(2500, 'q') + '\x01');
        r.chunked = true;
        return r;
    }());
    server.respond("GET", "/empty", th::HttpResponse::text(""));
    // Answers compressed as the request allows reach the fetcher as text.
    const std::string list = "<proxies>" + std::string(3000, 'p') + "</proxies>";
    for (const auto& [path, encoding, bits] : {std::tuple{"/gzip", "gzip", 16 + 15}, {"/deflate", "Deflate", 15}}) {
        th::HttpResponse r = th::HttpResponse::text(compressed(list, bits));
        r.headers.push_back({"Content-Encoding", encoding});
        server.respond("GET", path, r);
    }
    th::HttpResponse broken = th::HttpResponse::text("not compressed");
    broken.headers.push_back({"Content-Encoding", "gzip"});
    server.respond("GET", "/broken", broken);
    server.respond("GET", "/moved", [&] {
        th::HttpResponse r = th::HttpResponse::withStatus(302);
        r.headers.push_back({"Location", server.url("/bin")});
        return r;
    }());
    struct Case {
        const char* path;
        std::vector<Outcome> expected;
    };
    const Case cases[] = {
        {"/bin", {{"/bin", binary, 200, 0, true}}},
        {"/chunked", {{"/chunked", std::string(2500, 'q') + '\x01', 200, 0, true}}},
        {"/missing", {{"/missing", "", 404, 0, false}}},
        {"/empty", {{"/empty", "", 200, 0, false}}},
        {"/gzip", {{"/gzip", list, 200, 0, true}}},
        {"/deflate", {{"/deflate", list, 200, 0, true}}},
        {"/broken", {{"/broken", "", 200, 0, false}}},
        {"/moved", {{"/bin", "", 302, 0, false}, {"/bin", binary, 200, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Sink sink;
        URLProxyFetcher fetcher(&sink);
        fetcher.fetchProxy(server.url(c.path), true, false);
        ASSERT_TRUE(pumpUntil([&] { return sink.outcomes.size() >= c.expected.size() && !fetcher.client()->busy(); }));
        ASSERT_EQ(sink.outcomes.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(sink.outcomes[i].url, server.url(c.expected[i].url));
            EXPECT_EQ(sink.outcomes[i].fetched, c.expected[i].fetched);
            EXPECT_EQ(sink.outcomes[i].status, c.expected[i].status);
            EXPECT_EQ(sink.outcomes[i].err, c.expected[i].err);
            EXPECT_EQ(sink.outcomes[i].body, c.expected[i].body);
        }
    }
    // A dotted host is resolved through the DNS manager like a name.
    std::deque<uint32_t> ips;
    bool isDefault = true;
    DnsManager::instance()->getHostIps("127.0.0.1", ips, isDefault);
    EXPECT_EQ(ips, std::deque<uint32_t>{htonl(INADDR_LOOPBACK)});
    EXPECT_FALSE(isDefault);
    th::HttpRequest first = server.requests().front();
    EXPECT_EQ(first.method, "GET");
    EXPECT_EQ(first.version, "HTTP/1.0");
    EXPECT_EQ(first.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(first.header("Accept-Encoding"), "gzip,deflate");
    EXPECT_FALSE(first.header("User-agent").empty());
}

TEST_F(HttpClientTest, HttpsUrlsAreLeftToTheMediaEngine) {
    Sink sink;
    URLProxyFetcher fetcher(&sink);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/bin";
    fetcher.fetchProxy(url, true, true);
    EXPECT_FALSE(fetcher.client()->busy());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(sink.outcomes.empty());
    // The one request still takes the fetch's URL and flags, as every fetch does.
    EXPECT_EQ(fetcher.request().url, url);
    EXPECT_TRUE(fetcher.request().bFetchAVPUrl);
    EXPECT_TRUE(fetcher.request().bNextFetchAVPUrl);
    EXPECT_TRUE(fetcher.request().followRedirect);
    EXPECT_EQ(fetcher.request().timeout, 5000u);
}

struct FaultCase {
    const char* name;
    std::string answer;  // empty: nobody listens
    bool close;
    std::vector<int> errors;
    std::string body;
    uint32_t status = 0;
};

TEST_F(HttpClientTest, FaultsEndEveryRequestWithOneOutcome) {
    const FaultCase cases[] = {
        {"body up to the close", "HTTP/1.0 200 OK\r\n\r\nnext-url", true, {0}, "next-url", 200},
        {"stall after the header", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, {4}, "", 0},
        {"close inside the body: no outcome", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, {}, "", 0},
        {"close before any header, nine times", "", true, {2}, "", 0},
        {"not HTTP: held as a head without a body, then the time-out", "hello there\r\n", false, {4}, "", 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer raw;
        raw.onStream([&] { return std::make_unique<RawAnswer>(c.answer, c.close); });
        ASSERT_TRUE(raw.start());
        std::string url = rawUrl(raw);
        if (c.answer.empty()) raw.stop();  // refused connections
        ClientSink sink;
        AsyHttpClient client(&sink);
        HttpRequest req;
        req.url = url;
        req.timeout = 300;
        req.bFetchAVPUrl = true;
        client.sendAsyRequest(&req);
        // The outcome, if any, comes before the client goes idle.
        ASSERT_TRUE(pumpUntil([&] { return !client.busy(); }));
        EXPECT_EQ(sink.errors, c.errors);
        EXPECT_EQ(sink.body, c.body);
        EXPECT_EQ(sink.status, c.status);
    }
}

// A body is held whole at the length its answer announces, however large;
// a length that no buffer can hold closes the connection and the request
// ends by its time-out.
TEST_F(HttpClientTest, ABodyIsHeldAtItsAnnouncedLengthAndALengthNoBufferHoldsEndsTheRequest) {
    const std::string big(5u << 20, 'z');
    server.respond("GET", "/big", th::HttpResponse::text(big));
    {
        ClientSink sink;
        AsyHttpClient client(&sink);
        HttpRequest req;
        req.url = server.url("/big");
        req.bFetchAVPUrl = true;
        client.sendAsyRequest(&req);
        ASSERT_TRUE(pumpUntil([&] { return !sink.errors.empty() && !client.busy(); }, 10000));
        EXPECT_EQ(sink.errors, std::vector<int>{0});
        EXPECT_EQ(sink.status, 200u);
        EXPECT_TRUE(sink.body == big);
    }
    LoopbackServer raw;
    raw.onStream([] {
        return std::make_unique<RawAnswer>("HTTP/1.0 200 OK\r\nContent-Length: 4611686018427387904\r\n\r\nabc", false);
    });
    ASSERT_TRUE(raw.start());
    LogCapture log;
    ClientSink sink;
    AsyHttpClient client(&sink);
    HttpRequest req;
    req.url = rawUrl(raw);
    req.timeout = 300;
    req.bFetchAVPUrl = true;
    client.sendAsyRequest(&req);
    ASSERT_TRUE(pumpUntil([&] { return !sink.errors.empty() && !client.busy(); }));
    EXPECT_TRUE(log.contains("content length 4611686018427387904 cannot be held, connection closed"));
    EXPECT_NE(sink.errors.front(), 0);
}

TEST_F(HttpClientTest, QueuedRequestsRunOneAfterAnother) {
    server.respond("GET", "/a", th::HttpResponse::text("A"));
    server.respond("GET", "/b", th::HttpResponse::text("B"));
    struct Order : IHttpRequestCallBack {
        void onHttpResponse(HttpRequest* r, HttpResponse* resp, int) override {
            seen.push_back(r->url.substr(r->url.size() - 1) + std::string(resp->data, resp->dataLength));
        }
        std::vector<std::string> seen;
    } sink;
    AsyHttpClient client(&sink);
    HttpRequest a, b;
    a.url = server.url("/a");
    b.url = server.url("/b");
    a.bFetchAVPUrl = b.bFetchAVPUrl = true;
    client.sendAsyRequest(&a);
    client.sendAsyRequest(&b);
    client.sendAsyRequest(&b);  // sent again, fetched again
    EXPECT_EQ(client.queued(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return sink.seen.size() == 3 && !client.busy(); }));
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"aA", "bB", "bB"}));
}

// A request that is not a directory fetch holds the client after its
// answer until the server closes the connection; the next one waits.
TEST_F(HttpClientTest, ARequestThatIsNoDirectoryFetchEndsWithItsConnection) {
    LoopbackServer raw;
    raw.onStream([] { return std::make_unique<RawAnswer>("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", false); });
    ASSERT_TRUE(raw.start());
    ClientSink sink;
    AsyHttpClient client(&sink);
    HttpRequest first, second;
    first.url = second.url = rawUrl(raw);
    first.timeout = second.timeout = 300;
    second.bFetchAVPUrl = true;
    client.sendAsyRequest(&first);
    client.sendAsyRequest(&second);
    ASSERT_TRUE(pumpUntil([&] { return !sink.errors.empty(); }));
    EXPECT_EQ(sink.body, "abc");
    // Longer than the time-out: no outcome follows, and the second request,
    // which the server would answer at once, has not run.
    pumpUntil([] { return false; }, 600);
    EXPECT_EQ(sink.errors, std::vector<int>{HTTP_OK});
    EXPECT_TRUE(client.busy());
    raw.closeAll();
    ASSERT_TRUE(pumpUntil([&] { return sink.errors.size() == 2 && !client.busy(); }));
    EXPECT_EQ(sink.errors, (std::vector<int>{HTTP_OK, HTTP_OK}));
}

// A directory that redirects to itself is followed ten times, then its
// last 302 is the request's outcome and the client goes idle.
TEST_F(HttpClientTest, ARedirectLoopIsFollowedTenTimesThenEnds) {
    server.respond("GET", "/loop", [&] {
        th::HttpResponse r = th::HttpResponse::withStatus(302);
        r.headers.push_back({"Location", server.url("/loop")});
        return r;
    }());
    ClientSink sink;
    AsyHttpClient client(&sink);
    HttpRequest req;
    req.url = server.url("/loop");
    req.followRedirect = true;
    req.bFetchAVPUrl = true;
    client.sendAsyRequest(&req);
    ASSERT_TRUE(pumpUntil([&] { return sink.errors.size() == 11 && !client.busy(); }));
    // Settled: no further exchange follows the last answer.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(sink.errors, std::vector<int>(11, 0));
    EXPECT_EQ(sink.status, 302u);
    EXPECT_EQ(server.requestCount(), 11u);
    EXPECT_FALSE(client.busy());
}

// A 302 without a Location is followed all the same: the request goes out
// again with no URL, finds no address and ends by its time-out.
TEST_F(HttpClientTest, ARedirectWithoutALocationEndsWithNoAddress) {
    LoopbackServer raw;
    raw.onStream([] { return std::make_unique<RawAnswer>("HTTP/1.0 302 Found\r\nContent-Length: 0\r\n\r\n", true); });
    ASSERT_TRUE(raw.start());
    ClientSink sink;
    AsyHttpClient client(&sink);
    HttpRequest req;
    req.url = rawUrl(raw);
    req.timeout = 300;
    req.followRedirect = true;
    req.bFetchAVPUrl = true;
    client.sendAsyRequest(&req);
    ASSERT_TRUE(pumpUntil([&] { return sink.errors.size() == 2 && !client.busy(); }));
    EXPECT_EQ(sink.errors, (std::vector<int>{HTTP_OK, HTTP_ERR_NO_ADDRESS}));
    EXPECT_EQ(req.url, "");
    EXPECT_EQ(raw.connectionsAccepted(), 1u);
}

// A directory fetch tells both first-play measurements how far it got: the
// connection (10, or 15 for a fetch of a further URL) and then the answer's
// headers (11, or 16).
TEST_F(HttpClientTest, ADirectoryFetchMarksItsConnectionAndItsAnswerForTheFirstPlay) {
    ScopedStatModule statistics;
    server.respond("GET", "/bin", th::HttpResponse::text("x"));
    const struct {
        bool followUp;
        uint32_t reached;
    } rows[] = {{false, 11}, {true, 16}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.followUp ? "follow-up fetch" : "first fetch");
        FirstVideoStaticsImp::get()->startFirstMediaStatics(TimeUtils::instance()->getTickCount(), true, 1);
        FirstAudioStaticsImp::get()->startFirstMediaStatics(TimeUtils::instance()->getTickCount(), true, 1);
        Sink sink;
        URLProxyFetcher fetcher(&sink);
        fetcher.fetchProxy(server.url("/bin"), true, r.followUp);
        ASSERT_TRUE(pumpUntil([&] { return !sink.outcomes.empty() && !fetcher.client()->busy(); }));
        EXPECT_EQ(FirstVideoStaticsImp::get()->proxyFetchResult(), r.reached);
        EXPECT_EQ(FirstAudioStaticsImp::get()->proxyFetchResult(), r.reached);
    }
}

// A follow-up fetch that is redirected is still a follow-up fetch at the new
// address; only the addresses found for the old host are forgotten.
TEST_F(HttpClientTest, ARedirectedFollowUpFetchStaysAFollowUp) {
    server.respond("GET", "/bin", th::HttpResponse::text("x"));
    server.respond("GET", "/moved", [&] {
        th::HttpResponse r = th::HttpResponse::withStatus(302);
        r.headers.push_back({"Location", server.url("/bin")});
        return r;
    }());
    // The host's address is known before the fetch. Looked up by the fetch
    // itself, its answer may come while the first connection is still
    // opening, and the client then opens it again (only a ready link keeps
    // its address): a third opening that depends on the DNS thread's speed.
    DnsManager::instance()->addDnsResolveTask("127.0.0.1");
    ASSERT_TRUE(pumpUntil([] {
        std::deque<uint32_t> ips;
        bool isDefault = true;
        DnsManager::instance()->getHostIps("127.0.0.1", ips, isDefault);
        return !ips.empty() && !isDefault;
    }));
    LogCapture log;
    Sink sink;
    URLProxyFetcher fetcher(&sink);
    fetcher.fetchProxy(server.url("/moved"), true, true);
    ASSERT_TRUE(pumpUntil([&] { return sink.outcomes.size() >= 2 && !fetcher.client()->busy(); }));
    EXPECT_EQ(sink.outcomes.back().body, "x");
    EXPECT_EQ(log.count("open tcp channel"), 2u);
    EXPECT_EQ(log.count("bNextFetchAVPUrl 1"), 2u);
}

// The analytics sink: every report is a GET of "/c.gif?act=...".
class StatvoLinkTest : public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        StatvoHostSettings s;
        s.shortHost = "127.0.0.1:" + std::to_string(server.port());
        s.longHost = "127.0.0.1";
        s.regionalHost = "127.0.0.2";
        s.longPort = server.port();
        StatvoHostSettings::set(s);
    }
    void TearDown() override {
        StatvoHostSettings::set(StatvoHostSettings());
        HttpClientTest::TearDown();
    }
    std::vector<th::HttpRequest> reports() {
        std::vector<th::HttpRequest> out;
        for (const th::HttpRequest& r : server.requests())
            if (r.path == "/c.gif") out.push_back(r);
        return out;
    }
};

TEST_F(StatvoLinkTest, ShortModeSendsEachReportOnItsOwnHttp10Connection) {
    server.respond("GET", "/c.gif", th::HttpResponse::text(""));
    StatvoLinkModule m(true);
    m.sendMsg2Statvo("/c.gif?act=one");
    m.sendMsg2Statvo("/c.gif?act=two");
    ASSERT_TRUE(pumpUntil([&] { return reports().size() == 2 && m.shortLink()->queued() == 0; }));
    auto r = reports();
    EXPECT_EQ(r[0].queryParams.at("act"), "one");
    EXPECT_EQ(r[1].queryParams.at("act"), "two");
    EXPECT_EQ(r[0].version, "HTTP/1.0");
    EXPECT_NE(r[0].connectionId, r[1].connectionId);
}

TEST_F(StatvoLinkTest, LongModeKeepsOneConnectionAndBeatsWhateverTheAnswersBodies) {
    // A body on every answer does not keep the next answer's head from being
    // read.
    server.respond("GET", "/c.gif", th::HttpResponse::text("ok-body"));
    StatvoLinkModule m(true);
    m.changeConnectionType(false);
    EXPECT_FALSE(m.isShortConnection());
    for (int i = 0; i < 3; ++i) m.sendMsg2Statvo("/c.gif?act=r" + std::to_string(i));
    ASSERT_TRUE(pumpUntil([&] { return reports().size() == 4 && m.longLink()->queued() == 0; }));
    auto r = reports();
    // The reports waited for the first link check, which connects and beats.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].queryParams.at("act"), "r" + std::to_string(i));
    EXPECT_EQ(r[3].queryParams.at("act"), "vsdkviewer20sec");
    for (const auto& x : r) {
        EXPECT_EQ(x.version, "HTTP/1.1");
        EXPECT_EQ(x.connectionId, r[0].connectionId);
    }
}

// A report on the long link is delivered when its answer's head arrives:
// the next goes out on the same connection at once, whether or not the
// answer's body ever follows.
TEST_F(StatvoLinkTest, ALongLinkReportIsDeliveredWithItsAnswersHead) {
    server.respond("GET", "/c.gif", th::HttpResponse::text("ok-body"));
    server.setStall(orvane::testing::Stall::HeadThenHold);
    LogCapture log;
    StatvoLongHttpLink link(true);
    link.addRequest("http://127.0.0.1/c.gif?act=a");
    link.addRequest("http://127.0.0.1/c.gif?act=b");
    // Bounded past the 6 s response time-out, so both ways end here.
    ASSERT_TRUE(pumpUntil([&] { return reports().size() >= 3 && link.queued() == 0; }, 12000));
    auto r = reports();
    EXPECT_EQ(r[0].queryParams.at("act"), "a");
    EXPECT_EQ(r[1].queryParams.at("act"), "b");
    for (const auto& x : r) EXPECT_EQ(x.connectionId, r[0].connectionId);
    EXPECT_EQ(log.count("on response timeout"), 0u);
}

TEST_F(StatvoLinkTest, QueuesDropTheOldestOnTheLongLinkAndTheNewestOnTheShortLink) {
    StatvoLongHttpLink longLink(false);  // never connects: nothing leaves the queue
    for (int i = 0; i < 31; ++i) longLink.addRequest("http://127.0.0.1/c.gif?act=" + std::to_string(i));
    EXPECT_EQ(longLink.queued(), 30u);
    StatvoShortHttpLink shortLink;
    shortLink.setBusyStatus(true);  // a report in flight keeps the rest waiting
    for (int i = 0; i < 32; ++i) shortLink.addRequest("http://127.0.0.1/c.gif?act=" + std::to_string(i));
    EXPECT_EQ(shortLink.queued(), 31u);
}

TEST_F(StatvoLinkTest, AreaSwitchMovesBothLinksToTheRegionalHostAndBack) {
    StatvoLinkModule m(true);
    m.switchArea(2);
    EXPECT_EQ(m.longLink()->host(), "127.0.0.2");
    m.switchArea(0);
    EXPECT_EQ(m.longLink()->host(), "127.0.0.1");
    server.respond("GET", "/c.gif", th::HttpResponse::text(""));
    m.sendMsg2Statvo("/c.gif?act=back");
    ASSERT_TRUE(pumpUntil([&] { return reports().size() == 1; }));
}

TEST_F(StatvoLinkTest, ASilentSinkCostsOneReportAfterTheResponseTimeout) {
    server.respond("GET", "/c.gif", [] {
        th::HttpResponse r;
        r.neverAnswer = true;
        return r;
    }());
    StatvoShortHttpLink link;
    link.addRequest("http://127.0.0.1:" + std::to_string(server.port()) + "/c.gif?act=lost");
    link.addRequest("http://127.0.0.1:" + std::to_string(server.port()) + "/c.gif?act=next");
    ASSERT_TRUE(pumpUntil([&] { return reports().size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return reports().size() == 2; }, 8000));
    EXPECT_EQ(reports()[1].queryParams.at("act"), "next");
}

// A short-link report is done at its answer's head: the length the answer
// announces is not looked at, so even one that no buffer could hold lets
// the next report go out, with no word of the body.
TEST_F(StatvoLinkTest, AShortLinkReportEndsAtItsAnswersHeadWhateverLengthItAnnounces) {
    LoopbackServer raw;
    std::atomic<int> connections{0};
    raw.onStream([&] {
        ++connections;
        return std::make_unique<RawAnswer>("HTTP/1.0 200 OK\r\nContent-Length: 4611686018427387904\r\n\r\n", false);
    });
    ASSERT_TRUE(raw.start());
    LogCapture log;
    StatvoShortHttpLink link;
    link.addRequest(rawUrl(raw) + "c.gif?act=a");
    link.addRequest(rawUrl(raw) + "c.gif?act=b");
    // The second connection opens only once the first answer's head is in.
    ASSERT_TRUE(pumpUntil([&] { return connections.load() == 2; }));
    EXPECT_EQ(log.count("cannot be held"), 0u);
    EXPECT_EQ(log.count("on response timeout"), 0u);
}

}  // namespace

namespace {

// A listener whose accept queue is full and never emptied: a further
// connect to it gets no answer to its SYN and stays opening for seconds.
struct HungListener {
    HungListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 0) == 0;
        socklen_t len = sizeof a;
        ok = ok && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        port = ntohs(a.sin_port);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ok = ok && ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HungListener() {
        if (filler >= 0) ::close(filler);
        if (fd >= 0) ::close(fd);
    }
    int fd = -1, filler = -1;
    uint16_t port = 0;
    bool ok = false;
};

}  // namespace

// The long link's check runs every second; a connection that is not up by
// the next check is opened afresh then, well before its own connect time-out
// (5 s) would end it, and the host is tried again at each later check.
TEST_F(StatvoLinkTest, ALongLinkNotYetConnectedIsOpenedAfreshAtTheNextCheck) {
    HungListener hung;
    ASSERT_TRUE(hung.ok);
    StatvoHostSettings s = StatvoHostSettings::current();
    s.longPort = hung.port;
    StatvoHostSettings::set(s);
    LogCapture log;
    StatvoLongHttpLink link(true);
    EXPECT_TRUE(pumpUntil([&] { return log.count("httpLink link connect connId") >= 2; }, 4000));
    EXPECT_EQ(log.count("on disconnect"), 0u);
    EXPECT_FALSE(link.isTcpConnected());
}

namespace {

// A report sink on 127.0.0.2 that answers every request with an empty 200
// and counts the connections it took.
struct SecondHostSink {
    explicit SecondHostSink(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(0x7F000002);
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0;
        if (ok) thread = std::thread([this] { run(); });
    }
    ~SecondHostSink() {
        stop = true;
        if (thread.joinable()) thread.join();
        for (int c : conns) ::close(c);
        if (fd >= 0) ::close(fd);
    }
    void run() {
        while (!stop) {
            std::vector<pollfd> fds{{fd, POLLIN, 0}};
            for (int c : conns) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int c = ::accept(fd, nullptr, nullptr);
                if (c >= 0) {
                    conns.push_back(c);
                    ++accepted;
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buf[4096];
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) continue;
                std::string got(buf, static_cast<size_t>(n));
                if (got.find("\r\n\r\n") == std::string::npos) continue;
                ++requests;
                static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                ::send(fds[i].fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            }
        }
    }
    int fd = -1;
    bool ok = false;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, requests{0};
    std::vector<int> conns;
    std::thread thread;
};

}  // namespace

// A host switch while a report waits for its answer leaves that exchange to
// its response time-out: the next report waits for it, and the time-out
// closes the connection the switch opened to the new host; the next link
// check opens it again and the report goes out there.
TEST_F(StatvoLinkTest, AHostSwitchLeavesTheWaitingReportToItsResponseTimeout) {
    server.respond("GET", "/c.gif", [] {
        th::HttpResponse r;
        r.neverAnswer = true;
        return r;
    }());
    SecondHostSink second(server.port());
    ASSERT_TRUE(second.ok);
    LogCapture log;
    StatvoLongHttpLink link(true);
    link.addRequest("http://127.0.0.1/c.gif?act=waiting");
    ASSERT_TRUE(pumpUntil([&] { return reports().size() >= 1; }));
    link.setStatvoHost("127.0.0.2");
    link.addRequest("http://127.0.0.2/c.gif?act=next");
    // The switch's connection is up, and the report still waits.
    ASSERT_TRUE(pumpUntil([&] { return second.accepted.load() >= 1 && link.isTcpConnected(); }));
    EXPECT_EQ(second.requests.load(), 0);
    ASSERT_TRUE(pumpUntil([&] { return second.requests.load() >= 1; }, 9000));
    EXPECT_EQ(log.count("on response timeout"), 1u);
    EXPECT_EQ(second.accepted.load(), 2);
}
