// The program becoming the active application, and another program taking
// the front from it, on the real X server with openbox: the lifecycle
// observers hear of each activation once (the analytics start a session there
// with its run and activity reports), and while another program is in front
// the analytics hold their reports back.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QWidget>

#include <string>

#include "analytics/base/StatvoApplication.h"
#include "app/kit/tests/QtTestSupport.h"
#include "app/kit/tests/XDesktop.h"
#include "app/shell/OVApplication.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Another program's window on the display, for the front to go to.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display) {
        std::string displayEnv = "DISPLAY=" + display;
        char* argv[] = {const_cast<char*>("xmessage"), const_cast<char*>("-name"), const_cast<char*>("orvaneother"),
                        const_cast<char*>("another program"), nullptr};
        char* envp[] = {displayEnv.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        if (posix_spawnp(&pid_, "xmessage", nullptr, nullptr, argv, envp) != 0) pid_ = -1;
    }
    ~OtherProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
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
    if (!xdesktop::hasProgram("xmessage")) GTEST_SKIP() << "xmessage is not installed";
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
