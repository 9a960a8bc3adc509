// The upload task machine over the real stack: pull notify, acknowledgement,
// credentials, signed PUT of the named archive, result report; manual upload;
// a refused first token fetch failing every attempt and every later task; a
// lost channel holding the report; repeated task ids.
#include "logupload/upload/tests/UploadFixture.h"

#include <regex>

namespace logupload_test {
namespace {

using orvane::testing::LogPeer;

class UploadRoad : public UploadFixture {};

TEST_F(UploadRoad, APullNotifyEndsWithTheArchiveInStorageAndTheResultReported) {
    writeModuleLines();
    ASSERT_EQ(logPeer.pushPullNotify(service, kUid, 7), 1u);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));

    auto acks = logPeer.acks();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], (nlohmann::json{{"code", 0}, {"msg", "succ"}, {"taskId", 7}, {"platform", "iOS"}}));

    auto report = logPeer.results().at(0);
    EXPECT_EQ(report.function, "PullResult");
    const std::string filename = report.body["filename"];
    const std::string prefix =
        "7_4242_" + std::to_string(kUid) + "_" + std::to_string(CWLog::sharedInstance().instanceId()) + "_iOS_";
    EXPECT_EQ(filename.rfind(prefix, 0), 0u) << filename;
    EXPECT_TRUE(std::regex_match(filename.substr(prefix.size()), std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.zip)")));
    EXPECT_EQ(report.body["code"], 0);
    EXPECT_EQ(report.body["msg"], "succ");
    EXPECT_EQ(report.body["taskId"], 7);
    EXPECT_EQ(report.body["platform"], "iOS");
    EXPECT_EQ(report.body["url"], "https://logs.storage.invalid/" + filename);

    auto stored = storage.object("logs", filename);
    ASSERT_TRUE(stored);
    auto entries = orvane::testing::readZipBytes(*stored);
    ASSERT_TRUE(entries);
    bool parlen = false, sdk = false;
    for (auto& [name, content] : *entries) {
        parlen |= name.rfind("CWLogs/Parlen/", 0) == 0 && content.find("parlen joined room 77") != std::string::npos;
        sdk |= name.rfind("CWLogs/ZQServiceSDK/", 0) == 0 && content.find("service channel up") != std::string::npos;
    }
    EXPECT_TRUE(parlen);
    EXPECT_TRUE(sdk);
    for (const auto& p : storage.puts()) EXPECT_TRUE(p.signatureOk);
    EXPECT_FALSE(std::filesystem::exists(compressor.compressingTempPath()));  // the archive is removed at the end
    EXPECT_EQ(transitions->successes, std::vector<std::string>{report.body["url"].get<std::string>()});

    // The same task id again is ignored, without an acknowledgement.
    logPeer.pushPullNotify(service, kUid, 7);
    ASSERT_TRUE(drainUntil([&] { return service.unicastAcks() >= 2; }, std::chrono::seconds(5)));
    platform::drainMainQueue();
    EXPECT_EQ(logPeer.acks().size(), 1u);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

TEST_F(UploadRoad, AManualUploadReportsWithoutATaskIdAndRefusesASecond) {
    // The machine's own lines, to see when it has looked at a notify.
    CWLog::sharedInstance().addLogger(CWLogger::fileLoggerWithModule(CWLogModule::moduleWithName(kCWSdkModuleName)));
    writeModuleLines();
    // The completion comes on the thread that ends the task (the storage client's).
    std::mutex mu;
    std::optional<std::string> url;
    std::optional<platform::Error> error;
    bool called = false, refused = false;
    storage.setHold(true);
    machine->pullLogManually([&](const auto& u, const auto& e) {
        std::lock_guard<std::mutex> l(mu);
        url = u;
        error = e;
        called = true;
    });
    ASSERT_TRUE(drainUntil([&] { return storage.heldCount() == 1; }));
    machine->pullLogManually([&](const auto&, const std::optional<platform::Error>& e) {
        refused = e && e->code == 2016 && e->message == "Current is doing upload!";
    });
    EXPECT_TRUE(refused);
    // A server task arriving meanwhile is not even acknowledged.
    logPeer.pushPullNotify(service, kUid, 31);
    ASSERT_TRUE(drainUntil([&] { return service.unicastAcks() >= 1; }, std::chrono::seconds(5)));
    // The channel acknowledges the unicast before the notify reaches the
    // machine through the main queue; the machine logs the task id under its
    // lock before deciding, so once the line is there the refusal happened
    // while the upload was held.
    ASSERT_TRUE(drainUntil([&] {
        CWLog::flush();
        return logText(root() / kCWSdkModuleName).find("taskId: 31") != std::string::npos;
    }));
    storage.setHold(false);
    ASSERT_TRUE(drainUntil([&] {
        std::lock_guard<std::mutex> l(mu);
        return called && logPeer.results().size() == 1;
    }));
    std::lock_guard<std::mutex> l(mu);
    ASSERT_TRUE(url);
    EXPECT_FALSE(error);
    EXPECT_TRUE(logPeer.acks().empty());
    auto report = logPeer.results().at(0);
    EXPECT_EQ(report.function, "ManuallyUploadResult");
    EXPECT_FALSE(report.body.contains("taskId"));
    EXPECT_EQ(report.body["filename"].get<std::string>().rfind("0_4242_", 0), 0u);
    EXPECT_EQ(report.body["url"], *url);
}

// The credentials are fetched once, when the uploader is first used: a
// refused fetch leaves the process without them, so every attempt of this
// task and every later task ends with 2014, and none asks again, though the
// service would now answer.
TEST_F(UploadRoad, ARefusedFirstTokenFetchLeavesEveryUploadOfTheProcessWithoutCredentials) {
    writeModuleLines();
    LogPeer::TokenAnswer bad;
    bad.record = nlohmann::json{{"code", 5}, {"msg", "denied"}};
    logPeer.scriptToken(bad);  // later fetches would get the good credentials
    logPeer.pushPullNotify(service, kUid, 11);
    for (int attempt = 1; attempt < 10; ++attempt) {
        ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; })) << attempt;
        EXPECT_EQ(machine->retryCount(), static_cast<std::uint32_t>(attempt));
        ASSERT_TRUE(machine->lastError());
        EXPECT_EQ(machine->lastError()->code, 2014) << attempt;
        EXPECT_TRUE(logPeer.results().empty());
        fireRetries();
    }
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    EXPECT_EQ(logPeer.tokenRequests(), 1u);
    auto report = logPeer.results().at(0).body;
    // The fetch's own error is logged; the service hears that there were no
    // credentials for the upload.
    EXPECT_EQ(report["code"], 2014);
    EXPECT_EQ(nlohmann::json::parse(report["msg"].get<std::string>()),
              (nlohmann::json{{"subcode", 0}, {"msg", "Aliyun token info should not be nil"}}));
    EXPECT_EQ(report["url"], "");
    EXPECT_EQ(transitions->failures, std::vector<std::int64_t>{2014});

    // The next task of the same process fares the same, without a fetch.
    logPeer.pushPullNotify(service, kUid, 12);
    for (int attempt = 1; attempt < 10; ++attempt) {
        ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; })) << attempt;
        fireRetries();
    }
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 2 && !machine->isDoingTask(); }));
    EXPECT_EQ(logPeer.results().at(1).body["code"], 2014);
    EXPECT_EQ(logPeer.tokenRequests(), 1u);
    EXPECT_TRUE(storage.puts().empty());
}

