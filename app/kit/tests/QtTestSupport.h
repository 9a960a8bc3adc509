#pragma once
// Test helpers of the Qt windows: one offscreen application per test
// program, and bounded waits for a condition while Qt's events and the main
// dispatch queue both run, as they do in the application.
#include <functional>

#include <QApplication>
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

// The program's application object, offscreen unless a platform is chosen.
inline void ovEnsureOffscreenApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
