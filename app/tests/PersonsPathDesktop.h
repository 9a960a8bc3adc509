#pragma once
// The desktop of the person's-path tests, seen from the outside: a private X
// server with a window manager, the runner a person starts (the loopback
// world, the program under it) with its printed lines kept, the screen as
// the X server has it, and the person's hands (xdotool). A test fixture
// derives from PersonsPathDesktop, starts the runner with its options and
// drives the program only by the mouse and the keyboard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

#include "app/tests/EndToEndReadings.h"
#include "platform/capture/tests/XvfbServer.h"
#include "testing/TempDir.h"

extern char** environ;

// Waits for the condition, looking again every 200 ms, at most `bound`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

inline bool hasProgram(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The test's environment with `env` over it: a variable `env` sets replaces
// the test's own of that name (the first of two would win), and so does
// every variable `drop` says.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& env,
                                                const std::function<bool(const std::string&)>& drop = {}) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        bool replaced = drop && drop(s);
        for (const auto& mine : env) replaced |= s.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
        if (!replaced) out.push_back(s);
    }
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

// Runs a program to its end with the given environment added; its exit code.
inline int run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> envCopy = environmentWith(env);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels dark in `now` that were not in `before` (a notice over a window).
inline int newlyDark(const QImage& before, const QImage& now) {
    int n = 0;
    for (int y = 0; y < now.height() && y < before.height(); ++y)
        for (int x = 0; x < now.width() && x < before.width(); ++x)
            n += qGray(now.pixel(x, y)) < 60 && qGray(before.pixel(x, y)) >= 60;
    return n;
}

// Pixels of `now` whose colour is not that of `before` (a bar, a word).
inline int changedPixels(const QImage& before, const QImage& now) {
    int n = 0;
    for (int y = 0; y < now.height() && y < before.height(); ++y)
        for (int x = 0; x < now.width() && x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = now.pixel(x, y);
            n += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
        }
    return n;
}

// ---- the screen, as the X server has it ----

struct ScreenWindow {
    xcb_window_t id = 0;
    std::string name;
    QRect rect;  // the client area in root coordinates
};

class Screen {
public:
    explicit Screen(const std::string& display) : display_(display), c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Screen() { xcb_disconnect(c_); }
    bool valid() const { return root_ != nullptr; }

    // The window manager's client windows that are shown, in its order.
    std::vector<ScreenWindow> windows() {
        std::vector<ScreenWindow> out;
        const xcb_atom_t list = atom("_NET_CLIENT_LIST");
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_->root, list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (!reply) return out;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / int(sizeof(xcb_window_t));
        for (int i = 0; i < n; ++i) {
            ScreenWindow w;
            w.id = ids[i];
            auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w.id), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attrs);
            if (!viewable) continue;
            auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w.id), nullptr);
            auto* at =
                xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w.id, root_->root, 0, 0), nullptr);
            if (geo && at) w.rect = QRect(at->dst_x, at->dst_y, geo->width, geo->height);
            free(geo);
            free(at);
            w.name = text(w.id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
            if (w.name.empty()) w.name = text(w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            out.push_back(w);
        }
        free(reply);
        return out;
    }
    std::optional<ScreenWindow> window(const std::function<bool(const ScreenWindow&)>& which) {
        for (const auto& w : windows())
            if (which(w)) return w;
        return std::nullopt;
    }
    // A window manager has announced itself on the root window.
    bool windowManagerRunning() {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool found = r && xcb_get_property_value_length(r) > 0;
        free(r);
        return found;
    }
    // The pop-up windows shown (a menu, which the window manager does not
    // manage), each's place on the screen.
    std::vector<QRect> popups() {
        std::vector<QRect> out;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_->root), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            const bool shown = a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (!shown) continue;
            auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
            if (g) out.emplace_back(g->x, g->y, g->width, g->height);
            free(g);
        }
        free(tree);
        return out;
    }
    std::optional<ScreenWindow> windowNamed(const std::string& name) {
        return window([&](const ScreenWindow& w) { return w.name == name; });
    }

    // What the screen shows now.
    QImage picture() {
        const int w = root_->width_in_pixels, h = root_->height_in_pixels;
        auto* reply = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_->root, 0, 0, std::uint16_t(w), std::uint16_t(h), ~0u),
            nullptr);
        QImage image;
        if (!reply) return image;
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        const int stride = length / h;
        const int bytes = stride >= w * 4 ? 4 : 3;
        image = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) out[x] = qRgb(row[x * bytes + 2], row[x * bytes + 1], row[x * bytes]);
        }
        free(reply);
        return image;
    }

    // The window's own picture, as the X server gives it for that window
    // alone (what a capture of the window shows, whatever the screen does).
    QImage pictureOfWindow(xcb_window_t id, const QSize& size) {
        auto* reply = xcb_get_image_reply(c_,
                                          xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                                        std::uint16_t(size.width()), std::uint16_t(size.height()), ~0u),
                                          nullptr);
        QImage image;
        if (!reply) return image;
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int stride = xcb_get_image_data_length(reply) / size.height();
        const int bytes = stride >= size.width() * 4 ? 4 : 3;
        image = QImage(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            const std::uint8_t* row = data + std::size_t(y) * std::size_t(stride);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                out[x] = qRgb(row[x * bytes + 2], row[x * bytes + 1], row[x * bytes]);
        }
        free(reply);
        return image;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    std::string text(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 256), nullptr);
        std::string t;
        if (r)
            t.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     std::size_t(xcb_get_property_value_length(r)));
        free(r);
        return t;
    }

    std::string display_;
    xcb_connection_t* c_;
    xcb_screen_t* root_ = nullptr;
};

