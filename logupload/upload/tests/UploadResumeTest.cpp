// What a start makes of the task cache a previous run left: the state table of
// resumption, one attempt for a resumed step, and a task id that stays known.
#include "logupload/upload/tests/UploadFixture.h"

namespace logupload_test {
namespace {

class UploadResume : public UploadFixture {
protected:
    void store(std::optional<unsigned> state, std::uint64_t taskId, const std::optional<std::string>& zip,
               const std::optional<std::string>& uploaded) {
        auto d = platform::UserDefaults::standardUserDefaults();
        if (state) d->setObject(*state, cwCacheKeyUploadTaskState);
        d->setObject(taskId, cwCacheKeyUploadTaskId);
        d->setObject(false, cwCacheKeyUploadTaskManuallyFlag);
        if (zip) d->setString(*zip, cwCacheKeyUploadTaskZipFileUrl);
        if (uploaded) d->setString(*uploaded, cwCacheKeyUploadTaskUploadedFileUrl);
        d->synchronize();
    }
    std::string leftArchive() {
        const auto path =
            std::filesystem::path(compressor.compressingTempPath()) / "3_4242_1_1_iOS_2020-01-01-10-00-00.zip";
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(CWLogCompressor::zipFolder(root().string(), path.string()));
        return path.string();
    }
};

TEST_F(UploadResume, TheStoredStateDecidesWhereATaskGoesOn) {
    writeModuleLines();
    enum class Then { StayIdle, Report };
    struct Case {
        const char* name;
        std::optional<unsigned> state;
        bool archive;
        bool uploaded;
        std::pair<unsigned, unsigned> first;  // the first transition of the start
        Then then;
        bool emptyFilename;  // a resumed upload does not know its archive's name
    } cases[] = {
        {"nothing stored", std::nullopt, false, false, {0, 0}, Then::StayIdle, false},
        {"idle", 0u, false, false, {0, 0}, Then::StayIdle, false},
        {"ended", 7u, false, false, {7, 7}, Then::StayIdle, false},
        {"unknown state", 9u, false, false, {0, 0}, Then::StayIdle, false},
        {"acknowledging", 1u, false, false, {2, 2}, Then::Report, false},
        {"compressing", 2u, false, false, {2, 2}, Then::Report, false},
        {"uploading with its archive", 4u, true, false, {4, 4}, Then::Report, true},
        {"reporting with its archive", 6u, true, true, {4, 4}, Then::Report, true},
        {"uploading without its archive", 4u, false, false, {2, 2}, Then::Report, false},
    };
    std::size_t reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeMachine();  // a new run
        transitions->seen.clear();
        const auto zip = c.archive ? std::optional<std::string>(leftArchive())
                                   : std::optional<std::string>((dir / "gone.zip").string());
        store(c.state, 3, zip, c.uploaded ? std::optional<std::string>("https://old/url") : std::nullopt);
        machine->startTask();
        auto seen = transitions->all();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), c.first);
        if (c.then == Then::StayIdle) {
            EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
            EXPECT_FALSE(std::filesystem::exists(compressor.compressingTempPath()) && c.state == 7u);
            continue;
        }
        ++reports;
        ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == reports && !machine->isDoingTask(); }));
        auto body = logPeer.results().back().body;
        EXPECT_EQ(body["code"], 0);
        EXPECT_EQ(body["taskId"], 3);
        EXPECT_EQ(body["filename"].get<std::string>().empty(), c.emptyFilename) << body.dump();
        EXPECT_NE(body["url"], "");
        EXPECT_TRUE(logPeer.acks().empty());  // a resumed task is not acknowledged again
        platform::UserDefaults::standardUserDefaults()->removeObjectForKey(cwCacheKeyUploadTaskUploadedFileUrl);
    }
}

TEST_F(UploadResume, AResumedUploadHasOneAttempt) {
    writeModuleLines();
    store(4u, 3, leftArchive(), std::nullopt);
    storage.failNext(500);
    machine->startTask();
    ASSERT_TRUE(drainUntil([&] { return logPeer.results().size() == 1 && !machine->isDoingTask(); }));
    EXPECT_EQ(pendingRetries(), 0u);
    auto body = logPeer.results().at(0).body;
    EXPECT_EQ(body["code"], 500);
    EXPECT_EQ(body["url"], "");
}

TEST_F(UploadResume, TheLastTaskIdIsIgnoredAfterARestart) {
    store(0u, 7, std::nullopt, std::nullopt);
    machine->startTask();
    EXPECT_EQ(machine->taskId(), 7u);
    logPeer.pushPullNotify(service, kUid, 7);
    ASSERT_TRUE(drainUntil([&] { return service.unicastAcks() >= 1; }, std::chrono::seconds(5)));
    platform::drainMainQueue();
    EXPECT_TRUE(logPeer.acks().empty());
    EXPECT_EQ(machine->state(), CWLogUploadTaskStateIdle);
}

}  // namespace
}  // namespace logupload_test
