#include "framework/registry/ATHMidFeedbackImpl.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include "framework/logging/IATHLoggerService.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/HttpFloodServer.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"

namespace {

using orvane::testing::HttpResponse;

// Collects what the middleware logs through the logging service protocol.
class CapturingLogger : public IATHLoggerService {
public:
    void log(bool, uint64_t, uint64_t flag, const char*, const char*, uint64_t, const std::string& tag,
             const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::to_string(flag) + "|" + tag + "|" + text);
    }
    void directlog(bool, const std::string&, const std::string&) override {}
    bool configFileLogger(ATHFileLoggerConfig) override { return true; }
    void flush() override {}
    std::optional<std::string> logDirectory() override { return std::nullopt; }
    std::optional<std::vector<std::string>> logFiles() override { return std::nullopt; }
    std::optional<std::vector<std::string>> sortedLogFiles() override { return std::nullopt; }
    void flushUnsafely() override {}
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

std::shared_ptr<CapturingLogger> gLogger = std::make_shared<CapturingLogger>();
class TestLoggerClass : public platform::Object {};
ORVANE_REGISTER_CLASS(TestLoggerClass, .name = "ATHTestFeedbackLogger",
                      .operations = {{"classObject", [](auto&) -> std::any {
                                          return std::static_pointer_cast<IATHLoggerService>(gLogger);
                                      }}});

struct User : ATHMidFeedbackDataSource {
    int64_t feedbackUserId() override { return 123456789012LL; }
};

std::map<std::string, std::string> unzipAll(const std::string& bytes, const orvane::testing::TempDir& dir) {
    const auto path = dir.write("received.zip", bytes);
    std::map<std::string, std::string> out;
    unzFile uf = unzOpen64(path.c_str());
    if (!uf) return out;
    for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
        char name[256];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string content(info.uncompressed_size, '\0');
        unzOpenCurrentFile(uf);
        if (!content.empty()) unzReadCurrentFile(uf, content.data(), static_cast<unsigned>(content.size()));
        unzCloseCurrentFile(uf);
        out[name] = content;
    }
    unzClose(uf);
    return out;
}

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = [] {
            ATHRegisterSectionEntries({"ATHTestFeedbackLogger#IATHLoggerService"}, {}, {});
            return true;
        }();
        (void)registered;
        ASSERT_TRUE(server_.start());
        ATHMidFeedbackImpl::setEndpoint(server_.baseUrl());
        impl_ = std::make_shared<ATHMidFeedbackImpl>();
        impl_->initWithContext(nullptr, {{"appId", "feedback-app"}, {"appVersion", "1.2.3"}});
        gLogger->take();
    }

    std::optional<bool> post(const std::optional<std::string>& zip, const std::string& comment = "it broke",
                             const std::string& contact = "me@example.org") {
        std::optional<bool> result;
        impl_->postComment(comment, contact, zip, [&](bool ok) { result = ok; });
        platform::drainMainQueueUntil([&] { return result.has_value(); }, std::chrono::seconds(10));
        return result;
    }

    orvane::testing::TempDir dir_{"feedback"};
    orvane::testing::HttpTestServer server_;
    std::shared_ptr<ATHMidFeedbackImpl> impl_;
};

// No feedback service is built in: the default endpoint names a reserved
// host that never resolves. (First in this file, before any test sets it.)
TEST(ATHMidFeedbackDefaults, NoServiceIsBuiltIn) {
    const std::string url = ATHMidFeedbackImpl::endpoint();
    const std::string host = url.substr(url.find("://") + 3);
    const std::string suffix = ".invalid";
    ASSERT_GT(host.size(), suffix.size()) << url;
    EXPECT_EQ(host.substr(host.size() - suffix.size()), suffix) << url;
}

TEST_F(Feedback, ZippedLogsAndRecordArriveAsMultipart) {
    const auto a = dir_.write("app 1.log", "first log\n");
    const auto b = dir_.write("app 2.log", std::string(100000, 'z'));
    ASSERT_TRUE(ATHMidFeedbackImpl::zipFiles({a.string(), b.string(), (dir_ / "missing.log").string()},
                                             (dir_ / "logs.zip").string()));
    auto user = std::make_shared<User>();
    impl_->setDataSource(user);
    server_.respond("POST", "/userFeedback", HttpResponse::withStatus(204));
    EXPECT_EQ(post((dir_ / "logs.zip").string()), true);

    ASSERT_EQ(server_.requestCount(), 1u);
    const auto parts = server_.requests()[0].multipart();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "nzq");
    const auto record = nlohmann::json::parse(parts[0].body);
    EXPECT_EQ(record["appId"], "feedback-app");
    EXPECT_EQ(record["sign"], "");
    EXPECT_EQ(record["data"]["uid"], "123456789012");
    EXPECT_EQ(record["data"]["productVer"], "1.2.3");
    EXPECT_EQ(record["data"]["feedback"], "it broke");
    EXPECT_EQ(record["data"]["contactInfo"], "me@example.org");
    EXPECT_EQ(record["data"]["reportType"], "UFB");
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].filename, "feedback.zip");
    EXPECT_EQ(parts[1].contentType, "multipart/form-data");
    const auto files = unzipAll(parts[1].body, dir_);
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"app 1.log", "first log\n"},
                                                         {"app 2.log", std::string(100000, 'z')}}));
}

