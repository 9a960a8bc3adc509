#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "framework/nimbo/IOSAdapter.h"
#include "framework/nimbo/IOSQueryLoader.h"
#include "framework/nimbo/Nimbo.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"

namespace {

using Configs = std::map<std::string, std::string>;
using orvane::testing::HttpResponse;

struct Outcome {
    std::string traceId;
    int32_t code = 0;
    std::string message;
    Configs configs;
};

class Recorder : public nimbo::CPPCompletion {
public:
    void onCPPNimboQuery(const std::string& traceId, int32_t code, const std::string& message,
                         const Configs& configs) override {
        outcomes.push_back({traceId, code, message, configs});
    }
    std::vector<Outcome> outcomes;
};

class CRecorder : public nimbo::Completion {
public:
    void onNimboQuery(const char* traceId, int32_t code, const char* message, const nimbo::kv_item* items,
                      int32_t count) override {
        Outcome o{traceId, code, message, {}};
        for (int32_t i = 0; i < count; ++i) o.configs[items[i].key] = items[i].value;
        outcomes.push_back(o);
    }
    std::vector<Outcome> outcomes;
};

const char* kGoodAnswer = R"({"code":0,"configs":[["a","b","k1","v1"],["a","b","k1","dup"],["x","y","k2","v2"],
    ["x","y","short"],["x","y","k3",5],"junk"]})";

// The host of a "scheme://host[:port]/..." address.
std::string hostOf(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return {};
    const size_t end = url.find_first_of(":/", start + 3);
    return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

bool neverResolves(const std::string& host) {
    const std::string suffix = ".invalid";
    return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// No configuration service is built in: before a deployment sets them,
// production names a reserved host that never resolves, and the test service
// (plain HTTP at an IPv4 address and a port) an address kept for
// documentation, 192.0.2.0/24, that no host holds. (First in this file, so
// that it runs before any test sets an endpoint.)
TEST(NimboDefaults, NoServiceIsBuiltIn) {
    const std::string production = nimbo::getRequestUrl(nimbo::Production);
    EXPECT_TRUE(neverResolves(hostOf(production))) << production;
    const std::string test = nimbo::getRequestUrl(nimbo::Test);
    EXPECT_TRUE(std::regex_match(test, std::regex(R"(http://192\.0\.2\.\d{1,3}:\d{1,5}/configs/httpQuery)"))) << test;
}

TEST(NimboDefaults, TheTestServiceIsAskedOverPlainHttpAtItsAddressAndPort) {
    const std::string saved = nimbo::getRequestUrl(nimbo::Test);
    const struct {
        const char* address;
        uint16_t port;
        const char* url;
    } cases[] = {
        {"127.0.0.1", 9200, "http://127.0.0.1:9200/configs/httpQuery"},
        {"10.1.2.6", 80, "http://10.1.2.6:80/configs/httpQuery"},
    };
    for (const auto& c : cases) {
        nimbo::setTestEndpoint(c.address, c.port);
        EXPECT_EQ(nimbo::getRequestUrl(nimbo::Test), c.url);
        EXPECT_EQ(nimbo::getRequestUrl(nimbo::Production).find(c.address), std::string::npos);
    }
    nimbo::setTestEndpoint("192.0.2.1", 80);
    EXPECT_EQ(nimbo::getRequestUrl(nimbo::Test), saved);
}

class NimboClient : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        ASSERT_TRUE(server_.start());
        nimbo::setProductionEndpoint(server_.baseUrl());
    }
    void TearDown() override { nimbo::clearCompletion(); }

    Outcome ask(const std::string& module, const Configs& params) {
        Recorder rec;
        const std::string id = nimbo::query(module, params, &rec);
        EXPECT_TRUE(platform::drainMainQueueUntil([&] { return !rec.outcomes.empty(); }, std::chrono::seconds(10)));
        if (rec.outcomes.empty()) return {};
        EXPECT_EQ(rec.outcomes[0].traceId, id);
        return rec.outcomes[0];
    }

    orvane::testing::TempDir dir_{"nimbo"};
    orvane::testing::HttpTestServer server_;
};

