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
#include "app/meeting/OVParlenManager.h"
#include "app/meeting/tests/MeetingBed.h"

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
// that member and enables the remote toggles; volumes reach the meters.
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
