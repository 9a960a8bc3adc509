#pragma once
// A Qt application on a private X server (Xvfb, the xcb platform), made for
// a test suite and taken down with it: the server goes with the suite, not
// with the process, because it holds the test's output open. Without Xvfb
// there is no application, and the suite's tests skip.
// Header only: a program that includes it links Qt's widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/capture/tests/XvfbServer.h"

namespace orvane::testing {

class QtOnXvfb {
public:
    // Starts a server with `screen` (width x height x depth) and, when it
    // runs, the application named `name` on it; true when both are up.
    static bool start(const char* screen, const char* name) {
        server_ = new XvfbServer(screen);
        if (!server_->valid()) return false;
        setenv("DISPLAY", server_->display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        // QApplication keeps argc and argv for its whole life.
        static char program[64];
        static char* argv[] = {program, nullptr};
        static int argc;
        std::snprintf(program, sizeof program, "%s", name);
        argc = 1;
        new QApplication(argc, argv);
        return true;
    }
    // The application first, then its server.
    static void stop() {
        delete qApp;
        delete server_;
        server_ = nullptr;
    }
    static bool running() { return server_ && server_->valid(); }
    static const std::string& display() { return server_->display(); }

private:
    static inline XvfbServer* server_ = nullptr;
};

// A fixture whose suite stops the application and its server at its end
// and whose tests skip where Xvfb did not start; the suite starts them in
// its own SetUpTestSuite, with its screen and name.
class QtOnXvfbTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { QtOnXvfb::stop(); }
    void SetUp() override {
        if (!QtOnXvfb::running()) GTEST_SKIP() << "Xvfb is not available";
    }
};

}  // namespace orvane::testing
