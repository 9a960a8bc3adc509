#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "framework/nimbo/Nimbo.h"
#include "media/engine/base/LiveEngineData.h"
#include "media/engine/base/tests/LogCapture.h"
#include "media/engine/nimbo/ILiveEngineConfigTarget.h"
#include "media/engine/nimbo/INimboServiceManager.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/HttpTestServer.h"
#include "testing/TempDir.h"

namespace {

using orvane::testing::HttpResponse;
using Settings = std::map<uint32_t, uint32_t>;

// Records what the answers hand to the engine, in order.
class EngineRecorder : public ILiveEngineConfigTarget {
public:
    void setNimboConfig(int32_t kind, Settings& items) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("nimbo " + std::to_string(kind) + " n=" + std::to_string(items.size()));
        settings.emplace_back(kind, items);
    }
    void setConfig(uint32_t key, uint32_t value) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("config " + std::to_string(key) + "=" + std::to_string(value));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::pair<int32_t, Settings>> settings;
};

// An answer of the configuration service carrying the named documents.
std::string answer(const std::vector<std::pair<std::string, std::string>>& docs) {
    nlohmann::json configs = nlohmann::json::array();
    for (const auto& [name, text] : docs) configs.push_back({"sdk", "all", name, text});
    return nlohmann::json{{"code", 0}, {"configs", configs}}.dump();
}

class NimboManager : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir_ / "defaults");
        ASSERT_TRUE(server_.start());
        nimbo::setProductionEndpoint(server_.baseUrl());
        LiveEngineData::instance()->resetEngineData();
        manager_ = INimboServiceManager::create();
        manager_->setEngineTarget(&engine_);
    }
    void TearDown() override {
        INimboServiceManager::destory();
        LiveEngineData::instance()->resetEngineData();
    }

    orvane::testing::TempDir dir_{"engine-nimbo"};
    orvane::testing::HttpTestServer server_;
    EngineRecorder engine_;
    INimboServiceManager* manager_ = nullptr;
};

TEST_F(NimboManager, AnswerReachesLaddersAndTransportInOrder) {
    LogCapture log(LOG_DEBUG);
    LiveEngineData* data = LiveEngineData::instance();
    data->setAppid(15);
    data->setSceneId(3);
    data->setChannelName("room-a");
    data->setOsVer("6.1");
    data->setModel("box");
    server_.respond("POST", "/configs/httpQuery",
                    HttpResponse::json(answer({
                        {"TransCommonConfig", R"({"12":1,"40":"300"})"},
                        {"mac_single", R"({"resolution2":[{"key":6,"isDefault":1,"width":1280,"height":720}]})"},
                        {"TransVideoConfig", R"({"7":8})"},
                        {"h265Support", "2"},
                        {"unknownDocument", "{"},
                    })));
    manager_->startNimboService();
    manager_->queryNimboConfigs();
    ASSERT_TRUE(server_.waitForRequests(1));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine_.count() >= 4; }, std::chrono::seconds(10)));

    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"nimbo 1 n=2", "nimbo 3 n=1", "config 302=0", "config 316=1"}));
    EXPECT_EQ(engine_.settings[0].second, (Settings{{12, 1}, {40, 300}}));
    EXPECT_EQ(manager_->getDefaultPublishVideoMode(0), 6u);
    EXPECT_EQ(manager_->getDefaultPublishVideoMode(1), 3u);  // built-in, untouched
    EXPECT_EQ(manager_->getH265SupportMode(), 2);

    const auto body = nlohmann::json::parse(server_.requests()[0].body);
    EXPECT_EQ(body["module"], "sdk");
    EXPECT_EQ(body["profiles"], nlohmann::json::parse(R"({"appid":"15","channel_id":"room-a","model":"box","os":"macos",
        "osversion":"6.1","scene_id":"3","sdk_version":"90500121","uid":""})"));
    EXPECT_TRUE(
        log.waitFor("queryNimboConfigs profile: appid = 15, channel_id = room-a, model = box, os = macos, "
                    "osversion = 6.1, scene_id = 3, sdk_version = 90500121, uid = , "));
    EXPECT_TRUE(log.waitFor("onNimboQuery code: 200  config num:5 "));
}

