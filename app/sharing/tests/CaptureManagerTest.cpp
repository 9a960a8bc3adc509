// The share state of the application's capture client against the real
// helper program, which joins the loopback media room and records a private
// Xvfb: a start answered by the helper moves idle → starting → sharing,
// everything refused outside its state is answered false at once, a failed
// start returns to idle and a later one is accepted, closing keeps the
// helper, and leaving the room or losing the helper returns to idle; the
// helper's log directory is learnt once and kept per application version.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/sharing/OVVoltaneCaptureManager.h"
#include "capture_helper/tests/HelperRoom.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using namespace capture_helper_test;
using orvane::testing::waitUntil;
namespace fs = std::filesystem;

constexpr auto kLong = 30s;

// A reply that may come on the connection's queue.
struct Result {
    std::atomic<int> value{-1};
    OVVoltaneCaptureManager::BoolReply reply() {
        return [this](bool ok) { value = ok ? 1 : 0; };
    }
    bool wait() {
        return waitUntil([&] { return value.load() >= 0; }, kLong);
    }
};

class CaptureManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("XDG_CONFIG_HOME", (fs::path(home().path()) / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (fs::path(home().path()) / "data").c_str(), 1);
    }
    static orvane::testing::TempDir& home() {
        static orvane::testing::TempDir dir;
        return dir;
    }

    void SetUp() override {
        ASSERT_TRUE(room.start());
        manager = OVVoltaneCaptureManager::create();
        manager->setSources({[this] { return subUid; }, [this] { return token; }, [this] { return roomId; }, {}});
    }
    void TearDown() override {
        manager->disableXPCService();
        manager.reset();
        room.stop();
    }
    void useHelper(const std::string& display) {
        std::vector<std::string> env = {"ORVANE_MEDIA_HOST=127.0.0.1",
                                        "ORVANE_MEDIA_PORT=" + std::to_string(room.ap.port()),
                                        "ORVANE_APP_ID=" + std::to_string(kAppId)};
        env.push_back("DISPLAY=" + display);
        manager->setHelperProgram(ORVANE_CAPTURE_HELPER_PROGRAM, env);
    }
    // The room's streams are pushed until the helper's start is answered.
    bool answeredWhileTheRoomAnswers(Result& r) {
        return waitUntil(
            [&] {
                if (r.value.load() < 0) room.pushStreams();
                return r.value.load() >= 0;
            },
            kLong, 200ms);
    }
    static bool processGone(int pid) { return pid > 0 && ::kill(pid, 0) != 0; }

    HelperRoom room;
    std::shared_ptr<OVVoltaneCaptureManager> manager;
    std::string subUid = kSubUid, token = "media-token", roomId = kRoom;
};