// ---- the desktop: X server, window manager, the runner with the program ----

class PersonsPathDesktop : public ::testing::Test {
protected:
    // The temporary home's name, and how many seconds of the user's voice
    // the capture file holds.
    PersonsPathDesktop(std::string homeName, int voiceSeconds)
        : homeName_(std::move(homeName)), voiceSeconds_(voiceSeconds) {}

    void SetUp() override {
        if (!hasProgram("openbox") || !hasProgram("xdotool")) GTEST_SKIP() << "openbox or xdotool is not installed";
        xvfb = std::make_unique<XvfbServer>("1600x1000x24");
        if (!xvfb->valid()) GTEST_SKIP() << "Xvfb is not available";
        display = xvfb->display();
        std::string displayEnv = "DISPLAY=" + display;
        char* argv[] = {const_cast<char*>("openbox"), nullptr};
        char* envp[] = {displayEnv.data(), nullptr};
        ASSERT_EQ(posix_spawnp(&wm, "openbox", nullptr, nullptr, argv, envp), 0);
        screen = std::make_unique<Screen>(display);
        ASSERT_TRUE(screen->valid());
        ASSERT_TRUE(eventually([&] { return screen->windowManagerRunning(); }, std::chrono::seconds(30)))
            << "openbox did not take the display";
        home = std::make_unique<orvane::testing::TempDir>(homeName_);
        // The sound devices the program opens at start-up as on any desktop
        // (ALSA's "default"), made of ALSA's file PCMs by a configuration of
        // the test's; the user's voice for as long as asked.
        alsaConfig = writeAlsaFileDevices(*home, played(), voiceSeconds_);
    }
    // What the program played on ALSA's default device.
    std::filesystem::path played() const { return *home / "played.raw"; }
    void TearDown() override {
        stopRunner();
        if (wm > 0) {
            kill(wm, SIGTERM);
            int status;
            waitpid(wm, &status, 0);
        }
        screen.reset();
        xvfb.reset();
    }