TEST_F(NimboManager, EmptyAnswerStillSetsCodecSwitches) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(answer({})));
    manager_->startNimboService();
    manager_->setH264SupportMode(1);
    manager_->queryNimboConfigs();
    ASSERT_TRUE(server_.waitForRequests(1));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine_.count() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"config 302=1", "config 316=0"}));
}

TEST_F(NimboManager, QueryBeforeStartIsUsedAnswerAfterStopIsNot) {
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(answer({{"h265Support", "1"}})));
    // Sent before the start, answered after it: used.
    manager_->queryNimboConfigs();
    manager_->startNimboService();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine_.count() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"config 302=0", "config 316=0"}));
    EXPECT_EQ(manager_->getH265SupportMode(), 1);

    // Answered after the stop: dropped. A third query after a new start
    // shows that only its own answer was used.
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(answer({{"h265Support", "2"}})));
    manager_->queryNimboConfigs();
    manager_->stopNimboService();
    ASSERT_TRUE(server_.waitForRequests(2));
    server_.respond("POST", "/configs/httpQuery", HttpResponse::json(answer({{"h265Support", "3"}})));
    manager_->startNimboService();
    manager_->queryNimboConfigs();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return engine_.count() >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(manager_->getH265SupportMode(), 3);
    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"config 302=0", "config 316=0"}));
}

TEST_F(NimboManager, FailedAnswerKeepsValuesAndLogsCode) {
    LogCapture log(LOG_DEBUG);
    server_.respond("POST", "/configs/httpQuery", HttpResponse::withStatus(500, "down"));
    manager_->startNimboService();
    manager_->queryNimboConfigs();
    ASSERT_TRUE(platform::drainMainQueueUntil(
        [&] {
            LiveEngineLogger::instance()->wakeUp();
            return log.contains("onNimboQuery errorMessage ");
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(engine_.count(), 0u);
    EXPECT_EQ(manager_->getDefaultPublishVideoMode(0), 3u);
}

// The answer's line gives the item count as the client handed it.
TEST_F(NimboManager, AnswerLineGivesTheCountAsHandedIn) {
    LogCapture log(LOG_DEBUG);
    manager_->startNimboService();
    auto* completion = dynamic_cast<nimbo::Completion*>(manager_);
    ASSERT_NE(completion, nullptr);
    completion->onNimboQuery("trace", 200, "", nullptr, -1);
    EXPECT_TRUE(log.waitFor("onNimboQuery code: 200  config num:4294967295 "));
    EXPECT_EQ(engine_.take(), (std::vector<std::string>{"config 302=0", "config 316=0"}));
}

// Destroying the manager with a query on its way drops the answer: it
// reaches neither the deleted manager nor the engine.
TEST_F(NimboManager, AnAnswerAfterDestroyReachesNothing) {
    HttpResponse late = HttpResponse::json(answer({{"h265Support", "2"}}));
    late.delay = std::chrono::milliseconds(300);
    server_.respond("POST", "/configs/httpQuery", late);
    manager_->startNimboService();
    manager_->queryNimboConfigs();
    ASSERT_TRUE(server_.waitForRequests(1));
    INimboServiceManager::destory();
    manager_ = nullptr;
    platform::drainMainQueueUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_EQ(engine_.count(), 0u);
}

TEST(NimboManagerLifecycle, CreateIsIdempotentAndDestroyClears) {
    INimboServiceManager* a = INimboServiceManager::create();
    EXPECT_EQ(INimboServiceManager::create(), a);
    EXPECT_EQ(INimboServiceManager::instance(), a);
    INimboServiceManager::destory();
    EXPECT_EQ(INimboServiceManager::instance(), nullptr);
    INimboServiceManager::destory();  // a second destroy does nothing
}

}  // namespace
