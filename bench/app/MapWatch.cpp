// Starts a program and prints how many milliseconds passed from its exec to
// the first top-level window it mapped, as the X server saw it; then kills
// the program with every process below it. Meant for a bare X server (no
// window manager), where a top-level window is a child of the root window.
//   orvane_bench_map_watch [--name TITLE] program [args...]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/xcb.h>

#include "bench/app/ClientWatch.h"

extern char** environ;

namespace {
std::string windowName(xcb_connection_t* c, xcb_window_t w) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                     nullptr);
    std::string name;
    if (r)
        name.assign(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(xcb_get_property_value_length(r)));
    free(r);
    return name;
}
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const char* wanted = nullptr;
    if (argc > 3 && std::strcmp(argv[1], "--name") == 0) {
        wanted = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--name TITLE] program [args...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map watch: no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the mask holds before the exec

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // The program's own output goes to the watcher's standard error: its
    // standard output carries only the figure.
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, 2, 1);
    const int spawned = posix_spawn(&pid, argv[first], &io, nullptr, argv + first, environ);
    posix_spawn_file_actions_destroy(&io);
    if (spawned != 0) {
        std::perror("map watch: spawn");
        return 2;
    }
    int rc = 1;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
        free(e);
        if (!mapped) continue;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const std::string name = windowName(c, w);
        if (wanted && name != wanted) continue;
        std::printf("%.1f\n", ms);
        rc = 0;
        break;
    }
    for (pid_t p : clientwatch::descendantsOf(pid)) kill(p, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    return rc;
}
