// What a person sees, read back from the screen of a real X server (Xvfb)
// with a window manager (openbox): the pixels of the root window, as a
// screenshot has them, probed where each window draws its fields, tabs,
// pictures and notices; clicks and keys go in through xdotool. With
// ORVANE_SHOTS_DIR set each test also leaves its screen there as a PNG.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidgetAction>
#include <QWindow>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/account/OVLoginManager.h"
#include "app/home/OVInviteContactWindowController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/home/OVMainHomeViewController.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "client/meeting/OVMeeting.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"
#include "app/preferences/OVPreferencesVideoViewController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "app/preferences/OVUserProfileEditWindowController.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "app/meetingroom/member/OVMeetingRoomMemberWindowController.h"
#include "app/meetingroom/view/OVGalleryMediaViewController.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OVControllerHub.h"
#include "app/shell/OVLoginForms.h"
#include "app/meetingroom/view/OVRecordMediaViewController.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "app/shell/OVMeetingRoomWindowController.h"
#include "app/sharing/OVRecordSelectWindowController.h"
#include "app/sharing/OVRecordWindowController.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"
#include "testing/meeting_peer/LoopbackMiddleware.h"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new xdesktop::Desktop("look_tests"));

const QColor kAccent(0x44, 0x8A, 0xFF);
const QColor kLine(0xCC, 0xCC, 0xCC);

bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The whole screen as the X server holds it.
QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// Where the X server has the widget's top-level window: its origin on the
// root window, asked of the server (Qt's own idea of it lags behind moves
// the window manager makes).
QPoint serverOrigin(const QWidget* window) {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return window->mapToGlobal(QPoint(0, 0));
    xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* r = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), root->root, 0, 0), nullptr);
    const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : window->mapToGlobal(QPoint(0, 0));
    free(r);
    return p;
}

QRect onScreen(const QWidget* w) {
    return QRect(serverOrigin(w->window()) + w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// How many pixels of the rectangle have the colour.
int countColour(const QImage& img, const QRect& r, QColor c, int tolerance = 12) {
    int n = 0;
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(img.pixelColor(x, y), c, tolerance)) ++n;
    return n;
}

// How many pixels of the rectangle are lighter than the grey level: the
// strokes of a light title or picture on a dark ground.
int lightPixels(const QImage& img, const QRect& r, int grey) {
    int n = 0;
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) > grey) ++n;
    return n;
}

// Whether some row within `rows` just under the field runs in the colour
// across at least nine tenths of the field's width.
bool underlined(const QImage& img, const QRect& field, QColor c, int rows = 4) {
    for (int y = field.bottom() + 1; y <= field.bottom() + rows; ++y)
        if (countColour(img, QRect(field.left(), y, field.width(), 1), c) >= field.width() * 9 / 10) return true;
    return false;
}

// The number of clearly saturated pixels (a colour, not a grey).
int colourful(const QImage& img, const QRect& r) {
    int n = 0;
    const QRect area = r.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            const int hi = std::max({p.red(), p.green(), p.blue()}), lo = std::min({p.red(), p.green(), p.blue()});
            if (hi - lo > 80) ++n;
        }
    return n;
}

void keepShot(const QImage& img, const char* name) {
    const QByteArray dir = qgetenv("ORVANE_SHOTS_DIR");
    if (!dir.isEmpty()) img.save(QString::fromUtf8(dir) + "/h70-" + name + ".png");
}

// The window manager's view of a top-level window: the actions it allows
// and the decorations the window asks for.
struct ManagedWindow {
    std::set<std::string> allowedActions;
    std::uint32_t motifDecorations = 0;
    bool hasMotifHints = false;
};

ManagedWindow managed(const std::string& display, std::uint32_t window) {
    ManagedWindow out;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return out;
    }
    const xcb_atom_t allowed = xdesktop::atom(c, "_NET_WM_ALLOWED_ACTIONS");
    if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, allowed, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n; ++i) {
            auto* name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
            if (name)
                out.allowedActions.insert(
                    std::string(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
            free(name);
        }
        free(r);
    }
    const xcb_atom_t motif = xdesktop::atom(c, "_MOTIF_WM_HINTS");
    if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, motif, motif, 0, 5), nullptr)) {
        if (xcb_get_property_value_length(r) >= 12) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            out.hasMotifHints = true;
            out.motifDecorations = (v[0] & 2) ? v[2] : 1;  // without the decorations flag: all of them
        }
        free(r);
    }
    xcb_disconnect(c);
    return out;
}

// Whether the X server has the window mapped (below, with the room tests).
bool mappedOnServer(const std::string& display, const QWidget* w);

class Look : public ::testing::Test {
protected:
    void SetUp() override {
        auto* d = xdesktop::Desktop::instance;
        if (!d || !d->ready) GTEST_SKIP() << (d ? d->why : "no desktop");
        display = d->display();
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVLoginManager::resetSharedInstance();
    }
    void TearDown() override { platform::UserDefaults::resetSharedInstances(); }

    // The weekly meeting the room tests show.
    static std::shared_ptr<OVMeeting> weeklyMeeting() {
        auto meeting = std::make_shared<OVMeeting>();
        meeting->info().meetingId = "900100200";
        meeting->info().topic = "周会";
        return meeting;
    }
    // The hub's meeting room (with its member window) for the meeting, made
    // the current one, and a room of the test's own.
    static QPointer<OVMeetingRoomWindowController> hubRoomFor(const std::shared_ptr<OVMeeting>& meeting) {
        OVMeetingRoomDataHub::sharedHub().setMeeting(meeting);
        QPointer<OVMeetingRoomWindowController> room = OVControllerHub::sharedHub().meetingRoomWindowController();
        room->refresh();
        return room;
    }
    static QPointer<OVMeetingRoomWindowController> ownRoomFor(const std::shared_ptr<OVMeeting>& meeting) {
        OVMeetingRoomDataHub::sharedHub().setMeeting(meeting);
        QPointer<OVMeetingRoomWindowController> room = new OVMeetingRoomWindowController;
        room->refresh();
        return room;
    }
    // A room of the test's own for the meeting, wholly on the screen, its
    // toolbar included.
    QPointer<OVMeetingRoomWindowController> ownRoomOnScreen(const std::shared_ptr<OVMeeting>& meeting) {
        QPointer<OVMeetingRoomWindowController> room = ownRoomFor(meeting);
        room->resize(900, 560);
        room->move(0, 0);
        showOnScreen(room);
        return room;
    }
    // Closes and deletes a room of the test's own; the meeting is no longer
    // current.
    static void closeOwnRoom(QPointer<OVMeetingRoomWindowController>& room) {
        room->closeWithoutAsking();
        delete room.data();
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    }
    // The hub lets its room go, and the meeting is no longer current.
    static void releaseHubRoom(QPointer<OVMeetingRoomWindowController>& room) {
        OVControllerHub::sharedHub().releaseMeetingRoomController();
        ovWaitUi([&] { return room.isNull(); });
        OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
    }

    // Shows the room and waits until the window manager has it and its member
    // window on the screen; null (with a failure) if either stays off it.
    OVMeetingRoomMemberWindowController* showWithMembers(OVMeetingRoomWindowController* room) {
        showOnScreen(room);
        OVMeetingRoomMemberWindowController* members = room->memberWindowController();
        if (members == nullptr ||
            !ovWaitUi([&] { return mappedOnServer(display, room) && mappedOnServer(display, members); })) {
            ADD_FAILURE() << "the room and its member window are not both on the screen";
            return nullptr;
        }
        return members;
    }