TEST_F(NimboClient, FreshAnswerIsDeliveredAndRequestIsWellFormed) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(kGoodAnswer));
    const Outcome o = ask("sdk", {{"uid", "7"}});
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.message, "");
    EXPECT_EQ(o.configs, (Configs{{"k1", "v1"}, {"k2", "v2"}}));

    ASSERT_EQ(server_.requestCount(), 1u);
    const auto req = server_.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.header("NimboLogID"), o.traceId);
    EXPECT_EQ(req.header("NimboVersion"), "3.0.2");
    EXPECT_EQ(req.header("NimboPlatform"), "ios");
    EXPECT_EQ(req.header("NimboClientID").size(), 36u);
    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
    const auto body = nlohmann::json::parse(req.body);
    EXPECT_EQ(body, nlohmann::json::parse(R"({"scope":"all","module":"sdk","profiles":{"uid":"7"}})"));
}

TEST_F(NimboClient, FailuresFallBackToTheStoredAnswer) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(kGoodAnswer));
    ASSERT_EQ(ask("sdk", {{"uid", "7"}, {"appid", "15"}}).code, 200);
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->hasKey("sdkappid15uid7"));

    const std::pair<int, std::string> failures[] = {
        {500, "oops"}, {200, "not json"}, {200, R"({"code":0,"conf)"}, {200, R"({"code":1,"configs":[]})"}};
    for (const auto& [status, text] : failures) {
        server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(status, text));
        const Outcome o = ask("sdk", {{"appid", "15"}, {"uid", "7"}});
        EXPECT_EQ(o.code, 200) << text;
        EXPECT_EQ(o.message, "") << text;
        EXPECT_EQ(o.configs, (Configs{{"k1", "v1"}, {"k2", "v2"}})) << text;
    }
}

TEST_F(NimboClient, FailuresWithoutStoredAnswer) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(500, "server says no"));
    Outcome o = ask("sdk", {{"uid", "1"}});
    EXPECT_EQ(o.code, 500);
    EXPECT_NE(o.message.find("server says no"), std::string::npos);
    EXPECT_TRUE(o.configs.empty());

    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(R"({"code":2,"configs":[]})"));
    o = ask("sdk", {{"uid", "2"}});
    EXPECT_EQ(o.code, -1000);
    EXPECT_EQ(o.message, "Parsing code value error");

    server_.stop();  // nobody listens any more
    o = ask("sdk", {{"uid", "3"}});
    EXPECT_NE(o.code, 200);
    EXPECT_NE(o.code, 0);
    EXPECT_FALSE(o.message.empty());
    EXPECT_TRUE(o.configs.empty());
}

TEST_F(NimboClient, EmptyConfigsAreStoredAndReplayed) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(R"({"code":0,"configs":[]})"));
    EXPECT_EQ(ask("sdk", {{"uid", "9"}}).code, 200);
    server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(503));
    const Outcome o = ask("SDK", {{"UID", "9"}});  // differs only in case: same stored entry
    EXPECT_EQ(o.code, 200);
    EXPECT_TRUE(o.configs.empty());
}

