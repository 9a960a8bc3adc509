// The meeting-room window on the real media bridge and engine, logged in at
// the media access point and proxy on loopback: opening the window joins the
// meeting's media room; the join gives the local canvas in the layout's
// preview; each live remote video gets a canvas whose render view receives
// that member's pictures, and loses it when the video stops; volumes reach
// the layout and the volume notifications; bad network shows on the member's
// tile; a share's video left over after the share ended is dropped; losing
// the media connection closes the window and leaves the room. The layouts:
// the gallery at opening with the local preview in its centre and the
// remote videos in its strip, the grid on the mode button (and back), the
// gallery forced while a member shares with the share in the centre.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVToast.h"
#include "app/kit/tests/QtTestSupport.h"
#include "client/common/OVStatistic.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/OVMeetingRoomLogicHub.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/meetingroom/view/OVMeetingSharingBarView.h"
#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"
#include "app/kit/OVImageNamed.h"
#include "app/home/OVInvitedWindowController.h"
#include "client/meeting/OVMeetingInfo.h"
#include "app/shell/OVMeetingRoomWindowController.h"
#include "framework/logging/ATHLogger.h"
#include "framework/logging/tests/LogTestSupport.h"
#include "ui_OVMeetingRoomWindowController.h"
#include "media/sdk/bridge/UidMap.h"
#include "media/sdk/facade/ZQVideoEngine.h"
#include "media/sdk/facade/ZQVideoEngineImp.h"
#include "media/sdk/facade/tests/FacadeFixture.h"
#include "media/video/decode/ZQVideolibView.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/component/OVServiceShell.h"
#include "testing/TempDir.h"
#include "testing/media_room/MediaRoom.h"

using facade_test::kLong;
using orvane::testing::waitUntil;
namespace peer = orvane::testing::media;

namespace {

constexpr std::uint64_t kSubUidBit = 0x800000000ull;
constexpr std::uint64_t kMe = 4242;

OVMemberInfoPtr member(const std::string& uid, const std::string& name) {
    auto m = std::make_shared<OVMemberInfo>();
    m->uid = uid;
    m->name = name;
    return m;
}

class MeetingRoomMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        OVMainQueuePump::install();
    }
    static void TearDownTestSuite() { OVMainQueuePump::uninstall(); }

    void SetUp() override {
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        platform::UserDefaults::resetSharedInstances();
        ASSERT_TRUE(mediaRoom.start());
        LiveServiceChannel::setEnabledForTesting(false);
        OVServiceShell::install({[] { return kMe; }, {}, {}, {}});
        OVVoltaneManager::setIdentity({[] { return std::to_string(kMe); }, [] { return std::string("media-token"); },
                                       [] { return kMe | kSubUidBit; }});
        OVVoltaneManager::setAppId("15");
        OVVoltaneManager::resetSharedManager();
        bridge = OVVoltaneManager::sharedManager();
        bridge->setupVoltane();
        ASSERT_TRUE(bridge->voltane());
        ASSERT_TRUE(waitUntil([&] { return ap.logins() >= 1; }, kLong));

        meeting = std::make_shared<OVMeeting>();
        meeting->info().meetingId = "900100200";
        meeting->info().roomId = "500";
        meeting->info().topic = "周会";
        meeting->videoMemberList() = {member(std::to_string(kMe), "我"), member("7", "Bob")};
        OVMeetingRoomDataHub::sharedHub().setMeeting(meeting);
    }
    void TearDown() override {
        if (room) room->closeWithoutAsking();
        delete room.data();
        platform::drainMainQueue();
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
        OVVoltaneManager::resetSharedManager();
        bridge.reset();
        platform::drainMainQueue();
        OVVoltaneManager::setIdentity({});
        OVVoltaneManager::setAppId("1032837259");
        OVServiceShell::install({});
        mediaRoom.stop();
        LiveServiceChannel::setEnabledForTesting(true);
        platform::UserDefaults::setRootDirectory({});
        platform::UserDefaults::resetSharedInstances();
    }
    void openRoom() {
        room = new OVMeetingRoomWindowController;
        room->refresh();
    }
    void pushStreams(const std::vector<facade_test::PeerStream>& list) { mediaRoom.listStreams("500", kMe, list); }
    bool drainUntil(const std::function<bool()>& f) { return platform::drainMainQueueUntil(f, kLong); }
    // The member's tile in the layout in use.
    OVMeetingGalleryMediaView* tileOf(const std::string& uid) { return room->mediaTileOfUid(uid); }
    static QWidget* hostOf(const OVCanvasPtr& canvas) {
        QWidget* view = ov_canvasWidget(canvas);
        return view ? view->parentWidget() : nullptr;
    }
    const OVCanvasPtr& remote(const std::string& uid) { return room->mapRemoteCanvas().at(uid); }

    orvane::testing::TempDir dir;
    peer::MediaRoom mediaRoom;
    peer::MediaAccessPoint& ap = mediaRoom.ap;
    std::shared_ptr<OVVoltaneManager> bridge;
    std::shared_ptr<OVMeeting> meeting;
    QPointer<OVMeetingRoomWindowController> room;
};

// Opening names the meeting inside the room, not in the window's title: the
// title stays empty and the number field shows the meeting's id.
TEST_F(MeetingRoomMedia, OpeningLeavesTheWindowTitleEmptyAndShowsTheIdInside) {
    openRoom();
    EXPECT_TRUE(room->windowTitle().isEmpty()) << room->windowTitle().toStdString();
    EXPECT_TRUE(room->ui()->textFieldMeetingID->text().startsWith("ID:"))
        << room->ui()->textFieldMeetingID->text().toStdString();
}