    // Shows the window and waits until the window manager has it on the screen.
    void showOnScreen(QWidget* w) {
        w->show();
        ASSERT_TRUE(ovWaitUi([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", std::to_string(w->winId())}), 0);
    }
    // Clicks the middle of the widget as a person does.
    void click(QWidget* w) {
        const QPoint p = onScreen(w).center();
        ASSERT_EQ(xdesktop::run(display, {"xdotool", "mousemove", "--sync", std::to_string(p.x()),
                                          std::to_string(p.y()), "click", "1"}),
                  0);
    }
    // Waits, with a bound, until the screen shows what `seen` looks for.
    bool screenShows(const std::function<bool(const QImage&)>& seen) {
        QImage last;
        const bool ok = ovWaitUi([&] {
            last = screen();
            return seen(last);
        });
        shot = last;
        return ok;
    }

    // Maximises the window, or brings it back from maximised, as a person
    // does: a double click on the window manager's title bar above it.
    // The frame is read from the server: the toolkit's own idea of it came
    // too late once on CI, under load, and the click then missed the bar.
    void doubleClickTitleBar(QWidget* w) {
        int titleBar = 0;
        ASSERT_TRUE(ovWaitUi([&] {
            const auto frame = xdesktop::frameExtents(display, static_cast<std::uint32_t>(w->winId()));
            titleBar = frame ? static_cast<int>((*frame)[2]) : 0;
            return titleBar > 0;
        })) << "the window manager gave the window no title bar";
        const QPoint bar = serverOrigin(w) + QPoint(w->width() / 2, -titleBar / 2);
        ASSERT_EQ(xdesktop::run(display, {"xdotool", "mousemove", "--sync", std::to_string(bar.x()),
                                          std::to_string(bar.y()), "click", "--repeat", "2", "--delay", "80", "1"}),
                  0);
    }

    // The window manager, once it has taken the window in, offers no maximising.
    void expectNoMaximising(QWidget* w) {
        ManagedWindow m;
        ASSERT_TRUE(ovWaitUi([&] {
            m = managed(display, std::uint32_t(w->winId()));
            return !m.allowedActions.empty();
        }));
        EXPECT_FALSE(m.allowedActions.count("_NET_WM_ACTION_MAXIMIZE_HORZ")) << w->windowTitle().toStdString();
        EXPECT_FALSE(m.allowedActions.count("_NET_WM_ACTION_MAXIMIZE_VERT")) << w->windowTitle().toStdString();
    }

    std::string display;
    orvane::testing::TempDir dir;
    QImage shot;
};

// The account and password fields and the phone form's two fields are each
// drawn over a grey underline, which stays grey while the field takes the
// typing (the caret shows where the typing goes).
TEST_F(Look, TheSignInFieldsStandOnGreyLinesWhateverHasTheFocus) {
    OVLoginWindowController::setTerminator([] {});
    OVLoginWindowController w;
    w.center();
    showOnScreen(&w);
    auto* account = w.loginTabViewController()->accountLoginViewController();
    QLineEdit* fields[] = {account->accountTextField(), account->pwdTextField()};
    // At rest and typed in, each field stands on its grey line.
    const auto bothOnTheirLines = [&](const QImage& s) {
        return underlined(s, onScreen(fields[0]), kLine) && underlined(s, onScreen(fields[1]), kLine);
    };
    EXPECT_TRUE(screenShows(bothOnTheirLines));
    keepShot(shot, "signin-fields");
    for (QLineEdit* f : fields) {
        click(f);
        ASSERT_TRUE(ovWaitUi([&] { return f->hasFocus(); }));
        EXPECT_TRUE(screenShows(bothOnTheirLines));
    }
    keepShot(shot, "signin-password-focused");

    w.changeLoginWayButtonAction();
    auto* phone = w.loginTabViewController()->phoneLoginViewController();
    QLineEdit* phoneField = phone->phoneTextField();
    QLineEdit* codeField = phone->verificationCodeTextField();
    ASSERT_TRUE(ovWaitUi([&] { return phoneField->isVisible() && phoneField->width() > 100; }));
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        return underlined(s, onScreen(phoneField), kLine, 8) && underlined(s, onScreen(codeField), kLine, 8);
    }));
    // Into the number field with the keyboard, as a person tabs to it.
    ASSERT_TRUE(ovWaitUi([&] {
        if (phoneField->hasFocus()) return true;
        return xdesktop::run(display, {"xdotool", "key", "--clearmodifiers", "Tab"}) == 0 && phoneField->hasFocus();
    }));
    // The phone form's underlines stay grey with the focus too.
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        return underlined(s, onScreen(phoneField), kLine, 8) && underlined(s, onScreen(codeField), kLine, 8);
    }));
    keepShot(shot, "signin-phone-form");
    w.hide();
    OVLoginWindowController::setTerminator(nullptr);
}

// Under the forms the agreement's words are a pale blue beside the two
// links: the strokes of the text are drawn blue, not black or grey.
TEST_F(Look, TheAgreementWordsArePaleBlue) {
    OVLoginWindowController::setTerminator([] {});
    OVLoginWindowController w;
    w.center();
    showOnScreen(&w);
    auto* label = w.findChild<QLabel*>("agreementLabel");
    ASSERT_TRUE(label);
    int strokes = 0, blue = 0;
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        strokes = blue = 0;
        const QRect r = onScreen(label).intersected(s.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p = s.pixelColor(x, y);
                if (qGray(p.rgb()) > 225) continue;  // the white ground and the strokes' faint edges
                ++strokes;
                if (p.blue() - p.red() > 30) ++blue;
            }
        return strokes > 20 && blue >= strokes * 19 / 20;
    })) << strokes
        << " strokes, " << blue << " of them blue";
    keepShot(shot, "signin-agreement");
    w.hide();
    OVLoginWindowController::setTerminator(nullptr);
}

// "更多" folds the strip of login options, the two check boxes and the
// links away and brings them back: a person clicking it twice sees the
// window as it was, so the button itself never goes with them.
TEST_F(Look, TheMoreButtonFoldsTheLoginOptionsAndBringsThemBack) {
    OVLoginWindowController::setTerminator([] {});
    OVLoginWindowController w;
    w.center();
    showOnScreen(&w);
    auto* more = w.findChild<QPushButton*>("showAutoLoginButton");
    ASSERT_TRUE(more);
    const std::vector<QWidget*> folded{
        w.findChild<QWidget*>("rememberPwdCheckButton"), w.findChild<QWidget*>("autoLoginCheckButton"),
        w.findChild<QWidget*>("registerButton"), w.findChild<QWidget*>("forgetPwdButton"),
        w.findChild<QWidget*>("changeLoginWayButton")};
    for (QWidget* f : folded) ASSERT_TRUE(f && f->isVisible());
    ASSERT_TRUE(more->isVisible());
    click(more);
    ASSERT_TRUE(ovWaitUi([&] { return !folded[0]->isVisible(); }));
    for (QWidget* f : folded) EXPECT_FALSE(f->isVisible()) << f->objectName().toStdString();
    ASSERT_TRUE(more->isVisible()) << "the button folded itself away: nothing brings the options back";
    click(more);
    ASSERT_TRUE(ovWaitUi([&] { return folded[0]->isVisible(); }));
    for (QWidget* f : folded) EXPECT_TRUE(f->isVisible()) << f->objectName().toStdString();
    w.hide();
    OVLoginWindowController::setTerminator(nullptr);
}