TEST_F(CaptureManager, SharesThroughTheHelperAndRefusesOutsideItsState) {
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    useHelper(xvfb.display());

    // Nothing reaches a helper while idle.
    struct Refused {
        const char* what;
        std::function<void(OVVoltaneCaptureManager::BoolReply)> call;
    };
    const std::vector<Refused> refused = {
        {"stop", [&](auto r) { manager->stopScreenRecordWithReply(r); }},
        {"pause", [&](auto r) { manager->pauseScreenRecordWithReply(r); }},
        {"resume", [&](auto r) { manager->resumeScreenRecordWithReply(r); }},
        {"region",
         [&](auto r) {
             manager->updateScreenRecordRegion({0, 0, 10, 10}, r);
         }},
    };
    auto allRefusedAtOnce = [&] {
        for (const auto& c : refused) {
            Result r;
            c.call(r.reply());
            EXPECT_EQ(r.value.load(), 0) << c.what;  // answered before the call returned
        }
    };
    allRefusedAtOnce();
    manager->closeScreenRecord();
    EXPECT_EQ(manager->helperProcessId(), -1);
    EXPECT_FALSE(manager->hasEnalbedXPCService());

    Result start;
    manager->startScreenRecordWithRegion({0, 0, 1280, 720}, start.reply());
    EXPECT_EQ(manager->recordStatus(), 1u);
    EXPECT_TRUE(manager->hasEnalbedXPCService());
    const int pid = manager->helperProcessId();
    EXPECT_GT(pid, 0);
    // While starting: a second start and the sharing requests are refused at once.
    Result second;
    manager->startScreenRecordWithRegion({0, 0, 1280, 720}, second.reply());
    EXPECT_EQ(second.value.load(), 0);
    allRefusedAtOnce();
    EXPECT_EQ(manager->recordStatus(), 1u);

    ASSERT_TRUE(answeredWhileTheRoomAnswers(start));
    EXPECT_EQ(start.value.load(), 1);
    EXPECT_EQ(manager->recordStatus(), 2u);
    // Now the helper answers them (the stop last: it ends the recording).
    for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
        const auto& c = *it;
        Result r;
        c.call(r.reply());
        ASSERT_TRUE(r.wait()) << c.what;
        EXPECT_EQ(r.value.load(), 1) << c.what;
    }
    EXPECT_EQ(manager->recordStatus(), 2u);  // stop, pause and resume keep the state

    // The helper's log directory was learnt with the start and kept under
    // this version's key.
    const fs::path expectedDir = fs::path(home().path()) / "data" / "orvane" / "Logs" / "OrvaneCaptureHelper";
    ASSERT_TRUE(waitUntil([&] { return !manager->captureHelperLogDirectory().empty(); }, kLong));
    EXPECT_EQ(fs::path(manager->captureHelperLogDirectory()), expectedDir);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->stringForKey(
                  OVVoltaneCaptureManager::logDirectoryDefaultsKey()),
              expectedDir.string());
    EXPECT_NE(OVVoltaneCaptureManager::logDirectoryDefaultsKey().find("kOVUserDefaultsKeyCaptureHelperLogDirectory_"),
              std::string::npos);

    // Closing returns to idle at once; the helper stays for the next share.
    manager->closeScreenRecord();
    EXPECT_EQ(manager->recordStatus(), 0u);
    EXPECT_EQ(manager->helperProcessId(), pid);

    // Leaving the room ends the connection: the helper leaves and exits.
    manager->disableXPCService();
    EXPECT_EQ(manager->recordStatus(), 0u);
    EXPECT_FALSE(manager->hasEnalbedXPCService());
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }, kLong));
    EXPECT_TRUE(waitUntil([&] { return room.ap.openConnections() == 0; }, kLong));
    // Its log says it joined as the sub-uid.
    std::string logs;
    for (const auto& f : fs::directory_iterator(expectedDir)) {
        std::ifstream in(f.path());
        logs += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(logs.find("room = 500, uid = " + kSubUid), std::string::npos);
    EXPECT_EQ(logs.find(token), std::string::npos);  // never the token
}

TEST_F(CaptureManager, AFailedStartReturnsToIdleAndTheNextIsAccepted) {
    // The helper cannot record without a display: the join succeeds, the
    // capture fails, the start is answered false.
    useHelper("");
    Result start;
    manager->startScreenRecordWithRegion({0, 0, 640, 360}, start.reply());
    ASSERT_TRUE(answeredWhileTheRoomAnswers(start));
    EXPECT_EQ(start.value.load(), 0);
    EXPECT_EQ(manager->recordStatus(), 0u);
    const int pid = manager->helperProcessId();
    EXPECT_GT(pid, 0);  // the connection stays for the next attempt

    // A user switch: the next start carries the new user's record.
    subUid = "34359738370";
    token = "second-token";
    roomId = "501";
    const auto info = manager->xpcVoltaneRequiredInfo();
    EXPECT_EQ(info.subUid, "34359738370");
    EXPECT_EQ(info.roomId, "501");
    EXPECT_EQ(info.token, "second-token");
    EXPECT_EQ(info.description().find("second-token"), std::string::npos);

    Result again;
    manager->startScreenRecordWithRegion({0, 0, 640, 360}, again.reply());
    EXPECT_EQ(manager->recordStatus(), 1u);
    EXPECT_EQ(manager->helperProcessId(), pid);
}

// The start the helper took with it is never answered; the log says which
// request the lost connection dropped.
TEST_F(CaptureManager, ALostHelperReturnsToIdle) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    useHelper("");
    Result start;
    manager->startScreenRecordWithRegion({0, 0, 640, 360}, start.reply());
    const int pid = manager->helperProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(manager->recordStatus(), 1u);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return manager->recordStatus() == 0 && !manager->hasEnalbedXPCService(); }, kLong));
    EXPECT_EQ(start.value.load(), -1);  // the outstanding start is never answered
    EXPECT_EQ(manager->helperProcessId(), -1);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    int dropped = 0;
    for (const auto& line : recorder->lines())
        if (line.find("error localizedDescription: ") != std::string::npos &&
            line.find("startScreenRecordWithRequiredInfo") != std::string::npos)
            ++dropped;
    EXPECT_EQ(dropped, 1);
}

