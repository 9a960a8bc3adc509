// The log channel service's events and failures, the bounded credential wait
// and the upload registry's joined uploads.
#include "logupload/upload/tests/UploadFixture.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace logupload_test {
namespace {

class Events : public CWLogChannelServiceProtocol {
public:
    void cwLogChannelDidConnected() override { seen.push_back("connected"); }
    void cwLogChannelDidDisconnected() override { seen.push_back("disconnected"); }
    void cwLogChannelDidReceivePullNotify(const std::optional<CWLogChannelPullNotify>& n) override {
        seen.push_back(n ? "notify " + std::to_string(n->taskId) : "notify none");
    }
    std::vector<std::string> seen;
};

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(CWLogChannelServiceTest, ReadinessChangesAreToldOnceAndOnlyTheLogServicePushesPass) {
    auto service = std::make_shared<CWLogChannelService>();
    auto events = std::make_shared<Events>();
    service->setDelegate(events);
    for (int s : {3, 6, 6, 4, 6}) service->onChannelStatus(s);
    EXPECT_EQ(events->seen, (std::vector<std::string>{"connected", "disconnected", "connected"}));
    EXPECT_EQ(service->channelStatus(), 6);
    events->seen.clear();
    const std::string notify = orvane::testing::LogPeer::payload({{"taskId", 5}});
    service->onUniquecast(1, std::string("other_service"), std::string("PullNotify"), std::string(), bytes(notify));
    service->onUniquecast(1, std::string("svc_cw_logger"), std::string("Other"), std::string(), bytes(notify));
    service->onUniquecast(1, std::string("svc_cw_logger"), std::string("PullNotify"), std::string(), bytes(notify));
    service->onUniquecast(1, std::string("svc_cw_logger"), std::string("PullNotify"), std::string(), Bytes{0, 0});
    service->onUniquecast(1, std::string("svc_cw_logger"), std::string("PullNotify"), std::string(),
                          bytes("\x05\x00[1,2]"));
    EXPECT_EQ(events->seen, (std::vector<std::string>{"notify 5", "notify none", "notify none"}));
}

// Without a channel a request goes nowhere: neither of its blocks runs, and
// the blocks (with what they hold) are let go.
TEST(CWLogChannelServiceTest, ARequestWithoutAChannelRunsNeitherBlock) {
    auto service = std::make_shared<CWLogChannelService>();  // never attached: no channel
    auto held = std::make_shared<int>(0);
    int answers = 0;
    service->runRpcWithRequest(
        CWLogChannelRequest{"svc_cw_logger", "GetOssToken", nlohmann::json::object()},
        [&answers, held](std::uint32_t, const auto&) { ++answers; },
        [&answers, held](std::uint32_t, const platform::Error&) { ++answers; });
    platform::drainMainQueue();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(held.use_count(), 1) << "the blocks are still kept";
    // The credential wait is never made on the main queue, where its answer would arrive.
    CWAliyunService aliyun(service);
    EXPECT_FALSE(aliyun.syncFetchToken());
}

// Without a channel neither block of the credential request runs, so no
// answer ever comes: the wait ends without credentials once the channel's
// call time-out and the margin have passed, and the waiting thread goes on.
TEST(CWAliyunServiceTest, ACredentialWaitWithoutAChannelEndsWithoutCredentials) {
    struct Restore {
        std::uint64_t timeout = CWLogChannelService::callTimeoutMs();
        ~Restore() {
            CWLogChannelService::setCallTimeoutMs(timeout);
            CWAliyunService::setTokenWaitMarginMs(2000);
        }
    } restore;
    CWLogChannelService::setCallTimeoutMs(200);
    CWAliyunService::setTokenWaitMarginMs(100);
    auto service = std::make_shared<CWLogChannelService>();  // never attached: no channel
    auto aliyun = std::make_shared<CWAliyunService>(service);
    struct Outcome {
        std::atomic<bool> done{false};
        std::optional<CWAliyunToken> token;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([aliyun, outcome] {
        outcome->token = aliyun->syncFetchToken();
        outcome->done = true;
    }).detach();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return outcome->done.load(); }, std::chrono::seconds(10)))
        << "the waiting thread was never let go";
    EXPECT_FALSE(outcome->token);
    EXPECT_FALSE(aliyun->fetchedToken());
}

TEST(CWAliyunServiceTest, ProgressIsReportedAtEachNewWholePercent) {
    int last = 0;
    struct Step {
        std::int64_t sent;
        std::optional<float> reported;
    } steps[] = {
        {5, std::nullopt}, {12, 1.2f},     {19, std::nullopt},   {20, 2.0f},
        {999, 99.9f},      {1000, 100.0f}, {1000, std::nullopt},
    };
    for (const auto& s : steps) {
        auto r = CWAliyunService::progressStep(last, s.sent, 1000);
        EXPECT_EQ(r.has_value(), s.reported.has_value()) << s.sent;
        if (r && s.reported) {
            EXPECT_FLOAT_EQ(*r, *s.reported);
        }
    }
    EXPECT_FALSE(CWAliyunService::progressStep(last, 1, 0));
}

class UploaderOverPeers : public UploadFixture {};

