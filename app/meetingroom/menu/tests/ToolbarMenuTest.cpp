// The toolbar menus over a real meeting session on the loopback peers: the
// audio and video switches by right, state and permission answer, their
// volume and beauty menus, the More menu by role with the lock reaching the
// meeting service, and the menu building blocks.
#include <functional>

// The cache's own count of what it holds.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>
#include <QStyle>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVWorkspace.h"
#include "app/kit/tests/QtTestSupport.h"
#include "client/meeting/tests/MeetingBed.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/meetingroom/menu/OVMeetingToolMenuViewModel.h"
#include "app/meetingroom/view/OVMediaPermissonUtil.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"
#include "app/preferences/OVPreferencesWindowController.h"

namespace orvane::testing {
namespace {

std::vector<std::string> titles(QMenu* menu) {
    std::vector<std::string> out;
    for (auto* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
}

template <class T>
T* viewOf(QAction* a, const char* name = nullptr) {
    auto* w = static_cast<QWidgetAction*>(a)->defaultWidget();
    if (!name) return qobject_cast<T*>(w);
    return w->findChild<T*>(name);
}

class ToolbarMenus : public MeetingBed {
protected:
    static void SetUpTestSuite() {
        ovEnsureOffscreenApplication();
        MeetingBed::SetUpTestSuite();
    }
    void SetUp() override {
        MeetingBed::SetUp();
        OVWorkspace::setOpener([this](const std::string& url) { opened.push_back(url); });
        window = std::make_unique<QWidget>();
        window->resize(960, 200);
        auto* layout = new QVBoxLayout(window.get());
        audio = new QToolButton(window.get());
        video = new QToolButton(window.get());
        more = new QToolButton(window.get());
        for (auto* b : {audio, video, more}) layout->addWidget(b);
        window->show();
        audioModel = OVMeetingToolAudioMenuViewModel::viewModelWithParentView(audio);
        videoModel = OVMeetingToolVideoMenuViewModel::viewModelWithParentView(video);
        moreModel = OVMeetingToolMoreMenuViewModel::viewModelWithParentView(more);
    }
    void TearDown() override {
        OVMediaPermissonUtil::setAnswer(true);
        OVWorkspace::setOpener(nullptr);
        window.reset();
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
        OVVoltaneManager::resetSharedManager();
        MeetingBed::TearDown();
    }
    // The host alone in a meeting of his, held by the data hub.
    std::uint64_t openAsHost() {
        auto [meetingId, roomId] = startMeetingAs(kHost);
        EXPECT_EQ(join(session, meetingId), 0);
        OVMeetingRoomDataHub::sharedHub().setMeeting(session);
        EXPECT_TRUE(waitFor([&] { return session->me() && session->me()->isHost; }));
        (void)roomId;
        return meetingId;
    }
    // B, not the host, in the host's meeting.
    void openAsGuest() {
        auto [meetingId, roomId] = startMeetingAs(kB);
        enterMeetingAs(kB, meetingId);
        roomCallAs(kB, roomId, "JoinChatRoom");
        ASSERT_EQ(join(session, meetingId), 0);
        OVMeetingRoomDataHub::sharedHub().setMeeting(session);
        ASSERT_TRUE(waitFor([&] { return session->me() != nullptr; }));
    }
    std::string toastText() const {
        auto* t = OVToast::toastForView(window.get());
        return t ? t->text().toStdString() : std::string();
    }
    static void setImage(QToolButton* b, const char* name) { b->setProperty("ov_imageName", QString(name)); }

    std::unique_ptr<QWidget> window;
    QToolButton *audio = nullptr, *video = nullptr, *more = nullptr;
    OVMeetingToolAudioMenuViewModel* audioModel = nullptr;
    OVMeetingToolVideoMenuViewModel* videoModel = nullptr;
    OVMeetingToolMoreMenuViewModel* moreModel = nullptr;
    std::vector<std::string> opened;
};

// ---- the audio control ----

TEST_F(ToolbarMenus, AudioMenuShowsBothVolumesAndItsSlidersSetThem) {
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->setMicVolume(40);
    bridge->setSpeakerVolume(70);
    QMenu* menu = audioModel->actionClick(OVToolSegmentMenu, false);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"麦克风音量", "", "扬声器音量", ""}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    EXPECT_EQ(viewOf<QLabel>(menu->actions()[0], "titleLabel")->geometry(), QRect(15, 10, 130, 15));
    auto* mic = viewOf<QSlider>(menu->actions()[1], "slider");
    auto* speaker = viewOf<QSlider>(menu->actions()[3], "slider");
    EXPECT_EQ(mic->value(), 400);
    EXPECT_EQ(speaker->value(), 700);
    EXPECT_EQ(ov_imageNameOf(viewOf<QWidget>(menu->actions()[1])->findChild<QLabel*>()), "meeting_menu_icon_mic");
    EXPECT_EQ(mic->size(), QSize(100, 20));
    EXPECT_TRUE(mic->isEnabled());

    // A slider at 0.555 sets 55: the volume is truncated.
    mic->setValue(555);
    EXPECT_EQ(bridge->micVolume(), 55u);
    speaker->setValue(1000);
    EXPECT_EQ(bridge->speakerVolume(), 100u);
    OVMeetingToolAudioMenuViewModel::valueChangedSpeaker(0.009);
    EXPECT_EQ(bridge->speakerVolume(), 0u);
    delete menu;
}

// A slider on a whole volume sets that volume: 0.29 × 100 is 29, though
// in binary floating point it comes out a hair below.
TEST_F(ToolbarMenus, ASliderOnAWholeVolumeSetsThatVolume) {
    auto bridge = OVVoltaneManager::sharedManager();
    QMenu* menu = audioModel->actionClick(OVToolSegmentMenu, false);
    ASSERT_NE(menu, nullptr);
    auto* mic = viewOf<QSlider>(menu->actions()[1], "slider");
    auto* speaker = viewOf<QSlider>(menu->actions()[3], "slider");
    for (unsigned volume : {29u, 57u, 58u, 1u, 99u}) {
        mic->setValue(int(volume * 10));
        EXPECT_EQ(bridge->micVolume(), volume);
        speaker->setValue(int(volume * 10));
        EXPECT_EQ(bridge->speakerVolume(), volume);
    }
    delete menu;
}

struct SwitchCase {
    const char* picture;  // what the control shows before the click
    bool granted;
    bool audioAfter;   // the local member's audio record afterwards
    bool engineAfter;  // the microphone as the bridge has it
    const char* toast;
    bool settingsOpened;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.picture << (c.granted ? " granted" : " refused"); }

class AudioSwitch : public ToolbarMenus, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AudioSwitch, TheLeftSegmentTurnsTheMicrophoneOverWhenAllowed) {
    const auto& c = GetParam();
    openAsHost();
    session->me()->allowAudio = true;
    auto bridge = OVVoltaneManager::sharedManager();
    const bool wasOn = std::string(c.picture) != "mic_icon_red";
    bridge->enableLocalAudio(wasOn);
    session->setAudioStreamNotificationForMember(session->me()->uid, wasOn);
    setImage(audio, c.picture);
    OVMediaPermissonUtil::setAnswer(c.granted);
    EXPECT_EQ(audioModel->actionClick(OVToolSegmentSwitch), nullptr);
    ASSERT_TRUE(waitFor([&] { return session->me()->isAudioNotificationAvailable == c.audioAfter; }));
    ASSERT_TRUE(ovWaitUi([&] { return bridge->hasEnabledLocalAudio() == c.engineAfter; }));
    EXPECT_EQ(toastText(), c.toast);
    EXPECT_EQ(!opened.empty(), c.settingsOpened);
    EXPECT_EQ(lastReport(OVStatActMicClick).value(OVStatKeyResult, std::string()),
              c.picture == std::string("mic_icon_red") ? "1" : "2");
}

INSTANTIATE_TEST_SUITE_P(StatesAndAnswers, AudioSwitch,
                         ::testing::Values(SwitchCase{"mic_icon_red", true, true, true, "", false},  // off: on
                                           SwitchCase{"mic_icon", true, false, false, "", false},    // on: off
                                           // refused: the record says off, nothing switched, the settings open
                                           SwitchCase{"mic_icon_red", false, false, false, "请开启麦克风权限", true},
                                           SwitchCase{"mic_icon", false, false, true, "请开启麦克风权限", true}));

TEST_F(ToolbarMenus, AMicrophoneForbiddenByTheHostIsNotSwitched) {
    openAsHost();
    session->me()->allowAudio = false;
    setImage(audio, "mic_icon_red");
    audioModel->actionClick(OVToolSegmentSwitch);
    EXPECT_EQ(toastText(), "您被主持人禁止开启麦克风");
    platform::drainMainQueue();
    EXPECT_FALSE(OVVoltaneManager::sharedManager()->hasEnabledLocalAudio());
}

// A click on the microphone or the camera before the room's member list has
// come (a slow join): the member and his rights are not known yet. It is
// kept as the device he joins with, which the room applies with his rights
// once the list comes; it was refused as forbidden by the host, and lost.
TEST_F(ToolbarMenus, ASwitchBeforeTheMemberListIsTheDeviceHeJoinsWith) {
    struct Case {
        const char* device;
        QToolButton* button;
        std::function<QMenu*()> click;
        const char *offPicture, *onPicture;
        std::function<bool()> opensAsJoined;
    };
    const Case cases[] = {
        {"microphone", audio, [&] { return audioModel->actionClick(OVToolSegmentSwitch); }, "mic_icon_red", "mic_icon",
         [&] { return session->shouldOpenAudioFromPermission(); }},
        {"camera", video, [&] { return videoModel->actionClick(OVToolSegmentSwitch); }, "video_icon_red", "video_icon",
         [&] { return session->shouldOpenVideoFromPermission(); }},
    };
    // A quick start joins with both off.
    session->shouldMuteWhenJoin = session->shouldCloseCameraWhenJoin = true;
    OVMeetingRoomDataHub::sharedHub().setMeeting(session);
    ASSERT_EQ(session->me(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        setImage(c.button, c.offPicture);
        EXPECT_EQ(c.click(), nullptr);
        EXPECT_EQ(toastText(), "");
        EXPECT_TRUE(c.opensAsJoined());
        // Switched back off before the list: he joins with it off.
        setImage(c.button, c.onPicture);
        c.click();
        EXPECT_FALSE(c.opensAsJoined());
    }
}

// Switched on after the member list has come but before the join's choices
// are applied (the member status wanted neither): applying them keeps the
// microphone and the camera as he switched them; they were put back off.
TEST_F(ToolbarMenus, SwitchesMadeWhileTheJoinIsUnderWayAreNotPutBackWhenItsChoicesApply) {
    openAsHost();
    auto bridge = OVVoltaneManager::sharedManager();
    auto me = session->me();
    me->allowAudio = me->allowVideo = true;
    ASSERT_FALSE(session->initialWantsEnableMic());
    ASSERT_FALSE(session->initialWantsEnableCamera());
    setImage(audio, "mic_icon_red");
    audioModel->actionClick(OVToolSegmentSwitch);
    setImage(video, "video_icon_red");
    videoModel->actionClick(OVToolSegmentSwitch);
    ASSERT_TRUE(waitFor([&] { return me->isAudioNotificationAvailable && me->isVideoNotificationAvailable; }));
    ASSERT_TRUE(ovWaitUi([&] { return bridge->hasEnabledLocalAudio(); }));

    // The join's first list came before the room's media: its choices
    // apply when the media join starts (the room itself is not joined here).
    struct BridgeMediaWithoutRoom : OVBridgeMeetingMedia {
        void joinRoom(const std::string&) override {}
    };
    session->startMediaJoin(std::make_shared<BridgeMediaWithoutRoom>(), std::chrono::seconds(30));
    platform::drainMainQueue();
    EXPECT_TRUE(session->me()->isAudioNotificationAvailable);
    EXPECT_TRUE(session->me()->isVideoNotificationAvailable);
    EXPECT_TRUE(bridge->hasEnabledLocalAudio());
}

// ---- the video control ----

TEST_F(ToolbarMenus, VideoSwitchByRightSeatAndAnswer) {
    openAsHost();
    auto me = session->me();
    me->allowVideo = true;
    // An auditor may not use the camera at all.
    me->isAuditor = true;
    videoModel->actionClick(OVToolSegmentSwitch);
    EXPECT_EQ(toastText(), "语音席成员无法开启该功能");
    me->isAuditor = false;
    me->allowVideo = false;
    videoModel->actionClick(OVToolSegmentSwitch);
    EXPECT_EQ(toastText(), "您被主持人禁止开启视频");
    me->allowVideo = true;

    // Off: the click asks to turn it on; the record follows the result.
    setImage(video, "video_icon_red");
    session->setVideoStreamNotificationForMember(me->uid, false);
    videoModel->actionClick(OVToolSegmentSwitch);
    ASSERT_TRUE(waitFor([&] { return me->isVideoNotificationAvailable; }));
    // On, and refused: the result is off and the settings open.
    setImage(video, "video_icon");
    OVMediaPermissonUtil::setAnswer(false);
    videoModel->actionClick(OVToolSegmentSwitch);
    ASSERT_TRUE(waitFor([&] { return !me->isVideoNotificationAvailable; }));
    EXPECT_EQ(toastText(), "请开启摄像头权限");
    ASSERT_EQ(opened.size(), 1u);
}

TEST_F(ToolbarMenus, BeautyMenuShowsTheStoredChoiceAndTurnsItOver) {
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->setBeautyEnabled(false);
    QMenu* menu = videoModel->actionClick(OVToolSegmentMenu, false);
    ASSERT_EQ(titles(menu), (std::vector<std::string>{"美颜设置", "开启美颜"}));
    auto* box = viewOf<QCheckBox>(menu->actions()[1], "checkBox");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->text(), "开启美颜");
    box->click();
    EXPECT_TRUE(bridge->beautyEnabled());
    delete menu;
    // Changed elsewhere (the preferences): the next menu shows it.
    bridge->setBeautyEnabled(false);
    menu = videoModel->actionClick(OVToolSegmentMenu, false);
    EXPECT_FALSE(viewOf<QCheckBox>(menu->actions()[1], "checkBox")->isChecked());
    delete menu;
}

TEST_F(ToolbarMenus, TheArrowOpensTheMenuAndTheRestSwitches) {
    openAsHost();
    session->me()->allowVideo = false;
    const int x = video->width() - 2;  // on the arrow
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(x, video->height() / 2));
    QMenu* popup = nullptr;
    ASSERT_TRUE(ovWaitUi([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->actions().size() == 2) popup = m;
        return popup != nullptr;
    }));
    EXPECT_EQ(toastText(), "");
    popup->close();
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(2, video->height() / 2));
    EXPECT_EQ(toastText(), "您被主持人禁止开启视频");
}