// Opening counts the members and copies the video members; the layout gets
// them, and the microphone and camera controls their state, from the join's
// first member list. Until then both controls show their off pictures: both
// devices are off until the join's choices are applied.
TEST_F(MeetingRoomMedia, OpeningCountsTheMembersAndLeavesLayoutAndIconsToTheFirstList) {
    openRoom();
    EXPECT_EQ(room->ui()->buttonMember->text(), "0");
    ASSERT_EQ(room->sortedVideoMembers().size(), 2u);
    EXPECT_EQ(room->sortedVideoMembers()[1]->uid, "7");
    auto* gallery = room->galleryMediaViewController();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(tileOf("7"), nullptr);
    EXPECT_TRUE(gallery->viewMediaGallery()->isHidden());
    EXPECT_EQ(ov_imageNameOf(room->ui()->segmentAudio), "mic_icon_red");
    EXPECT_EQ(ov_imageNameOf(room->ui()->segmentVideo), "video_icon_red");
    EXPECT_FALSE(room->ui()->segmentAudio->icon().isNull());
    EXPECT_FALSE(room->ui()->segmentVideo->icon().isNull());

    room->didMemberListReady(true);
    ASSERT_NE(tileOf("7"), nullptr);
    EXPECT_EQ(tileOf("7"), gallery->arrayGalleryViews().at(0));
    EXPECT_FALSE(gallery->viewMediaGallery()->isHidden());
}