// The stored copy's key is lower-cased by the user's locale, as the
// environment names it: under a UTF-8 locale letters of every script fold, so
// a key that differs only in case reads the same entry; the C locale folds
// only ASCII letters.
TEST_F(NimboClient, StoreKeysAreLowerCasedByTheUsersLocale) {
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved ? saved : "";
    const struct {
        const char* locale;
        std::string given;   // store key as the client builds it
        std::string stored;  // key of the stored entry
        std::string asked;   // another key that must find the entry
    } rows[] = {
        {"C.UTF-8", "SDKMODELÉCRAN", "sdkmodelécran", "sdkModelÉcran"},
        {"C.UTF-8", "sdkCITYΑΘΗΝΑ", "sdkcityαθηνα", "SDKCITYαθηνα"},
        {"C", "SDKMODELÉCRAN", "sdkmodelÉcran", "sdkModelÉCRAN"},
    };
    IOSAdapter adapter;
    auto defaults = platform::UserDefaults::standardUserDefaults();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.given);
        ::setenv("LC_ALL", row.locale, 1);
        adapter.storeConfigs(row.given, {{"k", row.given}});
        EXPECT_TRUE(defaults->hasKey(row.stored));
        Configs loaded;
        EXPECT_TRUE(adapter.loadConfigs(row.asked, loaded));
        EXPECT_EQ(loaded, (Configs{{"k", row.given}}));
    }
    if (saved)
        ::setenv("LC_ALL", before.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

// The client's lines go to the sink a program sets, and back to standard
// output when the sink is cleared.
TEST_F(NimboClient, LogLinesGoToTheSetSinkOrToStandardOutput) {
    std::vector<std::pair<std::string, std::string>> lines;
    nimbo::setLogSink([&](const std::string& tag, const std::string& message) { lines.emplace_back(tag, message); });
    server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(500, "no"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ask("sdk", {{"uid", "11"}}).code, 500);
    nimbo::setLogSink(nullptr);
    const std::string whileSunk = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(whileSunk, "");
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{{"handleResponse", "load configs fail"}}));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ask("sdk", {{"uid", "12"}}).code, 500);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" I Nimbo_v3.0.2/-- handleResponse: load configs fail\n"), std::string::npos) << printed;
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(NimboClient, StopDropsTheCompletionButStoresTheAnswer) {
    HttpResponse slow = HttpResponse::json(kGoodAnswer);
    slow.delay = orvane::testing::Millis{300};
    server_.respond("POST", "/configs/httpQuery", slow);
    Recorder rec;
    nimbo::query("sdk", {{"uid", "5"}}, &rec);
    ASSERT_TRUE(server_.waitForRequests(1));
    nimbo::stop();
    auto defaults = platform::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(platform::drainMainQueueUntil([&] { return defaults->hasKey("sdkuid5"); }, std::chrono::seconds(10)));
    platform::drainMainQueue();
    EXPECT_TRUE(rec.outcomes.empty());
}

TEST_F(NimboClient, CStyleQueryUsesLastValueOfRepeatedKeys) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(kGoodAnswer));
    CRecorder rec;
    const nimbo::kv_item params[] = {{"uid", "1"}, {"appid", "15"}, {"uid", "7"}};
    char traceId[16];
    nimbo::query(traceId, "sdk", params, 3, &rec);
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !rec.outcomes.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(rec.outcomes[0].traceId, std::string(traceId));
    EXPECT_EQ(rec.outcomes[0].configs, (Configs{{"k1", "v1"}, {"k2", "v2"}}));
    EXPECT_EQ(nlohmann::json::parse(server_.requests()[0].body)["profiles"]["uid"], "7");
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->hasKey("sdkappid15uid7"));
}

TEST_F(NimboClient, CorruptStoreCountsAsNoStoredAnswer) {
    std::filesystem::create_directories(dir_ / "defaults");
    std::ofstream(dir_ / "defaults" / "standard.json") << "{ this is not json";
    platform::UserDefaults::resetSharedInstances();
    server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(502, "bad gateway"));
    const Outcome o = ask("sdk", {{"uid", "4"}});
    EXPECT_EQ(o.code, 502);
    // A stored value of the wrong shape is not used either.
    platform::UserDefaults::standardUserDefaults()->setString("scalar", "sdkuid4");
    EXPECT_EQ(ask("sdk", {{"uid", "4"}}).code, 502);
}

// A service that is there but misbehaves: each query ends within the
// adapter's own time-out as a failure (with no response a time-out as a
// time-out; a response whose body then stalls or is cut off fails with its
// status, 200, and so is read as an answer and refused), and a stored answer
// is then used; once the service behaves, its answer is taken again.
TEST_F(NimboClient, AStallingServiceEndsEachQueryAsItsOwnFailureAndTheStoredAnswerServes) {
    using orvane::testing::Stall;
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(kGoodAnswer));
    struct Row {
        Stall mode;
        int32_t code;         // without a stored answer
        std::string message;  // a part of the failure's text
    };
    const Row rows[] = {
        {Stall::Hold, -1001, "HTTPError = \"timed out"},
        {Stall::HeadThenHold, nimbo::kParseFailure, "Init parsing error"},
        {Stall::CloseMidBody, nimbo::kParseFailure, "Init parsing error"},
        {Stall::WrongStatus, 503, "status 503"},
        {Stall::GarbageBody, nimbo::kParseFailure, "Response null exception!"},  // not UTF-8: no text
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::testing::stallName(row.mode));
        server_.setStall(row.mode);
        const Outcome fresh = ask("stall", {{"uid", "1"}});
        EXPECT_EQ(fresh.code, row.code);
        EXPECT_NE(fresh.message.find(row.message), std::string::npos) << fresh.message;
        EXPECT_TRUE(fresh.configs.empty());
    }
    server_.setStall(Stall::Off);
    ASSERT_EQ(ask("stall", {{"uid", "2"}}).code, 200);
    for (const Row& row : rows) {
        SCOPED_TRACE(orvane::testing::stallName(row.mode));
        server_.setStall(row.mode);
        const Outcome stored = ask("stall", {{"uid", "2"}});
        EXPECT_EQ(stored.code, 200);
        EXPECT_EQ(stored.configs, (Configs{{"k1", "v1"}, {"k2", "v2"}}));
    }
}