// A request made while sharing, after the helper died but before its
// connection's end was handled (the end waits here behind the start's
// reply), cannot be sent: like one the connection ends under, it is logged
// as the proxy's error and never answered.
TEST_F(CaptureManager, ARequestTheLostHelperCannotTakeIsNeverAnswered) {
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    useHelper(xvfb.display());
    std::atomic<bool> started{false}, release{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    manager->startScreenRecordWithRegion({0, 0, 1280, 720}, [&](bool ok) {
        started = ok;
        while (!release) std::this_thread::sleep_for(5ms);
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!started) room.pushStreams();
            return started.load();
        },
        kLong, 200ms));
    ASSERT_EQ(manager->recordStatus(), 2u);
    const int pid = manager->helperProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return processGone(pid); }, kLong));
    std::atomic<int> answers{0};
    auto unsent = [&] {
        ATHLogger::sharedInstance()->flushLog();
        for (const auto& line : recorder->lines())
            if (line.find("the capture helper cannot be reached, error: resumeScreenRecordWithReply") !=
                std::string::npos)
                return true;
        return false;
    };
    const bool found = waitUntil(
        [&] {
            manager->resumeScreenRecordWithReply([&](bool) { ++answers; });
            return unsent();
        },
        kLong, 20ms);
    EXPECT_EQ(manager->recordStatus(), 2u);  // the end is still waiting
    release = true;
    ASSERT_TRUE(found);
    EXPECT_EQ(answers.load(), 0) << "a request that could not be sent was answered";
    EXPECT_TRUE(waitUntil([&] { return manager->recordStatus() == 0 && !manager->hasEnalbedXPCService(); }, kLong));
    platform::drainMainQueue();
    EXPECT_EQ(answers.load(), 0);
    ATHLogger::sharedInstance()->removeAppender(recorder);
}

// A share closed after the helper has answered its start, before that
// answer is handled (it waits here behind another reply), stays closed: the
// late answer does not turn the state to sharing, and the next start is
// taken, not refused as one under way.
TEST_F(CaptureManager, AStartAnsweredBeforeItsCloseIsHandledLeavesTheStateIdle) {
    XvfbServer xvfb("1280x720x24");
    ASSERT_TRUE(xvfb.valid()) << "no Xvfb";
    useHelper(xvfb.display());
    Result start;
    manager->startScreenRecordWithRegion({0, 0, 1280, 720}, start.reply());
    ASSERT_EQ(manager->recordStatus(), 1u);
    // The connection's queue is held in the answer to a connectivity check.
    std::atomic<bool> holding{false}, release{false};
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    manager->upperCaseString([&](std::string) {
        holding = true;
        while (!release) std::this_thread::sleep_for(5ms);
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }, kLong));
    // The helper answers the start once it has joined and publishes; its
    // log says so (in this suite's log directory, beside earlier helpers').
    const fs::path logs = fs::path(home().path()) / "data" / "orvane" / "Logs" / "OrvaneCaptureHelper";
    auto answers = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(logs, ec)) {
            std::ifstream in(f.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            for (size_t at = 0; (at = text.find("startScreenRecord: 0, stopLocalVideoStream: 0", at)) != text.npos;
                 ++at)
                ++n;
        }
        return n;
    };
    const int before = answers();
    auto answered = [&] { return answers() > before; };
    ASSERT_TRUE(waitUntil(
        [&] {
            room.pushStreams();
            return answered();
        },
        kLong, 200ms));
    manager->closeScreenRecord();
    EXPECT_EQ(manager->recordStatus(), 0u);
    release = true;
    ASSERT_TRUE(start.wait());
    EXPECT_EQ(start.value.load(), 1);
    EXPECT_EQ(manager->recordStatus(), 0u);
    Result again;
    manager->startScreenRecordWithRegion({0, 0, 1280, 720}, again.reply());
    EXPECT_EQ(again.value.load(), -1) << "the next start was refused";
}

TEST_F(CaptureManager, AHelperThatCannotStartAnswersFalse) {
    auto recorder = std::make_shared<TextAppender>();
    ATHLogger::sharedInstance()->addAppender(recorder);
    manager->setHelperProgram("/nonexistent/OrvaneCaptureHelper");
    Result start;
    manager->startScreenRecordWithRegion({0, 0, 640, 360}, start.reply());
    EXPECT_EQ(start.value.load(), 0);
    EXPECT_EQ(manager->recordStatus(), 0u);
    EXPECT_FALSE(manager->hasEnalbedXPCService());
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(recorder);
    // The request that found no helper is named as a lost one is.
    int unreachable = 0;
    for (const auto& line : recorder->lines())
        if (line.find("error localizedDescription: the capture helper cannot be reached, error: "
                      "startScreenRecordWithRequiredInfo") != std::string::npos)
            ++unreachable;
    EXPECT_EQ(unreachable, 1);
}

}  // namespace