TEST_F(MeetingRoomMedia, JoinGivesTheLocalCanvasAndOneCanvasPerLiveRemoteVideo) {
    openRoom();
    EXPECT_EQ(bridge->currentRoomId(), "500");
    ASSERT_TRUE(bridge->delegate());
    EXPECT_FALSE(room->localCanvas());  // not before the room is joined

    pushStreams({{"15_bob_a", 7, 2, "7"}, {"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    EXPECT_TRUE(bridge->hasJoinRoom());
    // The local canvas fills the layout's preview view.
    QWidget* local = ov_canvasWidget(room->localCanvas());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->parentWidget(), room->mediaViewController()->getLoaclPreView());
    EXPECT_EQ(room->localCanvas()->uid, std::to_string(kMe));
    // The engine holds the local canvas on that view too, and places its own
    // preview view in it.
    ASSERT_TRUE(room->localCanvas()->view);
    EXPECT_EQ(room->localCanvas()->view->native(), static_cast<void*>(local));
    ASSERT_TRUE(bridge->voltane()->childView());
    EXPECT_EQ(bridge->voltane()->childView()->superview(), room->localCanvas()->view);
    // Bob's canvas renders into a view that receives his pictures.
    auto* bobView = qobject_cast<OVVideoRenderView*>(ov_canvasWidget(room->mapRemoteCanvas().at("7")));
    ASSERT_TRUE(bobView);
    EXPECT_EQ(bobView->uid(), "7");
    EXPECT_EQ(room->mapRemoteCanvas().size(), 1u);
    // The engine has his canvas too, on his view.
    const auto engineCanvases = bridge->voltane()->remoteVideoCanvases();
    ASSERT_EQ(engineCanvases.count("7"), 1u);
    ASSERT_TRUE(engineCanvases.at("7")->view);
    EXPECT_EQ(engineCanvases.at("7")->view->native(), static_cast<void*>(static_cast<QWidget*>(bobView)));
    // The meeting records both of his streams as live.
    EXPECT_TRUE(meeting->videoNotificationCache().at("7"));
    EXPECT_TRUE(meeting->audioNotificationCache().at("7"));
    // The user joined without wanting microphone or camera: both stay off.
    EXPECT_FALSE(bridge->hasEnabledLocalAudio());
    EXPECT_FALSE(bridge->hasEnabledLocalVideo());

    // His video stops: the canvas goes, the audio stays.
    pushStreams({{"15_bob_a", 7, 2, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->mapRemoteCanvas().empty(); }));
    EXPECT_FALSE(meeting->videoNotificationCache().at("7"));
    EXPECT_TRUE(meeting->audioNotificationCache().at("7"));
}

// A member who leaves the chat room and comes back before the media room saw
// his video stop (his client reconnected at once) still has his video live,
// and the media room reports nothing anew: his leaving took his canvas, his
// return gives it back, in his tile. One who comes back without his video
// gets no canvas.
TEST_F(MeetingRoomMedia, AMemberWhoComesBackBeforeHisVideoStoppedHasHisCanvasAgain) {
    openRoom();
    pushStreams({{"15_bob_a", 7, 2, "7"}, {"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->mapRemoteCanvas().count("7"); }));
    auto bob = meeting->videoMemberList().back();
    meeting->videoMemberList().pop_back();
    room->didRemoveMember(bob);
    EXPECT_FALSE(room->mapRemoteCanvas().count("7"));

    meeting->videoMemberList().push_back(bob);
    room->didAddMember(bob);
    ASSERT_TRUE(room->mapRemoteCanvas().count("7"));
    auto* view = qobject_cast<OVVideoRenderView*>(ov_canvasWidget(remote("7")));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->uid(), "7");
    ASSERT_TRUE(tileOf("7"));
    EXPECT_EQ(hostOf(remote("7")), tileOf("7")->mediaView());

    // His video stops while he is away: back, he has no canvas.
    meeting->videoMemberList().pop_back();
    room->didRemoveMember(bob);
    pushStreams({{"15_bob_a", 7, 2, "7"}});
    ASSERT_TRUE(drainUntil([&] { return !meeting->videoNotificationCache().at("7"); }));
    meeting->videoMemberList().push_back(bob);
    room->didAddMember(bob);
    EXPECT_FALSE(room->mapRemoteCanvas().count("7"));
}

// The same return handled in one turn of the event loop, as it is when
// his leaving and his coming back reach the room together: the view his
// leaving took goes (deferred) after the one his return made has asked for
// his pictures, and the pictures the decoder hands over after that still
// reach the new view in his tile.
class MeetingRoomMediaPictures : public MeetingRoomMedia {
protected:
    // The front the media engine makes (and holds) as the bridge sets it up,
    // which takes the views' registrations, so that the test can hand it
    // what the decoder would.
    void SetUp() override {
        static ZQVideoEngine* made = nullptr;
        made = nullptr;
        ZQVideoEngine::installFrontFactory(
            [] { return made = new ZQVideoEngine(std::make_unique<ZQVideoEngineImp>()); });
        MeetingRoomMedia::SetUp();
        ZQVideoEngine::installDefaultFactory();
        videoFront = made;
    }
    // One grey 160 x 90 picture of this member's stream, as the decoder
    // hands it to the engine on its own thread.
    void decoded(const std::shared_ptr<ZQVideolibView>& stream, uint64_t pts) {
        platform::CVPixelBufferRef p;
        ASSERT_EQ(
            platform::CVPixelBuffer::create(160, 90, platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &p), 0);
        p->lockBaseAddress();
        for (int row = 0; row < 90; ++row)
            std::fill_n(p->baseAddressOfPlane(0) + row * p->bytesPerRowOfPlane(0), 160, std::uint8_t(120));
        for (int row = 0; row < 45; ++row)
            std::fill_n(p->baseAddressOfPlane(1) + row * p->bytesPerRowOfPlane(1), 160, std::uint8_t(128));
        p->unlockBaseAddress();
        std::thread([&] { videoFront->imp().receivePixelBufferFromDecoder(p, stream, pts); }).join();
    }
    ZQVideoEngine* videoFront = nullptr;
};

TEST_F(MeetingRoomMediaPictures, AMemberWhoLeavesAndComesBackInOneTurnStillGetsHisPicturesInHisTile) {
    openRoom();
    pushStreams({{"15_bob_a", 7, 2, "7"}, {"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->mapRemoteCanvas().count("7"); }));
    ASSERT_TRUE(videoFront);
    UidMap::addUid2String(7, "7");
    auto stream = ZQVideolibView::initWithFrame({0, 0, 160, 90});
    stream->connectToVideoInfo((uint64_t(7) << 32) | 3, 0);

    auto bob = meeting->videoMemberList().back();
    meeting->videoMemberList().pop_back();
    room->didRemoveMember(bob);
    meeting->videoMemberList().push_back(bob);
    room->didAddMember(bob);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(room->mapRemoteCanvas().count("7"));
    auto* view = qobject_cast<OVVideoRenderView*>(ov_canvasWidget(remote("7")));
    ASSERT_TRUE(view);
    ASSERT_TRUE(tileOf("7"));
    EXPECT_EQ(hostOf(remote("7")), tileOf("7")->mediaView());
    for (uint64_t pts = 40; pts <= 120; pts += 40) ASSERT_NO_FATAL_FAILURE(decoded(stream, pts));
    EXPECT_EQ(view->framesReceived(), 3u) << "his new view was not given his pictures";
    stream->disconnectFromVideoStream();
}

// The host, shown in the gallery's centre with his pictures coming, leaves
// the chat room before the media room reports his video stopped: the centre
// goes to the user, whose camera is off, and the host's pictures that still
// come are shown nowhere, neither in the centre nor behind it.
TEST_F(MeetingRoomMediaPictures, AHostWhoLeavesTheCentreBeforeHisVideoStopsIsShownNoMore) {
    meeting->videoMemberList().back()->isHost = true;
    openRoom();
    room->show();
    pushStreams({{"15_bob_a", 7, 2, "7"}, {"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    ASSERT_TRUE(videoFront);
    UidMap::addUid2String(7, "7");
    auto stream = ZQVideolibView::initWithFrame({0, 0, 160, 90});
    stream->connectToVideoInfo((uint64_t(7) << 32) | 3, 0);
    auto* gallery = room->galleryMediaViewController();
    QPointer<QWidget> hostView = ov_canvasWidget(remote("7"));
    ASSERT_TRUE(hostView);
    for (uint64_t pts = 40; pts <= 80; pts += 40) ASSERT_NO_FATAL_FAILURE(decoded(stream, pts));
    ASSERT_TRUE(drainUntil([&] {
        QCoreApplication::processEvents();
        return hostView->isVisibleTo(room);
    }));
    ASSERT_EQ(gallery->centerMediaUid(), "7");
    ASSERT_EQ(hostView->parentWidget(), gallery->viewMediaContent()->mediaView());

    auto host = meeting->videoMemberList().back();
    meeting->videoMemberList().pop_back();
    room->didRemoveMember(host);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (uint64_t pts = 120; pts <= 160; pts += 40) ASSERT_NO_FATAL_FAILURE(decoded(stream, pts));
    platform::drainMainQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(gallery->centerMediaUid(), std::to_string(kMe));
    EXPECT_TRUE(ov_canvasWidget(room->localCanvas())->isHidden());  // no picture of his own
    EXPECT_FALSE(hostView && hostView->isVisibleTo(room))
        << "the leaver's pictures are still shown, in "
        << (hostView->parentWidget() == gallery->viewMediaContent()->mediaView() ? "the centre" : "another place");
    stream->disconnectFromVideoStream();
}

// A member leaves the chat room (removed by the host, or gone) before the
// media room reports his video stopped: his canvas goes with him, its view
// out of the engine and out of the tiles, so the member who takes his tile
// in the grid shows his own picture or name, not the leaver's last picture.
// The stop that comes after finds nothing left to do.
TEST_F(MeetingRoomMedia, AMemberWhoLeavesTakesHisVideoViewWithHimBeforeHisVideoStops) {
    meeting->videoMemberList() = {member("7", "Bob"), member(std::to_string(kMe), "我"), member("8", "Carol"),
                                  member("9", "Dan")};
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    room->ui()->buttonMediaMode->click();
    auto* grid = room->gridMediaViewController();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->arrayViews().size(), 4);
    QPointer<QWidget> bobView = ov_canvasWidget(remote("7"));
    ASSERT_TRUE(bobView);
    EXPECT_EQ(bobView->parentWidget(), grid->arrayViews()[0]->mediaView());

    auto bob = meeting->videoMemberList().front();
    meeting->videoMemberList().erase(meeting->videoMemberList().begin());
    room->didRemoveMember(bob);
    EXPECT_FALSE(room->mapRemoteCanvas().count("7"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bobView) << "the leaver's video view stays, in "
                          << (bobView && bobView->parentWidget() ? bobView->parentWidget()->objectName().toStdString()
                                                                 : std::string("no parent"));
    // The user has the first tile now, with only his preview host in it.
    const auto* first = grid->arrayViews()[0];
    EXPECT_EQ(first->getUid(), std::to_string(kMe));
    EXPECT_EQ(first->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly),
              QList<QWidget*>{grid->getLoaclPreView()});

    pushStreams({});
    ASSERT_TRUE(drainUntil([&] { return !meeting->videoNotificationCache().at("7"); }));
    EXPECT_FALSE(room->mapRemoteCanvas().count("7"));
    EXPECT_EQ(first->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly),
              QList<QWidget*>{grid->getLoaclPreView()});
}

TEST_F(MeetingRoomMedia, VolumesAndNetworkQualityReachTheLayoutAndTheRows) {
    // Bob's audio is live: his name bar shows only while he speaks.
    meeting->videoMemberList()[1]->isAudioNotificationAvailable = true;
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));

    nlohmann::json remote;
    unsigned local = 0;
    int localPosts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver r(center,
                               center.addObserver("didReceiveRemoteVolumeIndications",
                                                  [&](const platform::Notification& n) { remote = n.userInfo; }));
    platform::ScopedObserver l(
        center, center.addObserver("didReceiveLocalVolumeIndication", [&](const platform::Notification& n) {
            local = std::any_cast<unsigned>(n.object);
            ++localPosts;
        }));
    bridge->onPlayVolumeIndication({{"7", 180, 0}});
    EXPECT_EQ(remote, (nlohmann::json{{"7", 180}}));
    // Bob speaks: the name bar of his strip tile shows; silent, it goes.
    ASSERT_TRUE(tileOf("7"));
    EXPECT_NE(tileOf("7"), room->galleryMediaViewController()->viewMediaContent());
    EXPECT_FALSE(tileOf("7")->viewUserContent()->isHidden());
    bridge->onPlayVolumeIndication({});
    EXPECT_TRUE(tileOf("7")->viewUserContent()->isHidden());
    bridge->onPlayVolumeIndication({{"7", 60, 0}});
    EXPECT_FALSE(tileOf("7")->viewUserContent()->isHidden());
    bridge->onPlayVolumeIndication({{"7", 0, 0}});
    EXPECT_TRUE(tileOf("7")->viewUserContent()->isHidden());
    bridge->onCaptureVolumeIndication(77);
    EXPECT_EQ(localPosts, 1);
    EXPECT_EQ(local, 77u);

    // Up to 3 up and 4 down is fine; more is bad, shown on the member's tile.
    ASSERT_TRUE(tileOf("7"));
    struct Row {
        unsigned up, down;
        bool bad;
    };
    for (const Row& row : {Row{3, 4, false}, Row{4, 0, true}, Row{0, 4, false}, Row{1, 5, true}, Row{0, 0, false}}) {
        bridge->onNetworkQuality("7", row.up, row.down);
        EXPECT_EQ(!tileOf("7")->imageViewBadNetWork()->isHidden(), row.bad) << row.up << "/" << row.down;
    }
    // The local user's report ("0") is for his own tile: the gallery's
    // centre shows no badge, the grid's tile of his does.
    bridge->onNetworkQuality("0", 5, 5);
    ASSERT_EQ(tileOf(std::to_string(kMe)), room->galleryMediaViewController()->viewMediaContent());
    EXPECT_TRUE(tileOf(std::to_string(kMe))->imageViewBadNetWork()->isHidden());
    room->ui()->buttonMediaMode->click();
    ASSERT_TRUE(room->isMediaModeGrid());
    bridge->onNetworkQuality("0", 5, 5);
    ASSERT_TRUE(tileOf(std::to_string(kMe)));
    EXPECT_TRUE(room->gridMediaViewController()->arrayViews().contains(tileOf(std::to_string(kMe))));
    EXPECT_FALSE(tileOf(std::to_string(kMe))->imageViewBadNetWork()->isHidden());
}

// A share's video that went live before any share was recorded is dropped
// at the next sharing update that finds nobody sharing.
TEST_F(MeetingRoomMedia, LeftoverShareVideoIsDroppedWhenNobodyShares) {
    openRoom();
    const std::string carolShare = std::to_string(std::uint64_t(8) | kSubUidBit);
    pushStreams({{"15_bob_v", 7, 1, "7"}, {"15_cs_v", 10, 1, carolShare}});
    ASSERT_TRUE(
        drainUntil([&] { return room->mapRemoteCanvas().count(carolShare) && room->mapRemoteCanvas().count("7"); }));
    room->updateSharingStatus();
    EXPECT_EQ(room->mapRemoteCanvas().count(carolShare), 0u);
    EXPECT_EQ(room->mapRemoteCanvas().count("7"), 1u);
    EXPECT_TRUE(room->subUidSharing().empty());
}

TEST_F(MeetingRoomMedia, LosingTheMediaConnectionClosesTheWindowAndLeavesTheRoom) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
    bridge->onConnectionLost();
    ASSERT_TRUE(drainUntil([&] { return !OVMeetingRoomDataHub::sharedHub().meeting(); }));
    EXPECT_FALSE(bridge->hasJoinRoom());
    EXPECT_EQ(bridge->currentRoomId(), "");
    EXPECT_FALSE(bridge->delegate());
}

// The room's lines go under "MeetingRoom", except the closing lines and the
// lines of the re-render, the local icons, the sharing state and the two
// device decisions, which go under "Meeting": the room's own steps of the
// media join (the local video made, a canvas already there) are the room's
// lines. (The member list's media choices are the session's step, at the
// join's first list; its line goes under the room's tag too.)
TEST_F(MeetingRoomMedia, TheRoomsLinesCarryTheirModuleTags) {
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    room->voltaneRemoteUserDidChangeVideoLiveStatus("7", true);  // his canvas is there already
    room->didMemberListReady(true);
    room->updateSharingStatus();
    room->didUpdateMeeting();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);

    const std::pair<const char*, const char*> expected[] = {
        {"createLocalVideo", "MeetingRoom"},           {"hasCanvas", "MeetingRoom"},
        {"didMemberListReady", "MeetingRoom"},         {"shouldOpenAudioFromPermission ", "Meeting"},
        {"shouldOpenVideoFromPermission ", "Meeting"}, {"updateMemberAndRenderMediaView", "Meeting"},
        {"updateSelfMeetingStatu", "Meeting"},         {"updateSharingStatus", "Meeting"},
    };
    const auto all = lines->lines();
    for (const auto& [start, tag] : expected) {
        SCOPED_TRACE(start);
        int seen = 0;
        for (const auto& [lineTag, text] : all)
            if (text.rfind(start, 0) == 0) {
                ++seen;
                EXPECT_EQ(lineTag, tag) << text;
            }
        EXPECT_GT(seen, 0) << "no line begins so";
    }
}

// The local icons follow the join's first member list (after its choices
// are applied); a later list, a refresh of the same members, leaves them as
// the member updates set them.
TEST_F(MeetingRoomMedia, ALaterMemberListLeavesTheLocalIconsAlone) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() != nullptr; }));
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    room->didMemberListReady(false);
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    bool listLogged = false;
    for (const auto& [tag, text] : lines->lines()) {
        listLogged = listLogged || text.rfind("didMemberListReady", 0) == 0;
        EXPECT_NE(text.rfind("updateSelfMeetingStatu", 0), 0u) << text;
    }
    EXPECT_TRUE(listLogged);
}