// ---- the More button ----

TEST_F(ToolbarMenus, TheHostLocksAndUnlocksThroughTheMoreMenu) {
    const auto meetingId = openAsHost();
    QMenu* menu = moreModel->actionMore(false);
    ASSERT_EQ(titles(menu), (std::vector<std::string>{"锁定会议", "偏好设置"}));
    auto* lockView = viewOf<OVMeetingToolMenuItemView>(menu->actions()[0]);
    EXPECT_EQ(ov_imageNameOf(lockView->imageViewIcon()), "meeting_locked");
    EXPECT_EQ(ov_imageNameOf(viewOf<OVMeetingToolMenuItemView>(menu->actions()[1])->imageViewIcon()),
              "meeting_menu_icon_setting");
    for (auto* a : menu->actions()) EXPECT_TRUE(a->isEnabled());
    // A click on the item's view runs it.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(ovWaitUi([&] { return lockView->isVisible(); }));
    QTest::mouseClick(lockView, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitFor([&] { return meetings->meeting(meetingId)->locked; }));
    ASSERT_TRUE(waitFor([&] { return session->locked(); }));

    menu = moreModel->actionMore(false);
    ASSERT_EQ(titles(menu), (std::vector<std::string>{"解锁会议", "偏好设置"}));
    EXPECT_EQ(ov_imageNameOf(viewOf<OVMeetingToolMenuItemView>(menu->actions()[0])->imageViewIcon()),
              "meeting_unlocked");
    menu->actions()[0]->trigger();
    delete menu;
    ASSERT_TRUE(waitFor([&] { return !meetings->meeting(meetingId)->locked; }));
}