    // The runner with these options of its (before its --exec), the program
    // under it; its output is kept.
    void startRunnerWith(const std::vector<std::string>& options) {
        const std::string h = home->path().string();
        // A temporary folder of this person's own: programs of tests that run
        // side by side would otherwise share the user's one, where the
        // program keeps its log archives under fixed names.
        std::filesystem::create_directories(home->path() / "tmp");
        std::vector<std::string> envCopy = environmentWith(
            {"DISPLAY=" + display, "HOME=" + h, "TMPDIR=" + h + "/tmp", "XDG_CONFIG_HOME=" + h + "/config",
             "XDG_DATA_HOME=" + h + "/data", "XDG_CACHE_HOME=" + h + "/cache", "QT_QPA_PLATFORM=xcb",
             "ALSA_CONFIG_PATH=" + alsaConfig.string(),
             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-session-bus"},
            // None of the test's own desktop folders.
            [](const std::string& e) { return e.compare(0, 4, "XDG_") == 0; });
        std::vector<std::string> args = {ORVANE_APP_PEERS_PATH};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--exec", ORVANE_APP_PATH});
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawnattr_t attrs;
        posix_spawnattr_init(&attrs);
        // Its own process group: the program it runs goes with it.
        posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attrs, 0);
        const int r = posix_spawn(&runner, argv[0], &actions, &attrs, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attrs);
        close(out[1]);
        runnerOut = out[0];
        ASSERT_EQ(r, 0) << "the runner does not start";
        fcntl(runnerOut, F_SETFL, O_NONBLOCK);
    }
    void stopRunner() {
        if (runner <= 0) return;
        kill(-runner, SIGTERM);
        const bool gone = eventually(
            [&] {
                int status;
                return waitpid(runner, &status, WNOHANG) == runner;
            },
            std::chrono::seconds(30));
        if (!gone) {
            kill(-runner, SIGKILL);
            int status;
            waitpid(runner, &status, 0);
        }
        runner = -1;
        if (runnerOut >= 0) close(runnerOut);
        runnerOut = -1;
    }
    // What the runner (and the program under it) printed so far.
    const std::string& printed() {
        char buf[4096];
        while (runnerOut >= 0) {
            const ssize_t n = read(runnerOut, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, std::size_t(n));
        }
        return output;
    }
    // The first group of the pattern once the runner has printed it (within
    // a minute), or nothing.
    std::string waitForPrinted(const std::string& pattern) {
        std::smatch m;
        eventually([&] { return std::regex_search(printed(), m, std::regex(pattern)); });
        return m.size() > 1 ? m[1].str() : std::string();
    }

    // A shown window whose whole title the pattern matches (a window
    // manager's, over 100 wide).
    std::optional<ScreenWindow> window(const std::string& title) {
        const std::regex whole(title);
        return screen->window(
            [&](const ScreenWindow& w) { return std::regex_match(w.name, whole) && w.rect.width() > 100; });
    }
    // The meeting room: the one window of its size (its title is empty).
    std::optional<ScreenWindow> roomWindow() {
        return screen->window([](const ScreenWindow& w) { return w.rect.size() == QSize(960, 752); });
    }
    ScreenWindow waitForWindow(const std::string& title) {
        std::optional<ScreenWindow> w;
        EXPECT_TRUE(eventually([&] { return (w = window(title)).has_value(); }, std::chrono::seconds(60)))
            << "no window " << title;
        return w.value_or(ScreenWindow{});
    }