// A long answer is taken whole: the adapter sets no length of its own below
// the HTTP client's.
TEST_F(NimboClient, AnAnswerOfSeveralMegabytesIsTaken) {
    const std::string value(3u << 20, 'v');
    server_.respond("POST", "/configs/httpQuery",
                    HttpResponse::json(R"({"code":0,"configs":[["a","b","big",")" + value + R"("]]})"));
    const Outcome o = ask("sdk", {{"uid", "13"}});
    EXPECT_EQ(o.code, 200) << o.message.substr(0, 200);
    EXPECT_EQ(o.configs, (Configs{{"big", value}}));
}

TEST(NimboHelpers, TraceIdsAndStoreKeys) {
    for (int i = 0; i < 2000; ++i) {
        const std::string id = nimbo::getTraceId();
        EXPECT_LE(id.size(), 15u);
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    }
    EXPECT_EQ(nimbo::generateStoreKey("sdk", {{"uid", "7"}, {"appid", "15"}}), "sdkappid15uid7");
    EXPECT_EQ(nimbo::getRequestUrl(nimbo::Production).substr(0, 4), "http");
    EXPECT_NE(nimbo::getRequestUrl(nimbo::Test).find("/configs/httpQuery"), std::string::npos);
}

TEST(IOSAdapterParse, BadAnswersGiveTheirMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Response null exception!"},
        {"[1,2]", "Init parsing error"},
        {"{\"code\":0,\"conf", "Init parsing error"},
        {"{\"code\":0}", "Parsing configs error"},
        {"{\"configs\":[]}", "Parsing code error"},
        {"{\"code\":\"0\",\"configs\":[]}", "Parsing code value error"},
        {"{\"code\":0,\"configs\":{}}", "Parsing configs error"},
    };
    IOSAdapter adapter;
    for (const auto& [text, message] : cases) {
        std::string response = text;
        Configs configs;
        EXPECT_EQ(adapter.parseModule(200, response, configs), -1000) << text;
        EXPECT_EQ(response, message) << text;
        EXPECT_TRUE(configs.empty());
    }
}

// One adapter asked in turn: each body says what its own request holds,
// whichever request came before it (the same one, or one differing in a
// value, a name, an added entry or the module).
TEST(IOSAdapterRequestBody, EachBodyHoldsItsOwnRequest) {
    const struct {
        const char* module;
        Configs params;
        const char* body;
    } requests[] = {
        {"sdk", {{"uid", "7"}}, R"({"scope":"all","module":"sdk","profiles":{"uid":"7"}})"},
        {"sdk", {{"uid", "7"}}, R"({"scope":"all","module":"sdk","profiles":{"uid":"7"}})"},
        {"sdk", {{"uid", "8"}}, R"({"scope":"all","module":"sdk","profiles":{"uid":"8"}})"},
        {"sdk", {{"os", "8"}}, R"({"scope":"all","module":"sdk","profiles":{"os":"8"}})"},
        {"sdk", {{"os", "8"}, {"uid", "8"}}, R"({"scope":"all","module":"sdk","profiles":{"os":"8","uid":"8"}})"},
        {"log", {{"os", "8"}, {"uid", "8"}}, R"({"scope":"all","module":"log","profiles":{"os":"8","uid":"8"}})"},
        {"log", {}, R"({"scope":"all","module":"log","profiles":{}})"},
        {"sdk", {{"uid", "7"}}, R"({"scope":"all","module":"sdk","profiles":{"uid":"7"}})"},
    };
    IOSAdapter adapter;
    for (const auto& r : requests)
        EXPECT_EQ(nlohmann::json::parse(adapter.parseRequestBody(r.module, r.params)), nlohmann::json::parse(r.body))
            << r.body;
}

}  // namespace