// Closing the room leaves the shared pixmap cache to the windows that drew
// into it: the home window the room brings back finds its pictures there.
TEST_F(MeetingRoomMedia, ClosingTheRoomLeavesTheSharedPixmapCacheAlone) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
    room->show();
    room->grab();
    QPixmap probe(8, 8);
    probe.fill(Qt::red);
    ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("home probe"), probe));
    room->closeWithoutAsking();
    ASSERT_TRUE(drainUntil([&] { return !OVMeetingRoomDataHub::sharedHub().meeting(); }));
    QPixmap found;
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("home probe"), &found));
    QPixmapCache::remove(QStringLiteral("home probe"));
}

// A room opened again shows the toolbar's pictures with the icons the room
// before it had: the same picture at the same size is the same icon, so the
// pictures the toolkit scaled from it for one meeting serve the next and the
// shared pixmap cache gains none for them.
TEST_F(MeetingRoomMedia, ARoomOpenedAgainShowsTheToolbarWithTheIconsOfTheRoomBefore) {
    auto toolbar = [&] {
        room->show();
        room->grab();
        std::vector<std::pair<std::string, qint64>> icons;
        for (QToolButton* b : {room->ui()->segmentAudio, room->ui()->segmentVideo, room->ui()->buttonMediaMode}) {
            EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
            icons.emplace_back(ov_imageNameOf(b).toStdString(), b->icon().cacheKey());
        }
        return icons;
    };
    openRoom();
    const auto first = toolbar();
    room->closeWithoutAsking();
    ASSERT_TRUE(drainUntil([&] { return !OVMeetingRoomDataHub::sharedHub().meeting(); }));
    delete room.data();
    OVMeetingRoomDataHub::sharedHub().setMeeting(meeting);
    openRoom();
    EXPECT_EQ(toolbar(), first);
}