// The request carries no time-out of its own: the channel's request time-out
// ends it, here shortened far below the fixture's. The process then has no
// credentials, and the next attempt ends with 2014 without asking again.
TEST_F(UploaderOverPeers, AnUnansweredCredentialRequestEndsWithinTheChannelsTimeOut) {
    writeModuleLines();
    Service::ServiceSettings::get().defaultTimeoutMs = 300;
    CWAliyunService::setTokenWaitMarginMs(200);
    orvane::testing::LogPeer::TokenAnswer silent;
    silent.answer = false;
    logPeer.scriptToken(silent);
    logPeer.pushPullNotify(service, kUid, 71);
    ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; }, std::chrono::milliseconds(2500)));
    ASSERT_TRUE(machine->lastError());
    EXPECT_EQ(machine->lastError()->code, 2014);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateUploading);
    fireRetries();
    ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(machine->lastError()->code, 2014);
    EXPECT_EQ(logPeer.tokenRequests(), 1u);
    EXPECT_TRUE(storage.puts().empty());
}

TEST_F(UploaderOverPeers, TwoUploadsOfOneFileShareOnePutAndItsCompletion) {
    const std::string file = (dir / "caches" / "shared.zip").string();
    std::ofstream(file, std::ios::binary) << std::string(200000, 'q');
    auto registry = std::make_shared<CWUploadUtil>();
    registry->registerUploader(std::make_shared<CWAliyunUploader>(channel));
    storage.setHold(true);
    std::mutex mu;
    std::vector<std::string> urls;
    std::vector<float> progressA, progressB;
    auto done = [&](const std::optional<std::string>& url, const std::optional<platform::Error>& e) {
        std::lock_guard<std::mutex> l(mu);
        urls.push_back(url.value_or("error " + (e ? e->description() : std::string())));
    };
    registry->uploadFile(
        file,
        [&](float p) {
            std::lock_guard<std::mutex> l(mu);
            progressA.push_back(p);
        },
        done);
    ASSERT_TRUE(drainUntil([&] { return storage.heldCount() == 1; }));
    registry->uploadFile(
        file,
        [&](float p) {
            std::lock_guard<std::mutex> l(mu);
            progressB.push_back(p);
        },
        done);
    CWLogUtil::workingQueue()->sync([] {});  // the join is made on the working queue
    storage.setHold(false);
    ASSERT_TRUE(drainUntil([&] {
        std::lock_guard<std::mutex> l(mu);
        return urls.size() == 2;
    }));
    EXPECT_EQ(urls[0], "https://logs.storage.invalid/shared.zip");
    EXPECT_EQ(urls[1], urls[0]);
    EXPECT_EQ(storage.puts().size(), 1u);
    EXPECT_EQ(registry->runningCount(), 0u);
    // Progress: whole percents only, rising, never above 100.
    for (const auto& p : {progressA}) {
        EXPECT_FALSE(p.empty());
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        EXPECT_LE(p.size(), 100u);
        for (float v : p) EXPECT_GE(v, 1.0f);
    }
}

// A request goes over the core's current channel: a service that was never
// attached, or that has closed, is still answered there.
TEST_F(UploaderOverPeers, ARequestGoesOverTheCoresChannelWhetherOrNotTheServiceIsAttached) {
    auto attachedThenClosed = std::make_shared<CWLogChannelService>();
    attachedThenClosed->setup();
    attachedThenClosed->close();
    // Closing stops the events only; the service still names its channel.
    EXPECT_EQ(attachedThenClosed->serviceChannel(),
              std::dynamic_pointer_cast<IServiceChannel>(ZQServiceCore::getInstance()));
    struct Row {
        const char* name;
        std::shared_ptr<CWLogChannelService> service;
    } rows[] = {{"never attached", std::make_shared<CWLogChannelService>()}, {"closed", attachedThenClosed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<CWLogChannelResponse> answer;
        bool failed = false;
        row.service->runRpcWithRequest(
            CWLogChannelRequest{"svc_cw_logger", "GetOssToken", nlohmann::json::object()},
            [&](std::uint32_t, const std::optional<CWLogChannelResponse>& r) {
                answer = r ? r : CWLogChannelResponse{};
            },
            [&](std::uint32_t, const platform::Error&) { failed = true; });
        ASSERT_TRUE(drainUntil([&] { return answer || failed; }, std::chrono::seconds(10)));
        EXPECT_FALSE(failed);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->functionName, "GetOssToken");
        ASSERT_TRUE(answer->data);
        EXPECT_TRUE(CWLogChannelOssToken::dic2data(*answer->data).accessKeyId);
    }
    EXPECT_EQ(logPeer.tokenRequests(), 2u);
}

TEST_F(UploaderOverPeers, AStandAloneStartOnARunningCoreAttachesAndBindsWithTokenTypeOne) {
    const int users = ZQServiceCore::initRefCount();
    auto standalone = std::make_shared<CWLogChannelService>();
    standalone->setupWithAppid(4242, 777);
    EXPECT_EQ(ZQServiceCore::initRefCount(), users);  // a running core is only attached to
    ASSERT_TRUE(standalone->serviceChannel());
    ASSERT_TRUE(drainUntil(
        [&] {
            for (const auto& l : service.logins())
                if (l.uid == 777) return true;
            return false;
        },
        std::chrono::seconds(10)));
    for (const auto& l : service.logins()) {
        if (l.uid == 777) {
            EXPECT_EQ(l.tokenType, 1u);
        }
    }
    EXPECT_EQ(CWLog::sharedInstance().instanceId(), ZQServiceCore::getInstId());
    standalone->close();
    // The channel holds the stand-alone service as its token provider and the
    // service holds the channel: binding the fixture's user again with a token
    // of its own gives the channel back to the fixture and ends that cycle.
    ASSERT_TRUE(ClientStack::bind(channel, kUid));
}

}  // namespace
}  // namespace logupload_test
