// The windows that move by their background, dragged as a person drags them
// on a real X server with openbox: a press on the window's ground (or on a
// plain label, which takes no press itself) and a drag move the window with
// the pointer; the same drag started on a button leaves the window where it
// is. The windows that keep their size show no minimise or zoom button.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/account/OVLoginManager.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVJoinMeetingWindowController.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "app/preferences/OVContactCustomerWindowController.h"
#include "app/preferences/OVPreferencesWindowController.h"
#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "testing/TempDir.h"

namespace {

// Where the X server has the window's area on the screen (Qt's own idea of
// it lags behind the moves the window manager makes).
QPoint serverOrigin(const std::string& display, const QWidget* window) {
    int x = 0, y = 0;
    if (!xdesktop::serverOrigin(display, std::uint32_t(window->winId()), x, y)) return {-10000, -10000};
    return {x, y};
}

// Whether a press at the widget goes on to its window: the window itself, or
// plain labels and containers up to it, none of which takes a press.
bool passesPressesOn(const QWidget* w, const QWidget* window) {
    static const std::set<std::string> plain = {"QWidget", "QFrame", "QLabel", "QStackedWidget"};
    for (; w && w != window; w = w->parentWidget()) {
        if (!plain.count(w->metaObject()->className())) return false;
        // A label whose text can be selected takes the press (following a
        // link alone does not, on plain text).
        if (auto* label = qobject_cast<const QLabel*>(w);
            label && (label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse))
            return false;
    }
    return w == window;
}

// A point of the window's ground, in the window: the first, row by row,
// where nothing lies but the window; else one on a plain label or container.
std::optional<QPoint> groundPoint(QWidget* window) {
    std::optional<QPoint> plain;
    for (int y = 6; y < window->height() - 6; y += 6)
        for (int x = 6; x < window->width() - 6; x += 6) {
            QWidget* hit = window->childAt(x, y);
            if (!hit) return QPoint(x, y);
            if (!plain && passesPressesOn(hit, window)) plain = QPoint(x, y);
        }
    return plain;
}

QAbstractButton* firstButton(QWidget* window) {
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && b->width() > 8 && b->height() > 8) return b;
    return nullptr;
}

struct Row {
    const char* what;
    std::function<QWidget*()> open;  // shows the window; the row deletes it
    bool keepsItsSize;               // shows no minimise or zoom button
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

class MoveByBackground : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // A fresh program's settings, and a sign-in window that ends nothing.
        platform::UserDefaults::setRootDirectory(dir.path() / "defaults");
        OVLoginManager::resetSharedInstance();
        OVLoginWindowController::setTerminator([] {});
        auto* d = xdesktop::Desktop::instance;
        if (!d || !d->ready) GTEST_SKIP() << (d ? d->why : "no desktop");
        display = d->display();
    }
    void TearDown() override {
        OVLoginWindowController::setTerminator(nullptr);
        platform::UserDefaults::resetSharedInstances();
    }

    // Presses at `from` (on the screen), drags by `by` in steps and lets go.
    void drag(QPoint from, QPoint by) {
        std::vector<std::string> args = {
            "xdotool", "mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()), "mousedown", "1"};
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + by * step / 4;
            for (const std::string& a : {std::string("sleep"), std::string("0.05"), std::string("mousemove"),
                                         std::string("--sync"), std::to_string(p.x()), std::to_string(p.y())})
                args.push_back(a);
        }
        for (const char* a : {"sleep", "0.05", "mouseup", "1"}) args.push_back(a);
        ASSERT_EQ(xdesktop::run(display, args), 0);
    }

    std::string display;
    orvane::testing::TempDir dir{"orvane-move-by-background"};
};

