#pragma once
// A private Xvfb for a test: it picks a free display number itself
// (-displayfd) and reports it through a pipe once it accepts connections.
// valid() is false when Xvfb is not installed or does not start in time;
// tests skip then.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

// Fills rectangles of the first screen's root window with 24-bit colours
// (0xRRGGBB), in order; returns once the server has drawn them. False when the
// display cannot be reached.
inline bool fillRootRectangles(const std::string& display,
                               const std::vector<std::pair<xcb_rectangle_t, std::uint32_t>>& rects) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    for (const auto& [r, colour] : rects) {
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(c, screen->root, gc, 1, &r);
    }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

// Top-level windows kept on a display for the length of a test (they go
// with the connection), each with its application class.
class TestWindows {
public:
    explicit TestWindows(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~TestWindows() { xcb_disconnect(c_); }
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;
    bool valid() const { return !xcb_connection_has_error(c_); }
    xcb_window_t add(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, const std::string& cls,
                     bool map = true) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t win = xcb_generate_id(c_);
        const std::uint32_t values[] = {1};  // override-redirect: placed where asked without a window manager
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        const std::string wmClass = "instance" + std::string(1, '\0') + cls + std::string(1, '\0');
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.data());
        if (map) xcb_map_window(c_, win);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // round trip: all applied
        return win;
    }

private:
    xcb_connection_t* c_;
};

class XvfbServer {
public:
    // `extraArgs` go to the server as given (e.g. "-extension", "RANDR" to
    // start it without an extension).
    explicit XvfbServer(const std::string& geometry = "640x480x24", std::vector<std::string> extraArgs = {})
        : extraArgs_(std::move(extraArgs)) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        // Display numbers well away from :0, starting from one the pid picks;
        // a number that is taken makes the server exit, and the next is tried.
        const int first = 100 + int(getpid() % 800);
        for (int n = first; n < first + 8 && display_.empty(); ++n) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            start(n, geometry);
        }
    }
    ~XvfbServer() {
        if (pid_ > 0) stopServer(pid_);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool valid() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    void start(int number, const std::string& geometry) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string name = ":" + std::to_string(number);
        // -noreset: the screen keeps what was drawn when the last client leaves.
        std::vector<const char*> argv = {"Xvfb", name.c_str(),     "-displayfd", "3",   "-screen",
                                         "0",    geometry.c_str(), "-nolisten",  "tcp", "-noreset"};
        for (const auto& a : extraArgs_) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // The server must not outlive the test: a test ended by a sanitizer
        // report never runs the destructor, and a server left behind keeps the
        // test runner's output pipe open. So it is killed when the test
        // process goes, and its output goes nowhere. Only async-signal-safe
        // calls between fork and exec: the test may have threads.
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);  // the test went before prctl took hold
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
            execv("/usr/bin/Xvfb", const_cast<char**>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        // The display number arrives as a line once the server accepts
        // connections; end of file means it gave up.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') {
                display_ = ":" + line;
                break;
            }
            line += c;
        }
        close(fds[0]);
        if (display_.empty()) {
            stopServer(pid_);
            pid_ = -1;
        }
    }

    // The server takes a terminate signal as a flag its loop reads when its
    // wait for clients returns; one that comes just before that wait begins
    // is read only when the wait ends, up to ten minutes later (seen once in
    // a full run). It is asked again every second, and killed after five.
    static void stopServer(pid_t pid) {
        kill(pid, SIGTERM);
        int status;
        for (int tick = 1; tick <= 100; ++tick) {
            if (waitpid(pid, &status, WNOHANG) == pid) return;
            usleep(50 * 1000);
            if (tick % 20 == 0) kill(pid, SIGTERM);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    pid_t pid_ = -1;
    std::string display_;
    std::vector<std::string> extraArgs_;
};