// The two segments of the home window's title bar show which tab is shown:
// the chosen one in the accent colour, the other white; both tabs are white.
TEST_F(Look, TheTabSwitchShowsTheChosenTabAndTheListItsEmptyPicture) {
    // A user the meeting service has no meetings of: each list is loaded,
    // and empty (a list that could not be loaded would say so instead).
    orvane::testing::LoopbackMiddleware road;
    ASSERT_TRUE(road.start());
    ASSERT_TRUE(road.bind(9001));
    struct Stop {
        orvane::testing::LoopbackMiddleware& road;
        ~Stop() { road.stop(); }
    } stop{road};
    OVMainWindowController w;
    w.center();
    showOnScreen(&w);
    QPushButton* home = w.findChild<QPushButton*>("homeSegment");
    QPushButton* meetings = w.findChild<QPushButton*>("meetingSegment");
    ASSERT_TRUE(home && meetings);
    // The switch sits in the middle of the title bar, whatever the name and
    // the avatar beside it on the right take.
    auto* bar = w.findChild<QWidget*>("mainTitleBarView");
    ASSERT_NE(bar, nullptr);
    const int switchLeft = home->mapTo(bar, QPoint(0, 0)).x();
    const int switchRight = meetings->mapTo(bar, QPoint(meetings->width(), 0)).x();
    EXPECT_EQ(switchRight - switchLeft, 96);
    EXPECT_LE(std::abs((switchLeft + switchRight) / 2 - bar->width() / 2), 1)
        << "the switch spans " << switchLeft << " to " << switchRight << " of " << bar->width();
    // A point inside each segment clear of its title.
    auto inside = [](QPushButton* b) {
        const QRect r = onScreen(b);
        return QRect(r.left() + 3, r.center().y(), 1, 1);
    };
    auto segmentsShow = [&](QPushButton* chosen, QPushButton* other) {
        return [=](const QImage& s) {
            return countColour(s, inside(chosen), kAccent) == 1 && countColour(s, inside(other), Qt::white, 4) == 1;
        };
    };
    // The empty list's picture: an empty sheet above the text, its rings in
    // the accent colour.
    auto pictureShown = [&](QWidget* tab) {
        auto* picture = tab->findChild<QLabel*>("noDataImageView");
        return [=](const QImage& s) {
            if (!picture || !picture->isVisible()) return false;
            const QRect r = onScreen(picture);
            return countColour(s, r, kAccent) > 20 && countColour(s, r, QColor(0xE6, 0xEA, 0xF0), 6) > r.width() * 4;
        };
    };
    EXPECT_TRUE(screenShows(
        [&](const QImage& s) { return segmentsShow(home, meetings)(s) && pictureShown(w.homeViewController())(s); }));
    keepShot(shot, "home-tab");
    // The avatar button, with no picture of the user's yet, shows the
    // placeholder: a white figure on a grey disc.
    auto* avatar = w.findChild<QPushButton*>("avatarButton");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("ov_imageName").toString(), "icon_avatar_placeHolder");
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect r = onScreen(avatar);
        return countColour(s, r, Qt::white, 30) > 20 && countColour(s, r, QColor(0x8A, 0x8D, 0x93), 16) > 80;
    }));
    click(meetings);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        auto* tab = w.findChild<OVMainMeetingViewController*>();
        const QRect r = onScreen(tab);
        // The tab's ground left of its list, below the pop-up: white.
        const QRect ground(r.left() + 4, r.top() + r.height() / 2, 4, 4);
        return segmentsShow(meetings, home)(s) && countColour(s, ground, Qt::white, 4) == 16 && pictureShown(tab)(s);
    }));
    keepShot(shot, "meetings-tab");
    w.hide();
}

// The sign-in, join and preferences windows keep their size: the window
// manager allows no maximising and the windows ask for no maximise button.
TEST_F(Look, TheSignInAndJoinWindowsOfferNoMaximising) {
    OVLoginWindowController::setTerminator([] {});
    OVLoginWindowController login;
    login.center();
    showOnScreen(&login);
    auto* join = new OVJoinMeetingWindowController("880123456", false, 4);
    join->center();
    showOnScreen(join);
    // The video page's preview brings up Mesa's software driver, which keeps
    // state to the end of the process; kept loaded, the leak checker names it
    // (and lets it be) instead of an unloaded module.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    QPointer<OVPreferencesWindowController> preferences = OVPreferencesWindowController::showWindow();
    showOnScreen(preferences);
    for (QWidget* w : std::vector<QWidget*>{&login, join, preferences.data()}) {
        const auto id = std::uint32_t(w->winId());
        ManagedWindow m;
        ASSERT_TRUE(ovWaitUi([&] {
            m = managed(display, id);
            return !m.allowedActions.empty();
        }));
        EXPECT_FALSE(m.allowedActions.count("_NET_WM_ACTION_MAXIMIZE_HORZ")) << w->windowTitle().toStdString();
        EXPECT_FALSE(m.allowedActions.count("_NET_WM_ACTION_MAXIMIZE_VERT")) << w->windowTitle().toStdString();
        EXPECT_FALSE(m.allowedActions.count("_NET_WM_ACTION_RESIZE")) << w->windowTitle().toStdString();
        ASSERT_TRUE(m.hasMotifHints);
        EXPECT_EQ(m.motifDecorations & (1u | 64u), 0u) << "all decorations or a maximise button asked for";
    }
    keepShot(screen(), "join-window");
    preferences->close();
    join->close();
    login.hide();
    OVLoginWindowController::setTerminator(nullptr);
}

// Opened with a fixed number the join window hides the number field and is
// made shorter; its title line keeps the layout's text, drawn there.
TEST_F(Look, TheFixedNumberJoinWindowKeepsItsLayoutsTitle) {
    auto* join = new OVJoinMeetingWindowController("880123456", true, 1);
    join->center();
    showOnScreen(join);
    auto* title = join->findChild<QLabel*>("meetingTitleLabel");
    auto* field = join->findChild<QLineEdit*>("meetingNumTextField");
    ASSERT_TRUE(title && field);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(join->height(), 201);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect r = onScreen(title);
        // Dark text pixels: the label is not an empty strip of the window's grey.
        return countColour(s, r, Qt::black, 90) > 40;
    }));
    EXPECT_EQ(title->text(), QStringLiteral("会议号"));
    keepShot(shot, "join-fixed");
    join->close();
}

// The contact picker's rows carry drawn tick images, not text stand-ins: the
// ticked row an accent-coloured disc, the unticked one a grey ring.
TEST_F(Look, ContactRowsShowTickImages) {
    auto member = [](std::uint64_t uid, const std::string& nick) {
        Orvane::GroupMember g;
        g.set_member(uid);
        g.set_nick(nick);
        g.set_mobile("1360000" + std::to_string(uid));
        g.set_groupname("研发部");
        return g;
    };
    auto* picker =
        new OVInviteContactWindowController({member(2002, "张三"), member(2004, "王五")}, {}, {member(2002, "张三")});
    showOnScreen(picker);
    auto* list = picker->findChild<QListWidget*>("groupTableView");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    auto iconArea = [&](int row) {
        const QRect item = list->visualItemRect(list->item(row));
        return QRect(onScreen(list->viewport()).topLeft() + item.topLeft(), QSize(30, item.height()));
    };
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        return countColour(s, iconArea(0), kAccent) > 60 && countColour(s, iconArea(1), kAccent) == 0 &&
               countColour(s, iconArea(1), QColor(0xB8, 0xBE, 0xC8), 20) > 10;
    }));
    keepShot(shot, "contact-ticks");
    picker->close();
}

