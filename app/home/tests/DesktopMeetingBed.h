#pragma once
// The meeting bed on this test program's desktop (Xvfb with openbox, made by
// JoinWindowDesktopTest.cpp's environment): a suite skips where no desktop
// could be made; X input goes through xdotool on its display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "client/meeting/tests/MeetingBed.h"

class DesktopMeetingBed : public orvane::testing::MeetingBed {
protected:
    void SetUp() override {
        auto* d = xdesktop::Desktop::instance;
        if (!d || !d->ready) GTEST_SKIP() << (d ? d->why : "no desktop");
        display = d->display();
        MeetingBed::SetUp();
    }
    void TearDown() override {
        if (!IsSkipped()) MeetingBed::TearDown();
    }
    bool waitUi(const std::function<bool()>& p) { return ovWaitUi(p, 15000); }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return xdesktop::run(display, std::move(args));
    }
    // Brings the widget's window to the front through the window manager.
    void activate(QWidget* w) {
        ASSERT_TRUE(waitUi([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        ASSERT_EQ(xdotool({"windowactivate", "--sync", std::to_string(w->winId())}), 0);
        ASSERT_TRUE(waitUi([&] { return QApplication::activeWindow() == w->window(); }));
    }

    std::string display;
};