// What closing releases: the member window, the media room, the meeting's
// logic and the data hub's meeting, between its lines of "=" (three and the
// leave line before, one after).
TEST_F(MeetingRoomMedia, ClosingTheRoomReleasesTheMeetingsPartsBetweenItsLines) {
    OVMeetingRoomUtil::initializeLogicHub();
    openRoom();
    // Small enough to leave room for the member window on the screen.
    room->resize(400, 300);
    room->move(10, 10);
    room->show();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom() && room->localCanvas(); }));
    QPointer<OVMeetingRoomMemberWindowController> members = room->memberWindowController();
    ASSERT_TRUE(members);
    ASSERT_TRUE(drainUntil([&] { return members->isVisible(); }));
    ASSERT_TRUE(OVMeetingRoomLogicHub::sharedHub().getChannelLogic());
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    room->closeWithoutAsking();
    ASSERT_TRUE(drainUntil([&] { return !OVMeetingRoomDataHub::sharedHub().meeting(); }));
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);

    EXPECT_TRUE(!members || !members->isVisible());
    EXPECT_FALSE(bridge->hasJoinRoom());
    EXPECT_EQ(bridge->currentRoomId(), "");
    for (const char* cls : {OVChannelLogic::kClassName, OVMediaLiveLogic::kClassName, OVMediaVideoLogic::kClassName})
        EXPECT_FALSE(OVMeetingRoomLogicHub::sharedHub().getLogicWithClass(cls)) << cls;
    const std::string rule(64, '=');
    const std::string leave = "windowWillClose, will leave brisca, parlen, etc...";
    std::vector<std::string> closing;
    for (const auto& [tag, text] : lines->lines())
        if (text == rule || text == leave) {
            EXPECT_EQ(tag, "Meeting") << text;
            closing.push_back(text);
        }
    EXPECT_EQ(closing, (std::vector<std::string>{rule, rule, rule, leave, rule}));
}

// Closing the room leaves the chat room even when the data hub holds no
// meeting any more; only the meeting's own leave needs the meeting.
TEST_F(MeetingRoomMedia, ClosingTheRoomLeavesTheChatRoomWithoutAMeeting) {
    openRoom();
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    auto lines = std::make_shared<TaggedTextAppender>();
    ATHLogger::sharedInstance()->addAppender(lines);
    room->closeWithoutAsking();
    ATHLogger::sharedInstance()->flushLog();
    ATHLogger::sharedInstance()->removeAppender(lines);
    bool left = false;
    for (const auto& [tag, text] : lines->lines())
        if (text.rfind("leaveChatRoomWithCompletionHandler", 0) == 0) left = true;
    EXPECT_TRUE(left) << "the chat room was not left";
}

// A member's "确定" to the closing question reports the answer, as a leave
// ("1"), while the room is still open, and then closes it. (The host's
// "离开会议" closes first: EndToEnd.TheHostsLeaveIsReportedOnceTheRoomHasClosed.)
TEST_F(MeetingRoomMedia, AMembersLeaveIsReportedBeforeTheRoomCloses) {
    std::vector<bool> closedAtReports;
    std::string exitButton;
    OVStatistic::setSink([&](const std::string&, const nlohmann::json& r) {
        auto info = nlohmann::json::parse(r["moreinfo"].get<std::string>());
        if (info.value("act_type", "") != OVStatActLeaveMeetingAlertClick) return;
        closedAtReports.push_back(!OVMeetingRoomDataHub::sharedHub().meeting());
        exitButton = info.value(OVStatKeyExitBtn, "");
    });
    openRoom();
    room->show();
    room->close();
    ASSERT_TRUE(drainUntil([&] { return room->closingSheet() && room->closingSheet()->isVisible(); }));
    QAbstractButton* answer = nullptr;
    for (auto* b : room->closingSheet()->buttons())
        if (b->text() == "确定") answer = b;
    ASSERT_NE(answer, nullptr);
    answer->click();
    ASSERT_TRUE(drainUntil([&] {
        QCoreApplication::processEvents();
        return !OVMeetingRoomDataHub::sharedHub().meeting() && !closedAtReports.empty();
    }));
    OVStatistic::setSink(nullptr);
    EXPECT_EQ(closedAtReports, std::vector<bool>{false});
    EXPECT_EQ(exitButton, "1");
}

