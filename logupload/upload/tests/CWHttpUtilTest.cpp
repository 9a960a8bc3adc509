// The SDK's JSON POST against the loopback HTTP server: headers and body,
// the result codes, the one retry of a connection that cannot be made, and
// the basic credential of the settings.
#include <gtest/gtest.h>

#include <mutex>

#include "logupload/upload/Util/CWHttpUtil.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/FreePort.h"
#include "testing/HttpTestServer.h"

namespace {

using orvane::testing::HttpTestServer;

// The answer arrives on the HTTP client's delivery thread.
struct Answer {
    std::mutex mu;
    bool done = false;
    std::optional<std::vector<std::uint8_t>> data;
    int code = -1;
    CWHttpUtil::Completion completion() {
        return [this](const auto& d, int c) {
            std::lock_guard<std::mutex> l(mu);
            data = d;
            code = c;
            done = true;
        };
    }
    bool wait() {
        return platform::drainMainQueueUntil(
            [&] {
                std::lock_guard<std::mutex> l(mu);
                return done;
            },
            std::chrono::seconds(15));
    }
};

TEST(CWHttpUtilTest, AnEmptyUrlAnswersFourWithoutSending) {
    Answer a;
    CWHttpUtil::postWithURL("", nlohmann::json::object(), {{"k", 1}}, a.completion());
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.code, 4);
    EXPECT_FALSE(a.data);
}

TEST(CWHttpUtilTest, APostCarriesJsonAndAnyAnswerCounts) {
    HttpTestServer server;
    ASSERT_TRUE(server.start());
    server.respond("POST", "/report", orvane::testing::HttpResponse::json(R"({"ok":true})", 500));
    Answer a;
    CWHttpUtil::postWithURL(server.url("/report"), {{"Accept", "text/plain"}, {"X-Trace", "7"}},
                            {{"uid", 5}, {"name", "n"}}, a.completion());
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.code, 0);  // the status is not examined
    ASSERT_TRUE(a.data);
    EXPECT_EQ(std::string(a.data->begin(), a.data->end()), R"({"ok":true})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "text/plain");  // a caller's header replaces the default
    EXPECT_EQ(requests[0].header("X-Trace"), "7");
    EXPECT_EQ(requests[0].body, R"({"name":"n","uid":5})");
}

TEST(CWHttpUtilTest, AConnectionThatCannotBeMadeIsTriedOnceMore) {
    CWHttpUtil::setRetryDelay(std::chrono::milliseconds(20));
    const auto port = orvane::testing::freeTcpPort();
    Answer a;
    CWHttpUtil::postWithURL("http://127.0.0.1:" + std::to_string(port) + "/x", nlohmann::json::object(),
                            nlohmann::json::object(), a.completion());
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.code, 1);
    bool failed = false;
    const bool retried = CWHttpUtil::retryWithError(
        platform::Error("NSURLErrorDomain", -1100), "u", [] {}, [&](const platform::Error&) { failed = true; });
    EXPECT_FALSE(retried);
    EXPECT_TRUE(failed);
    CWHttpUtil::setRetryDelay(std::chrono::milliseconds(3000));
}

TEST(CWHttpUtilTest, TheBasicCredentialComesFromTheSettings) {
    CWHttpUtil::setClientCredentials("", "");
    EXPECT_EQ(CWHttpUtil::httpToken(), "");
    CWHttpUtil::setClientCredentials("client", "secret");
    EXPECT_EQ(CWHttpUtil::httpToken(), "Y2xpZW50OnNlY3JldA==");
    CWHttpUtil::setClientCredentials("", "");
}

}  // namespace