TEST_F(ToolbarMenus, AGuestSeesOnlyThePreferencesWhichOpenAfterTheMenu) {
    openAsGuest();
    QMenu* menu = moreModel->actionMore(false);
    ASSERT_EQ(titles(menu), (std::vector<std::string>{"偏好设置"}));
    EXPECT_EQ(menu->actions()[0]->data().toInt(), 3);
    menu->actions()[0]->trigger();
    delete menu;
    auto* prefs = ovWaitShownTopLevel<OVPreferencesWindowController>();
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(prefs->windowModality(), Qt::ApplicationModal);
    prefs->close();
}

// ---- building blocks ----

// Every title an item view carries is read whole in the view it is given:
// the toolbar's 128-wide views with a picture, the manage menu's 200 with the
// regular padding, and the member menu's 170 (its longest, seven characters).
TEST(ToolbarMenuBlocks, ItemTitlesAreNotCutOff) {
    ovEnsureOffscreenApplication();
    QObject owner;
    std::vector<OVMeetingToolMenuItemView*> views;
    for (const char* t : {"分享屏幕", "锁定会议", "解锁会议", "偏好设置"})
        views.push_back(qobject_cast<OVMeetingToolMenuItemView*>(
            OVMeetingMenuUtil::getIconMenuItem("meeting_menu_icon_setting", t, 0, false, &owner)->defaultWidget()));
    for (const char* t : {"全员禁用麦克风", "全员禁用摄像头"})
        views.push_back(qobject_cast<OVMeetingToolMenuItemView*>(
            OVMeetingMenuUtil::getIconMenuItem("", t, 200, true, &owner)->defaultWidget()));
    std::vector<std::unique_ptr<OVMeetingToolMenuItemView>> right;
    for (const char* t :
         {"关闭麦克风", "关闭摄像头", "取消静音", "禁用摄像头", "指派为视频席", "指派为新主持人", "从当前会议移出"}) {
        right.emplace_back(OVMeetingMenuUtil::getRightIconMenuItem(true, t));
        views.push_back(right.back().get());
    }
    for (OVMeetingToolMenuItemView* v : views) {
        ASSERT_NE(v, nullptr);
        v->show();  // laid out at its size, as in the open menu
        const QLabel* title = v->textFieldTitle();
        const QFontMetrics metrics(title->font());
        EXPECT_LE(title->geometry().right(), v->width() - 1) << title->text().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(title->text()), title->width()) << title->text().toStdString();
        EXPECT_LE(metrics.tightBoundingRect(title->text()).height(), title->height()) << title->text().toStdString();
    }
}

