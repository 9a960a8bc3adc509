#pragma once
// A desktop for tests that use the windows as a person does: a private Xvfb,
// the openbox window manager on it and the program's QApplication on that
// display (xcb), made once for the test program; keys and clicks go in through
// xdotool (XTest), and windows are closed through the window manager, as its
// close button does. Tests skip with `why` when a part is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "platform/capture/tests/XvfbServer.h"

namespace xdesktop {

inline bool hasProgram(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
    return false;
}

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    free(reply);
    return a;
}

// Whether a window manager has announced itself on the display.
inline bool windowManagerRunning(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
        if (check != XCB_NONE) {
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            auto* prop =
                xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = prop && xcb_get_property_value_length(prop) > 0;
            free(prop);
        }
    }
    xcb_disconnect(c);
    return found;
}

// Whether the window manager has reached its event loop: a probe window
// mapped now is taken in (given a frame). A manager that has announced
// itself may still be starting, and a window mapped then is never shown.
inline bool windowManagerTakesWindows(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, probe);
    xcb_flush(c);
    bool framed = false;
    for (int i = 0; i < 50 && !framed; ++i) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
        framed = tree && tree->parent != screen->root;
        free(tree);
        if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xcb_destroy_window(c, probe);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return framed;
}

// Runs a program (xdotool) on the display and waits for it, while the
// application goes on handling its events, as it would beside a person.
inline int run(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where the X server has a window's origin on its screen (the window's own
// area, inside any frame the manager gave it); false if it cannot say. The
// toolkit learns of a placement later than the server makes it, and may
// report a placement the manager has already replaced: a test reads
// positions once both agree.
inline bool serverOrigin(const std::string& display, std::uint32_t window, int& x, int& y) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool ok = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr);
        if (r) {
            x = r->dst_x;
            y = r->dst_y;
            ok = true;
        }
        free(r);
    }
    xcb_disconnect(c);
    return ok;
}

// The decorations a top-level window asks the window manager for
// (_MOTIF_WM_HINTS: 1 all, 2 border, 8 title, 32 minimise button, 64
// maximise button); none when the window sets no such hints.
inline std::optional<std::uint32_t> motifDecorations(const std::string& display, std::uint32_t window) {
    std::optional<std::uint32_t> out;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
        if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, motif, motif, 0, 5), nullptr)) {
            if (xcb_get_property_value_length(r) >= 12) {
                const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
                out = (v[0] & 2) ? v[2] : 1;  // without the decorations flag: all of them
            }
            free(r);
        }
    }
    xcb_disconnect(c);
    return out;
}

// The frame the window manager drew round a top-level window, as it
// announces it on the window (_NET_FRAME_EXTENTS: left, right, top, bottom);
// none before the manager has framed it. The server has it as soon as the
// manager sets it, where the toolkit learns it only once its own event loop
// has read the notice.
inline std::optional<std::array<std::uint32_t, 4>> frameExtents(const std::string& display, std::uint32_t window) {
    std::optional<std::array<std::uint32_t, 4>> out;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
        if (auto* r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr)) {
            if (xcb_get_property_value_length(r) >= 16) {
                const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
                out = std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]};
            }
            free(r);
        }
    }
    xcb_disconnect(c);
    return out;
}

// Asks the window manager to close a top-level window, as its title bar's
// close button does (the manager then sends the window WM_DELETE_WINDOW).
inline bool closeThroughWindowManager(const std::string& display, std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(c, "_NET_CLOSE_WINDOW");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2;  // source: a pager or a person's direct action
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

class Desktop : public ::testing::Environment {
public:
    static inline Desktop* instance = nullptr;
    // `serverArgs` go to Xvfb as given (e.g. a second screen).
    explicit Desktop(std::string programName, std::string geometry = "1280x720x24",
                     std::vector<std::string> serverArgs = {})
        : name_(std::move(programName)), geometry_(std::move(geometry)), serverArgs_(std::move(serverArgs)) {}
    void SetUp() override {
        instance = this;
        if (!hasProgram("openbox") || !hasProgram("xdotool")) {
            why = "openbox or xdotool is not installed";
            return;
        }
        xvfb = std::make_unique<XvfbServer>(geometry_, serverArgs_);
        if (!xvfb->valid()) {
            why = "Xvfb is not available";
            return;
        }
        std::string displayEnv = "DISPLAY=" + xvfb->display();
        char* argv[] = {const_cast<char*>("openbox"), nullptr};
        char* envp[] = {displayEnv.data(), nullptr};
        if (posix_spawnp(&wm, "openbox", nullptr, nullptr, argv, envp) != 0) {
            why = "openbox does not start";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!windowManagerRunning(xvfb->display()) || !windowManagerTakesWindows(xvfb->display())) {
            if (std::chrono::steady_clock::now() > deadline) {
                why = "openbox did not take the display";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static std::string name;
        name = name_;
        static char* args[] = {name.data(), nullptr};
        app = std::make_unique<QApplication>(argc, args);
        ready = true;
    }
    void TearDown() override {
        app.reset();
        if (wm > 0) {
            kill(wm, SIGTERM);
            int status;
            waitpid(wm, &status, 0);
        }
        xvfb.reset();
    }
    const std::string& display() const { return xvfb->display(); }

    bool ready = false;
    std::string why;
    std::unique_ptr<XvfbServer> xvfb;
    pid_t wm = -1;
    std::unique_ptr<QApplication> app;

private:
    std::string name_;
    std::string geometry_;
    std::vector<std::string> serverArgs_;
};

}  // namespace xdesktop
