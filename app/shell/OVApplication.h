#pragma once
// The launch of the program, shared by main() and the end-to-end tests: the
// main queue on Qt's loop, the shell's toast and loading hooks, the start-up
// sequence, the application delegate and its first window.

class AppDelegate;

class OVApplication {
public:
    // How many arenas the C library's allocator may keep, the main one
    // counted (see prepareProcess).
    static constexpr int kMallocArenas = 4;
    // First thing in main(), before any thread starts: the process-wide
    // settings the rest of the program relies on.
    static void prepareProcess();
    // Needs a QApplication. Returns the application delegate (owned here).
    static AppDelegate* launch();
    // Needs a QApplication: from now on, each time the program becomes the
    // active application the lifecycle observers are told, and the analytics
    // know whether the program is the active one. Once per application.
    static void followApplicationState();
    // Tears the delegate and its windows down (tests; at exit).
    static void terminate();
    // Stops the services the launch started (once, at exit).
    static void shutdownServices();
};
