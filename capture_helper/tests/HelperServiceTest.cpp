// The helper object over a real socket pair with the application's end in
// the test, its real media engine joining on the loopback media peer, and
// the screen recorded from a private Xvfb: the start is answered once the
// sub-uid has joined and the region is recorded, or false at the join
// time-out, or when the screen cannot be recorded; region updates re-derive
// the publish mode; a token request is answered by the application; the end
// of the connection leaves the room and ends the helper.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "capture_helper/OVXPCVoltaneCaptureHelper.h"
#include "capture_helper/tests/HelperRoom.h"
#include "framework/logging/ATHLogger.h"
#include "media/sdk/bridge/VoltaneAPI.h"
#include "media/transport/info/UserInfo.h"
#include "media/transport/links/base/LinkBase.h"
#include "media/transport/links/dns/DnsManager.h"
#include "media/transport/links/module/ApLinkModule.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "testing/TempDir.h"
#include "testing/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 30s;
using namespace capture_helper_test;

class HelperService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("XDG_DATA_HOME", home().path().c_str(), 1); }
    static orvane::testing::TempDir& home() {
        static orvane::testing::TempDir dir;
        return dir;
    }

    void SetUp() override {
        ASSERT_TRUE(room.start());
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = "127.0.0.1";
        DnsHostSettings::set(hosts);
        ApLinkSettings s;
        s.ports = {room.ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTesting(100);

        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        appFd = fds[0];
        app = OVXPCConnection::create(fds[0], platform::DispatchQueue::main());
        app->setRequestHandler([this](const OVXPCMessage& m, OVXPCConnection::Answer answer) {
            asked.push_back(OVXPCMethodName(m.method));
            answer({{"token", std::string("renewed-token")}});
        });
        app->setEndHandler([this](bool) { appEnded = true; });
        app->resume();
        helper =
            OVXPCVoltaneCaptureHelper::create(OVXPCConnection::create(fds[1], platform::DispatchQueue::main()), "15");
        helper->resume([this] { helperEnded = true; });
    }
    void TearDown() override {
        app.reset();
        platform::drainMainQueueUntil([&] { return helperEnded; }, kLong);
        helper.reset();
        VoltaneEngine::destroyEngine();
        platform::drainMainQueue();
        LinkBase::setPingPeriodForTesting(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        DnsHostSettings::set(DnsHostSettings::defaults());
        room.stop();
    }

    // Sends a request; the reply's "result" lands in `out` (0/1, -1 before).
    void call(OVXPCMethod method, OVXPCConnection::Fields fields, int& out) {
        out = -1;
        ASSERT_TRUE(app->send(method, std::move(fields),
                              [&out](const OVXPCMessage& r) { out = r.boolField("result").value_or(false) ? 1 : 0; }));
    }
    OVXPCConnection::Fields startFields(OVXPCRect region) {
        OVXPCMessage m;
        m.setInfo({std::string("media-token"), kSubUid, kRoom});
        m.fields["region"] = region;
        return m.fields;
    }
    // The engine is made when the start is handled on the main queue.
    static bool mediaJoined() {
        return platform::drainMainQueueUntil(
            [] { return UserInfo::instance() && UserInfo::instance()->isMediaJoined(); }, kLong);
    }
    static bool mediaLeft() {
        return platform::drainMainQueueUntil(
            [] { return !UserInfo::instance() || !UserInfo::instance()->isMediaJoined(); }, kLong);
    }
    // The room's streams arrive until the join is reported (or the start answered).
    bool joinWithStreams(const int& startResult) {
        if (!mediaJoined()) return false;
        return platform::drainMainQueueUntil(
            [&] {
                if (!helper->hasJoinRoom() && startResult < 0) room.pushStreams();
                return helper->hasJoinRoom() || startResult >= 0;
            },
            kLong);
    }

    // Every line the helper wrote to its log so far.
    std::string helperLog() {
        auto service = ATHLogger::service();
        if (!service) return {};
        service->flush();
        return orvane::testing::filesBelow(service->logDirectory().value_or(""));
    }

    HelperRoom room;
    int appFd = -1;
    std::shared_ptr<OVXPCConnection> app;
    std::shared_ptr<OVXPCVoltaneCaptureHelper> helper;
    std::vector<std::string> asked;
    bool appEnded = false;
    bool helperEnded = false;
};

TEST(HelperPublishMode, FollowsTheRegionSize) {
    struct Case {
        double w, h;
        int32_t mode;
    };
    const Case cases[] = {{639, 367, 1},  {640, 367, 2},  {959, 543, 2},  {1279, 719, 3},  {1280, 719, 4},
                          {1599, 899, 4}, {1600, 900, 5}, {1000, 300, 3}, {1920, 1080, 5}, {0, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(OVXPCVoltaneCaptureHelper::publishModeForRegion({0, 0, c.w, c.h}), c.mode) << c.w << "x" << c.h;
}

TEST_F(HelperService, JoinsAsTheSubUidRecordsAndFollowsTheRegion) {
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(fillRootRectangles(xvfb.display(), {{{0, 0, 640, 720}, 0xff0000}, {{640, 0, 640, 720}, 0x0000ff}}));
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 1280, 720}), started);
    ASSERT_TRUE(joinWithStreams(started));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, kLong));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(helper->hasJoinRoom());
    // The recorded screen is the sub-uid's video: encoded pictures of it
    // reach the room's video uplink.
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !room.video.video().empty(); }, kLong));
    auto engine = VoltaneEngine::allocWithZone();
    EXPECT_EQ(engine->myStrUid(), kSubUid);
    EXPECT_EQ(engine->channelName(), "500");
    EXPECT_EQ(engine->encoderConfiguration().playType, 2);
    EXPECT_EQ(engine->encoderConfiguration().publishMode, 4);
    // Nothing of the room is received.
    EXPECT_TRUE(engine->subscribeStreams().empty());

    struct Step {
        OVXPCMethod method;
        OVXPCConnection::Fields fields;
        int result;
        int32_t publishMode;
    };
    const std::vector<Step> steps = {
        {OVXPCMethod::UpdateScreenRecordRegion, {{"region", OVXPCRect{100, 100, 600, 300}}}, 1, 1},
        {OVXPCMethod::PauseScreenRecord, {}, 1, 1},
        {OVXPCMethod::ResumeScreenRecord, {}, 1, 1},
        {OVXPCMethod::UpdateScreenRecordRegion, {{"region", OVXPCRect{0, 0, 1000, 300}}}, 1, 3},
        {OVXPCMethod::StopScreenRecord, {}, 1, 3},
        // The record is stopped: the answers are still the engine's, which
        // takes a region (and its publish mode), a pause and a second stop.
        {OVXPCMethod::UpdateScreenRecordRegion, {{"region", OVXPCRect{0, 0, 100, 100}}}, 1, 1},
        {OVXPCMethod::PauseScreenRecord, {}, 1, 1},
        {OVXPCMethod::StopScreenRecord, {}, 1, 1},
    };
    for (const auto& s : steps) {
        int result = -1;
        call(s.method, s.fields, result);
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return result >= 0; }, kLong)) << OVXPCMethodName(s.method);
        EXPECT_EQ(result, s.result) << OVXPCMethodName(s.method);
        EXPECT_EQ(helper->publishMode(), s.publishMode) << OVXPCMethodName(s.method);
        EXPECT_EQ(engine->encoderConfiguration().publishMode, s.publishMode) << OVXPCMethodName(s.method);
    }

    // The engine's token is about to expire: the application is asked, and
    // the engine gets the fresh one.
    VoltaneNotificationSdkAuthResInfo auth;
    auth.sdkAuthResult = 10007;
    VoltaneAPI::postNotification2MainThread(kVoltaneAPINotification_SdkAuthRes,
                                            std::any(std::make_shared<VoltaneNotificationSdkAuthResInfo>(auth)));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return !asked.empty(); }, kLong));
    EXPECT_EQ(asked, std::vector<std::string>{"getTokenWithReply"});

    // Closing leaves the room and keeps the engine for a later start.
    bool closed = false;
    ASSERT_TRUE(app->send(OVXPCMethod::CloseScreenRecord, {}, [&](const OVXPCMessage&) { closed = true; }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return closed; }, kLong));
    EXPECT_FALSE(helper->hasJoinRoom());
    EXPECT_TRUE(mediaLeft());
    unsetenv("DISPLAY");
}