TEST_F(Feedback, StatusDecidesTheOutcome) {
    struct Case {
        int status;
        std::string body;
        bool expected;
        bool logged;
    };
    // A long JSON answer is still an answer: its status decides.
    const std::string longJson = nlohmann::json{{"note", std::string(100000, 'n')}}.dump();
    const Case cases[] = {{206, "", true, false},
                          {200, "{}", false, false},
                          {206, longJson, true, false},
                          {201, "not json", false, true},
                          {500, "", false, true}};
    for (const auto& c : cases) {
        server_.respond("POST", "/userFeedback", HttpResponse::withStatus(c.status, c.body));
        EXPECT_EQ(post(std::nullopt), c.expected) << c.status;
        const auto lines = gLogger->take();
        EXPECT_EQ(lines.size(), c.logged ? 1u : 0u) << c.status;
        if (c.logged && !lines.empty()) {
            EXPECT_EQ(lines[0].rfind("1|Feedback|post feedback failed: ", 0), 0u);
        }
    }
}

// A feedback service that is there but misbehaves: every upload ends, a
// held one through the upload's own idle time-out (nothing sent or received
// for that long), as a failure with the line that says why.
TEST_F(Feedback, AStallingServiceEndsEachUploadAsAFailureThatSaysWhy) {
    using orvane::testing::Stall;
    server_.respond("POST", "/userFeedback", HttpResponse::withStatus(204));
    ATHMidFeedbackImpl::setIdleTimeout(std::chrono::seconds(1));
    const std::pair<Stall, std::string> rows[] = {
        {Stall::Hold, "timed out"},
        {Stall::HeadThenHold, "timed out"},
        {Stall::CloseMidBody, "transport error"},
        {Stall::WrongStatus, "Request failed: status 503"},
        {Stall::GarbageBody, "The reply is not JSON"},
    };
    for (const auto& [mode, why] : rows) {
        SCOPED_TRACE(orvane::testing::stallName(mode));
        server_.setStall(mode);
        EXPECT_EQ(post(std::nullopt), false);
        const auto lines = gLogger->take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("1|Feedback|post feedback failed: " + why, 0), 0u) << lines[0];
    }
    server_.setStall(Stall::Off);
    EXPECT_EQ(post(std::nullopt), true);
    ATHMidFeedbackImpl::setIdleTimeout(ATHMidFeedbackImpl::kIdleTimeout);
}

// A service whose answer never ends, without a length or under one of
// 4 GiB: the upload fails at the HTTP client's bound on answers instead of taking the answer
// for as long as it comes (the upload itself has no time bound).
TEST_F(Feedback, AnEndlessAnswerEndsTheUploadAsAFailure) {
    using orvane::testing::HttpFloodServer;
    for (auto length : {HttpFloodServer::Length::Chunked, HttpFloodServer::Length::Declared}) {
        SCOPED_TRACE(length == HttpFloodServer::Length::Chunked ? "chunked" : "4 GiB announced");
        HttpFloodServer flood(length);
        ASSERT_TRUE(flood.start());
        ATHMidFeedbackImpl::setEndpoint(flood.url(""));
        EXPECT_EQ(post(std::nullopt), false);
        const auto lines = gLogger->take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("1|Feedback|post feedback failed: answer too large", 0), 0u) << lines[0];
        flood.stop();
        EXPECT_LT(flood.bodyBytesSent(), 64u << 20);
    }
    ATHMidFeedbackImpl::setEndpoint(server_.baseUrl());
}

TEST_F(Feedback, NoZipNoDataSourceAndEmptyTexts) {
    server_.respond("POST", "/userFeedback", HttpResponse::withStatus(204));
    EXPECT_EQ(post((dir_ / "absent.zip").string(), "", ""), true);
    const auto parts = server_.requests()[0].multipart();
    ASSERT_EQ(parts.size(), 1u);
    const auto record = nlohmann::json::parse(parts[0].body);
    EXPECT_EQ(record["data"]["uid"], "0");
    EXPECT_EQ(record["data"]["feedback"], "");
    EXPECT_EQ(record["data"]["contactInfo"], "");
}

TEST_F(Feedback, UnreachableServiceFailsWithOneLogLine) {
    server_.stop();
    EXPECT_EQ(post(std::nullopt), false);
    EXPECT_EQ(gLogger->take().size(), 1u);
}

}  // namespace
