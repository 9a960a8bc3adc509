#pragma once
// The bed of the end-to-end meeting tests, on a real X server (a private
// Xvfb, Mesa): the loopback signalling side (accounts, meetings, chat rooms)
// and media road (access point, proxy, relay), the user's synthetic camera
// and virtual sound device, and the steps every meeting test starts with:
// the application signs in and starts a meeting of its own, the meeting
// bot, a second client in a process of its own, joins it through the same
// peers and publishes its colour pattern and its tone. The room window is
// read as the user sees it: its pixels, its tiles, its rows.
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
#include "app/account/OVLoginManager.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/common/OVSettings.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/kit/OVToast.h"
#include "app/meeting/OVMeeting.h"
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
#include "framework/device_identity/DeviceIdentifierKit.h"
#include "login/sdk/CreditHelper.h"
#include "login/sdk/ZQLoginLiteSDK.h"
#include "media/engine/service/LiveServiceChannel.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/coreaudio/HalDevice.h"
#include "platform/coreaudio/VirtualAudioDevice.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "signalling/netmod/NetSettings.h"
#include "testing/QtOnXvfb.h"
#include "testing/TempDir.h"
#include "testing/account_peer/AccountPeer.h"
#include "testing/account_peer/AccountPeerRoutes.h"
#include "testing/engine_process/ToneMeter.h"
#include "testing/media_peer/MediaAccessPoint.h"
#include "testing/media_peer/MediaProxy.h"
#include "testing/media_peer/RelayPeer.h"
#include "testing/media_peer/UplinkPeer.h"
#include "testing/media_peer/UplinkVideoPeer.h"
#include "testing/meeting_bot/BotPattern.h"
#include "testing/meeting_bot/MeetingBotProcess.h"
#include "testing/meeting_bot/RoomStreams.h"
#include "testing/meeting_bot/RoomSubscriptions.h"
#include "testing/meeting_peer/MeetingPeer.h"
#include "testing/messaging_peer/MessagingPeer.h"
#include "testing/signalling_peer/ServicePeer.h"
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

        // The signalling side: accounts, meetings and the meetings' chat rooms.
        signalling = new orvane::testing::SignallingPeer(orvane::testing::SignallingPeer::Options{1, 0, 1, 0});
        service = new orvane::testing::ServicePeer(*signalling);
        accounts = std::make_shared<orvane::testing::AccountPeer>(kAppId, CreditHelper::RequestKey());
        orvane::testing::routeAccountRpcs(*service, accounts);
        meetings = new orvane::testing::MeetingPeer;
        meetings->install(*service);
        messaging = new orvane::testing::MessagingPeer;
        messaging->install(*service, *signalling);
        messaging->setRoomPasswordSource([](std::uint32_t room, std::uint64_t uid) {
            return meetings->roomEntryPassword(room, uid);
        });
        ASSERT_TRUE(signalling->start());

        // The media road: access point with its live service, proxy, relay.
        ap = new media::MediaAccessPoint;
        proxy = new media::MediaProxy;
        relay = new media::RelayPeer(*proxy);
        uplink = new media::UplinkPeer(*proxy, relay);
        video = new media::UplinkVideoPeer(*proxy, relay);
        streams = new bot::RoomStreams;
        subscriptions = new bot::RoomSubscriptions(*proxy);
        ASSERT_TRUE(ap->start());
        ASSERT_TRUE(proxy->start());
        ap->setProxyList({proxy->entry()});
        streams->install(*ap);

        pointApplicationAtSignalling(*signalling, kAppId);
        OVLoginWindowController::setTerminator([] {});
        AppDelegate::setExceptionAlertRunner([] { return 1000; });
        // The application's media road leads to the loopback access point,
        // by its own settings (the launch hands them to the engines); a
        // room's streams reach the engine through it (not through the
        // signalling core, whose peer has no live service).
        OVSettings settings = OVSettings::current();
        settings.mediaHost = "127.0.0.1";
        settings.mediaPorts = {ap->port()};
        OVSettings::setCurrent(settings);
        // The engine's live-service channel on the signalling core stays on,
        // as in the application: its link up is, beside the media link, what
        // the engine counts as connected in a room (without it the engine
        // reports the connection lost ten seconds into the call and the room
        // closes). The room's streams still come from the access point.
        LiveServiceChannel::setEnabledForTest(true);

        // The user's camera is the product's own: its start-up finds no
        // camera in an empty directory and lists the synthetic one. His
        // sound device: a virtual device whose microphone speaks tone bursts
        // and whose speaker keeps what it played (the start-up leaves a
        // default device of another driver in its place).
        setenv("ORVANE_CAMERA_DIR", (dir->path() / "no-cameras").c_str(), 1);
        std::filesystem::create_directories(dir->path() / "no-cameras");
        if (soundFromAlsa) return;
        coreaudio::HalDeviceConfig cfg;
        cfg.name = "Meeting end-to-end device";
        cfg.inputChannels = 2;
        cfg.outputChannels = 2;
        cfg.sampleRate = kRate;
        device = new std::shared_ptr<coreaudio::VirtualAudioDevice>(
            coreaudio::VirtualAudioDevice::create(cfg, coreaudio::VirtualAudioDevice::Clock::RealTime));
        (*device)->setPlayedLimitSeconds(30);
        userBursts = new std::shared_ptr<tone::ToneBursts>(
            std::make_shared<tone::ToneBursts>(kUserHz, kUserAmplitude, kRate, 400, 1000));
        auto bursts = *userBursts;
        (*device)->setCaptureSource([bursts](float* out, UInt32 frames, UInt32 channels, uint64_t index) {
            bursts->fill(out, frames, channels, index);
        });
        coreaudio::setDefaultDevice(true, (*device)->id());
        coreaudio::setDefaultDevice(false, (*device)->id());
    }

    static void TearDownTestSuite() {
        if (!orvane::testing::QtOnXvfb::running()) {
            orvane::testing::QtOnXvfb::stop();
            return;
        }
        OVApplication::terminate();
        OVApplication::shutdownServices();
        platform::drainMainQueue();
        video->stop();
        proxy->stop();
        ap->stop();
        signalling->stop();
        delete subscriptions;
        delete streams;
        delete video;
        delete uplink;
        delete relay;
        delete proxy;
        delete ap;
        delete messaging;
        delete meetings;
        delete service;
        delete signalling;
        accounts.reset();
        if (device) (*device)->unplug();
        OVLoginTabViewController::setReachableProvider(nullptr);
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
        return room() && room()->localCanvas() ? qobject_cast<OVVideoRenderView*>(ov_canvasWidget(room()->localCanvas()))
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
            << ", account calls " << accounts->calls().size() << " last "
            << (accounts->calls().empty() ? "" : accounts->calls().back()) << ", uid "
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
            if (auto m = members->rowAt(r); m && m->uid == uid) return qobject_cast<OVMemberItemView*>(members->viewForRow(r));
        return nullptr;
    }

    // A meeting of the user's with the bot in it, as the first steps of
    // every meeting test leave it.
    struct Call {
        std::uint64_t uid = 0;  // the user's account
        std::shared_ptr<OVMeeting> meeting;
        std::string mediaRoom;
        // The uid the user's engine logged in with at the access point and
        // the proxy (the relay knows his session by it) and his media uid in
        // the room, the one his packets carry: both the hash of his text uid
        // (his account's number as text), as the bot's is of his.
        std::uint32_t myLoginUid = 0, myMediaUid = 0, botMediaUid = 0;
        bot::MeetingBotOptions botOptions;
        std::unique_ptr<bot::MeetingBotProcess> bot;
    };

    // The bot speaks, and his tone reaches what the application played, as
    // `played` reads it (interleaved, `channels` channels): his frequency,
    // clean.
    static void expectTheBotHeardByTheUser(const Call& call, const std::function<std::vector<float>()>& played,
                                           unsigned channels) {
        ASSERT_TRUE(call.bot->speak(true));
        tone::ToneReading here;
        ASSERT_TRUE(waitFor(
            [&] {
                here = tone::measureLoudWindows(played(), channels, kRate, std::size_t(kRate * 3));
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
    // and camera on, lets the bot join it and publish, and tells each
    // member of the other's streams. `adjust` may change the bot's options.
    static void startMeetingWithTheBot(Call& call, const std::function<void(bot::MeetingBotOptions&)>& adjust = {}) {
        meetingHeld = true;
        call.uid = accounts->addAccount("0086" "13700007002", "meeting-pw-1");
        {
            Orvane::BaseUserInfo u;
            u.set_uid(call.uid);
            u.set_nick("主持人");
            meetings->addUser(u);
            Orvane::BaseUserInfo b;
            b.set_uid(kBotUid);
            b.set_nick(kBotNick.toStdString());
            meetings->addUser(b);
        }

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
        // The user is the only client at the access point yet.
        ASSERT_TRUE(waitFor([&] { return !ap->routes().empty(); }));
        call.myLoginUid = ap->routes().front().uid;
        // A new meeting lets the host use his microphone and camera; both
        // on, as the toolbar's switches turn them on (the meeting's state
        // with them). The camera's preview draws on the GUI thread beside
        // the room's GL views.
        ASSERT_TRUE(waitFor([&] { return meeting->me()->allowAudio && meeting->me()->allowVideo; }));
        OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
        OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
        ASSERT_TRUE(bridge->hasEnabledLocalAudio() && bridge->hasEnabledLocalVideo());

        // The bot joins the host's meeting and publishes.
        bot::MeetingBotOptions& o = call.botOptions;
        o.uid = kBotUid;
        o.nickname = kBotNick.toStdString();
        o.lookupPorts = signalling->lookupPorts();
        o.signallingPort = signalling->accessPointPorts().at(0);
        o.mediaAccessPointPort = ap->port();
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
        // The service tells the room's members of his streams (those the
        // proxy saw him publish, named by his text uid); the user's engine
        // learns its own media uid from the same list. The relay carries
        // each member's media to the other.
        call.botMediaUid = botProcess.mediaUid();
        const std::uint32_t botMediaUid = call.botMediaUid, myLoginUid = call.myLoginUid;
        auto publishesOf = [&](std::uint32_t uid) {
            std::vector<media::PublishSeen> list;
            for (const auto& p : uplink->publishes(media::MediaProxy::avp(30009)))
                if (p.uid == uid) list.push_back(p);
            return list;
        };
        auto botPublishes = [&] { return publishesOf(botMediaUid); };
        ASSERT_TRUE(waitFor([&] { return botPublishes().size() >= 2; })) << botPublishes().size() << " publications";
        // The user's publications carry the uid he logged in with.
        ASSERT_TRUE(waitFor([&] { return !publishesOf(myLoginUid).empty(); })) << "no publication of the user's";
        call.myMediaUid = myLoginUid;
        const std::uint32_t myMediaUid = call.myMediaUid;
        streams->setTextUid(botMediaUid, std::to_string(kBotUid));
        streams->setTextUid(myMediaUid, std::to_string(call.uid));
        for (const auto& p : botPublishes()) {
            media::LiveVgStream s;
            s.uid = p.uid;
            s.mediaType = p.streamKey.find("_v_") != std::string::npos ? 1 : 2;
            streams->setStream(call.mediaRoom, p.streamKey, s);
            // A subscription of his streams is told their ids, as the proxy
            // tells a room's members.
            if (s.mediaType == 1)
                subscriptions->setVideoStream(p.streamKey, p.streamId, p.uid);
            else
                subscriptions->setAudioStream(p.streamKey, p.streamId);
        }
        {
            media::LiveVgStream mine;
            mine.uid = myMediaUid;
            mine.mediaType = 2;
            streams->setStream(call.mediaRoom,
                               std::string(kAppId) + "_a_" + std::to_string(call.uid) + "_" + call.mediaRoom, mine);
        }
        streams->push(*ap, call.mediaRoom, std::stoull(kAppId), myMediaUid);
        ASSERT_TRUE(waitFor([&] { return bridge->voltane()->myUid() == myMediaUid; }))
            << "my engine uid " << bridge->voltane()->myUid() << ", mine " << myMediaUid;
        ASSERT_TRUE(waitFor([&] { return relay->knows(myLoginUid) && relay->knows(botMediaUid); }))
            << "relay knows me " << relay->knows(myLoginUid) << ", the bot " << relay->knows(botMediaUid) << "; logins "
            << [&] {
                   std::set<std::uint32_t> uids;
                   for (const auto& r : ap->routes()) uids.insert(r.uid);
                   std::string t;
                   for (auto u : uids) t += std::to_string(u) + (relay->knows(u) ? "(relay) " : " ");
                   return t;
               }();
        relay->subscribe(myLoginUid, botMediaUid);
        relay->subscribe(botMediaUid, myLoginUid);
        // Both members are in the room.
        ASSERT_TRUE(waitFor([&] { return room()->ui()->buttonMember->text() == "2"; }))
            << room()->ui()->buttonMember->text().toStdString();
        // The room answers the first member list with the user's join
        // choices (both off for a quick start); when that answer was still
        // queued as the microphone and camera were switched on above, it
        // switched them off again. The user turns them on once more.
        platform::drainMainQueue();
        OVMediaHandleUtil::enableLocalAudioAndUpdateState(true);
        OVMediaHandleUtil::enableLocalVideoAndUpdateState(true);
        ASSERT_TRUE(bridge->hasEnabledLocalAudio() && bridge->hasEnabledLocalVideo());
    }

    static inline bool meetingHeld = false;
    static inline orvane::testing::TempDir* dir = nullptr;
    static inline orvane::testing::SignallingPeer* signalling = nullptr;
    static inline orvane::testing::ServicePeer* service = nullptr;
    static inline std::shared_ptr<orvane::testing::AccountPeer> accounts;
    static inline orvane::testing::MeetingPeer* meetings = nullptr;
    static inline orvane::testing::MessagingPeer* messaging = nullptr;
    static inline media::MediaAccessPoint* ap = nullptr;
    static inline media::MediaProxy* proxy = nullptr;
    static inline media::RelayPeer* relay = nullptr;
    static inline media::UplinkPeer* uplink = nullptr;
    static inline media::UplinkVideoPeer* video = nullptr;
    static inline bot::RoomStreams* streams = nullptr;
    static inline bot::RoomSubscriptions* subscriptions = nullptr;
    // Kept to the end of the process: the device's thread may still call its
    // source while the engine goes.
    static inline std::shared_ptr<coreaudio::VirtualAudioDevice>* device = nullptr;
    // Set by a suite whose user runs on ALSA's devices (its configuration in
    // ALSA_CONFIG_PATH before the bed starts): the bed makes no sound device
    // of its own and the product's start-up opens ALSA's.
    static inline bool soundFromAlsa = false;
    static inline std::shared_ptr<tone::ToneBursts>* userBursts = nullptr;
};

