#pragma once
// Test helpers of the Qt windows: one offscreen application per test
// program, and bounded waits for a condition while Qt's events and the main
// dispatch queue both run, as they do in the application.
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QTest>

#include "platform/dispatch/MainLoop.h"

inline bool ovWaitUi(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(
        [&] {
            platform::drainMainQueue();
            return condition();
        },
        ms);
}

// The first shown top-level window of class W once one is up (within the
// bound), else null.
template <class W>
W* ovWaitShownTopLevel(int ms = 10000) {
    W* found = nullptr;
    ovWaitUi(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) found = t;
            return found != nullptr;
        },
        ms);
    return found;
}

// Offscreen windows have no window manager, and so none is ever active. This
// stand-in does what a desktop's does: a window shown becomes the active one,
// and when the active one goes, the last visible window left takes its place.
class OVTestWindowManager : public QObject {
public:
    static void install() {
        if (QGuiApplication::platformName() != "offscreen") return;
        static OVTestWindowManager* manager = nullptr;
        if (manager) return;
        manager = new OVTestWindowManager;
        qApp->installEventFilter(manager);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow() || !managed(w)) return false;
        if (e->type() == QEvent::Show) {
            QApplication::setActiveWindow(w);
        } else if (e->type() == QEvent::Hide && QApplication::activeWindow() == w) {
            QWidget* next = nullptr;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t != w && t->isVisible() && managed(t)) next = t;
            QApplication::setActiveWindow(next);
        }
        return false;
    }

private:
    static bool managed(const QWidget* w) {
        const Qt::WindowType kind = w->windowType();
        return kind != Qt::Popup && kind != Qt::ToolTip && kind != Qt::SplashScreen && kind != Qt::Desktop;
    }
};

// The program's application object, offscreen unless a platform is chosen.
inline void ovEnsureOffscreenApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    OVTestWindowManager::install();
}

// How a menu draws itself: the share of its pixels in the dark ground the
// room's menus stand on ("#3A3C42"), and the number of light pixels (its
// white titles and pictures) on it.
struct OVMenuInk {
    double darkGround = 0;
    int light = 0;
};
inline OVMenuInk ovMenuInk(QWidget* menu) {
    const QImage img = menu->grab().toImage();
    OVMenuInk out;
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - 0x3A) <= 10 && std::abs(c.green() - 0x3C) <= 10 && std::abs(c.blue() - 0x42) <= 10)
                ++dark;
            if (qGray(c.rgb()) > 180) ++out.light;
        }
    if (!img.isNull()) out.darkGround = double(dark) / (img.width() * img.height());
    return out;
}
