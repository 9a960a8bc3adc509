// The media example's join against the loopback peers (signalling, meeting
// service, messaging): the member information of the meeting, the messaging
// login, the chat room with the screen's extra information, then the media
// bridge's room; leaving leaves the chat room too.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/bridge/OVVoltaneManager.h"
#include "app/example/OVExampleParlenViewController.h"
#include "app/example/OVExampleVoltaneViewController.h"
#include "app/kit/tests/QtTestSupport.h"
#include "client/meeting/OVParlenManager.h"
#include "client/meeting/tests/MeetingBed.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "capture_helper/tests/HelperRoom.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/media_peer/UplinkVideoFrames.h"

using orvane::testing::MeetingBed;

namespace {
class ExampleRoom : public MeetingBed {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        MeetingBed::SetUpTestSuite();
    }
    void SetUp() override { OVVoltaneManager::resetSharedManager(); }
    void TearDown() override {
        OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(nullptr);
        OVVoltaneManager::resetSharedManager();
    }
};
}  // namespace

TEST_F(ExampleRoom, JoiningGoesThroughTheMeetingMessagingAndTheChatRoomToTheMediaRoom) {
    const auto [meetingId, roomId] = startMeetingAs(kHost);
    OVExampleVoltaneViewController screen;
    screen.setMeetingId(meetingId);
    screen.onJoinRoomButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return OVVoltaneManager::sharedManager()->currentRoomId() == std::to_string(roomId); }));
    EXPECT_TRUE(screen.console().has("roomid:" + std::to_string(roomId)));
    auto parlen = OVParlenManager::sharedManager();
    EXPECT_TRUE(parlen->isLoggedIn());
    ASSERT_TRUE(parlen->isJoinedRoom());

    screen.onLeaveRoomButtonClick();
    EXPECT_TRUE(OVVoltaneManager::sharedManager()->currentRoomId().empty() ||
                !OVVoltaneManager::sharedManager()->hasJoinRoom());
    ASSERT_TRUE(ovWaitUi([&] { return !parlen->isJoinedRoom(); }));
}

// A remote member's video going live makes the screen's remote canvas for
// that member and enables the remote toggles; volumes reach the meters, and
// a member missing from a report reads 0.
TEST_F(ExampleRoom, ARemoteVideoGoingLiveGivesTheRemoteCanvasAndToggles) {
    OVExampleVoltaneViewController screen;
    EXPECT_FALSE(screen.remoteUid());
    screen.voltaneRemoteUserDidChangeVideoLiveStatus("5002", false);
    EXPECT_FALSE(screen.remoteUid());
    screen.voltaneRemoteUserDidChangeVideoLiveStatus("5002", true);
    EXPECT_EQ(screen.remoteUid(), "5002");
    screen.voltaneDidReceiveRemoteVolumeIndications({{"5003", 10}, {"5002", 77}});
    screen.voltaneDidReceiveLocalVolumeIndication(33);
    const auto* ui = screen.findChild<QProgressBar*>("remoteLevelIndicator");
    const auto* local = screen.findChild<QProgressBar*>("localLevelIndicator");
    ASSERT_TRUE(ui && local);
    EXPECT_EQ(ui->value(), 77);
    EXPECT_EQ(local->value(), 33);
    // A report without the remote member (he fell silent) empties his meter.
    screen.voltaneDidReceiveRemoteVolumeIndications({{"5003", 12}});
    EXPECT_EQ(ui->value(), 0);
    for (const char* name : {"remoteAudioDisableButton", "remoteVideoDisableButton"})
        EXPECT_TRUE(screen.findChild<QPushButton*>(name)->isEnabled()) << name;
}

// The chat-room example: signed in to messaging, the meeting number typed
// in gives its chat room; the room's information reaches the console and
// leaving leaves the room.
TEST_F(ExampleRoom, TheChatRoomScreenJoinsTheTypedMeetingsRoom) {
    const auto [meetingId, roomId] = startMeetingAs(kHost);
    (void)roomId;
    OVExampleParlenViewController screen;
    auto parlen = OVParlenManager::sharedManager();
    screen.onLoginButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return parlen->isLoggedIn(); }));
    screen.findChild<QLineEdit*>("meetingIdTextField")->setText(QString::number(meetingId));
    screen.onJoinRoomButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return parlen->isJoinedRoom(); }));
    screen.onFetchRoomInfoButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("authorization:"); }));
    screen.onLeaveRoomButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return !parlen->isJoinedRoom(); }));
}

// Outside any room the fetch of the room's information fails; the screen
// still writes its line, with no URL and authorization 0.
TEST_F(ExampleRoom, TheRoomInformationLineIsWrittenForAFailedFetchToo) {
    OVExampleParlenViewController screen;
    ASSERT_FALSE(OVParlenManager::sharedManager()->isJoinedRoom());
    screen.onFetchRoomInfoButtonClick();
    ASSERT_TRUE(ovWaitUi([&] { return screen.console().has("authorization:"); }));
    EXPECT_TRUE(screen.console().has("meetingUrl:(null) authorization:0"));
}