TEST_F(UploadRoad, ALostChannelHoldsTheReportUntilItIsReadyAgain) {
    writeModuleLines();
    channel->onChannelStatus(4);  // lost, as the channel reports it
    logPeer.pushPullNotify(service, kUid, 21);
    ASSERT_TRUE(drainUntil([&] { return machine->state() == CWLogUploadTaskStateNotifyResult; }));
    EXPECT_TRUE(machine->uploadedFileUrl());
    platform::drainMainQueue();
    EXPECT_TRUE(logPeer.results().empty());
    // The hold is kept in the cache, for a restart.
    platform::UserDefaults::resetSharedInstances();
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->integerForKey(cwCacheKeyUploadTaskState),
              CWLogUploadTaskStateNotifyResult);
    channel->onChannelStatus(6);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    platform::drainMainQueue();
    EXPECT_EQ(logPeer.results().size(), 1u);
    EXPECT_EQ(logPeer.results().at(0).body["code"], 0);
}

// Uploading is entered again while the put runs: the registry joins the
// running upload (one put), both completions arrive and each is reported.
TEST_F(UploadRoad, TheChannelComingBackDuringAnUploadJoinsItAndReportsTwice) {
    writeModuleLines();
    storage.setHold(true);
    logPeer.pushPullNotify(service, kUid, 41);
    ASSERT_TRUE(drainUntil([&] { return storage.heldCount() == 1; }));
    channel->onChannelStatus(4);
    channel->onChannelStatus(6);  // re-enters Uploading while the put runs
    platform::drainMainQueue();
    // The upload step the re-entry queued joins the put before it is let go;
    // on a busy machine it could otherwise run only after the task ended.
    CWLogUtil::workingQueue()->sync([] {});
    storage.setHold(false);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() >= 2 && !machine->isDoingTask(); }));
    platform::drainMainQueue();
    ASSERT_EQ(logPeer.results().size(), 2u);
    for (const auto& r : logPeer.results()) {
        EXPECT_EQ(r.function, "PullResult");
        EXPECT_EQ(r.body["taskId"], 41);
        EXPECT_EQ(r.body["code"], 0);
        EXPECT_NE(r.body["url"], "");
    }
    EXPECT_EQ(storage.puts().size(), 1u);
    EXPECT_EQ(transitions->successes.size(), 2u);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

