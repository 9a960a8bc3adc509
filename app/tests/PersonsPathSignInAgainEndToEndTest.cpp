// A second person signing in on the same program, from the outside: the
// runner a person starts (the loopback world, no bot) runs the program on a
// private X server with a window manager; the test only uses the mouse and
// the keyboard (xdotool) and only reads the screen. The demo user signs in,
// opens 加入会议 (his name in the name field, in the header), signs out;
// someone else signs in with a mobile number the meeting service has no
// profile of (his profile cannot be fetched). What he sees must not be the
// demo user's name: not in the join window's name field, which is the name
// the others would see him by, nor in the home window's header. And the
// servers going away while he is at the home window (the runner stops them
// on SIGUSR1 and brings them back on SIGUSR2): 快速开始 then tells him that
// it failed, and once they are back it starts a meeting, without a restart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

#include "app/tests/EndToEndReadings.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/TempDir.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

bool within(std::chrono::seconds bound, const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + bound;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(250ms);
    }
}

// What a command printed, run to its end.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

class SignInAgain : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openbox", "xdotool", "xwininfo", "xprop"})
            if (output(std::string("command -v ") + program).empty()) GTEST_SKIP() << program << " is not installed";
        xvfb = std::make_unique<XvfbServer>("1600x1000x24");
        if (!xvfb->valid()) GTEST_SKIP() << "Xvfb is not available";
        x = xcb_connect(xvfb->display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x));
        wm = spawn({"openbox"}, {"DISPLAY=" + xvfb->display()});
        ASSERT_GT(wm, 0);
        ASSERT_TRUE(within(30s, [&] {
            return on("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        })) << "openbox did not take the display";
        home = std::make_unique<orvane::testing::TempDir>("orvane-sign-in-again");
        const std::string h = home->path().string();
        const auto alsa = writeAlsaFileDevices(*home, *home / "played.raw", 60);
        int pipeEnds[2];
        ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
        runner = spawn({ORVANE_APP_PEERS_PATH, "--no-bot", "--exec", ORVANE_APP_PATH},
                       {"DISPLAY=" + xvfb->display(), "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config",
                        "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache", "QT_QPA_PLATFORM=xcb",
                        "ALSA_CONFIG_PATH=" + alsa.string(),
                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-session-bus"},
                       pipeEnds[1]);
        close(pipeEnds[1]);
        said = pipeEnds[0];
        fcntl(said, F_SETFL, O_NONBLOCK);
        ASSERT_GT(runner, 0);
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "the runner said:\n%s\n", printed().c_str());
        for (pid_t p : {runner, wm})
            if (p > 0) {
                kill(-p, SIGTERM);
                if (!within(30s, [&] { int s; return waitpid(p, &s, WNOHANG) == p; })) {
                    kill(-p, SIGKILL);
                    int s;
                    waitpid(p, &s, 0);
                }
            }
        if (said >= 0) close(said);
        if (x) xcb_disconnect(x);
    }

    // A program in a process group of its own (what it starts goes with it),
    // with the test's environment and `env` over it; its output to `out`.
    static pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& env, int out = -1) {
        std::vector<std::string> all;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            bool replaced = false;
            for (const auto& mine : env) replaced |= s.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
            if (!replaced) all.push_back(s);
        }
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawnattr_t attrs;
        posix_spawnattr_init(&attrs);
        posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, &attrs, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attrs);
        return pid;
    }
    std::string on(const std::string& command) { return output("DISPLAY=" + xvfb->display() + " " + command + " 2>/dev/null"); }
    const std::string& printed() {
        char buf[4096];
        for (ssize_t n; said >= 0 && (n = read(said, buf, sizeof buf)) > 0;) runnerSaid.append(buf, std::size_t(n));
        return runnerSaid;
    }
    std::string waitForPrinted(const std::string& pattern) {
        std::smatch m;
        within(60s, [&] { return std::regex_search(printed(), m, std::regex(pattern)); });
        return m.size() > 1 ? m[1].str() : std::string();
    }

    // A shown window of the window manager by its title, and where its
    // client area is on the screen.
    struct Window {
        std::string id;
        QRect rect;
    };
    std::optional<Window> window(const std::string& title) {
        for (const auto& id : words(on("xdotool search --onlyvisible --name '^" + title + "$'"))) {
            const std::string info = on("xwininfo -id " + id);
            std::smatch x0, y0, w, h;
            if (std::regex_search(info, x0, std::regex("Absolute upper-left X: +(-?\\d+)")) &&
                std::regex_search(info, y0, std::regex("Absolute upper-left Y: +(-?\\d+)")) &&
                std::regex_search(info, w, std::regex("Width: +(\\d+)")) &&
                std::regex_search(info, h, std::regex("Height: +(\\d+)")) && std::stoi(w[1]) > 100)
                return Window{id, QRect(std::stoi(x0[1]), std::stoi(y0[1]), std::stoi(w[1]), std::stoi(h[1]))};
        }
        return std::nullopt;
    }
    Window waitForWindow(const std::string& title) {
        std::optional<Window> w;
        EXPECT_TRUE(within(60s, [&] { return (w = window(title)).has_value(); })) << "no window " << title;
        return w.value_or(Window{});
    }
    static std::vector<std::string> words(const std::string& text) {
        std::vector<std::string> out;
        std::string word;
        for (char c : text + "\n")
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty()) out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        return out;
    }

    // The demo user signs in with the account form (720 x 480): the home window.
    Window signInAsTheDemoUser() {
        const std::string password = waitForPrinted("password: ([A-Za-z0-9]+)");
        EXPECT_FALSE(password.empty()) << printed();
        Window login = waitForWindow("Orvane");
        click(login, 60, 160);
        type("13600001234");
        click(login, 40, 230);
        type(password);
        click(login, 18, 381);  // the agreement box
        click(login, 180, 419);
        return waitForWindow("会议管理");
    }

    // The person's hands.
    void click(const Window& w, int dx, int dy) {
        on("xdotool mousemove --sync " + std::to_string(w.rect.x() + dx) + " " + std::to_string(w.rect.y() + dy) +
           " click 1");
        std::this_thread::sleep_for(300ms);
    }
    void type(const std::string& text) { on("xdotool type --delay 40 '" + text + "'"); }
    void closeWindow(const Window& w) {
        on("xdotool windowactivate --sync " + w.id + " key alt+F4");
        EXPECT_TRUE(within(30s, [&] { return on("xwininfo -id " + w.id).find("IsViewable") == std::string::npos; }));
    }

    // What the screen shows in a rectangle.
    QImage picture(const QRect& r) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        auto* reply = xcb_get_image_reply(x,
                                          xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(r.x()),
                                                        std::int16_t(r.y()), std::uint16_t(r.width()),
                                                        std::uint16_t(r.height()), ~0u),
                                          nullptr);
        if (!reply) return {};
        QImage image(xcb_get_image_data(reply), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }
    // The name field of the join window (360 wide; its name field 312 x 28
    // from 24, 120) and the header's user name (the home window's top right).
    QImage nameField(const Window& join) { return picture(QRect(join.rect.topLeft() + QPoint(28, 122), QSize(300, 24))); }
    QImage headerName(const Window& homeWindow) {
        return picture(QRect(homeWindow.rect.topLeft() + QPoint(620, 25), QSize(140, 28)));
    }
    // Pixels dark in `now` that were not in `before` (a notice over the window).
    static int newlyDark(const QImage& before, const QImage& now) {
        int n = 0;
        for (int y = 0; y < now.height() && y < before.height(); ++y)
            for (int x0 = 0; x0 < now.width() && x0 < before.width(); ++x0)
                n += qGray(now.pixel(x0, y)) < 60 && qGray(before.pixel(x0, y)) >= 60;
        return n;
    }
    // Pixels dark enough to be writing.
    static int writing(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x0 = 0; x0 < image.width(); ++x0) n += qGray(image.pixel(x0, y)) < 110;
        return n;
    }

    std::unique_ptr<XvfbServer> xvfb;
    xcb_connection_t* x = nullptr;
    pid_t wm = -1, runner = -1;
    int said = -1;
    std::string runnerSaid;
    std::unique_ptr<orvane::testing::TempDir> home;
};