#ifdef ORVANE_CAPTURE_HELPER_PROGRAM
namespace {

// The mean colour of the latest picture the helper published, once `more`
// frames past `since` have come; nothing when they do not come.
std::optional<orvane::testing::media::UplinkPicture::Rgb> latestColour(capture_helper_test::HelperRoom& room,
                                                                       std::size_t since, std::size_t more = 10) {
    if (!ovWaitUi([&] { return room.frames.count() >= since + more; }, 30000)) return std::nullopt;
    std::string error;
    const auto pictures = orvane::testing::media::decodeUplinkVideo(room.frames.frames(), error, 1);
    if (pictures.empty()) return std::nullopt;
    return pictures.back().meanColour(0.2, 0.2, 0.8, 0.8);
}
bool isRed(const orvane::testing::media::UplinkPicture::Rgb& c) { return c.r > 170 && c.g < 80 && c.b < 80; }
bool isBlue(const orvane::testing::media::UplinkPicture::Rgb& c) { return c.b > 170 && c.r < 80 && c.g < 80; }
}  // namespace

// The screen's recording controls through the capture client and the real
// helper, which joins the loopback media room and records a private X
// server whose left half is red and right half blue: start shares the second
// of two displays (the right half), each of pause, resume and region is
// answered by the helper and written to the console, the region moves what
// the room receives to the red corner, and close ends the share, after which
// the helper refuses to pause.
TEST_F(ExampleRoom, TheRecordingControlsDriveTheHelpersShareOfTheScreen) {
    XvfbServer xvfb("1280x720x24");
    if (!xvfb.valid()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(fillRootRectangles(xvfb.display(), {{{0, 0, 640, 720}, 0xff0000}, {{640, 0, 640, 720}, 0x0000ff}}));
    capture_helper_test::HelperRoom room;
    ASSERT_TRUE(room.start());
    OVVoltaneCaptureManager::resetSharedManager();
    auto capture = OVVoltaneCaptureManager::sharedManager();
    const nlohmann::json displays =
        nlohmann::json::array({{{"name", "left"}, {"region", "{{0, 0}, {640, 720}}"}, {"isFullScreen", true}},
                               {{"name", "right"}, {"region", "{{640, 0}, {640, 720}}"}, {"isFullScreen", true}},
                               {{"name", "xterm"}, {"region", "{{5, 5}, {300, 200}}"}, {"isFullScreen", false}}});
    capture->setSources({[] { return capture_helper_test::kSubUid; }, [] { return std::string("media-token"); },
                         [] { return capture_helper_test::kRoom; }, [&] { return displays; }});
    capture->setHelperProgram(
        ORVANE_CAPTURE_HELPER_PROGRAM,
        {"ORVANE_MEDIA_HOST=127.0.0.1", "ORVANE_MEDIA_PORT=" + std::to_string(room.ap.port()),
         "ORVANE_APP_ID=" + std::to_string(capture_helper_test::kAppId), "DISPLAY=" + xvfb.display()});

    OVExampleVoltaneViewController screen;
    auto press = [&](const char* name) {
        auto* b = screen.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    };
    auto answered = [&](const std::string& line) {
        return ovWaitUi(
            [&] {
                room.pushStreams();  // the room's streams complete the helper's join
                return screen.console().has(line);
            },
            30000);
    };

    press("startRecordScreenButton");
    ASSERT_TRUE(answered("startScreenRecordWithRegion result:1"));
    EXPECT_EQ(capture->recordStatus(), 2u);
    auto seen = latestColour(room, room.frames.count());
    ASSERT_TRUE(seen);
    EXPECT_TRUE(isBlue(*seen)) << seen->r << "," << seen->g << "," << seen->b;

    press("pauseRecordScreenButton");
    ASSERT_TRUE(answered("pauseScreenRecord result:1"));
    press("resumeRecordScreenButton");
    ASSERT_TRUE(answered("resumeScreenRecord result:1"));

    press("updateRecordScreenRegionButton");
    ASSERT_TRUE(answered("updateScreenRecordRegion result:1"));
    // Frames keep coming after the resume, now from the 400-point corner.
    ASSERT_TRUE(ovWaitUi(
        [&] {
            seen = latestColour(room, room.frames.count(), 5);
            return seen && isRed(*seen);
        },
        30000))
        << (seen ? std::to_string(seen->r) + "," + std::to_string(seen->g) + "," + std::to_string(seen->b)
                 : "no frames");

    press("closeRecordScreenButton");
    EXPECT_EQ(capture->recordStatus(), 0u);
    press("pauseRecordScreenButton");
    EXPECT_TRUE(answered("pauseScreenRecord result:0"));

    capture->disableXPCService();
    OVVoltaneCaptureManager::resetSharedManager();
    room.stop();
}
#endif
