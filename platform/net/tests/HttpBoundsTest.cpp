// What a client takes from a server that does not stop: every answer body is
// bounded while it arrives (and refused at the head when it announces more),
// and every request ends in time even when the whole transfer has no bound.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "testing/HttpFloodServer.h"
#include "testing/HttpTestServer.h"

namespace {

using namespace std::chrono_literals;
using orvane::testing::HttpFloodServer;
using orvane::testing::HttpTestServer;
using platform::HttpClient;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;

constexpr std::size_t kBound = 1 << 20;

// Endless answers, read into the response or handed to a data handler, and
// one announcing 4 GiB: each ends with the body bound, not with the server.
// The whole-transfer time-out only keeps a broken client from filling the
// machine; the bound must end the transfer long before it.
TEST(HttpBounds, AnAnswerOverTheBodyBoundEndsTheTransferAsTooLarge) {
    struct Case {
        const char* name;
        HttpFloodServer::Length length;
        bool toHandler;
    };
    const Case cases[] = {
        {"endless chunked body", HttpFloodServer::Length::Chunked, false},
        {"endless chunked body to a data handler", HttpFloodServer::Length::Chunked, true},
        {"4 GiB announced", HttpFloodServer::Length::Declared, false},
        {"4 GiB announced, to a data handler", HttpFloodServer::Length::Declared, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpFloodServer server(c.length);
        ASSERT_TRUE(server.start());
        HttpRequest req;
        req.url = server.url("/photo");
        req.timeout = 1000ms;
        req.maxBodyBytes = kBound;
        std::size_t handed = 0;
        if (c.toHandler) req.onData = [&](long, const std::uint8_t*, std::size_t size) { handed += size; };
        const HttpResponse resp = HttpClient::perform(req);
        EXPECT_EQ(resp.error, HttpErrorKind::TooLarge)
            << platform::httpErrorKindName(resp.error) << ": " << resp.errorMessage;
        EXPECT_EQ(resp.status, 200);
        EXPECT_TRUE(resp.body.empty()) << resp.body.size();
        EXPECT_LE(handed, kBound);
        // A head that announces 4 GiB is refused before any body is taken;
        // an endless one is left at the bound (and what the sockets hold).
        if (c.length == HttpFloodServer::Length::Declared) {
            EXPECT_EQ(handed, 0u);
        }
        server.stop();
        EXPECT_LT(server.bodyBytesSent(), 64ull << 20);
    }
}

// An honest answer is taken up to its bound and refused one byte past it,
// announced or not.
TEST(HttpBounds, TheBoundIsTheLongestBodyTaken) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    for (bool chunked : {false, true}) {
        for (std::size_t size : {kBound, kBound + 1}) {
            SCOPED_TRACE(std::to_string(size) + (chunked ? " chunked" : " with a length"));
            orvane::testing::HttpResponse answer = orvane::testing::HttpResponse::text(std::string(size, 'b'));
            answer.chunked = chunked;
            server.respond("GET", "/config", answer);
            HttpRequest req;
            req.url = server.url("/config");
            req.maxBodyBytes = kBound;
            const HttpResponse resp = HttpClient::perform(req);
            if (size <= kBound) {
                EXPECT_TRUE(resp.ok()) << resp.errorMessage;
                EXPECT_EQ(resp.body.size(), size);
            } else {
                EXPECT_EQ(resp.error, HttpErrorKind::TooLarge) << platform::httpErrorKindName(resp.error);
                EXPECT_TRUE(resp.body.empty());
            }
        }
    }
}

// A request without a whole-transfer time-out (a long upload, silence not
// watched) still ends when its answer does not: none comes, or its head comes
// and then nothing.
TEST(HttpBounds, ARequestWithoutATransferTimeOutEndsWhenItsAnswerDoesNot) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond("POST", "/feedback", orvane::testing::HttpResponse::json("{\"code\":0}"));
    HttpClient client;
    for (auto stall : {orvane::testing::Stall::Hold, orvane::testing::Stall::HeadThenHold}) {
        SCOPED_TRACE(orvane::testing::stallName(stall));
        server.setStall(stall);
        HttpRequest req;
        req.method = "POST";
        req.url = server.url("/feedback");
        req.formParts.push_back({"file", std::vector<std::uint8_t>(256 * 1024, 'z'), "feedback.zip", ""});
        req.timeout = 0ms;
        req.idleTimeout = 0ms;
        req.answerTimeout = 500ms;
        auto done = std::make_shared<std::promise<HttpResponse>>();
        client.send(req, [done](HttpResponse r) { done->set_value(std::move(r)); });
        auto future = done->get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << "the request never ended";
        const HttpResponse resp = future.get();
        EXPECT_EQ(resp.error, HttpErrorKind::Timeout) << platform::httpErrorKindName(resp.error);
        EXPECT_EQ(resp.status, stall == orvane::testing::Stall::Hold ? 0 : 200);
    }
}

}  // namespace
