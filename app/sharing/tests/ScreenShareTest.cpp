// Screen sharing on a real X server: a private Xvfb with two screens and a
// window manager (openbox), the Qt windows on it, the real helper program
// joining the loopback media room, and the pointer driven by xdotool. The
// picker lists both displays and the region; sharing display 1 makes the
// helper join as the sub-uid and publish that screen, whose video reaches the
// room and decodes there to the pattern drawn on that screen; the strip's
// stop button ends the share. A region share shows the
// frame, and dragging it with the real pointer sends one region update, after
// the button is released. In a meeting with the meeting bot on the road of a
// whole loopback world, the bot is given the share under the sharer's
// sub-uid and the pictures it decodes of it are the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/OVStatistic.h"
#include "app/kit/tests/XDesktop.h"
#include "app/sharing/OVMeetingRecordBarView.h"
#include "app/sharing/OVMeetingToolScreenMenuViewModel.h"
#include "app/sharing/OVRecordWindowController.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "capture_helper/tests/HelperRoom.h"
#include "media/video/capture/ScreenRecorderFilter.h"
#include "platform/capture/tests/XvfbServer.h"
#include "platform/dispatch/MainLoop.h"
#include "service_middleware/proto/orvane_meeting.pb.h"
#include "testing/TempDir.h"
#include "tools/app_pages/AppPeers.h"
#include "tools/meeting_bot/MeetingBotProcess.h"
#include "testing/meeting_peer/MeetingPeer.h"

namespace {

nlohmann::json xDisplaysAndWindows() { return ScreenRecorderFilter().getActiveWindowsRegion(); }

using namespace std::chrono_literals;
using namespace capture_helper_test;

using xdesktop::Desktop;
using xdesktop::run;

const auto* const desktopEnvironment = ::testing::AddGlobalTestEnvironment(
    new Desktop("sharing_screen_tests", "1280x720x24", {"-screen", "1", "1280x720x24"}));

// Four quadrants of distinct colours over the first screen: a picture
// mirrored, turned or taken from the other screen does not match them.
struct Quadrant {
    xcb_rectangle_t rect;
    std::uint32_t colour;
};
const std::vector<Quadrant>& screenPattern() {
    static const std::vector<Quadrant> pattern = {{{0, 0, 640, 360}, 0xd02020},
                                                  {{640, 0, 640, 360}, 0x20b030},
                                                  {{0, 360, 640, 360}, 0x2040d0},
                                                  {{640, 360, 640, 360}, 0xe0e0e0}};
    return pattern;
}

// The window that stands for a top-level window among the root's children:
// the window manager's frame around it (or the window itself, unmanaged);
// none when the server does not know it.
xcb_window_t topLevelOnServer(const std::string& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_window_t found = XCB_NONE;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (xcb_window_t w = window; w != XCB_NONE && found == XCB_NONE;) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (!tree) break;
            if (tree->parent == root) found = w;
            w = tree->parent;
            free(tree);
        }
    }
    xcb_disconnect(c);
    return found;
}

// Whether the server still shows a window: a window that has gone, or been
// unmapped, has had what it covered cleared to the root's background by
// the time the answer comes.
bool viewableOnServer(const std::string& display, xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool viewable = false;
    if (!xcb_connection_has_error(c)) {
        auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attrs);
    }
    xcb_disconnect(c);
    return viewable;
}

