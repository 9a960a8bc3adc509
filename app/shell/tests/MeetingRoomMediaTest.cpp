// The meeting-room window on the real media bridge and engine, logged in at
// the media access point and proxy on loopback: opening the window joins the
// meeting's media room; the join gives the local canvas in the layout's
// preview; each live remote video gets a canvas whose render view receives
// that member's pictures, and loses it when the video stops; volumes reach
// the layout and the volume notifications; bad network shows on the member's
// tile; a share's video left over after the share ended is dropped; losing
// the media connection closes the window and leaves the room.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>

#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVMainQueuePump.h"
#include "app/kit/OVToast.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"
#include "app/shell/OVMeetingRoomWindowController.h"
#include "media/sdk/facade/tests/FacadeFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/component/OVServiceShell.h"
#include "testing/TempDir.h"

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
        ASSERT_TRUE(ap.start());
        ASSERT_TRUE(proxy.start());
        ap.setProxyList({proxy.entry()});
        DnsHostSettings hosts = DnsHostSettings::defaults();
        for (auto& h : hosts.hosts) h = "127.0.0.1";
        DnsHostSettings::set(hosts);
        ApLinkSettings s;
        s.ports = {ap.port()};
        s.tickMs = 100;
        ApLinkSettings::set(s);
        LinkBase::setPingPeriodForTest(100);
        LiveServiceChannel::setEnabledForTest(false);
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
        LinkBase::setPingPeriodForTest(LinkBase::kPingPeriod);
        ApLinkSettings::set(ApLinkSettings());
        DnsHostSettings::set(DnsHostSettings::defaults());
        LiveServiceChannel::setEnabledForTest(true);
        proxy.stop();
        ap.stop();
        platform::UserDefaults::setRootDirectory({});
        platform::UserDefaults::resetSharedInstances();
    }
    void openRoom() {
        room = new OVMeetingRoomWindowController;
        room->refresh();
    }
    void pushStreams(const std::vector<facade_test::PeerStream>& list) {
        ap.pushRouteAnswer(facade_test::kLiveVgService, 15, kMe, facade_test::channelStreams("500", list));
    }
    bool drainUntil(const std::function<bool()>& f) { return platform::drainMainQueueUntil(f, kLong); }
    OVMeetingGalleryMediaView* tileOf(const std::string& uid) {
        for (auto* v : room->gridMediaViewController()->arrayViews())
            if (v->getUid() == uid) return v;
        return nullptr;
    }

    orvane::testing::TempDir dir;
    peer::MediaAccessPoint ap;
    peer::MediaProxy proxy;
    std::shared_ptr<OVVoltaneManager> bridge;
    std::shared_ptr<OVMeeting> meeting;
    QPointer<OVMeetingRoomWindowController> room;
};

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
    // Bob's canvas renders into a view that receives his pictures.
    auto* bobView = qobject_cast<OVVideoRenderView*>(ov_canvasWidget(room->mapRemoteCanvas().at("7")));
    ASSERT_TRUE(bobView);
    EXPECT_EQ(bobView->uid(), "7");
    EXPECT_EQ(room->mapRemoteCanvas().size(), 1u);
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

TEST_F(MeetingRoomMedia, VolumesAndNetworkQualityReachTheLayoutAndTheRows) {
    openRoom();
    pushStreams({{"15_bob_v", 7, 1, "7"}});
    ASSERT_TRUE(drainUntil([&] { return room->localCanvas() && room->mapRemoteCanvas().count("7"); }));

    nlohmann::json remote;
    unsigned local = 0;
    int localPosts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObserver r(center, center.addObserver("didReceiveRemoteVolumeIndications",
                                                          [&](const platform::Notification& n) { remote = n.userInfo; }));
    platform::ScopedObserver l(center, center.addObserver("didReceiveLocalVolumeIndication",
                                                          [&](const platform::Notification& n) {
                                                              local = std::any_cast<unsigned>(n.object);
                                                              ++localPosts;
                                                          }));
    bridge->onPlayVolumeIndication({{"7", 180, 0}});
    EXPECT_EQ(remote, (nlohmann::json{{"7", 180}}));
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
    // The local user's report ("0") lands on his own tile.
    bridge->onNetworkQuality("0", 5, 5);
    ASSERT_TRUE(tileOf(std::to_string(kMe)));
    EXPECT_FALSE(tileOf(std::to_string(kMe))->imageViewBadNetWork()->isHidden());
}

// A share's video that went live before any share was recorded is dropped
// at the next sharing update that finds nobody sharing.
TEST_F(MeetingRoomMedia, LeftoverShareVideoIsDroppedWhenNobodyShares) {
    openRoom();
    const std::string carolShare = std::to_string(std::uint64_t(8) | kSubUidBit);
    pushStreams({{"15_bob_v", 7, 1, "7"}, {"15_cs_v", 10, 1, carolShare}});
    ASSERT_TRUE(drainUntil([&] { return room->mapRemoteCanvas().count(carolShare) && room->mapRemoteCanvas().count("7"); }));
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

// The share control's menu leads to the share checks; before the member
// list has made the user a member with the right to share, the room says he
// has none and no picker opens.
TEST_F(MeetingRoomMedia, ShareMenuChecksTheRightToShare) {
    openRoom();
    QMenu* menu = room->actionShareClick(false);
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
    delete room->actionShareClick(false);
    EXPECT_EQ(room->menuViewModelScreen(), model);
    delete menu;
}

}  // namespace