// A manual task's put joined the same way: both completions are reported,
// and both as the manual task's (no task id, the manual result function),
// though the first report already ended the task; its completion is called
// once.
TEST_F(UploadRoad, AJoinedManualUploadReportsBothResultsAsTheManualTasks) {
    writeModuleLines();
    // A server task before, so that a report under a task id would show it.
    logPeer.pushPullNotify(service, kUid, 51);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    std::atomic<int> completions{0};
    storage.setHold(true);
    machine->pullLogManually([&](const auto&, const auto&) { ++completions; });
    ASSERT_TRUE(drainUntil([&] { return storage.heldCount() == 1; }));
    channel->onChannelStatus(4);
    channel->onChannelStatus(6);  // re-enters Uploading while the put runs
    platform::drainMainQueue();
    // The upload step the re-entry queued joins the put before it is let go;
    // on a busy machine it could otherwise run only after the task ended.
    CWLogUtil::workingQueue()->sync([] {});
    storage.setHold(false);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() >= 3 && !machine->isDoingTask(); }));
    platform::drainMainQueue();
    const auto results = logPeer.results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].body["taskId"], 51);
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& r = results[i];
        EXPECT_EQ(r.function, "ManuallyUploadResult") << i;
        EXPECT_FALSE(r.body.contains("taskId")) << i;
        EXPECT_EQ(r.body["code"], 0) << i;
        EXPECT_EQ(r.body["filename"].get<std::string>().rfind("0_4242_", 0), 0u) << i;
        EXPECT_NE(r.body["url"], "") << i;
    }
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

// The compression step does not look at the state: run when the machine is
// idle, it still packs the logs, and its completion carries the task through
// upload and report.
TEST_F(UploadRoad, TheCompressionStepRunsWhateverTheState) {
    writeModuleLines();
    ASSERT_EQ(machine->state(), CWLogUploadTaskStateIdle);
    machine->doCompressing();
    ASSERT_TRUE(
        drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }, std::chrono::seconds(10)));
    const auto report = logPeer.results().at(0);
    EXPECT_EQ(report.body["code"], 0);
    const std::string filename = report.body["filename"];
    EXPECT_TRUE(storage.object("logs", filename));
    EXPECT_EQ(transitions->successes.size(), 1u);
}