class ScreenShare : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static orvane::testing::TempDir home;
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    }
    void SetUp() override {
        if (!Desktop::instance->ready) GTEST_SKIP() << Desktop::instance->why;
        display = Desktop::instance->xvfb->display();
        OVStatistic::setSink([](const std::string&, const nlohmann::json&) {});
        ASSERT_TRUE(room.start());
        capture = OVVoltaneCaptureManager::create();
        // The displays and windows come from the X server itself, through
        // the video library's screen recorder as the engine lists them.
        capture->setSources({[] { return kSubUid; }, [] { return std::string("media-token"); }, [] { return kRoom; },
                             xDisplaysAndWindows});
        capture->setHelperProgram(ORVANE_CAPTURE_HELPER_PROGRAM,
                                  {"ORVANE_MEDIA_HOST=127.0.0.1", "ORVANE_MEDIA_PORT=" + std::to_string(room.ap.port()),
                                   "ORVANE_APP_ID=" + std::to_string(kAppId), "DISPLAY=" + display});

        OVRecordWindowController::Actions actions;
        actions.stopShare = [this] { sharing = false; };
        actions.releaseRecordWindows = [this] {
            if (frame) frame->close();
        };
        actions.showMeetingRoomOnly = [this] { roomShown = true; };
        actions.sendRegion = [this](const OVXPCRect& r) {
            sent.push_back(r);
            capture->updateScreenRecordRegion(r, [this](bool ok) { updateAnswers.push_back(ok); });
        };
        frame = new OVRecordWindowController("小明", actions, capture);

        OVMeetingToolScreenMenuViewModel::Room r;
        r.meeting = [] { return OVMeetingToolScreenMenuViewModel::Meeting{std::nullopt, false, true}; };
        r.startShare = [this](std::uint64_t) { sharing = true; };
        r.showFullRecordWindow = [this](const QRect& q) { frame->showFull(q); };
        r.initMannualRecordWindow = [this] {
            frame->initMannual();
            return frame->getRecordRegion();
        };
        r.showRecordWindow = [this] {
            frame->setContentHidden(false);
            frame->show();
            frame->raise();
        };
        r.releaseRecordWindows = [this] {
            if (frame) frame->close();
        };
        r.closeMeetingRoomOnly = [this] { roomShown = false; };
        r.toast = [this](const std::string& text, double) { toasts.push_back(text); };
        viewModel = OVMeetingToolScreenMenuViewModel::create(r, capture);
    }
    void TearDown() override {
        viewModel.reset();
        delete frame.data();
        if (capture) capture->disableXPCService();
        capture.reset();
        platform::drainMainQueue();
        room.stop();
        OVStatistic::setSink(nullptr);
    }

    // Opens the picker and starts the share of one of its options; true once
    // the helper answered yes and the answer was handled: the starting flag
    // drops on the reply's own thread just before the window work is handed
    // to the main queue, so the picker's going, that work's first step, is
    // waited for as well. The toolkit lets the picker go at once, but the X
    // server clears where it stood to the root's background only when the
    // window manager takes the picker's frame away, later: until then a
    // test's drawing there would be wiped out, so that is waited for too.
    bool share(std::size_t option) {
        viewModel->actionMenuShareItemSelect();
        OVRecordSelectWindowController* picker = viewModel->recordSelectWinController();
        if (!picker || picker->options().size() <= option) return false;
        // Chosen from once it is on the screen (it opens a moment after the
        // share entry), as a person chooses.
        if (!waitFor([&] { return picker->isVisible(); }) || !QTest::qWaitForWindowExposed(picker, 30000)) return false;
        const xcb_window_t pickerOnServer = topLevelOnServer(display, xcb_window_t(picker->winId()));
        if (pickerOnServer == XCB_NONE) return false;
        picker->options()[option]->click();
        picker->buttonSure()->click();
        if (!platform::drainMainQueueUntil(
                [&] {
                    QApplication::processEvents();
                    room.pushStreams();
                    return !viewModel->isRecordStarting() && viewModel->recordSelectWinController() == nullptr;
                },
                60s))
            return false;
        platform::drainMainQueue();
        if (!waitFor([&] { return !viewableOnServer(display, pickerOnServer); })) return false;
        return capture->recordStatus() == 2;
    }
    // Qt events and the main queue until `done` holds (bounded).
    static bool waitFor(const std::function<bool()>& done) {
        return platform::drainMainQueueUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            30s);
    }
    // Whether the helper's engine asked the room about the sub-uid (its
    // string uid, translated when it joins).
    bool askedForSubUid() const {
        for (const auto& r : room.ap.routes())
            if (r.payload.find(kSubUid) != std::string::npos) return true;
        return false;
    }

    std::string display;
    HelperRoom room;
    std::shared_ptr<OVVoltaneCaptureManager> capture;
    std::shared_ptr<OVMeetingToolScreenMenuViewModel> viewModel;
    QPointer<OVRecordWindowController> frame;
    bool sharing = false, roomShown = true;
    std::vector<std::string> toasts;
    std::vector<OVXPCRect> sent;
    std::vector<bool> updateAnswers;
};