namespace {

// Keeps the answer function of each query for the test to call, and tells
// when an answer is about to look its completion up (it loads the stored
// configuration just before).
class HeldAdapter : public nimbo::PlatformAdapter {
public:
    std::string osType() override { return "test"; }
    std::string clientId() override { return "client"; }
    void storeConfigs(const std::string&, const Configs&) override {}
    bool loadConfigs(const std::string&, Configs&) override {
        lookingUp = true;
        return false;
    }
    int32_t parseModule(int32_t, std::string&, Configs&) override { return nimbo::kParseFailure; }
    std::string parseRequestBody(const std::string&, const Configs&) override { return "{}"; }
    void asyncPOST(const std::string&, const std::map<std::string, std::string>&, const std::string&,
                   nimbo::ResponseFunction response) override {
        held = std::move(response);
    }
    void stop() override {}
    nimbo::ResponseFunction held;
    std::atomic<bool> lookingUp{false};
};

}  // namespace

// An answer arriving on one thread while another clears the completions: the
// completion is either called once or not at all, never after the clearing
// freed it (the address sanitizer sees any use of a freed one). The clearing
// starts a little later in each round, sweeping the moments around the
// answer's look-up.
TEST(NimboCompletions, ClearingRacingAnAnswerNeverCallsAFreedCompletion) {
    auto saved = nimbo::platform;
    auto adapter = std::make_shared<HeldAdapter>();
    nimbo::platform = adapter;
    CRecorder target;
    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        char id[16];
        nimbo::query(id, "race", nullptr, 0, &target);
        nimbo::ResponseFunction answer = std::move(adapter->held);
        ASSERT_TRUE(answer);
        adapter->lookingUp = false;
        std::atomic<bool> answered{false};
        std::thread answering([&] {
            answer(500, "late");
            answered = true;
        });
        std::thread clearing([&] {
            while (!adapter->lookingUp.load() && !answered.load()) {}
            auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((i % 400) * 50);
            while (std::chrono::steady_clock::now() < until) {}
            nimbo::clearCompletion();
        });
        answering.join();
        clearing.join();
    }
    nimbo::platform = saved;
    EXPECT_LE(target.outcomes.size(), size_t(kRounds));
    for (const auto& o : target.outcomes) EXPECT_EQ(o.code, 500);
}

// A trace id is the process's next random() draw r spread as
// r | r << 2 | r << 17: the same seed gives the same id.
TEST(NimboCompletions, TraceIdsSpreadTheProcessRandomDraw) {
    for (unsigned seed : {1u, 7u, 20240601u, 0xdeadbeefu}) {
        ::srandom(seed);
        const long r = ::random();
        char expected[24];
        std::snprintf(expected, sizeof expected, "%ld", r | (r << 2) | (r << 17));
        ::srandom(seed);
        EXPECT_EQ(nimbo::getTraceId(), expected) << seed;
    }
}

namespace {

// The client id of a fresh process whose stored defaults hold `stored`
// under "NimboClientID" (none when absent); exits with 0 when the id is a
// canonical upper-case UUID kept in the defaults, with 1 otherwise.
[[noreturn]] void checkClientIdOfFreshProcess(const std::optional<std::string>& stored) {
    orvane::testing::TempDir dir("nimbo-id");
    platform::UserDefaults::setRootDirectory(dir / "defaults");
    auto defaults = platform::UserDefaults::standardUserDefaults();
    if (stored) defaults->setString(*stored, "NimboClientID");
    const std::string id = IOSQueryLoader::clientID();
    const bool canonical =
        std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    const bool kept = defaults->stringForKey("NimboClientID").value_or("") == id;
    std::_Exit(canonical && kept && IOSQueryLoader::clientID() == id ? 0 : 1);
}

}  // namespace

// The installation's client id is made on first use, also over an empty
// stored one (an empty id names no installation to the service), and kept.
// Each row runs in a process of its own: the id is read once per process.
TEST(IOSQueryLoaderClientId, MadeWhenAbsentOrEmptyAndKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::optional<std::string>& stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(stored ? "empty" : "absent");
        EXPECT_EXIT(checkClientIdOfFreshProcess(stored), ::testing::ExitedWithCode(0), "");
    }
}