// A notice over a dark window whose style sheet colours every label black
// keeps its own white text on its dark box.
TEST_F(Look, ANoticeKeepsItsTextColourOverAStyledWindow) {
    QWidget room;
    room.setObjectName("room");
    room.setStyleSheet("#room{background:#000000;} QLabel{color:black;}");
    room.resize(640, 400);
    showOnScreen(&room);
    OVToast* t = OVToast::showInView(&room, "会议已锁定，其他成员将无法加入会议", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(
        screenShows([&](const QImage& s) { return countColour(s, onScreen(t->textField()), Qt::white, 60) > 30; }));
    keepShot(shot, "lock-notice");
    t->done();
}

// Emoji in a meeting's title draw in colour (a colour emoji font is
// installed), not as empty boxes.
TEST_F(Look, EmojiInAMeetingTitleDrawInColour) {
    OVMainMeetingTableView list;
    list.resize(720, 300);
    std::vector<Orvane::MeetingStatus> meetings(1);
    meetings[0].set_meetingid(880123);
    meetings[0].set_originatoruid(1);
    meetings[0].set_title("🎉🎉🎉🎉");
    meetings[0].set_begintime("2030-01-01 10:00:00");
    meetings[0].set_duration(3600);
    meetings[0].set_status(0);
    meetings[0].set_timezone("Asia/Shanghai");
    list.setDataSourceArray(&meetings);
    showOnScreen(&list);
    ASSERT_NE(list.cellAt(0), nullptr);
    QLabel* title = list.cellAt(0)->meetingTitleLable;
    EXPECT_TRUE(screenShows([&](const QImage& s) { return colourful(s, onScreen(title)) > 100; }));
    keepShot(shot, "emoji-title");
}

}  // namespace

namespace {
// A menu pops up drawn: its ground light and its titles dark on the screen
// (a screenshot made with xwd's window-by-window reading shows such menus
// and dialogs black; the screen itself, read whole, does not).
TEST_F(Look, AMenuIsDrawnOnTheScreen) {
    QWidget host;
    host.resize(400, 300);
    showOnScreen(&host);
    QMenu menu;
    menu.addAction(QStringLiteral("关于 Orvane"));
    menu.addAction(QStringLiteral("偏好设置..."));
    menu.popup(onScreen(&host).center());
    ASSERT_TRUE(ovWaitUi([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect r = onScreen(&menu);
        const int all = r.width() * r.height();
        return countColour(s, r, QColor(0xEF, 0xEF, 0xEF), 24) > all / 2 && countColour(s, r, Qt::black, 90) > 40;
    }));
    keepShot(shot, "menu");
    menu.close();
}
}  // namespace

namespace {
// The profile editor's 取消 and 确定 are two blue buttons with white titles
// standing apart on the window's ground, and the window offers no maximising.
TEST_F(Look, TheProfileEditorsButtonsStandApart) {
    auto* editor = new OVUserProfileEditWindowController;
    editor->center();
    showOnScreen(editor);
    auto* cancel = editor->findChild<QPushButton*>("cancelButton");
    auto* confirm = editor->findChild<QPushButton*>("confirmButton");
    ASSERT_TRUE(cancel && confirm);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect left = onScreen(cancel), right = onScreen(confirm);
        if (right.left() - left.right() - 1 < 8) return false;
        // The strip between them, along the buttons' middle rows.
        const QRect gap(left.right() + 1, left.top() + 4, right.left() - left.right() - 1, left.height() - 8);
        for (const QRect& b : {left, right}) {
            const QRect inner = b.adjusted(4, 4, -4, -4);
            const int all = inner.width() * inner.height();
            if (countColour(s, inner, kAccent) < all / 2 || countColour(s, inner, Qt::white, 60) < 20) return false;
        }
        return countColour(s, gap, kAccent, 40) == 0;
    }));
    keepShot(shot, "profile-editor");
    expectNoMaximising(editor);
    editor->close();
}

// A room just opened shows its microphone and camera controls off, in red
// strokes on the toolbar: both devices are off until the join's first
// member list applies the join's choices, and neither control is blank.
TEST_F(Look, ANewRoomShowsItsMicrophoneAndCameraOff) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = ownRoomOnScreen(meeting);
    auto* audio = room->findChild<QToolButton*>("segmentAudio");
    auto* video = room->findChild<QToolButton*>("segmentVideo");
    ASSERT_TRUE(audio && video);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (QToolButton* b : {audio, video}) {
            const QRect r = onScreen(b);
            if (!s.rect().contains(r) || countColour(s, r, QColor(0xF5, 0x4A, 0x45), 40) < 20) return false;
        }
        return true;
    }));
    keepShot(shot, "room-opened-toolbar");
    closeOwnRoom(room);
}

// The meeting room's microphone and camera controls draw their menu arrows
// on the toolbar's ground: a light arrow, no dark box around it; a click on
// the arrow opens the control's menu, its white titles on a dark ground.
TEST_F(Look, TheToolbarMenuArrowsStandOnTheToolbar) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = ownRoomOnScreen(meeting);
    auto* audio = room->findChild<QToolButton*>("segmentAudio");
    auto* video = room->findChild<QToolButton*>("segmentVideo");
    ASSERT_TRUE(audio && video);
    const QColor ground(0x2B, 0x2D, 0x33);
    // The arrow's part: the button's right end, as narrow as any style draws it.
    auto arrowArea = [](QToolButton* b) {
        const QRect r = onScreen(b);
        return QRect(r.right() - 11, r.top(), 12, r.height());
    };
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (QToolButton* b : {audio, video}) {
            const QRect a = arrowArea(b);
            if (!s.rect().contains(a)) return false;
            const int all = a.width() * a.height();
            if (countColour(s, a, Qt::black, 12) > 0) return false;  // no box
            if (countColour(s, a, ground, 8) < all * 3 / 4) return false;
            if (countColour(s, a, QColor(0xD0, 0xD0, 0xD0), 50) < 8) return false;  // the arrow
        }
        return true;
    }));
    keepShot(shot, "room-toolbar");
    // A click on the arrow opens the control's own menu, drawn on the screen.
    const QPoint arrow = arrowArea(audio).center();
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "mousemove", "--sync", std::to_string(arrow.x()),
                                      std::to_string(arrow.y()), "click", "1"}),
              0);
    QMenu* menu = nullptr;
    ASSERT_TRUE(ovWaitUi([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
    }));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("麦克风音量"));
    // Its white titles stand on a dark ground, where they can be read.
    auto* title =
        static_cast<QWidgetAction*>(menu->actions().first())->defaultWidget()->findChild<QLabel*>("titleLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect r = onScreen(menu), t = onScreen(title);
        int light = 0;
        for (int y = t.top(); y <= t.bottom(); ++y)
            for (int x = t.left(); x <= t.right(); ++x)
                if (s.rect().contains(x, y) && qGray(s.pixel(x, y)) > 120) ++light;
        return r.width() > 100 && countColour(s, r, QColor(0x3A, 0x3C, 0x42), 10) > r.width() * r.height() / 2 &&
               light > 20;
    }));
    // Beside each slider its picture, the microphone and then the speaker,
    // in light strokes on that ground.
    std::vector<QLabel*> pictures;
    for (int i : {1, 3}) {
        auto* view = static_cast<QWidgetAction*>(menu->actions()[i])->defaultWidget();
        ASSERT_NE(view->findChild<QSlider*>("slider"), nullptr);
        pictures.push_back(view->findChild<QLabel*>());
    }
    ASSERT_TRUE(pictures[0] && pictures[1]);
    EXPECT_EQ(ov_imageNameOf(pictures[0]), "meeting_menu_icon_mic");
    EXPECT_EQ(ov_imageNameOf(pictures[1]), "meeting_menu_icon_speaker");
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (QLabel* picture : pictures) {
            const QRect r = onScreen(picture);
            if (r.width() < 12 || countColour(s, r, Qt::white, 60) < 8) return false;
        }
        return true;
    }));
    keepShot(shot, "room-audio-menu");
    menu->close();
    closeOwnRoom(room);
}
}  // namespace