// The share control's menu leads to the share checks; before the member
// list has made the user a member with the right to share, the room says he
// has none and no picker opens.
// Opening makes all four toolbar menu models, the screen's among them,
// before any control is clicked.
TEST_F(MeetingRoomMedia, OpeningMakesTheFourToolbarMenuModels) {
    openRoom();
    EXPECT_TRUE(room->menuViewModelScreen());
    EXPECT_TRUE(room->menuViewModelAudio());
    EXPECT_TRUE(room->menuViewModelVideo());
    EXPECT_TRUE(room->menuViewModelMore());
}

TEST_F(MeetingRoomMedia, ShareMenuChecksTheRightToShare) {
    openRoom();
    QMenu* menu = room->actionScreenShareClick(false);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0)->text(), "分享屏幕");
    menu->actions().at(0)->trigger();
    auto* toast = OVToast::toastForView(room);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text(), "您没有分享的权限");
    EXPECT_FALSE(room->menuViewModelScreen()->recordSelectWinController());
    // The same control keeps its one menu model.
    auto* model = room->menuViewModelScreen();
    delete room->actionScreenShareClick(false);
    EXPECT_EQ(room->menuViewModelScreen(), model);
    delete menu;
}

// The share menu's item is drawn as the room's other toolbar menu items:
// the item view with the share picture and title, which runs the item
// (here the checks, which refuse) when it is clicked.
TEST_F(MeetingRoomMedia, TheShareItemIsTheToolbarMenusItemView) {
    openRoom();
    room->setGeometry(0, 0, 640, 320);
    room->show();
    QPointer<QMenu> menu = room->actionScreenShareClick();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* item = menu->actions().at(0);
    EXPECT_EQ(item->data().toInt(), 4);
    EXPECT_TRUE(item->isEnabled());
    auto* action = qobject_cast<QWidgetAction*>(item);
    ASSERT_TRUE(action);
    auto* view = qobject_cast<OVMeetingToolMenuItemView*>(action->defaultWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->textFieldTitle()->text(), "分享屏幕");
    EXPECT_EQ(ov_imageNameOf(view->imageViewIcon()), "meeting_menu_icon_share");
    EXPECT_EQ(view->size(), OVMeetingToolMenuItemView::kSize);
    ASSERT_TRUE(drainUntil([&] { return view->isVisible(); }));
    // On the dark ground, with its white title and picture.
    const OVMenuInk ink = ovMenuInk(menu);
    EXPECT_GT(ink.darkGround, 0.5);
    EXPECT_GT(ink.light, 20);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    auto* toast = OVToast::toastForView(room);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text(), "您没有分享的权限");
    EXPECT_TRUE(!menu || !menu->isVisible());
}

// The share control's menu opens where the room's other toolbar menus open:
// two below the control's bottom edge, at its left edge.
TEST_F(MeetingRoomMedia, ShareMenuOpensTwoBelowItsControl) {
    openRoom();
    room->setGeometry(0, 0, 640, 320);  // its toolbar's menus fit on the screen
    room->show();
    QPointer<QMenu> menu = room->actionScreenShareClick();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isVisible());
    QWidget* control = room->ui()->segmentScreen;
    EXPECT_EQ(menu->pos(), control->mapToGlobal(QPoint(0, control->height() + 2)));
    menu->close();
}