TEST_F(ScreenShare, ThePickerOffersBothDisplaysAndTheRegion) {
    viewModel->actionMenuShareItemSelect();
    OVRecordSelectWindowController* picker = viewModel->recordSelectWinController();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->options().size(), 3u);
    const std::vector<std::string> subtitles = {"桌面一", "桌面二", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* sub = picker->options()[i]->findChild<QLabel*>("subTitle");
        EXPECT_EQ(sub ? sub->text().toStdString() : "", subtitles[i]) << i;
    }
    EXPECT_EQ(picker->options()[2]->findChild<QLabel*>("title")->text().toStdString(), "截取屏幕区域");
}

TEST_F(ScreenShare, DisplayOneReachesTheRoomAsTheSubUidsVideoUntilStopped) {
    const auto& pattern = screenPattern();
    std::vector<std::pair<xcb_rectangle_t, std::uint32_t>> fills;
    for (const auto& q : pattern) fills.push_back({q.rect, q.colour});
    ASSERT_TRUE(fillRootRectangles(display, fills));
    ASSERT_TRUE(share(0)) << (toasts.empty() ? "" : toasts.back());
    EXPECT_TRUE(sharing);
    EXPECT_FALSE(roomShown);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), QRect(0, 0, 1280, OVRecordWindowController::kStripHeight));
    // The helper joined as the sub-uid and publishes the screen, the only
    // video of the room.
    EXPECT_TRUE(waitFor([&] { return askedForSubUid(); }));
    ASSERT_TRUE(waitFor([&] { return !room.video.video().empty(); }));
    // What the room received is that screen: the pictures decoded from the
    // uplink show the pattern (probed by fractions of the picture, whatever
    // size the encoder scaled it to; the strip along the top edge and the
    // edges between the quadrants are left out).
    // The picker window that stood over the pattern was cleared to the root's
    // background when it closed: the pattern is drawn again, and the
    // pictures recorded after that are looked at.
    ASSERT_TRUE(fillRootRectangles(display, fills));
    const std::size_t before = room.frames.count();
    ASSERT_TRUE(waitFor([&] { return room.frames.count() >= before + 15; })) << room.frames.count() << " frames";
    EXPECT_EQ(room.frames.unreadable(), 0u);
    std::string error;
    const auto pictures = orvane::testing::media::decodeUplinkVideo(room.frames.frames(), error, 1);
    ASSERT_FALSE(pictures.empty()) << error;
    EXPECT_EQ(error, "");
    const auto& picture = pictures.back();
    EXPECT_EQ(picture.width * 9, picture.height * 16) << picture.width << "x" << picture.height;
    for (const auto& q : pattern) {
        const double left = q.rect.x / 1280.0, top = q.rect.y / 720.0;
        const auto mean = picture.meanColour(left + 0.1, top + 0.15, left + 0.4, top + 0.4);
        const double want[3] = {double(q.colour >> 16 & 0xff), double(q.colour >> 8 & 0xff), double(q.colour & 0xff)};
        const double got[3] = {mean.r, mean.g, mean.b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], 24) << "quadrant at " << q.rect.x << "," << q.rect.y << " channel " << c;
    }

    // The strip's stop: the share ends, the frame goes, the room returns.
    frame->buttonStop()->click();
    EXPECT_EQ(capture->recordStatus(), 0u);
    EXPECT_FALSE(sharing);
    EXPECT_TRUE(roomShown);
    EXPECT_TRUE(waitFor([&] { return !frame || !frame->isVisible(); }));
}