namespace {
// The share picker, as a person sees it over the room: a fixed window with
// no maximising, the region card showing its accent-coloured frame picture,
// and the confirm button standing inside the bottom bar, clear of its edges.
TEST_F(Look, TheSharePickerShowsTheRegionPictureAndAFixedWindow) {
    auto capture = OVVoltaneCaptureManager::create();
    capture->setSources({[] { return std::string("1"); }, [] { return std::string("t"); },
                         [] { return std::string("500"); },
                         [] {
                             return nlohmann::json::array(
                                 {{{"name", "screen"}, {"region", "{{0, 0}, {1280, 720}}"}, {"isFullScreen", true}}});
                         }});
    auto* picker = new OVRecordSelectWindowController(capture);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->move(100, 100);
    showOnScreen(picker);
    ASSERT_EQ(picker->options().size(), 2u);
    auto* regionPicture = OVRecordSelectWindowController::pictureOf(picker->options()[1]);
    ASSERT_NE(regionPicture, nullptr);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        const QRect card = onScreen(regionPicture).adjusted(3, 3, -3, -3);
        const QRect bar = onScreen(picker->viewBottomTool()), sure = onScreen(picker->buttonSure());
        return countColour(s, card, kAccent, 40) > 60 && bar.contains(sure) && bar.right() - sure.right() >= 8 &&
               sure.top() - bar.top() >= 4 && bar.bottom() - sure.bottom() >= 4 &&
               countColour(s, sure.adjusted(4, 4, -4, -4), kAccent) > sure.width() * sure.height() / 3;
    }));
    keepShot(shot, "share-picker");
    expectNoMaximising(picker);
    picker->close();
}
}  // namespace

namespace {
// The sharing strip's status bar: the name, both hide buttons and the stop
// title all readable on the bar's dark ground (the hide buttons' light
// title and arrow picture, the stop title in its red).
TEST_F(Look, TheSharingBarsButtonsAreReadableOnItsDarkGround) {
    QPointer<OVRecordWindowController> strip = new OVRecordWindowController(QStringLiteral("演示用户"));
    strip->move(100, 100);
    showOnScreen(strip);
    auto light = [](const QImage& s, const QRect& r) { return lightPixels(s, r, 150); };
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (QWidget* w : std::vector<QWidget*>{strip->labelName(), strip->buttonHide(), strip->buttonHideIcon()})
            if (light(s, onScreen(w)) < 6) return false;
        return countColour(s, onScreen(strip->buttonStop()), QColor(0xFF, 0x4F, 0x4F), 40) > 10;
    }));
    keepShot(shot, "sharing-bar");
    EXPECT_EQ(ov_imageNameOf(strip->buttonHideIcon()), "record_icon_arrow_up");
    strip->close();
    delete strip.data();
}
}  // namespace

namespace {
// The compact member panel stands on the room's dark ground: the fold
// arrow's light picture and the page buttons' light titles can be seen on
// its bars, and folded, its white title can be read.
TEST_F(Look, TheCompactPanelsBarsAreDarkWithLightControls) {
    QPointer<OVRecordMediaViewController> panel = new OVRecordMediaViewController;
    panel->move(50, 20);
    showOnScreen(panel);
    const QColor ground(0x2B, 0x2D, 0x33);
    auto light = [](const QImage& s, const QRect& r) { return lightPixels(s, r, 170); };
    auto onDarkBar = [&](QWidget* control) {
        return [=, &light](const QImage& s) {
            const QRect r = onScreen(control);
            return light(s, r) >= 6 && countColour(s, r, ground, 8) > r.width() * r.height() / 2;
        };
    };
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        return onDarkBar(panel->buttonArrow())(s) && onDarkBar(panel->findChild<QPushButton*>("buttonPre"))(s) &&
               onDarkBar(panel->findChild<QPushButton*>("buttonNext"))(s);
    }));
    keepShot(shot, "compact-panel");
    // Folded to its title bar, where the tiles stood the screen shows them no more.
    const QRect unfolded = onScreen(panel);
    const QRect formerTile(unfolded.left() + 20, unfolded.top() + 200, 40, 40);
    panel->actionShowAndHide();
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        // The title's own letters, clear of the window's edges.
        const QRect title = onScreen(panel->textFieldShowTItle()).adjusted(2, 8, -2, -8);
        return panel->textFieldShowTItle()->isVisible() && light(s, title) >= 20 &&
               onDarkBar(panel->textFieldShowTItle())(s) && onDarkBar(panel->buttonArrow())(s) &&
               countColour(s, formerTile, QColor(0x42, 0x44, 0x46), 6) == 0;
    }));
    keepShot(shot, "compact-panel-folded");
    delete panel.data();
}
}  // namespace

namespace {
// Whether the X server has the window mapped (on the screen, not withdrawn).
bool mappedOnServer(const std::string& display, const QWidget* w) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool mapped = false;
    if (!xcb_connection_has_error(c))
        if (auto* r =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w->winId())), nullptr)) {
            mapped = r->map_state == XCB_MAP_STATE_VIEWABLE;
            free(r);
        }
    xcb_disconnect(c);
    return mapped;
}

