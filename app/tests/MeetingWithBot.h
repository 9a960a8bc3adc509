#pragma once
// The bed of the end-to-end meeting tests, on a real X server (a private
// Xvfb, Mesa), in the world a person's runner builds (AppPeers: the
// signalling side with its accounts, meetings and chat rooms, the media road
// that lists each room's streams and wires its members to each other, the
// analytics, feedback, web and remote configuration services) and with the
// application pointed at it only by the settings the runner gives the
// program. The user's sound is ALSA's "default", made of ALSA's file PCMs
// (what the application plays lands in a file, his voice comes from one),
// and his camera the product's synthetic one. The steps every meeting test
// starts with: the application signs in and starts a meeting of its own,
// the meeting bot, a second client in a process of its own, joins it through
// the same world and publishes its colour pattern and its tone. The room
// window is read as the user sees it: its pixels, its tiles, its rows.
//
// The application's services exist once per process and a meeting leaves
// them in use: each test holds one meeting and runs in a process of its own
// (as ctest runs them); in a process that already held one, a test skips.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include <QApplication>
#include <QImage>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/tests/ApplicationState.h"
#include "app/tests/EndToEndReadings.h"
#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "shared/OVSettings.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/kit/OVToast.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMediaHandleUtil.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVMediaViewControllerProtocol.h"
#include "app/meetingroom/view/OVGridMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMemberItemView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/shell/OVMeetingRoomWindowController.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/QtOnXvfb.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "tools/app_pages/AppPeers.h"
#include "testing/engine_process/ToneMeter.h"
#include "tools/meeting_bot/BotPattern.h"
#include "tools/meeting_bot/MeetingBotProcess.h"
#include "testing/media_room/MediaRoad.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/signalling_peer/SignallingPeer.h"
#include "ui_OVLoginWindowController.h"
#include "ui_OVMainWindowController.h"
#include "ui_OVMeetingRoomWindowController.h"

namespace bot = orvane::testing::bot;
namespace tone = orvane::testing::engine;
namespace media = orvane::testing::media;
using namespace std::chrono_literals;

inline constexpr const char* kAppId = "1032837259";
inline constexpr std::uint64_t kBotUid = 7002;
inline const QString kBotNick = QString::fromUtf8("测试机器人");

// Where a render view shows its whole picture (beyond the view's edges
// where its render mode crops it), in the coordinates of `top`.
inline QRect pictureRectIn(OVVideoRenderView* view, QWidget* top) {
    const QRect r = view->pictureRect();
    return QRect(view->mapTo(top, r.topLeft()), r.size());
}
inline QRect viewRectIn(QWidget* view, QWidget* top) { return QRect(view->mapTo(top, QPoint(0, 0)), view->size()); }

// Reads a rectangle of a window picture in fractional coordinates; a point
// outside `clip` (the part of the picture a view shows) reads its edge.
inline bot::Sampler imageSampler(const QImage& image, const QRect& area, const QRect& clip = {}) {
    const QRect bounds = (clip.isEmpty() ? image.rect() : clip.intersected(image.rect()));
    return [image, area, bounds](double fx, double fy) {
        const int x = std::clamp(area.left() + int(fx * area.width()), bounds.left(), bounds.right());
        const int y = std::clamp(area.top() + int(fy * area.height()), bounds.top(), bounds.bottom());
        const QColor c = image.pixelColor(x, y);
        return bot::Rgb{c.red(), c.green(), c.blue()};
    };
}

// Whether the user's own picture is shown as in a mirror, read from the
// synthetic camera's frame number: 32 cells across its top 16 rows, most
// significant first, the high half dark for a run shorter than 65536 frames.
// Unmirrored the dark half is on the left, mirrored on the right; nothing
// when neither half is all dark and the other not.
inline std::optional<bool> ownPictureMirrored(const QImage& image, OVVideoRenderView* view, QWidget* top) {
    const QSize frame = view->frameSize();
    if (frame.isEmpty()) return std::nullopt;
    const auto sample = imageSampler(image, pictureRectIn(view, top), viewRectIn(view, top));
    const double fy = 8.0 / frame.height();
    int brightLeft = 0, brightRight = 0;
    for (int cell = 0; cell < 32; ++cell) {
        const bot::Rgb c = sample((cell + 0.5) / 32, fy);
        const bool bright = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b > 128;
        (cell < 16 ? brightLeft : brightRight) += bright;
    }
    if (brightLeft == 0 && brightRight > 0) return false;
    if (brightRight == 0 && brightLeft > 0) return true;
    return std::nullopt;
}

class MeetingEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!orvane::testing::QtOnXvfb::start("1600x1200x24", "Orvane")) return;

        dir = new orvane::testing::TempDir("orvane-meeting-e2e");
        keepApplicationStateIn(dir->path());

        // The runner's world, and the application's settings as the runner
        // hands them to the program (its environment, which the product's
        // settings read at launch and hand to the engines). Besides them,
        // what the machine gives the program: ALSA's configuration, which
        // makes its "default" two file PCMs (the user's voice for five
        // minutes), and an empty camera directory, so that the product's
        // own synthetic camera stands in whatever cameras the machine has
        // (the tests read its pattern).
        world = new orvane::testing::AppPeers(kAppId);
        ASSERT_TRUE(world->start());
        settings = new std::map<std::string, std::string>(world->environment());
        (*settings)["ALSA_CONFIG_PATH"] = writeAlsaFileDevices(*dir, played(), 300).string();
        std::filesystem::create_directories(dir->path() / "no-cameras");
        (*settings)["ORVANE_CAMERA_DIR"] = (dir->path() / "no-cameras").string();
        applySettingsOfTheWorld(*settings);

        // The process stays when the login window would end the program,
        // and the exception alert answers at once.
        OVLoginWindowController::setTerminator([] {});
        AppDelegate::setExceptionAlertRunner([] { return 1000; });
    }

    static void TearDownTestSuite() {
        if (!orvane::testing::QtOnXvfb::running()) {
            orvane::testing::QtOnXvfb::stop();
            return;
        }
        OVApplication::terminate();
        OVApplication::shutdownServices();
        platform::drainMainQueue();
        if (world) world->stop();
        delete world;
        world = nullptr;
        if (settings) forgetSettingsOfTheWorld(*settings);
        delete settings;
        settings = nullptr;
        OVLoginWindowController::setTerminator(nullptr);
        AppDelegate::setExceptionAlertRunner(nullptr);
        platform::CaptureDevice::unregisterAll();
        delete dir;
        orvane::testing::QtOnXvfb::stop();
    }

    void SetUp() override {
        if (!orvane::testing::QtOnXvfb::running()) GTEST_SKIP() << "Xvfb is not available";
        if (meetingHeld) GTEST_SKIP() << "this process has held its meeting: run each meeting test alone";
    }
    // A failed test keeps the application's logs (its media engine's among
    // them) beside the build; they go with the test's folder.
    void TearDown() override {
        if (!HasFailure() || !dir) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto logs = std::filesystem::path(ORVANE_SCREENSHOTS_OUT) / (std::string(test->name()) + "-logs");
        std::error_code e;
        std::filesystem::remove_all(logs, e);
        std::filesystem::create_directories(logs.parent_path(), e);
        std::filesystem::copy(dir->path() / "data" / "orvane" / "Logs", logs, std::filesystem::copy_options::recursive,
                              e);
        std::cerr << "the application's logs are in " << logs.string() << "\n";
    }

    // Runs Qt's events and the main queue until the condition holds.
    static bool waitFor(const std::function<bool()>& p, std::chrono::milliseconds bound = 60s) {
        return QTest::qWaitFor(p, int(bound.count()));
    }
    static OVLoginWindowController* login() {
        return AppDelegate::shared() ? AppDelegate::shared()->loginWindowController() : nullptr;
    }
    static OVMainWindowController* home() {
        auto* d = AppDelegate::shared();
        return d && OVLoginManager::sharedInstance()->token() ? d->mainWindowController() : nullptr;
    }
    static OVMeetingRoomWindowController* room() {
        auto& hub = OVControllerHub::sharedHub();
        return hub.hasMeetingRoomController() ? hub.meetingRoomWindowController() : nullptr;
    }
    static OVMeetingGalleryMediaView* tileOf(const std::string& uid) {
        if (!room()) return nullptr;
        for (auto* v : room()->gridMediaViewController()->arrayViews())
            if (v->getUid() == uid) return v;
        return nullptr;
    }
    static OVVideoRenderView* remoteView(const std::string& uid) {
        if (!room() || !room()->mapRemoteCanvas().count(uid)) return nullptr;
        return qobject_cast<OVVideoRenderView*>(ov_canvasWidget(room()->mapRemoteCanvas().at(uid)));
    }
    static OVVideoRenderView* localView() {
        return room() && room()->localCanvas()
                   ? qobject_cast<OVVideoRenderView*>(ov_canvasWidget(room()->localCanvas()))
                   : nullptr;
    }
    static void signIn(const QString& account, const QString& password) {
        OVApplication::launch();
        ASSERT_TRUE(waitFor([] { return login() && login()->isVisible(); }));
        if (login()->loginTabViewController()->currentIndex() != 0)
            QTest::mouseClick(login()->ui()->changeLoginWayButton, Qt::LeftButton);
        auto* form = login()->loginTabViewController()->accountLoginViewController();
        form->accountTextField()->setText(account);
        form->pwdTextField()->setText(password);
        login()->ui()->checkAgreementButton->setChecked(true);
        QTest::mouseClick(login()->ui()->loginButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return home() && home()->isVisible(); }))
            << "login window says: "
            << (login() && OVToast::toastForView(login()) ? OVToast::toastForView(login())->text().toStdString() : "-")
            << ", account calls " << world->accounts().calls().size() << " last "
            << (world->accounts().calls().empty() ? "" : world->accounts().calls().back()) << ", uid "
            << OVLoginManager::sharedInstance()->stringUid() << ", token "
            << (OVLoginManager::sharedInstance()->token() ? "yes" : "no") << ", home " << (home() != nullptr);
    }
    // The bot's picture as the window shows it inside his tile.
    static bot::PatternReading readBotTile() {
        auto* view = remoteView(std::to_string(kBotUid));
        if (!view || view->frameSize().isEmpty()) return {};
        const QImage shot = room()->grab().toImage();
        return bot::probePattern(imageSampler(shot, pictureRectIn(view, room()), viewRectIn(view, room())));
    }
    // A shown message box whose text or informative text is `text`.
    static QMessageBox* alertSaying(const QString& text) {
        for (auto* w : QApplication::topLevelWidgets()) {
            auto boxes = w->findChildren<QMessageBox*>();
            if (auto* b = qobject_cast<QMessageBox*>(w)) boxes.push_back(b);
            for (auto* box : boxes)
                if (box->isVisible() && (box->text() == text || box->informativeText() == text)) return box;
        }
        return nullptr;
    }
    // The sheet that says the network failed and the meeting is over, while
    // it is shown.
    static QMessageBox* networkAlert() {
        auto* box = alertSaying(QString::fromUtf8("网络异常，请重新加入会议"));
        return box && box->text() == QString::fromUtf8("提示") ? box : nullptr;
    }
    static OVToast* toastSaying(const QString& text) {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* t = w->isVisible() ? OVToast::toastForView(w) : nullptr; t && t->text() == text) return t;
        return nullptr;
    }

    // The member list's row of a member, when the list shows him.
    static OVMemberItemView* rowOf(const std::string& uid) {
        auto* members = room() ? room()->memberWindowController() : nullptr;
        if (!members) return nullptr;
        for (int r = 0; r < members->numberOfRowsInTableView(); ++r)
            if (auto m = members->rowAt(r); m && m->uid == uid)
                return qobject_cast<OVMemberItemView*>(members->viewForRow(r));
        return nullptr;
    }

    // A meeting of the user's with the bot in it, as the first steps of
    // every meeting test leave it.
    struct Call {
        std::uint64_t uid = 0;  // the user's account
        std::shared_ptr<OVMeeting> meeting;
        std::string mediaRoom;
        // The media uids the user's and the bot's packets carry, by which
        // the road knows them: each the hash of his text uid (his account's
        // number as text).
        std::uint32_t myMediaUid = 0, botMediaUid = 0;
        bot::MeetingBotOptions botOptions;
        std::unique_ptr<bot::MeetingBotProcess> bot;
    };

    static orvane::testing::media::MediaRoad& road() { return world->mediaRoad(); }

    // What the application played, in the file ALSA's "default" plays into.
    static std::filesystem::path played() { return dir->path() / "played.raw"; }
    // The last four seconds of it.
    static std::vector<float> playedSoFar() { return rawMonoTail(played(), 4); }

    // The bot speaks, and his tone reaches what the application played:
    // his frequency, clean.
    static void expectTheBotHeardByTheUser(const Call& call) {
        ASSERT_TRUE(call.bot->speak(true));
        tone::ToneReading here;
        ASSERT_TRUE(waitFor(
            [&] {
                here = tone::measureLoudWindows(playedSoFar(), 1, kRate, std::size_t(kRate * 3));
                return isTheTone(here, kBotHz, call.botOptions.speakingAmplitude);
            },
            90s))
            << describe(here);
        EXPECT_GT(here.toneShare, 0.95) << describe(here);
    }
    // The user's microphone reaches the bot's speaker: his frequency, clean,
    // at the level the application's microphone volume leaves (half, its
    // default).
    static void expectTheUserHeardByTheBot(const Call& call) {
        tone::ToneReading there;
        ASSERT_TRUE(waitFor(
            [&] {
                there = call.bot->hearing(3000);
                return isTheTone(there, kUserHz, kUserAmplitude / 2);
            },
            90s))
            << describe(there);
        EXPECT_GT(there.toneShare, 0.95) << describe(there);
    }

    // Signs the user in, starts a meeting of his own with his microphone
    // and camera on, lets the bot join it and publish, and waits until the
    // road has each member receiving the other. `adjust` may change the
    // bot's options.
    static void startMeetingWithTheBot(Call& call, const std::function<void(bot::MeetingBotOptions&)>& adjust = {}) {
        meetingHeld = true;
        call.uid = world->addUser(
            "0086"
            "13700007002",
            "meeting-pw-1", "主持人");
        // The bot is a user of the world with an account of his own.
        bot::MeetingBotOptions& o = call.botOptions;
        o.uid = kBotUid;
        o.account = "meeting-bot-e2e";
        o.password = "meeting-bot-pw-1";
        o.nickname = kBotNick.toStdString();
        ASSERT_EQ(world->addUser(o.account, o.password, o.nickname, o.uid), kBotUid);

        // Sign in, start a meeting of his own: the room opens and its media
        // room is joined.
        ASSERT_NO_FATAL_FAILURE(signIn("13700007002", "meeting-pw-1"));
        // His details (his nickname among them) arrive after the home window
        // shows, as they have by the time a user starts a meeting; a meeting
        // started without them joins under an empty nickname.
        ASSERT_TRUE(waitFor([] { return OVLoginManager::sharedInstance()->user().has_value(); }));
        home()->homeViewController()->headerButton(OVMainHomeViewController::QuickStart)->click();
        ASSERT_TRUE(waitFor([] { return room() && room()->isVisible(); }));
        call.meeting = OVRouter::currentMeeting();
        ASSERT_TRUE(call.meeting);
        auto meeting = call.meeting;
        ASSERT_TRUE(waitFor([&] { return meeting->me() && meeting->me()->isHost; }));
        auto bridge = OVVoltaneManager::sharedManager();
        ASSERT_TRUE(waitFor([&] { return bridge->hasJoinRoom() && room()->localCanvas(); }));
        call.mediaRoom = bridge->currentRoomId();
        ASSERT_FALSE(call.mediaRoom.empty());
        // A new meeting lets the host use his microphone and camera; both
        // on, as the toolbar's switches turn them on (the meeting's state
        // with them). The camera's preview draws on the GUI thread beside
        // the room's GL views.
        ASSERT_TRUE(waitFor([&] { return meeting->me()->allowAudio && meeting->me()->allowVideo; }));
        // The room answers the join's member list with the user's join
        // choices (both off for a quick start), on the main queue after the
        // list is in. The switches go on after that answer: before it, it
        // switched them off again some milliseconds later, and when the
        // engine had not yet started a publication by then the road never
        // saw one of the user's.
        ASSERT_TRUE(waitFor([&] { return meeting->members().count(std::to_string(call.uid)) > 0; }))
            << "the join's member list never came";
        platform::drainMainQueue();
        OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
        OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
        ASSERT_TRUE(bridge->hasEnabledLocalAudio() && bridge->hasEnabledLocalVideo());

        // The bot joins the host's meeting and publishes, on the world's
        // servers by the program's settings, as a runner's bot does.
        o.settings = world->environment();
        o.dataRoot = dir->path() / "bot";
        o.width = 1280;
        o.height = 720;
        o.frameRate = 15;
        o.toneHz = kBotHz;
        o.speakingAmplitude = 0.1;
        o.bound = 60s;
        if (adjust) adjust(o);
        call.bot = std::make_unique<bot::MeetingBotProcess>(ORVANE_MEETING_BOT_PATH, o);
        auto& botProcess = *call.bot;
        ASSERT_TRUE(botProcess.started()) << botProcess.lastError();
        ASSERT_EQ(botProcess.join(meeting->info().meetingId), 0) << botProcess.lastError();
        ASSERT_EQ(botProcess.mediaRoom(), call.mediaRoom);
        // Each member publishes under the hash of his text uid; the road
        // lists his streams to the room (the user's engine learns its own
        // media uid from that list) and the relay carries each member's
        // media to the other.
        call.botMediaUid = botProcess.mediaUid();
        call.myMediaUid = orvane::testing::media::MediaRoad::mediaUidOf(std::to_string(call.uid));
        const std::uint32_t botMediaUid = call.botMediaUid, myMediaUid = call.myMediaUid;
        ASSERT_EQ(botMediaUid, orvane::testing::media::MediaRoad::mediaUidOf(std::to_string(kBotUid)));
        ASSERT_TRUE(waitFor([&] { return road().started(botMediaUid, false) && road().started(botMediaUid, true); }))
            << road().started(botMediaUid, false) << " audio and " << road().started(botMediaUid, true)
            << " video publications of the bot's";
        ASSERT_TRUE(waitFor([&] { return road().started(myMediaUid, false) || road().started(myMediaUid, true); }))
            << "no publication of the user's";
        ASSERT_TRUE(waitFor([&] { return bridge->voltane()->myUid() == myMediaUid; }))
            << "my engine uid " << bridge->voltane()->myUid() << ", mine " << myMediaUid;
        ASSERT_TRUE(waitFor([&] {
            const auto members = road().members(call.mediaRoom);
            return members.count(myMediaUid) && members.count(botMediaUid);
        })) << "the road has "
            << road().members(call.mediaRoom).size() << " members in the room";
        // Both members are in the room.
        ASSERT_TRUE(waitFor([&] { return room()->ui()->buttonMember->text() == "2"; }))
            << room()->ui()->buttonMember->text().toStdString();
        // The user turns them on once more: should his own entry have come
        // into the member list by the chat room before the join's list, the
        // room's answer to that list may have come only now.
        platform::drainMainQueue();
        OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
        OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
        ASSERT_TRUE(bridge->hasEnabledLocalAudio() && bridge->hasEnabledLocalVideo());
    }

    static inline bool meetingHeld = false;
    static inline orvane::testing::TempDir* dir = nullptr;
    // The runner's world, and the settings the application runs with.
    static inline orvane::testing::AppPeers* world = nullptr;
    static inline std::map<std::string, std::string>* settings = nullptr;
};
