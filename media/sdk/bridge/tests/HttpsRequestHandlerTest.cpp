#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "media/engine/base/tests/LogCapture.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/bridge/ZQLiveHttpsRequestHandler.h"
#include "testing/FreePort.h"
#include "testing/HttpTestServer.h"
#include "testing/WaitUntil.h"

namespace {

using orvane::testing::HttpResponse;

struct Answer {
    std::string url;
    std::string body;
    uint32_t status = 0;
    int32_t error = 0;
    uint32_t target = 0;
};

class HttpsHandler : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    ZQLiveHttpsRequestHandler::Responder recorder() {
        return
            [this](const std::string& url, const std::string& body, uint32_t status, int32_t error, uint32_t target) {
                std::lock_guard<std::mutex> lock(mutex);
                answers.push_back({url, body, status, error, target});
            };
    }
    std::vector<Answer> waitFor(size_t n) {
        EXPECT_TRUE(orvane::testing::waitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return answers.size() >= n;
            },
            std::chrono::seconds(20)));
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }

    orvane::testing::HttpTestServer server;
    std::mutex mutex;
    std::vector<Answer> answers;
};

TEST_F(HttpsHandler, StatusAndBodyAreReportedAsTheyCame) {
    HttpResponse missing = HttpResponse::text("<h1>nope</h1>", 404);
    missing.headers = {{"Content-Type", "text/html"}};
    server.respond("GET", "/missing", missing);
    // A multi-byte character split across chunks (the peer sends 1000 bytes
    // a chunk: the "ü" takes bytes 999 and 1000) arrives whole.
    const std::string splitText = std::string(997, 'a') + "grüße – ok";
    HttpResponse split = HttpResponse::text(splitText);
    split.chunked = true;
    server.respond("GET", "/text", split);
    HttpResponse empty;
    empty.headers = {{"Content-Type", "application/octet-stream"}};
    server.respond("GET", "/empty", empty);

    ZQLiveHttpsRequestHandler handler(recorder());
    handler.send(server.url("/missing"), 1);
    waitFor(1);
    handler.send(server.url("/text"), 2);
    waitFor(2);
    handler.send(server.url("/empty"), 3);
    const auto got = waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, 404u);
    EXPECT_EQ(got[0].body, "<h1>nope</h1>");
    EXPECT_EQ(got[0].error, 0);
    EXPECT_EQ(got[0].target, 1u);
    EXPECT_EQ(got[1].status, 200u);
    EXPECT_EQ(got[1].body, splitText);
    EXPECT_EQ(got[2].status, 200u);
    EXPECT_EQ(got[2].body, "");
    EXPECT_EQ(got[2].url, server.url("/empty"));
}

// The response's kind is its media type alone, in lower case: the
// parameters after ";" (a character set, a file name) neither show in the
// line nor make a binary body text.
TEST_F(HttpsHandler, TheMediaTypeWithoutItsParametersChoosesTextOrBytes) {
    struct Case {
        const char* header;
        const char* type;
        const char* completion;
    };
    const Case cases[] = {
        {"text/plain; charset=utf-8", "text/plain", "HttpsRequestHandler didComplete response=hello"},
        {"Application/Octet-Stream; name=context.bin", "application/octet-stream",
         "HttpsRequestHandler didComplete bytes=5"},
        {"TEXT/HTML", "text/html", "HttpsRequestHandler didComplete response=hello"},
    };
    LogCapture log(LOG_DEBUG);
    ZQLiveHttpsRequestHandler handler(recorder());
    uint32_t target = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        log.clear();
        HttpResponse r;
        r.body = "hello";
        r.headers = {{"Content-Type", c.header}};
        const std::string path = "/kind" + std::to_string(target);
        server.respond("GET", path, r);
        handler.send(server.url(path), ++target);
        waitFor(target);
        EXPECT_TRUE(log.waitFor(std::string("HttpsRequestHandler contentType=") + c.type + " contentLength=5"));
        EXPECT_TRUE(log.waitFor(c.completion));
        EXPECT_FALSE(log.contains(std::string("contentType=") + c.header));
    }
}