TEST(ToolbarMenuBlocks, ItemViewsLayOutTheirPictureAndTitle) {
    ovEnsureOffscreenApplication();
    std::unique_ptr<OVMeetingToolMenuItemView> v(
        OVMeetingToolMenuItemView::viewWithImageName("meeting_menu_icon_share", "分享屏幕"));
    EXPECT_EQ(v->size(), QSize(128, 36));
    EXPECT_EQ(v->imageViewIcon()->geometry(), QRect(18, 10, 16, 16));
    EXPECT_EQ(v->textFieldTitle()->geometry(), QRect(18 + 16 + 9, 9, 128 - 43, 18));
    EXPECT_EQ(v->textFieldTitle()->font().pixelSize(), 14);
    v->setIsRegularPaddingLeft(true);
    EXPECT_EQ(v->textFieldTitle()->geometry().left(), 40);

    std::unique_ptr<OVMeetingToolMenuItemView> selected(OVMeetingMenuUtil::getRightIconMenuItem(true, "静音"));
    EXPECT_EQ(selected->width(), 170);
    EXPECT_EQ(ov_imageNameOf(selected->imageViewIcon()), "meeting_menu_icon_select");
    EXPECT_EQ(selected->textFieldTitle()->geometry().left(), 40);
    std::unique_ptr<OVMeetingToolMenuItemView> plain(OVMeetingMenuUtil::getRightIconMenuItem(false, "静音"));
    EXPECT_EQ(ov_imageNameOf(plain->imageViewIcon()), "");

    QObject owner;
    auto* share = OVMeetingMenuUtil::getShareScreenMenuItem(&owner);
    EXPECT_EQ(share->text(), "分享屏幕");
    EXPECT_EQ(share->data().toInt(), 4);
    EXPECT_TRUE(share->isEnabled());
    auto* wide = OVMeetingMenuUtil::getIconMenuItem("", "全员禁用麦克风", 200, true, &owner);
    EXPECT_EQ(viewOf<QWidget>(wide)->width(), 200);
}