// Joining shows the gallery: the local preview in its centre (nobody is
// host, so the centre is the user), the remote member's video in the strip.
TEST_F(MeetingRoomMedia, JoiningShowsTheGalleryWithTheLocalPreviewInTheCentre) {
    openRoom();
    auto* gallery = room->galleryMediaViewController();
    ASSERT_TRUE(gallery);
    EXPECT_FALSE(room->isMediaModeGrid());
    EXPECT_EQ(room->mediaViewController(), static_cast<OVMediaViewControllerProtocol*>(gallery));
    EXPECT_EQ(room->gridMediaViewController(), nullptr);  // not asked for yet
    EXPECT_EQ(gallery->parentWidget(), room->ui()->contentView);
    EXPECT_FALSE(gallery->isHidden());
    EXPECT_EQ(ov_imageNameOf(room->ui()->buttonMediaMode), "mode_gallery_icon");

    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    EXPECT_EQ(gallery->centerMediaUid(), std::to_string(kMe));
    EXPECT_EQ(gallery->viewMediaContent()->getUid(), std::to_string(kMe));
    EXPECT_EQ(hostOf(room->localCanvas()), gallery->getLoaclPreView());
    EXPECT_EQ(gallery->getLoaclPreView(), gallery->viewMediaContent()->mediaView());
    // Bob: strip tile 0, his video in it; the strip is shown.
    EXPECT_FALSE(gallery->viewMediaGallery()->isHidden());
    auto* strip0 = gallery->arrayGalleryViews().at(0);
    EXPECT_EQ(strip0->getUid(), "7");
    EXPECT_EQ(hostOf(remote("7")), strip0->mediaView());
    EXPECT_EQ(tileOf("7"), strip0);
    // His video stops: his tile keeps his name without a picture.
    pushStreams({});
    ASSERT_TRUE(drainUntil([&] { return room->mapRemoteCanvas().empty(); }));
    EXPECT_EQ(strip0->getUid(), "7");
    EXPECT_TRUE(strip0->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// The mode button switches to the grid (made then) and back; the video
// views move with the layout, and the choice is stored each time.
TEST_F(MeetingRoomMedia, SwitchingToTheGridAndBackMovesTheCanvases) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    auto* gallery = room->galleryMediaViewController();

    room->ui()->buttonMediaMode->click();
    ASSERT_TRUE(room->isMediaModeGrid());
    EXPECT_TRUE(OVMeetingConfigUtil::isGridViewMode());
    auto* grid = room->gridMediaViewController();
    ASSERT_TRUE(grid);
    EXPECT_EQ(room->mediaViewController(), static_cast<OVMediaViewControllerProtocol*>(grid));
    EXPECT_EQ(ov_imageNameOf(room->ui()->buttonMediaMode), "mode_grid_icon");
    EXPECT_FALSE(grid->isHidden());
    EXPECT_TRUE(gallery->isHidden());
    // Two members: Bob large, the local preview in the small tile.
    ASSERT_EQ(grid->arrayViews().size(), 2);
    EXPECT_EQ(hostOf(remote("7")), grid->arrayViews()[0]->mediaView());
    EXPECT_EQ(hostOf(room->localCanvas()), grid->getLoaclPreView());
    EXPECT_EQ(grid->getLoaclPreView()->parentWidget(), grid->arrayViews()[1]->mediaView());
    EXPECT_EQ(room->mediaTiles(), grid->arrayViews());
    // Nothing of the canvases stays in the gallery.
    EXPECT_FALSE(gallery->isAncestorOf(ov_canvasWidget(remote("7"))));
    EXPECT_FALSE(gallery->isAncestorOf(ov_canvasWidget(room->localCanvas())));

    room->ui()->buttonMediaMode->click();
    ASSERT_FALSE(room->isMediaModeGrid());
    EXPECT_FALSE(OVMeetingConfigUtil::isGridViewMode());
    EXPECT_EQ(room->mediaViewController(), static_cast<OVMediaViewControllerProtocol*>(gallery));
    EXPECT_EQ(room->gridMediaViewController(), grid);  // kept
    EXPECT_TRUE(grid->isHidden());
    EXPECT_FALSE(gallery->isHidden());
    EXPECT_EQ(hostOf(room->localCanvas()), gallery->viewMediaContent()->mediaView());
    EXPECT_EQ(hostOf(remote("7")), gallery->arrayGalleryViews().at(0)->mediaView());
    EXPECT_FALSE(grid->isAncestorOf(ov_canvasWidget(remote("7"))));
    EXPECT_FALSE(grid->isAncestorOf(ov_canvasWidget(room->localCanvas())));
    ASSERT_EQ(room->mediaTiles().size(), 1 + OVGalleryMediaViewController::kStripTiles);
    EXPECT_EQ(room->mediaTiles().at(0), gallery->viewMediaContent());
}

// The stored choice is the grid: the window opens in the grid.
// The room becoming the active window is told on the console, as the key
// and the main window.
TEST_F(MeetingRoomMedia, BecomingTheActiveWindowIsToldOnTheConsole) {
    openRoom();
    testing::internal::CaptureStderr();
    room->show();
    // The offscreen platform has no window manager to hand the keyboard over.
    QApplication::setActiveWindow(room);
    const bool active = drainUntil([&] { return room->isActiveWindow(); });
    QCoreApplication::processEvents();
    std::fflush(stderr);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(active);
    EXPECT_NE(err.find("windowDidBecomeKey\n"), std::string::npos) << err;
    EXPECT_NE(err.find("windowDidBecomeMain\n"), std::string::npos) << err;
}

TEST_F(MeetingRoomMedia, StoredGridChoiceOpensInTheGrid) {
    OVMeetingConfigUtil::saveGridViewMode(true);
    openRoom();
    ASSERT_TRUE(room->isMediaModeGrid());
    ASSERT_TRUE(room->gridMediaViewController());
    EXPECT_EQ(room->mediaViewController(),
              static_cast<OVMediaViewControllerProtocol*>(room->gridMediaViewController()));
    EXPECT_TRUE(room->galleryMediaViewController()->isHidden());
    EXPECT_TRUE(OVMeetingConfigUtil::isGridViewMode());
    // The local canvas made at the join goes to the grid's preview host,
    // Bob's video to the large tile.
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));
    EXPECT_EQ(hostOf(room->localCanvas()), room->gridMediaViewController()->getLoaclPreView());
    EXPECT_EQ(hostOf(remote("7")), room->gridMediaViewController()->arrayViews().at(0)->mediaView());
}

// A member's screen share, followed from the grid: the gallery is forced,
// the share's video takes the centre fitted whole, the sharing bar sits on
// it; the end of the share gives the centre back and drops its video.
TEST_F(MeetingRoomMedia, AShareTakesTheGalleryCentre) {
    auto carol = member("8", "Carol");
    meeting->videoMemberList().push_back(carol);
    OVMeetingConfigUtil::saveGridViewMode(true);
    openRoom();
    ASSERT_TRUE(room->isMediaModeGrid());
    const std::string carolShare = std::to_string(std::uint64_t(8) | kSubUidBit);
    pushStreams({{"15_bob_v", 7, 1, "7"}, {"15_cs_v", 10, 1, carolShare}});
    ASSERT_TRUE(drainUntil([&] {
        return room->localCanvas() && room->mapRemoteCanvas().count(carolShare) && room->mapRemoteCanvas().count("7");
    }));

    carol->sharing = 2;
    room->followSharingMember(carol);
    auto* gallery = room->galleryMediaViewController();
    ASSERT_FALSE(room->isMediaModeGrid());
    EXPECT_FALSE(OVMeetingConfigUtil::isGridViewMode());
    EXPECT_EQ(room->mediaViewController(), static_cast<OVMediaViewControllerProtocol*>(gallery));
    EXPECT_EQ(room->subUidSharing(), carolShare);
    EXPECT_TRUE(gallery->isSharingMode());
    EXPECT_EQ(gallery->centerMediaUid(), carolShare);
    EXPECT_EQ(hostOf(remote(carolShare)), gallery->viewMediaContent()->mediaView());
    EXPECT_EQ(remote(carolShare)->renderMode, 1);
    ASSERT_TRUE(gallery->barView());
    EXPECT_EQ(gallery->barView()->parentWidget(), gallery->viewMediaContent());
    EXPECT_EQ(gallery->barView()->geometry(), QRect(0, 0, 200, 28));
    // Everybody, the user too, is in the strip; Bob keeps his video there.
    EXPECT_EQ(gallery->arrayGalleryViews().at(0)->getUid(), std::to_string(kMe));
    EXPECT_EQ(hostOf(room->localCanvas()), gallery->arrayGalleryViews().at(0)->mediaView());
    EXPECT_EQ(hostOf(remote("7")), gallery->arrayGalleryViews().at(1)->mediaView());

    carol->sharing = 0;
    room->followSharingMember(nullptr);
    EXPECT_FALSE(gallery->isSharingMode());
    EXPECT_TRUE(room->subUidSharing().empty());
    EXPECT_EQ(room->mapRemoteCanvas().count(carolShare), 0u);
    EXPECT_EQ(gallery->centerMediaUid(), std::to_string(kMe));
    EXPECT_EQ(hostOf(room->localCanvas()), gallery->viewMediaContent()->mediaView());
    EXPECT_FALSE(gallery->barView());
    EXPECT_EQ(hostOf(remote("7")), gallery->arrayGalleryViews().at(0)->mediaView());
}