TEST_F(HttpsHandler, OverlappingRequestsKeepTheirOwnUrlAndTarget) {
    HttpResponse slow = HttpResponse::text("slow");
    slow.delay = std::chrono::milliseconds(300);
    server.respond("GET", "/slow", slow);
    server.respond("GET", "/fast", HttpResponse::text("fast"));
    ZQLiveHttpsRequestHandler handler(recorder());
    handler.send(server.url("/slow"), 7);
    handler.send(server.url("/fast"), 8);
    const auto got = waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Answer& a : got) {
        if (a.target == 7) {
            EXPECT_EQ(a.url, server.url("/slow"));
            EXPECT_EQ(a.body, "slow");
        } else {
            EXPECT_EQ(a.target, 8u);
            EXPECT_EQ(a.url, server.url("/fast"));
            EXPECT_EQ(a.body, "fast");
        }
    }
}

TEST_F(HttpsHandler, FailuresAndForeignSchemesReportErrorTwelve) {
    LogCapture log(LOG_DEBUG);
    ZQLiveHttpsRequestHandler handler(recorder());
    const std::string closed = "http://127.0.0.1:" + std::to_string(orvane::testing::freeTcpPort()) + "/x";
    handler.send(closed, 4);
    handler.send("file:///etc/passwd", 5);
    const auto got = waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Answer& a : got) {
        EXPECT_EQ(a.status, 0u);
        EXPECT_EQ(a.error, 12);
        EXPECT_EQ(a.body, "");
    }
    // Both were fetched, and failed as transfers: the foreign scheme is the
    // client's to refuse.
    ASSERT_TRUE(log.flush());
    size_t fetching = 0, failed = 0;
    for (const auto& l : log.lines()) {
        fetching += l.text.find("HttpsRequestHandler fetching...") != std::string::npos;
        failed += l.level == LOG_ERROR && l.text.find("HttpsRequestHandler error:") != std::string::npos;
    }
    EXPECT_EQ(fetching, 2u);
    EXPECT_EQ(failed, 2u);
    // After deInit nothing is fetched; the request is answered as failed.
    handler.deInit();
    handler.send(server.url("/never"), 6);
    const auto after = waitFor(3);
    EXPECT_EQ(after.back().target, 6u);
    EXPECT_EQ(after.back().error, 12);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Switching the handler off ends its session: the end is logged after the
// switch-off, at error level, once.
TEST_F(HttpsHandler, DeInitEndsTheSessionOnceAndSaysSo) {
    LogCapture log(LOG_DEBUG);
    ZQLiveHttpsRequestHandler handler(recorder());
    handler.deInit();
    handler.deInit();
    ASSERT_TRUE(log.flush());
    std::vector<std::pair<LogLevel, std::string>> seen;
    for (const auto& l : log.lines())
        if (l.text.find("HttpsRequestHandler") != std::string::npos) seen.emplace_back(l.level, l.text);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, LOG_INFO);
    EXPECT_NE(seen[0].second.find("HttpsRequestHandler deInit..."), std::string::npos);
    EXPECT_EQ(seen[1].first, LOG_ERROR);
    EXPECT_NE(seen[1].second.find("HttpsRequestHandler didBecomeInvalidWithError:(null)"), std::string::npos);
}

TEST(UidMapTest, OneToOneAndFallbacks) {
    UidMap::removeAllUid2String();
    UidMap::addUid2String(1, "a");
    UidMap::addUid2String(2, "a");
    EXPECT_EQ(UidMap::getStringUid(1), "1");
    EXPECT_EQ(UidMap::getStringUid(2), "a");
    EXPECT_EQ(UidMap::getIntUid("a"), 2u);

    UidMap::addUid2String(1, "b");
    UidMap::addUid2String(1, "c");
    EXPECT_EQ(UidMap::getIntUid("b"), 0u);  // forgotten, and no digits
    EXPECT_EQ(UidMap::getStringUidFromMap(1), "c");
    EXPECT_FALSE(UidMap::getStringUidFromMap(9).has_value());

    for (const auto& [text, expected] : std::vector<std::pair<std::string, uint32_t>>{
             {"12345", 12345u}, {"4294967297", 1u}, {" 7x", 7u}, {"-1", 0xFFFFFFFFu}}) {
        EXPECT_EQ(UidMap::getIntUid(text), expected) << text;
    }
    // A uid whose low 32 bits are 0 falls back to reading the string.
    UidMap::addUid2String(4294967296ull, "55");
    EXPECT_EQ(UidMap::getIntUid("55"), 55u);
    UidMap::removeUid2String(2);
    EXPECT_EQ(UidMap::getStringUid(2), "2");
    UidMap::removeAllUid2String();
    EXPECT_EQ(UidMap::getStringUid(1), "1");
}

}  // namespace