TEST_P(MoveByBackground, ADragOnTheGroundMovesTheWindowAndOneOnAButtonDoesNot) {
    QPointer<QWidget> w = GetParam().open();
    ASSERT_TRUE(w);
    w->move(300, 160);
    w->show();
    ASSERT_TRUE(ovWaitUi([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", std::to_string(w->winId())}), 0);
    // Settled: the server and Qt agree where the window is.
    ASSERT_TRUE(ovWaitUi([&] { return serverOrigin(display, w) == w->mapToGlobal(QPoint(0, 0)); }));

    const auto ground = groundPoint(w);
    ASSERT_TRUE(ground) << "no ground to press on";
    const QPoint before = serverOrigin(display, w);
    const QPoint by(60, 40);
    ASSERT_NO_FATAL_FAILURE(drag(before + *ground, by));
    EXPECT_TRUE(ovWaitUi([&] { return serverOrigin(display, w) == before + by; }, 5000))
        << "pressed at " << ground->x() << "," << ground->y() << " on "
        << (w->childAt(*ground) ? w->childAt(*ground)->metaObject()->className() : "the window") << "; moved by "
        << (serverOrigin(display, w) - before).x() << "," << (serverOrigin(display, w) - before).y();

    // A plain label takes no press: a drag on it moves the window too.
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->width() < 8 || label->height() < 8 || !passesPressesOn(label, w)) continue;
        const QPoint at = label->mapTo(w, label->rect().center());
        if (w->childAt(at) != label) continue;
        ASSERT_TRUE(ovWaitUi([&] { return serverOrigin(display, w) == w->mapToGlobal(QPoint(0, 0)); }));
        const QPoint from = serverOrigin(display, w);
        ASSERT_NO_FATAL_FAILURE(drag(from + at, -by));
        EXPECT_TRUE(ovWaitUi([&] { return serverOrigin(display, w) == from - by; }, 5000))
            << "a drag on " << label->objectName().toStdString();
        break;
    }

    QAbstractButton* button = firstButton(w);
    ASSERT_TRUE(button);
    ASSERT_TRUE(ovWaitUi([&] { return serverOrigin(display, w) == w->mapToGlobal(QPoint(0, 0)); }));
    const QPoint still = serverOrigin(display, w);
    ASSERT_NO_FATAL_FAILURE(drag(still + button->mapTo(w, button->rect().center()), by));
    // A moment for a move that should not come.
    QTest::qWait(300);
    EXPECT_EQ(serverOrigin(display, w), still) << "a drag on " << button->objectName().toStdString();

    // The window manager draws the buttons the window asks for.
    if (GetParam().keepsItsSize) {
        const auto decorations = xdesktop::motifDecorations(display, std::uint32_t(w->winId()));
        ASSERT_TRUE(decorations) << "no decorations asked for: all of them are drawn";
        EXPECT_EQ(*decorations & (1u | 32u | 64u), 0u) << "all decorations, a minimise or a maximise button";
    }
    delete w.data();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MoveByBackground,
    ::testing::Values(
        Row{"Login", [] { return static_cast<QWidget*>(new OVLoginWindowController); }, true},
        Row{"Home", [] { return static_cast<QWidget*>(new OVMainWindowController); }, false},
        Row{"Preferences",
            [] {
                // The video page's preview brings up Mesa's software driver,
                // which keeps state to the end of the process; kept loaded, the
                // leak checker names it instead of an unloaded module.
                dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
                return static_cast<QWidget*>(OVPreferencesWindowController::showWindow());
            },
            true},
        Row{"Contact", [] { return static_cast<QWidget*>(new OVContactCustomerWindowController); }, true},
        Row{"Schedule", [] { return static_cast<QWidget*>(OVEditMeetingWindowController::showWindow(std::nullopt)); },
            true},
        Row{"Join", [] { return static_cast<QWidget*>(new OVJoinMeetingWindowController("880123456", false, 4)); },
            true},
        Row{"PasswordPrompt", [] { return static_cast<QWidget*>(new OVJoinMeetingPwdWindowController("880123456")); },
            true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.what); });

}  // namespace