// The gallery's show callback docks the member window the first time the
// gallery is on screen, and only then.
TEST_F(MeetingRoomMedia, TheGalleryShownPlacesTheMemberWindowOnce) {
    openRoom();
    auto* gallery = room->galleryMediaViewController();
    auto* members = room->memberWindowController();
    ASSERT_TRUE(members);
    EXPECT_TRUE(gallery->hasViewDidApperBlock());  // the window is not on screen yet
    // Small enough to leave room for the member window on the screen.
    room->resize(400, 300);
    room->move(10, 10);
    room->show();
    ASSERT_TRUE(drainUntil([&] { return gallery->isVisible(); }));
    EXPECT_FALSE(gallery->hasViewDidApperBlock());
    const auto docked = [&] {
        return members->geometry().left() == room->frameGeometry().left() + room->width() &&
               members->geometry().top() == room->frameGeometry().top();
    };
    ASSERT_TRUE(drainUntil(docked)) << members->geometry().left() << "," << members->geometry().top();
    // Shown again after the grid: the member window stays where it is.
    const QRect elsewhere(members->geometry().translated(-37, 11));
    members->setGeometry(elsewhere);
    room->ui()->buttonMediaMode->click();
    room->ui()->buttonMediaMode->click();
    ASSERT_TRUE(drainUntil([&] { return gallery->isVisible(); }));
    EXPECT_EQ(members->geometry(), elsewhere);
}

// The room's invitation action opens the meeting's invitation a moment
// later (the button's press has gone by then), modal, as opened from the
// meeting room.
TEST_F(MeetingRoomMedia, TheInvitationActionOpensTheInvitationAMomentLater) {
    openRoom();
    room->show();
    const auto shownInvitation = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* i = qobject_cast<OVInvitedWindowController*>(w); i && i->isVisible()) return i;
        return static_cast<OVInvitedWindowController*>(nullptr);
    };
    room->actionShareClick();
    EXPECT_EQ(shownInvitation(), nullptr);
    auto* invitation = ovWaitShownTopLevel<OVInvitedWindowController>(5000);
    ASSERT_NE(invitation, nullptr);
    EXPECT_EQ(invitation->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(invitation->clickShowType(), 4);
    EXPECT_TRUE(invitation->pasteString().contains(QStringLiteral("900100200")));
    invitation->close();

    // The toolbar's invitation button is that action.
    room->ui()->buttonInvite->click();
    invitation = ovWaitShownTopLevel<OVInvitedWindowController>(5000);
    ASSERT_NE(invitation, nullptr);
    invitation->close();
}

// Full screen brings the title text closer to the top, and the member
// window's second placement a moment later; leaving undoes both.
TEST_F(MeetingRoomMedia, FullScreenMovesTheTitleUpAndBack) {
    openRoom();
    room->show();
    ASSERT_EQ(room->titleTextField()->topOffset(), OVMeetingRoomTitleTextField::kTopOffset);
    room->setWindowState(Qt::WindowFullScreen);
    ASSERT_TRUE(drainUntil([&] { return room->isFullScreen(); }));
    EXPECT_EQ(room->titleTextField()->topOffset(), OVMeetingRoomTitleTextField::kFullScreenTopOffset);
    EXPECT_TRUE(room->syncTimer());
    room->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(drainUntil([&] { return !room->isFullScreen(); }));
    EXPECT_EQ(room->titleTextField()->topOffset(), OVMeetingRoomTitleTextField::kTopOffset);
    EXPECT_FALSE(room->syncTimer());
}

}  // namespace

namespace {

// The message box that holds the application now, when it says `text`.
QMessageBox* modalBoxSaying(const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() && box->text() == text ? box : nullptr;
}

// The media server's port refuses (its access point is gone before the
// engine ever reaches it): the room cannot be joined.
class MediaJoinFailure : public MeetingRoomMedia {
protected:
    void SetUp() override {
        MeetingRoomMedia::SetUp();
        OVMeetingRoomWindowController::setMediaJoinBoundForTesting(1500);
    }
    void TearDown() override {
        OVMeetingRoomWindowController::setMediaJoinBoundForTesting(0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
        MeetingRoomMedia::TearDown();
    }
};

}  // namespace

TEST_F(MediaJoinFailure, AMediaServerThatRefusesClosesTheRoomAndNamesTheMediaStepUntilDismissed) {
    ap.stop();
    OVLoading::showLoading(nullptr, QPoint());
    openRoom();
    const QString text = QString::fromStdString(OVMeetingRoomWindowController::mediaJoinFailureText());
    EXPECT_EQ(text.toStdString(), "加入会议失败：媒体服务器连接失败（连接超时）");
    ASSERT_TRUE(QTest::qWaitFor([&] { return modalBoxSaying(text) != nullptr; }, 30000));
    // The meeting is left, the room window and the loading cover are gone.
    EXPECT_FALSE(OVMeetingRoomDataHub::sharedHub().meeting());
    EXPECT_FALSE(bridge->hasJoinRoom());
    EXPECT_EQ(bridge->currentRoomId(), "");
    EXPECT_FALSE(OVLoading::indicator() && OVLoading::indicator()->isVisible());
    // The message stays until its one button takes it away.
    QPointer<QMessageBox> box = modalBoxSaying(text);
    platform::drainMainQueue();
    QTest::qWait(100);
    ASSERT_TRUE(box && box->isVisible());
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QString::fromUtf8("确定"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 10000));
}

// A room that was joined in time stays, past the bound, without a word.
TEST_F(MediaJoinFailure, AJoinReportedInTimeKeepsTheRoom) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return bridge->hasJoinRoom(); }));
    QTest::qWait(3000);
    EXPECT_TRUE(room);
    EXPECT_TRUE(OVMeetingRoomDataHub::sharedHub().meeting());
    EXPECT_FALSE(modalBoxSaying(QString::fromStdString(OVMeetingRoomWindowController::mediaJoinFailureText())));
}