TEST_F(HelperService, AScreenThatCannotBeRecordedFailsTheStartAndLeaves) {
    unsetenv("DISPLAY");
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 640, 360}), started);
    ASSERT_TRUE(joinWithStreams(started));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, kLong));
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(helper->hasJoinRoom());
    EXPECT_TRUE(mediaLeft());
    // The engine holds its screen record open even when it refused to start
    // it: the close that follows must stop it there, or the kept engine would
    // publish a screen nobody records once a later start joins.
    EXPECT_FALSE(VoltaneEngine::allocWithZone()->isScreenRecordOpen());
}

// A second start on the same connection reuses the engine the first one
// made and joins again with the new region's publish mode.
TEST_F(HelperService, ASecondStartReusesTheEngineAndJoinsAgain) {
    unsetenv("DISPLAY");
    const std::pair<OVXPCRect, int32_t> starts[] = {{{0, 0, 640, 360}, 2}, {{0, 0, 1600, 900}, 5}};
    std::shared_ptr<VoltaneEngine> first;
    for (const auto& [region, mode] : starts) {
        SCOPED_TRACE(region.description());
        int started = -1;
        call(OVXPCMethod::StartScreenRecord, startFields(region), started);
        ASSERT_TRUE(joinWithStreams(started));
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, kLong));
        ASSERT_TRUE(mediaLeft());
        if (!first) first = VoltaneEngine::allocWithZone();
        EXPECT_EQ(VoltaneEngine::allocWithZone(), first);
        EXPECT_EQ(helper->publishMode(), mode);
    }
    EXPECT_NE(helperLog().find("publishMode: 5, region: {{0, 0}, {1600, 900}}, setVideoEncoderConfig result: 0"),
              std::string::npos);
}