// The home window's three cards each show their own picture: the arrange
// card in blues, the quick-start card in oranges, the join card in greens,
// each with a light symbol in its lower right corner, under its titles.
TEST_F(Look, TheHomeCardsShowTheirPictures) {
    auto* home = new OVMainHomeViewController;
    home->setAttribute(Qt::WA_DeleteOnClose);
    home->resize(760, 520);
    home->move(20, 20);
    showOnScreen(home);
    std::vector<QPushButton*> cards;
    for (int t = 0; t < 3; ++t) cards.push_back(home->findChild<QPushButton*>(QString("headerButton%1").arg(t)));
    ASSERT_TRUE(cards[0] && cards[1] && cards[2]);
    EXPECT_EQ(cards[0]->property("ov_imageName").toString(), "meeting_bg_arrangeMeeting");
    EXPECT_EQ(cards[1]->property("ov_imageName").toString(), "meeting_bg_joinMeeting");
    EXPECT_EQ(cards[2]->property("ov_imageName").toString(), "meeting_bg_quickStart");
    // Pixels where one channel leads the others clearly.
    using Lead = std::function<bool(const QColor&)>;
    const std::vector<Lead> leads = {
        [](const QColor& p) { return p.blue() > p.red() + 80 && p.blue() > p.green() + 30; },
        [](const QColor& p) { return p.red() > p.blue() + 80 && p.red() > p.green() + 30; },
        [](const QColor& p) { return p.green() > p.red() + 80 && p.green() > p.blue() + 20; }};
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (int t = 0; t < 3; ++t) {
            const QRect r = onScreen(cards[t]);
            if (r.width() < 100 || !s.rect().contains(r)) return false;
            int own = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (leads[t](s.pixelColor(x, y))) ++own;
            if (own < r.width() * r.height() * 6 / 10) return false;
            // The symbol: light strokes in the corner the titles leave free.
            const QRect corner(r.left() + r.width() * 2 / 3, r.top() + r.height() / 2, r.width() / 3, r.height() / 2);
            if (lightPixels(s, corner, 200) < 30) return false;
        }
        return true;
    }));
    keepShot(shot, "home-cards");
    home->close();
}

// While the room is put away for a screen share (the router's hiding and
// showing of the room, as the share and its stop call them), its member
// window goes and comes back with it; one the user had hidden stays hidden.
TEST_F(Look, TheMemberWindowGoesAndComesBackWithTheRoom) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = hubRoomFor(meeting);
    // Room and member window both wholly on the screen.
    room->resize(800, 560);
    room->move(0, 0);
    OVMeetingRoomMemberWindowController* members = showWithMembers(room);
    ASSERT_NE(members, nullptr);
    const QRect docked = members->geometry();

    OVRouter::closeMeetingRoomOnly();
    EXPECT_TRUE(ovWaitUi([&] { return !mappedOnServer(display, room) && !mappedOnServer(display, members); }));
    EXPECT_FALSE(members->isVisible());
    OVRouter::showMeetingRoomOnly();
    EXPECT_TRUE(ovWaitUi([&] { return mappedOnServer(display, room) && mappedOnServer(display, members); }));
    EXPECT_EQ(members->geometry(), docked);

    // Hidden by the member button, it stays hidden when the room returns.
    room->onMemberClick();
    ASSERT_TRUE(ovWaitUi([&] { return !mappedOnServer(display, members); }));
    OVRouter::closeMeetingRoomOnly();
    ASSERT_TRUE(ovWaitUi([&] { return !mappedOnServer(display, room); }));
    OVRouter::showMeetingRoomOnly();
    ASSERT_TRUE(ovWaitUi([&] { return mappedOnServer(display, room); }));
    QApplication::processEvents();
    EXPECT_FALSE(members->isVisible());
    EXPECT_FALSE(mappedOnServer(display, members));

    releaseHubRoom(room);
}
// The meeting room's alerts read as alerts, whatever the room's own style
// (white labels, bare transparent buttons): the host's question before
// leaving (取消 / 离开会议 / 结束会议) and a member's (取消 / 确定), each
// on the room as it opens when the room closes. On the screen every text of
// the box is dark on its light ground, every button is framed or filled
// apart from the ground with its title in contrast to its own fill, and the
// box looks as its reference picture (ORVANE_UPDATE_REFERENCES=1 writes it).
TEST_F(Look, TheRoomsAlertsAreDarkTextOnALightGroundWithFramedButtons) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = ownRoomFor(meeting);
    room->resize(960, 600);
    room->move(0, 0);
    showOnScreen(room);

    struct Case {
        const char* name;
        bool host;
        QStringList buttons;
    };
    for (const Case& c : {Case{"room-alert-member", false, {"取消", "确定"}},
                          Case{"room-alert-host", true, {"取消", "离开会议", "结束会议"}}}) {
        SCOPED_TRACE(c.name);
        // A member's through the room's own close; the host's as the room
        // asks him (the session here has no host).
        QPointer<QMessageBox> box;
        if (c.host) {
            box = OVMeetingRoomWindowController::showClosingSheet(room, true, nullptr);
        } else {
            room->close();
            box = room->closingSheet();
        }
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "退出会议");
        ASSERT_TRUE(ovWaitUi([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
        const QList<QAbstractButton*> buttons = box->buttons();
        QStringList titles;
        for (auto* b : buttons) titles << b->text();
        EXPECT_EQ(titles, c.buttons);
        std::vector<QLabel*> texts;
        for (auto* l : box->findChildren<QLabel*>())
            if (!l->text().isEmpty() && l->isVisible()) texts.push_back(l);
        ASSERT_EQ(texts.size(), 2u);  // the question and its explanation

        auto readable = [&](const QImage& s) {
            const QRect whole = onScreen(box);
            if (!s.rect().contains(whole)) return false;
            // The ground: light.
            if (qGray(s.pixel(whole.left() + 4, whole.bottom() - 4)) < 200) return false;
            for (QLabel* l : texts) {
                const QRect r = onScreen(l);
                const int all = r.width() * r.height();
                if (all - lightPixels(s, r, 199) < 20) return false;  // dark strokes of the text
                if (lightPixels(s, r, 199) < all / 2) return false;   // on the light ground
            }
            for (QAbstractButton* b : buttons) {
                const QRect r = onScreen(b);
                // Apart from the ground: a frame round it or a fill of its own.
                int edge = 0, edgeAll = 0;
                for (int x = r.left(); x <= r.right(); ++x)
                    for (int y : {r.top(), r.bottom()}) {
                        ++edgeAll;
                        edge += qGray(s.pixel(x, y)) < 235;
                    }
                if (edge < edgeAll / 2) return false;
                // Its title against its own fill.
                const QRgb fill = s.pixel(r.left() + 6, r.center().y());
                int strokes = 0;
                for (int y = r.top() + 3; y < r.bottom() - 2; ++y)
                    for (int x = r.left() + 3; x < r.right() - 2; ++x)
                        strokes += std::abs(qGray(s.pixel(x, y)) - qGray(fill)) > 100;
                if (strokes < 15) return false;
            }
            return true;
        };
        const bool ok = screenShows(readable);
        const QImage picture = shot.copy(onScreen(box));
        keepShot(picture, c.name);
        EXPECT_TRUE(ok) << "the alert's texts or buttons do not stand out";

        const QString reference = QStringLiteral(ORVANE_LOOK_REFERENCES) + "/" + c.name + ".png";
        if (qEnvironmentVariable("ORVANE_UPDATE_REFERENCES") == "1") {
            EXPECT_TRUE(picture.save(reference));
        } else {
            const QImage ref = QImage(reference).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(ref.isNull()) << "no reference " << reference.toStdString();
            ASSERT_EQ(ref.size(), picture.size());
            qint64 differing = 0;
            const QImage seen = picture.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < ref.height(); ++y)
                for (int x = 0; x < ref.width(); ++x)
                    differing += std::abs(qGray(ref.pixel(x, y)) - qGray(seen.pixel(x, y))) > 48;
            EXPECT_LE(double(differing) / (ref.width() * ref.height()), 0.02)
                << "differs from " << reference.toStdString();
        }
        buttons[0]->click();  // 取消: the room stays
        ASSERT_TRUE(ovWaitUi([&] { return !box; }));
        ASSERT_TRUE(room && room->isVisible());
    }
    delete room.data();
    OVMeetingRoomDataHub::sharedHub().setMeeting(nullptr);
}
// Where the window's frame stands among the root's children, bottom first:
// a higher index is drawn over a lower one.
int stackingIndex(const QWidget* w) {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return -1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t frame = xcb_window_t(w->winId());
    for (int depth = 0; depth < 8; ++depth) {
        auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
        if (!t) return -1;
        const xcb_window_t parent = t->parent;
        free(t);
        if (parent == root) break;
        frame = parent;
    }
    auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!t) return -1;
    const xcb_window_t* kids = xcb_query_tree_children(t);
    int index = -1;
    for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
        if (kids[i] == frame) index = i;
    free(t);
    return index;
}