TEST_F(ScreenShare, DraggingTheRegionFrameSendsOneUpdateAfterTheRelease) {
    ASSERT_TRUE(share(2)) << (toasts.empty() ? "" : toasts.back());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_TRUE(sharing);
    // Exposed is not yet placed: the positions are read once the server and
    // the toolkit agree where the frame stands.
    ASSERT_TRUE(waitFor([&] {
        int x = 0, y = 0;
        return xdesktop::serverOrigin(display, std::uint32_t(frame->winId()), x, y) &&
               QPoint(x, y) == frame->mapToGlobal(QPoint(0, 0));
    })) << frame->pos().x()
        << "," << frame->pos().y();
    const QPoint before = frame->pos();
    const OVXPCRect started = frame->getRecordRegion();
    // Grab the frame inside its border, below the bar.
    const QPoint grab = frame->mapToGlobal(QPoint(frame->width() / 2, frame->height() / 2));
    // A synchronous move waits until the pointer has moved, and gives up
    // only some fifteen seconds later when it stands there already (the
    // centred frame's middle is where a new server puts the pointer).
    std::vector<std::string> press = {"xdotool"};
    if (QCursor::pos() != grab)
        press.insert(press.end(), {"mousemove", "--sync", std::to_string(grab.x()), std::to_string(grab.y())});
    press.insert(press.end(), {"mousedown", "1"});
    ASSERT_EQ(run(display, press), 0);
    ASSERT_TRUE(waitFor([&] { return (QApplication::mouseButtons() & Qt::LeftButton) != 0; }));
    for (int step = 1; step <= 4; ++step)
        ASSERT_EQ(run(display, {"xdotool", "mousemove", "--sync", std::to_string(grab.x() + 20 * step),
                                std::to_string(grab.y() + 10 * step)}),
                  0);
    ASSERT_TRUE(waitFor([&] { return frame->pos() == before + QPoint(80, 40); }))
        << frame->pos().x() << "," << frame->pos().y();
    // Nothing is sent while the button is held.
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(run(display, {"xdotool", "mouseup", "1"}), 0);
    ASSERT_TRUE(waitFor([&] { return !updateAnswers.empty(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].x, started.x + 80);
    EXPECT_EQ(sent[0].y, started.y + 40);
    EXPECT_EQ(sent[0].width, started.width);
    EXPECT_EQ(sent[0].height, started.height);
    EXPECT_EQ(updateAnswers, std::vector<bool>{true});  // the helper records the new region

    frame->buttonStop()->click();
    EXPECT_EQ(capture->recordStatus(), 0u);
    EXPECT_FALSE(sharing);
}

// The bot in a meeting of the sharer's: the helper joins the meeting's media
// room as his sub-uid, the road gives the bot that video, and the bot's last
// decoded picture of it is the pattern on the screen, cell by cell within the
// coding's tolerance (the cells under the strip along the top left out).
TEST_F(ScreenShare, TheMeetingBotDecodesTheSharedScreenUnderTheSharersSubUid) {
    namespace bot = orvane::testing::bot;
    constexpr std::uint64_t kSubUidBit = 0x800000000ull;
    const std::string appId = "1032837259";

    // The runner's world: the account, meeting and messaging services behind
    // the signalling peer, and the media road knowing the sharer's sub-uid
    // and the bot, who signs in with an account of his own.
    orvane::testing::TempDir world{"share-to-bot"};
    orvane::testing::AppPeers peers{appId};
    ASSERT_TRUE(peers.start());
    const std::uint64_t sharer = peers.addUser("sharer", "sharer-password", "小明");
    peers.addUser("bot", "bot-password", "测试机器人");
    const std::string subUid = std::to_string(sharer | kSubUidBit);
    orvane::meeting::MeetingJumpstartReq q;
    q.set_uid(sharer);
    orvane::meeting::MeetingJumpstartRes started;
    ASSERT_TRUE(started.ParseFromString(
        peers.meetings().handle("orvane_meeting", "vmtgMtgmgrMeetingJumpstart", q.SerializeAsString()).data));

    bot::MeetingBotOptions o;
    o.account = "bot";
    o.password = "bot-password";
    o.nickname = "测试机器人";
    o.settings = peers.environment();
    o.dataRoot = world.path() / "bot";
    o.logFile = world.path() / "bot.log";
    o.bound = 60s;
    auto meetingBot = std::make_unique<bot::MeetingBotProcess>(ORVANE_MEETING_BOT_PATH, o);
    ASSERT_TRUE(meetingBot->started()) << meetingBot->lastError();
    ASSERT_EQ(meetingBot->join(std::to_string(started.meetingid())), 0) << meetingBot->lastError();
    const std::string mediaRoom = meetingBot->mediaRoom();
    ASSERT_FALSE(mediaRoom.empty());

    // The share goes to the meeting's media room on the road.
    capture->setSources({[subUid] { return subUid; }, [] { return std::string("media-token"); },
                         [mediaRoom] { return mediaRoom; }, xDisplaysAndWindows});
    capture->setHelperProgram(
        ORVANE_CAPTURE_HELPER_PROGRAM,
        {"ORVANE_MEDIA_HOST=127.0.0.1", "ORVANE_MEDIA_PORT=" + std::to_string(peers.mediaAccessPointPort()),
         "ORVANE_APP_ID=" + appId, "DISPLAY=" + display});
    const auto& pattern = screenPattern();
    std::vector<std::pair<xcb_rectangle_t, std::uint32_t>> fills;
    for (const auto& quadrant : pattern) fills.push_back({quadrant.rect, quadrant.colour});
    ASSERT_TRUE(fillRootRectangles(display, fills));
    ASSERT_TRUE(share(0)) << (toasts.empty() ? "" : toasts.back());
    // Drawn again over what the closing picker left, now that it is gone
    // from the server.
    ASSERT_TRUE(fillRootRectangles(display, fills));

    // Each cell of the bot's grid against the colour of the quadrant its
    // centre lies in.
    auto mismatches = [&](const bot::PictureGrid& grid) {
        std::string wrong;
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col) {
                const double x = grid.centreX(col) * 1280, y = grid.centreY(row) * 720;
                if (y - 720.0 / grid.rows / 2 < OVRecordWindowController::kStripHeight) continue;
                const std::uint32_t c = pattern[(y < 360 ? 0 : 2) + (x < 640 ? 0 : 1)].colour;
                const bot::Rgb want{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
                const bot::Rgb got = grid.at(col, row);
                if (bot::colourDistance(got, want) > 32)
                    wrong += " " + std::to_string(col) + "," + std::to_string(row) + ": " + std::to_string(got.r) +
                             "," + std::to_string(got.g) + "," + std::to_string(got.b);
            }
        return wrong;
    };
    std::optional<bot::PictureGrid> grid;
    // The bot's pictures are looked at until one is the pattern: those it
    // decoded before the pattern was drawn again show the picker's leavings.
    const bool matched = waitFor([&] {
        grid = meetingBot->picture(subUid);
        return grid && mismatches(*grid).empty();
    });
    ASSERT_TRUE(grid) << "the bot was given no picture of " << subUid << "; videos it is given:" << [&] {
        std::string t;
        for (const auto& v : meetingBot->remoteVideos()) t += " " + v;
        return t;
    }();
    EXPECT_TRUE(matched) << "cells off the pattern:" << mismatches(*grid);
    // The screen's shape, whatever size the encoder scaled it to.
    EXPECT_EQ(grid->width * 9, grid->height * 16) << grid->width << "x" << grid->height;

    frame->buttonStop()->click();
    EXPECT_EQ(capture->recordStatus(), 0u);
    EXPECT_TRUE(meetingBot->leave());
    meetingBot.reset();
    capture->disableXPCService();
    peers.stop();
}

}  // namespace

namespace {

// The window's place on the screen as the X server has it (root
// coordinates), found by its title; empty while it is not shown.
QRect placeOnScreen(const std::string& display, WId id) {
    QRect place;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return place;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(id)), nullptr);
    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(id)), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, xcb_window_t(id), root, 0, 0), nullptr);
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && geo && at)
        place = QRect(at->dst_x, at->dst_y, geo->width, geo->height);
    free(attrs);
    free(geo);
    free(at);
    xcb_disconnect(c);
    return place;
}