TEST(ToolbarMenuBlocks, AToolbarMenuOpensTwoBelowTheControlInItsWindow) {
    ovEnsureOffscreenApplication();
    QWidget window;
    window.resize(600, 400);
    auto* control = new QToolButton(&window);
    control->setGeometry(120, 300, 60, 30);
    window.show();
    EXPECT_EQ(OVMeetingMenuUtil::toolbarMenuPoint(control, &window), QPoint(120, 332));
    // In full screen the vertical value is the screen's.
    window.showFullScreen();
    ASSERT_TRUE(ovWaitUi([&] { return window.isFullScreen(); }));
    const QPoint global = control->mapToGlobal(QPoint(0, 32));
    EXPECT_EQ(OVMeetingMenuUtil::toolbarMenuPoint(control, &window).y(), global.y());
}

// A meeting repaints its microphone and camera segments at every hover and
// state change; each paint draws the same arrow. Drawing it must not file a
// new picture in the shared pixmap cache each time, or the cache grows with
// the paints until its limit, the memory held after every meeting.
TEST(ToolbarMenuBlocks, RepaintingASegmentFilesItsArrowOnce) {
    ovEnsureOffscreenApplication();
    QWidget window;
    window.setStyleSheet("QToolButton{color:white;background:transparent;border:none;padding:4px 8px;}");
    auto* control = new QToolButton(&window);
    control->setIconSize(QSize(20, 20));
    control->setIcon(ov_iconNamed("mic_icon", control->iconSize()));
    auto* model = OVMeetingToolAudioMenuViewModel::viewModelWithParentView(control);
    ASSERT_NE(model, nullptr);
    window.resize(200, 60);
    window.show();
    const QImage first = control->grab().toImage();
    const int before = QPixmapCache::totalUsed();
    for (int i = 0; i < 3000; ++i) {
        control->setDown(i % 2 == 0);  // pressed and released, as under the pointer
        (void)control->grab();
    }
    control->setDown(false);
    // The cache counts what it holds in whole MiB; 3000 arrows of 1 KiB
    // each would be three more.
    EXPECT_EQ(QPixmapCache::totalUsed(), before);
    EXPECT_EQ(control->grab().toImage(), first);  // the arrow looks as it did
}

}  // namespace
}  // namespace orvane::testing
