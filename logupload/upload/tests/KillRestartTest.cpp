// A client killed while its archive is being put, and started again: the
// second run resumes from the task cache, puts the archive once more (one
// attempt) and reports the server task. Both runs are child processes.
#include "logupload/upload/tests/UploadFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace logupload_test {
namespace {

class KillRestart : public UploadFixture {
protected:
    bool inProcessClient() const override { return false; }

    pid_t spawn(const std::string& mode) {
        const std::string out = (dir / ("child-" + mode + ".log")).string();
        std::vector<std::string> args = {ORVANE_RESTART_HELPER,
                                         dir.path().string(),
                                         std::to_string(signalling.lookupPorts().at(0)),
                                         std::to_string(signalling.accessPointPorts().at(0)),
                                         (dir / "ca.pem").string(),
                                         std::to_string(kUid),
                                         mode};
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    static std::optional<int> exitCode(pid_t pid, std::chrono::seconds bound) {
        int status = 0;
        const bool ended = orvane::testing::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, bound,
                                                      std::chrono::milliseconds(10));
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
};

TEST_F(KillRestart, TheTaskResumesInTheNextRunAndIsReported) {
    storage.setHold(true);
    const pid_t first = spawn("run");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return !service.logins().empty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return logPeer.pushPullNotify(service, kUid, 61) == 1; },
                                           std::chrono::seconds(5), std::chrono::milliseconds(50)));
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return storage.heldCount() == 1; }, std::chrono::seconds(20)));
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    storage.dropHeld();
    storage.setHold(false);
    EXPECT_EQ(logPeer.acks().size(), 1u);
    EXPECT_TRUE(logPeer.results().empty());

    // What the killed run left: a running task in Uploading, its archive on disk.
    platform::UserDefaults::resetSharedInstances();
    auto d = platform::UserDefaults::standardUserDefaults();
    EXPECT_EQ(d->integerForKey(cwCacheKeyUploadTaskState), CWLogUploadTaskStateUploading);
    EXPECT_EQ(d->integerForKey(cwCacheKeyUploadTaskId), 61);
    const auto zip = d->stringForKey(cwCacheKeyUploadTaskZipFileUrl);
    ASSERT_TRUE(zip);
    EXPECT_TRUE(std::filesystem::exists(*zip));

    const pid_t second = spawn("resume");
    ASSERT_GT(second, 0);
    EXPECT_EQ(exitCode(second, std::chrono::seconds(60)), 0) << dir.read("child-resume.log").substr(0, 4000);

    // The child may exit as soon as its report is written; the peer reads it
    // on its own thread.
    ASSERT_TRUE(orvane::testing::waitUntil([&] { return logPeer.results().size() >= 1; }, std::chrono::seconds(10)));
    // The channel comes ready after the resumed upload has begun: Uploading is
    // entered again and joins the running put, so the result may go out twice
    // (the second after the child's exit check, or not at all); each one is
    // the same report of the one upload.
    const auto results = logPeer.results();
    ASSERT_GE(results.size(), 1u);
    ASSERT_LE(results.size(), 2u);
    const std::string key = std::filesystem::path(*zip).filename();
    for (const auto& report : results) {
        EXPECT_EQ(report.function, "PullResult");
        EXPECT_EQ(report.body["taskId"], 61);
        EXPECT_EQ(report.body["code"], 0);
        EXPECT_EQ(report.body["filename"], "");  // the archive's name is not kept across runs
        EXPECT_EQ(report.body["url"], "https://logs.storage.invalid/" + key);
    }
    EXPECT_EQ(logPeer.acks().size(), 1u);  // the resumed task is not acknowledged again
    auto puts = storage.puts();
    ASSERT_EQ(puts.size(), 1u);  // one attempt in the second run
    EXPECT_TRUE(puts[0].signatureOk);
    auto entries = orvane::testing::readZipBytes(storage.object("logs", key).value_or(""));
    ASSERT_TRUE(entries);
    bool firstRunLines = false;
    for (auto& [name, content] : *entries)
        firstRunLines |=
            name.rfind("CWLogs/Parlen/", 0) == 0 && content.find("first run of the client") != std::string::npos;
    EXPECT_TRUE(firstRunLines);
}

}  // namespace
}  // namespace logupload_test