// A desktop panel along the top edge of the first screen, `height` pixels
// high, that the window manager keeps free of other windows (its strut);
// it goes with the object.
class TopPanel {
public:
    TopPanel(const std::string& display, std::uint16_t width, std::uint16_t height)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        const std::uint32_t colour[] = {0x202020};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, colour);
        const xcb_atom_t dock = xdesktop::atom(c_, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, xdesktop::atom(c_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &dock);
        const std::uint32_t strut[] = {0, 0, height, 0, 0, 0, 0, 0, 0, std::uint32_t(width - 1), 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, xdesktop::atom(c_, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, xdesktop::atom(c_, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                            strut);
        xcb_map_window(c_, w);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~TopPanel() { xcb_disconnect(c_); }

private:
    xcb_connection_t* c_;
};

}  // namespace

// The display strip and its bar lie wholly on the screen, as the X server
// places them: along the top of a bare screen, and below a desktop panel
// that holds the top edge; tucked away, the bar's rest in view too.
TEST(SharingStrip, TheBarLiesOnTheScreenBelowWhatTheDesktopKeepsAtTheTop) {
    if (!Desktop::instance->ready) GTEST_SKIP() << Desktop::instance->why;
    const std::string display = Desktop::instance->xvfb->display();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect whole = screen->geometry();
    auto stripAndBar = [&](int expectedTop) {
        OVRecordWindowController strip(QStringLiteral("小明"), {}, OVVoltaneCaptureManager::create());
        strip.setAttribute(Qt::WA_DeleteOnClose, false);
        // The share start gives the 40-high strip along the display's top.
        strip.showFull(QRect(whole.x(), whole.y(), whole.width(), 40));
        QRect place;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                place = placeOnScreen(display, strip.winId());
                return !place.isEmpty();
            },
            30000));
        SCOPED_TRACE("strip at " + std::to_string(place.x()) + "," + std::to_string(place.y()) + " " +
                     std::to_string(place.width()) + "x" + std::to_string(place.height()));
        EXPECT_EQ(place.top(), expectedTop);
        EXPECT_TRUE(whole.contains(place));
        const QRect bar = strip.viewContentTips()->geometry().translated(place.topLeft());
        EXPECT_TRUE(whole.contains(bar)) << bar.x() << "," << bar.y();
        EXPECT_GE(bar.top(), expectedTop);
        // Tucked away, what is left in view of it (10 of its 28 pixels, the
        // strip's window clips the rest) still lies on the screen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return strip.isTipBarHide(); }, 30000));
        const QRect tucked = strip.viewContentTips()->geometry().translated(place.topLeft()).intersected(place);
        EXPECT_EQ(tucked.height(), OVRecordWindowController::kTuckedVisible);
        EXPECT_EQ(tucked.top(), expectedTop);
        EXPECT_TRUE(whole.contains(tucked));
        strip.close();
    };
    {
        SCOPED_TRACE("bare screen");
        stripAndBar(0);
    }
    TopPanel panel(display, std::uint16_t(whole.width()), 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry().top() == 30; }, 30000))
        << "the window manager did not reserve the panel's edge";
    {
        SCOPED_TRACE("below a panel");
        stripAndBar(30);
    }
}
