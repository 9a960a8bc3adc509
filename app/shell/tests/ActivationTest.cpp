// The program becoming the active application, and another program taking
// the front from it, on the real X server with openbox: the lifecycle
// observers hear of each activation once (the analytics start a session there
// with its run and activity reports), and while another program is in front
// the analytics hold their reports back.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <string>

#include "analytics/base/StatvoApplication.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "app/shell/OVApplication.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Another program's window on the display, for the front to go to: a window
// of an X connection of its own, which the window manager and Qt take for
// another client's.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t background = screen->white_pixel;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 400, 300, 300, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        // WM_CLASS: the instance and the class, each ending in a zero.
        static const char kClass[] = "orvaneother\0orvaneother";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof kClass, kClass);
        xcb_map_window(connection_, window_);
        started_ = xcb_flush(connection_) > 0;
    }
    ~OtherProgram() { xcb_disconnect(connection_); }
    bool started() const { return started_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    bool started_ = false;
};

bool frontToOther(const std::string& display) {
    return xdesktop::run(
               display, {"xdotool", "search", "--sync", "--classname", "orvaneother", "windowactivate", "--sync"}) == 0;
}

bool waitActive(bool active) {
    return ovWaitUi([&] { return (QGuiApplication::applicationState() == Qt::ApplicationActive) == active; });
}

TEST(Activation, EachActivationIsAnnouncedAndTheAnalyticsFollowTheFront) {
    auto* d = xdesktop::Desktop::instance;
    if (!d || !d->ready) GTEST_SKIP() << (d ? d->why : "no desktop");
    const std::string display = d->display();
    OVApplication::followApplicationState();
    OVApplication::followApplicationState();  // once per application, however often asked

    OtherProgram other(display);
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(frontToOther(display));
    ASSERT_TRUE(waitActive(false));

    auto& center = platform::NotificationCenter::defaultCenter();
    int activations = 0;
    platform::ScopedObserver observer(center,
                                      center.addObserver(statvo::kNSApplicationDidBecomeActiveNotification,
                                                         [&](const platform::Notification&) { ++activations; }));
    QWidget window;
    window.setWindowTitle("activation");
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(ovWaitUi([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    const std::string id = std::to_string(window.winId());
    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", id}), 0);
    ASSERT_TRUE(waitActive(true));
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(statvo::StatvoApplication::isActive());

    ASSERT_TRUE(frontToOther(display));
    ASSERT_TRUE(waitActive(false));
    EXPECT_FALSE(statvo::StatvoApplication::isActive());
    EXPECT_EQ(activations, 1);

    ASSERT_EQ(xdesktop::run(display, {"xdotool", "windowactivate", "--sync", id}), 0);
    ASSERT_TRUE(waitActive(true));
    EXPECT_EQ(activations, 2);
    EXPECT_TRUE(statvo::StatvoApplication::isActive());
    statvo::StatvoApplication::setActive(true);
}

}  // namespace