// The helper takes the region as the application sends it, even one that
// lies past every screen: it joins for it and lets the recorder judge it.
// With nothing to record there the start is answered false after the join
// and the room is left.
TEST_F(HelperService, AnyRegionSentIsJoinedForAndLeftToTheRecorder) {
    unsetenv("DISPLAY");
    const std::pair<OVXPCRect, int32_t> regions[] = {{{40000, 0, 640, 360}, 2}, {{0, 0, 640, -1}, 2}};
    for (const auto& [region, mode] : regions) {
        SCOPED_TRACE(region.description());
        int started = -1;
        call(OVXPCMethod::StartScreenRecord, startFields(region), started);
        ASSERT_TRUE(joinWithStreams(started)) << "the helper did not join for the region";
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return started >= 0; }, kLong));
        EXPECT_EQ(started, 0);
        EXPECT_EQ(helper->publishMode(), mode);
        EXPECT_NE(helperLog().find("publishMode: " + std::to_string(mode) + ", region: " + region.description()),
                  std::string::npos);
        EXPECT_TRUE(mediaLeft());
    }
    EXPECT_FALSE(helper->hasJoinRoom());
}

// No join success comes (the room never sends its streams): a close while
// waiting leaves at once, and the start is answered false by the time-out.
TEST_F(HelperService, JoinTimeOutAnswersTheStartFalse) {
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 640, 360}), started);
    ASSERT_TRUE(mediaJoined());
    bool closed = false;
    ASSERT_TRUE(app->send(OVXPCMethod::CloseScreenRecord, {}, [&](const OVXPCMessage&) { closed = true; }));
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return closed; }, kLong));
    // The close left the room but did not answer the start: its reply is
    // still kept for the time-out.
    EXPECT_EQ(started, -1);
    EXPECT_TRUE(helper->screenRecordReply());
    ASSERT_TRUE(
        platform::drainMainQueueUntil([&] { return started >= 0; }, OVXPCVoltaneCaptureHelper::kJoinTimeout + 5s));
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(helper->screenRecordReply()) << "answered once, then dropped";
    EXPECT_FALSE(helper->hasJoinRoom());
}