// A room made as wide as the screen (its size asked of the window manager,
// as a person drags it) has no room beside it: the member window lies over
// the room's right edge, wholly on the screen, its right edge on the room's
// content edge, and above the room, not hidden under it. It covers the
// room's content between the room's header and its toolbar and nothing
// else: the title bar with its window buttons at the right, the header and
// the toolbar stay free.
TEST_F(Look, TheMemberWindowLiesInsideARoomAsWideAsTheScreen) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = hubRoomFor(meeting);
    room->resize(700, 500);
    room->move(40, 40);
    OVMeetingRoomMemberWindowController* members = showWithMembers(room);
    ASSERT_NE(members, nullptr);
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowsize", "--sync", std::to_string(room->winId()),
                                      std::to_string(screenWidth), "500"}),
              0);
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowmove", "--sync", std::to_string(room->winId()), "0", "40"}), 0);
    auto* header = room->findChild<QWidget*>("titlebarContainerView");
    auto* toolbar = room->findChild<QWidget*>("toolbarView");
    ASSERT_TRUE(header && toolbar);
    QRect list, content;
    const bool placed = ovWaitUi([&] {
        list = QRect(serverOrigin(members), members->size());
        content = QRect(serverOrigin(room), room->size());
        return room->width() == screenWidth && mappedOnServer(display, members) && list.right() < screenWidth &&
               list.left() >= 0 && std::abs(list.right() - content.right()) <= 1 &&
               std::abs(list.top() - (onScreen(header).bottom() + 1)) <= 1 &&
               std::abs(list.bottom() - (onScreen(toolbar).top() - 1)) <= 1 &&
               stackingIndex(members) > stackingIndex(room);
    });
    EXPECT_TRUE(placed) << "member window at x " << list.x() << " width " << list.width() << ", y " << list.y()
                        << " to " << list.bottom() << "; room content " << content.x() << " to " << content.right()
                        << ", y " << content.y() << " to " << content.bottom() << ", header ending at "
                        << onScreen(header).bottom() << ", toolbar from " << onScreen(toolbar).top() << " on a screen "
                        << screenWidth << " wide; stacked at " << stackingIndex(members) << " over the room's "
                        << stackingIndex(room);
    keepShot(screen(), "member-window-inside");
    releaseHubRoom(room);
}

// A room maximised as a person does it (a double click on the window
// manager's title bar) with its member list open: the list lies at the
// room's right edge, above the room, between the room's header and its
// toolbar, and leaves every control a person needs in reach. The header's
// member button, the toolbar's 共享屏幕, 邀请 and 更多, and the video
// layout's right scroll button each lie clear of the list and are drawn on
// the screen (their light titles and pictures, not the list's dark ground);
// the member button, clicked, hides the list and brings it back in place.
TEST_F(Look, AMaximisedRoomsMemberListLeavesTheHeaderAndToolbarButtonsInReach) {
    auto meeting = weeklyMeeting();
    // A host and two others: the layout's strip of small tiles, with its
    // scroll buttons, is shown above the host's tile.
    for (const char* uid : {"7", "8", "9"}) {
        auto m = std::make_shared<OVMemberInfo>();
        m->uid = uid;
        m->name = std::string("成员") + uid;
        m->isHost = m->uid == "7";
        meeting->videoMemberList().push_back(m);
    }
    QPointer<OVMeetingRoomWindowController> room = hubRoomFor(meeting);
    room->didMemberListReady(true);  // the layout takes the members from the list
    room->resize(800, 500);
    room->move(40, 60);
    OVMeetingRoomMemberWindowController* members = showWithMembers(room);
    ASSERT_NE(members, nullptr);
    doubleClickTitleBar(room);
    ASSERT_TRUE(ovWaitUi([&] { return room->isMaximized(); })) << "the double click did not maximise the room";

    auto* header = room->findChild<QWidget*>("titlebarContainerView");
    auto* toolbar = room->findChild<QWidget*>("toolbarView");
    auto* memberButton = room->findChild<QWidget*>("buttonMember");
    ASSERT_TRUE(header && toolbar && memberButton);
    const std::vector<QWidget*> controls{
        memberButton, room->findChild<QWidget*>("segmentScreen"), room->findChild<QWidget*>("buttonInvite"),
        room->findChild<QWidget*>("buttonMore"), room->galleryMediaViewController()->buttonScrollRight()};
    for (QWidget* c : controls) ASSERT_TRUE(c && c->isVisible());
    QRect list, content;
    const auto placedBetweenHeaderAndToolbar = [&] {
        list = QRect(serverOrigin(members), members->size());
        content = QRect(serverOrigin(room), room->size());
        return mappedOnServer(display, members) && std::abs(list.right() - content.right()) <= 1 &&
               std::abs(list.top() - (onScreen(header).bottom() + 1)) <= 1 &&
               std::abs(list.bottom() - (onScreen(toolbar).top() - 1)) <= 1 &&
               stackingIndex(members) > stackingIndex(room);
    };
    EXPECT_TRUE(ovWaitUi(placedBetweenHeaderAndToolbar))
        << "member window " << list.x() << "," << list.y() << " to " << list.right() << "," << list.bottom()
        << "; room content " << content.x() << "," << content.y() << " to " << content.right() << ","
        << content.bottom() << "; header ends at " << onScreen(header).bottom() << ", toolbar starts at "
        << onScreen(toolbar).top();
    for (QWidget* c : controls)
        EXPECT_FALSE(onScreen(c).intersects(list))
            << c->objectName().toStdString() << " at " << onScreen(c).x() << "," << onScreen(c).y() << " " << c->width()
            << "x" << c->height() << " lies under the member window";
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        for (QWidget* c : controls)
            if (lightPixels(s, onScreen(c), 150) < 8) return false;
        return true;
    })) << "a control is not drawn on the screen";
    keepShot(shot, "member-window-maximised");

    // The member button takes the click: the list goes, and comes back in place.
    click(memberButton);
    EXPECT_TRUE(ovWaitUi([&] { return !mappedOnServer(display, members); }));
    // The pointer is still on the button (a move to where it stands would
    // wait for a motion that never comes).
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(ovWaitUi([&] { return placedBetweenHeaderAndToolbar(); }));

    releaseHubRoom(room);
}