    // ---- the person's hands ----
    void click(const ScreenWindow& w, int x, int y, int button = 1) {
        ASSERT_EQ(run({"xdotool", "mousemove", "--sync", std::to_string(w.rect.x() + x), std::to_string(w.rect.y() + y),
                       "click", std::to_string(button)},
                      {"DISPLAY=" + display}),
                  0);
    }
    void type(const std::string& text) {
        ASSERT_EQ(run({"xdotool", "type", "--delay", "40", text}, {"DISPLAY=" + display}), 0);
    }
    // Keys one after the other, as xdotool names them ("alt+F4", "Down").
    void key(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "80"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(run(args, {"DISPLAY=" + display}), 0);
    }
    // Closes a window as its close button does, and waits until it has gone.
    void closeWindow(const ScreenWindow& w) {
        run({"xdotool", "windowactivate", "--sync", std::to_string(w.id), "key", "alt+F4"}, {"DISPLAY=" + display});
        EXPECT_TRUE(
            eventually([&] { return !screen->window([&](const ScreenWindow& shown) { return shown.id == w.id; }); },
                       std::chrono::seconds(30)));
    }
    // A click with a moment after it for the program to take it.
    void press(const ScreenWindow& w, int dx, int dy) {
        click(w, dx, dy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // He signs out from the application menu (its 退出登录): the login window.
    ScreenWindow signOut(const ScreenWindow& homeWindow) {
        press(homeWindow, 30, 9);
        press(homeWindow, 57, 122);
        return waitForWindow("Orvane");
    }
    // The demo user signs in with the account form (720 x 480) and the
    // password the runner printed: the home window.
    ScreenWindow signInAsTheDemoUser() {
        const std::string password = waitForPrinted("password: ([A-Za-z0-9]+)");
        EXPECT_FALSE(password.empty()) << printed();
        ScreenWindow login = waitForWindow("Orvane");
        press(login, 60, 160);
        type("13600001234");
        press(login, 40, 230);
        type(password);
        press(login, 18, 381);  // the agreement box
        press(login, 180, 419);
        return waitForWindow("会议管理");
    }
    // Someone signs in with a mobile number and the SMS code the runner
    // prints (the agreement stays ticked from the last sign-in): the home
    // window shown anew.
    ScreenWindow signInBySms(const ScreenWindow& login, const std::string& number, const ScreenWindow& lastHome) {
        press(login, 179, 318);  // 手机验证码登录
        press(login, 200, 197);
        type(number);
        press(login, 300, 245);  // 发送
        const std::string code = waitForPrinted("SMS code for 0086" + number + ": ([0-9]+)");
        EXPECT_FALSE(code.empty()) << printed();
        press(login, 160, 245);
        type(code);
        press(login, 180, 445);
        EXPECT_TRUE(eventually(
            [&] {
                auto h = window("会议管理");
                return h && h->id != lastHome.id;
            },
            std::chrono::seconds(60)));
        return waitForWindow("会议管理");
    }
    // Moves the pointer off every window (a tile under it draws a border).
    void pointerAway() { ASSERT_EQ(run({"xdotool", "mousemove", "--sync", "1599", "999"}, {"DISPLAY=" + display}), 0); }

    // What the screen shows in an area, cut from the screen's picture.
    QImage pictureOf(const QRect& area) { return screen->picture().copy(area); }
    // The window's own picture.
    QImage pictureOf(const ScreenWindow& w) { return pictureOf(w.rect); }

    // A quick start pressed in the home window (`before` its picture then)
    // ends without a word: its loading bar (120 x 8 over the middle of the
    // lists) gone for a second on end within `endWithin` (`noEnd` said if
    // not; its moving part never leaves its place blank that long, and a
    // start refused at once may end before it is seen), no word over the
    // window meanwhile or in the moments after, when one would have faded
    // in, and no meeting room.
    void quickStartEndsWithoutAWord(const ScreenWindow& homeWindow, const QImage& before,
                                    std::chrono::seconds endWithin, const char* noEnd) {
        const QRect bar(homeWindow.rect.topLeft() + QPoint(320, 285), QSize(160, 30));
        const QImage barBefore = before.copy(bar.translated(-homeWindow.rect.topLeft()));
        int blank = 0, darkest = 0;
        const auto lookForAWord = [&] { darkest = std::max(darkest, newlyDark(before, pictureOf(homeWindow))); };
        EXPECT_TRUE(eventually(
            [&] {
                lookForAWord();
                blank = changedPixels(barBefore, pictureOf(bar)) >= 20 ? 0 : blank + 1;
                return blank >= 5;
            },
            endWithin))
            << noEnd;
        eventually(
            [&] {
                lookForAWord();
                return darkest > 300;
            },
            std::chrono::seconds(3));
        EXPECT_LE(darkest, 300) << "a word over the home window after a start no answer ended";
        EXPECT_FALSE(roomWindow().has_value()) << "a meeting room after a start that failed";
    }

    std::unique_ptr<XvfbServer> xvfb;
    std::string display;
    pid_t wm = -1;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<orvane::testing::TempDir> home;
    std::filesystem::path alsaConfig;
    pid_t runner = -1;
    int runnerOut = -1;
    std::string output;

private:
    std::string homeName_;
    int voiceSeconds_;
};