TEST_F(SignInAgain, AnotherPersonDoesNotShowUnderTheLastOnesName) {
    Window homeWindow = signInAsTheDemoUser();
    ASSERT_TRUE(within(30s, [&] { return writing(headerName(homeWindow)) > 20; })) << "his name is not in the header";
    const QImage hisHeader = headerName(homeWindow);
    click(homeWindow, 660, 140);  // 加入会议
    Window join = waitForWindow("加入会议");
    const QImage hisName = nameField(join);
    ASSERT_GT(writing(hisName), 20) << "his name is not in the join window";
    closeWindow(join);

    // He signs out from the application menu (its 退出登录).
    click(homeWindow, 30, 9);
    click(homeWindow, 57, 122);
    Window login = waitForWindow("Orvane");

    // Someone else signs in with a mobile number and the SMS code.
    click(login, 179, 318);  // 手机验证码登录
    click(login, 200, 197);
    type("13700002222");
    click(login, 300, 245);  // 发送
    const std::string code = waitForPrinted("SMS code for 008613700002222: ([0-9]+)");
    ASSERT_FALSE(code.empty()) << printed();
    click(login, 160, 245);
    type(code);
    click(login, 180, 445);
    ASSERT_TRUE(within(60s, [&] {
        auto h = window("会议管理");
        return h && h->id != homeWindow.id;
    }));
    homeWindow = waitForWindow("会议管理");
    click(homeWindow, 660, 140);
    join = waitForWindow("加入会议");
    const QImage shownName = nameField(join);
    EXPECT_TRUE(shownName != hisName) << "the join window offers the last user's name";
    EXPECT_TRUE(headerName(homeWindow) != hisHeader) << "the header shows the last user's name";
}

TEST_F(SignInAgain, QuickStartTellsOfServersGoneAndStartsOnceTheyAreBack) {
    Window homeWindow = signInAsTheDemoUser();
    std::this_thread::sleep_for(2s);  // the lists have loaded
    const QImage before = picture(homeWindow.rect);

    kill(runner, SIGUSR1);
    ASSERT_FALSE(waitForPrinted("(servers are stopped)").empty()) << printed();
    click(homeWindow, 400, 135);  // 快速开始
    // He is told, over the home window, that the start failed.
    EXPECT_TRUE(within(90s, [&] { return newlyDark(before, picture(homeWindow.rect)) > 300; }))
        << "快速开始 ended without a word while the servers were gone";
    EXPECT_FALSE(window("ID:.*").has_value());

    kill(runner, SIGUSR2);
    ASSERT_FALSE(waitForPrinted("servers are (back)").empty()) << printed();
    // Once the program has its road again, 快速开始 opens the meeting room.
    EXPECT_TRUE(within(120s, [&] {
        if (window("ID:[0-9]+")) return true;
        if (!window("会议管理") || on("xdotool search --onlyvisible --name '^会议管理$'").empty()) return false;
        click(homeWindow, 400, 135);
        return within(25s, [&] { return window("ID:[0-9]+").has_value(); });
    })) << "no meeting room after the servers came back";
}

}  // namespace