// The channel coming back while a finished put's completion still waits on
// the working queue enters Uploading once more, and that upload step runs
// only after the completion has ended the task. The task went well: the step
// finds it over and adds no failure report ("Zip file invalid") behind the
// success.
TEST_F(UploadRoad, AnUploadStepAfterItsTaskEndedReportsNothing) {
    writeModuleLines();
    logPeer.pushPullNotify(service, kUid, 43);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    machine->doUploading();  // the late step, as the working queue would run it
    CWLogUtil::workingQueue()->sync([] {});
    platform::drainMainQueue();
    EXPECT_EQ(logPeer.results().size(), 1u);
    EXPECT_EQ(logPeer.results().at(0).body["code"], 0);
    EXPECT_TRUE(transitions->failures.empty());
    EXPECT_EQ(transitions->successes.size(), 1u);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

// A failed put waits 30 s for its next attempt; the channel coming back
// meanwhile uploads again at once, and that upload ends the task. The
// attempt that then falls due finds the task over: it starts no upload of a
// task that has no archive any more and reports no failure behind the
// success.
TEST_F(UploadRoad, ARetryThatFallsDueAfterItsTaskEndedDoesNothing) {
    writeModuleLines();
    storage.failNext(500);
    logPeer.pushPullNotify(service, kUid, 44);
    ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; }));
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateUploading);
    channel->onChannelStatus(4);
    channel->onChannelStatus(6);  // uploads again without waiting for the retry
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    EXPECT_EQ(fireRetries(), 1u);
    // The attempt runs on the working queue and any upload step it started
    // behind it.
    CWLogUtil::workingQueue()->sync([] {});
    CWLogUtil::workingQueue()->sync([] {});
    platform::drainMainQueue();
    EXPECT_EQ(logPeer.results().size(), 1u);
    EXPECT_NE(logPeer.results().at(0).body["url"], "");
    EXPECT_TRUE(transitions->failures.empty());
    EXPECT_EQ(transitions->successes.size(), 1u);
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

TEST_F(UploadRoad, AnotherTaskDuringATaskIsAcknowledgedButNotRun) {
    writeModuleLines();
    storage.setHold(true);
    logPeer.pushPullNotify(service, kUid, 51);
    ASSERT_TRUE(drainUntil([&] { return storage.heldCount() == 1; }));
    logPeer.pushPullNotify(service, kUid, 52);
    ASSERT_TRUE(drainUntil([&] { return logPeer.acks().size() == 2; }));
    storage.setHold(false);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    EXPECT_EQ(logPeer.acks().at(1)["taskId"], 52);
    EXPECT_EQ(logPeer.results().at(0).body["taskId"], 51);
    EXPECT_EQ(machine->taskId(), 51u);
}

TEST_F(UploadRoad, ACompressionThatAlwaysFailsIsReportedWithItsLastError) {
    CWLog::sharedInstance().removeAllLoggers();  // nothing to pack: every attempt fails with 2021
    logPeer.pushPullNotify(service, kUid, 81);
    for (int attempt = 1; attempt < 10; ++attempt) {
        ASSERT_TRUE(drainUntil([&] { return pendingRetries() == 1; })) << attempt;
        EXPECT_EQ(machine->state(), CWLogUploadTaskStateCompressing);
        fireRetries();
    }
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    auto body = logPeer.results().at(0).body;
    EXPECT_EQ(body["code"], 2021);
    EXPECT_EQ(nlohmann::json::parse(body["msg"].get<std::string>()),
              (nlohmann::json{{"subcode", 0}, {"msg", "File not exsit!"}}));
    EXPECT_EQ(body["url"], "");
    EXPECT_TRUE(storage.puts().empty());
}

TEST_F(UploadRoad, AnUnreadablePushStartsATaskUnderThePreviousTaskId) {
    writeModuleLines();
    logPeer.pushPullNotify(service, kUid, 91);
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    logPeer.pushRaw(service, kUid, "svc_cw_logger", "PullNotify", std::string("\x02\x00", 2));
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 2 && !machine->isDoingTask(); }));
    EXPECT_EQ(logPeer.acks().size(), 1u);  // no acknowledgement for a task without id
    auto body = logPeer.results().at(1).body;
    EXPECT_EQ(body["taskId"], 91);
    EXPECT_EQ(body["filename"].get<std::string>().rfind("91_", 0), 0u);
}

}  // namespace
}  // namespace logupload_test