// The application stops reading without closing: the helper's ask for a
// fresh token cannot be written, and the helper says so in its log.
TEST_F(HelperService, ATokenAskThatCannotReachTheApplicationIsLogged) {
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 640, 360}), started);
    ASSERT_TRUE(mediaJoined());
    ASSERT_EQ(::shutdown(appFd, SHUT_RD), 0);
    VoltaneNotificationSdkAuthResInfo auth;
    auth.sdkAuthResult = 10007;
    VoltaneAPI::postNotification2MainThread(kVoltaneAPINotification_SdkAuthRes,
                                            std::any(std::make_shared<VoltaneNotificationSdkAuthResInfo>(auth)));
    EXPECT_TRUE(platform::drainMainQueueUntil(
        [&] { return helperLog().find("remoteObjectProxyWithErrorHandler error: ") != std::string::npos; }, kLong));
    EXPECT_TRUE(asked.empty());
}

// Every letter is upper-cased, not only the ASCII ones; bytes that are no
// UTF-8 come back as they went.
TEST_F(HelperService, UpperCasesEveryLetterOfTheText) {
    const std::pair<std::string, std::string> cases[] = {
        {"hello", "HELLO"},
        {"caf\xC3\xA9 \xC3\xA0 9h", "CAF\xC3\x89 \xC3\x80 9H"},  // café à 9h
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"},      // привет
        {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93"},  // αβγ
        {"a\xFFz\xC3", "A\xFFZ\xC3"},                              // no UTF-8
        {"\xE4\xBC\x9A\xE8\xAE\xAE", "\xE4\xBC\x9A\xE8\xAE\xAE"},  // 会议: no case
    };
    for (const auto& [in, out] : cases) {
        std::optional<std::string> upper;
        ASSERT_TRUE(app->send(OVXPCMethod::UpperCaseString, {{"text", in}},
                              [&](const OVXPCMessage& r) { upper = r.stringField("text"); }));
        ASSERT_TRUE(platform::drainMainQueueUntil([&] { return upper.has_value(); }, kLong));
        EXPECT_EQ(*upper, out) << in;
    }
}

TEST_F(HelperService, TheApplicationGoingAwayEndsTheHelper) {
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 640, 360}), started);
    ASSERT_TRUE(mediaJoined());
    app.reset();
    ASSERT_TRUE(platform::drainMainQueueUntil([&] { return helperEnded; }, kLong));
    EXPECT_TRUE(mediaLeft());
    // Logged, as every line of the helper, after the name of the function
    // that set the handler up.
    const std::string log = helperLog();
    EXPECT_NE(log.find("resume remote XPC Service interrupt"), std::string::npos);
    EXPECT_EQ(log.find("operator() remote XPC Service"), std::string::npos);
}

// The room is left and the engine destroyed as the connection's end is
// handled: the helper has ended by the time its sub-uid is out of the room,
// it keeps no engine waiting on the room after the application went away.
TEST_F(HelperService, TheApplicationGoingAwayLeavesAndEndsTogether) {
    int started = -1;
    call(OVXPCMethod::StartScreenRecord, startFields({0, 0, 640, 360}), started);
    ASSERT_TRUE(mediaJoined());
    ASSERT_FALSE(helperEnded);
    app.reset();
    ASSERT_TRUE(mediaLeft());
    EXPECT_TRUE(helperEnded);
    EXPECT_TRUE(VoltaneAPI::sharedInstance() == nullptr);
}

}  // namespace