// A person moves the room by dragging its ground, wherever no control and
// no member's video takes the press: between the layout's tiles as on its
// header and toolbar. A drag that starts on a member's video leaves the
// room where it is (the video keeps its presses).
TEST_F(Look, TheRoomMovesWhenDraggedByTheGroundBetweenItsTiles) {
    auto meeting = weeklyMeeting();
    for (const char* uid : {"7", "8"}) {
        auto m = std::make_shared<OVMemberInfo>();
        m->uid = uid;
        m->name = std::string("成员") + uid;
        m->isHost = m->uid == "7";
        meeting->videoMemberList().push_back(m);
    }
    QPointer<OVMeetingRoomWindowController> room = ownRoomOnScreen(meeting);
    ASSERT_FALSE(HasFatalFailure());
    room->didMemberListReady(true);
    QApplication::processEvents();
    auto* content = room->findChild<QWidget*>("contentView");
    ASSERT_NE(content, nullptr);
    // What of a member's video or of a control the widget is part of.
    const auto partOf = [&](QWidget* w, bool video) {
        for (; w && w != room; w = w->parentWidget())
            if (video ? qobject_cast<OVMeetingGalleryMediaView*>(w) || qobject_cast<OVVideoRenderView*>(w)
                      : qobject_cast<QAbstractButton*>(w) != nullptr)
                return true;
        return false;
    };
    // A point of the room's layout whose widget is of the given sort.
    const auto pointWhere = [&](bool video) -> std::optional<QPoint> {
        const QRect area(content->mapTo(room, QPoint(0, 0)), content->size());
        for (int y = area.top() + 2; y < area.bottom() - 2; y += 3)
            for (int x = area.left() + 2; x < area.right() - 2; x += 3) {
                QWidget* w = room->childAt(x, y);
                if (w && content->isAncestorOf(w) && !partOf(w, false) && partOf(w, true) == video) return QPoint(x, y);
            }
        return std::nullopt;
    };
    struct Case {
        const char* where;
        bool video;
        bool moves;
    } cases[] = {{"the ground between the tiles", false, true}, {"a member's video", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::optional<QPoint> at = pointWhere(c.video);
        ASSERT_TRUE(at.has_value()) << "the layout shows no " << c.where;
        const QPoint before = serverOrigin(room);
        const QPoint from = before + *at, by(60, 40);
        std::vector<std::string> drag{
            "xdotool", "mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()), "mousedown",
            "1",       "sleep",     "0.3"};
        for (int step = 1; step <= 3; ++step) {
            const QPoint p = from + by * step / 3;
            for (const std::string& a : {std::string("mousemove"), std::string("--sync"), std::to_string(p.x()),
                                         std::to_string(p.y()), std::string("sleep"), std::string("0.1")})
                drag.push_back(a);
        }
        drag.insert(drag.end(), {"mouseup", "1"});
        ASSERT_EQ(xdesktop::run(display, drag), 0);
        if (c.moves) {
            EXPECT_TRUE(ovWaitUi([&] { return serverOrigin(room) == before + by; }))
                << "the room from " << before.x() << "," << before.y() << " is at " << serverOrigin(room).x() << ","
                << serverOrigin(room).y();
        } else {
            QApplication::processEvents();
            EXPECT_EQ(serverOrigin(room), before);
        }
    }
    closeOwnRoom(room);
}

// What a window manager does when it brings a maximised room back, in two
// steps: the room is moved to its old place while it still has the
// screen's width (it reaches past the screen's right edge, and its member
// list goes), then given its old size. Fitting again where it stands, the
// room has its list back; left hidden, the list would only come back with
// a later move of the room.
TEST_F(Look, AListHiddenByAMoveAtTheScreensWidthComesBackWithTheRoomsOldSize) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = hubRoomFor(meeting);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    room->resize(800, 500);
    room->move(40, 60);
    OVMeetingRoomMemberWindowController* members = showWithMembers(room);
    ASSERT_NE(members, nullptr);

    room->resize(visible.width(), 500);
    ASSERT_TRUE(ovWaitUi([&] { return room->width() == visible.width(); })) << room->width();
    room->move(41, 60);
    ASSERT_TRUE(ovWaitUi([&] { return !members->isVisible() && !mappedOnServer(display, members); }))
        << "the list stays while the room reaches past the screen's edge";

    room->resize(800, 500);
    EXPECT_TRUE(ovWaitUi([&] { return members->isVisible() && mappedOnServer(display, members); }))
        << "the list stays hidden beside a room that fits again";

    releaseHubRoom(room);
}

// Brought back from maximised (the window manager moves the room back
// before it gives it its old size), the room has its member list docked
// beside it again: right of the room's content, from the top of its frame
// to the bottom. The list is not left hidden as if the room had been moved
// to the screen's right edge.
TEST_F(Look, TheMemberListComesBackBesideARoomRestoredFromMaximised) {
    auto meeting = weeklyMeeting();
    QPointer<OVMeetingRoomWindowController> room = hubRoomFor(meeting);
    room->resize(800, 500);
    room->move(40, 60);
    OVMeetingRoomMemberWindowController* members = showWithMembers(room);
    ASSERT_NE(members, nullptr);
    const QRect roomBefore(serverOrigin(room), room->size());

    doubleClickTitleBar(room);
    ASSERT_TRUE(ovWaitUi([&] { return room->isMaximized() && mappedOnServer(display, members); }));
    doubleClickTitleBar(room);
    ASSERT_TRUE(ovWaitUi([&] { return !room->isMaximized() && QRect(serverOrigin(room), room->size()) == roomBefore; }))
        << "the second double click did not bring the room back";
    QRect list, frame;
    EXPECT_TRUE(ovWaitUi([&] {
        list = QRect(serverOrigin(members), members->size());
        // The frame on the screen: the window manager's borders round the
        // room's content where the server has it.
        frame = room->frameGeometry().translated(serverOrigin(room) - room->geometry().topLeft());
        return mappedOnServer(display, members) && list.left() == frame.left() + room->width() &&
               list.top() == frame.top() && list.height() == frame.height();
    })) << "member window "
        << (mappedOnServer(display, members) ? "shown" : "hidden") << " at " << list.x() << "," << list.y() << " "
        << list.width() << "x" << list.height() << "; the room's frame at " << frame.x() << "," << frame.y() << " "
        << frame.width() << "x" << frame.height() << ", its content " << room->width() << " wide";
    keepShot(screen(), "member-window-restored");

    releaseHubRoom(room);
}

// The video page's preview area is black where no camera picture covers
// it (in a meeting the room has the camera and nothing is drawn here), not
// the window's grey.
TEST_F(Look, TheVideoPagesPreviewIsBlackWithoutAPicture) {
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    QPointer<OVPreferencesWindowController> preferences = OVPreferencesWindowController::showWindow();
    showOnScreen(preferences);
    ASSERT_GE(preferences->itemsButtonArr().size(), 2u);
    click(preferences->itemsButtonArr()[1]);  // 视频
    auto* page = preferences->tabViewController()->videoViewController();
    ASSERT_TRUE(
        ovWaitUi([&] { return preferences->tabViewController()->currentWidget() == static_cast<QWidget*>(page); }));
    QWidget* preview = page->findChild<QWidget*>("preview");
    ASSERT_TRUE(preview);
    EXPECT_TRUE(screenShows([&](const QImage& s) {
        // Inside the rounded corners.
        const QRect r = onScreen(preview).adjusted(6, 6, -6, -6);
        return countColour(s, r, Qt::black, 8) >= r.width() * r.height() * 95 / 100;
    })) << "the preview area is not black";
    keepShot(shot, "video-page");
    preferences->close();
}
}  // namespace
