#pragma once
// The main dispatch queue runs inside Qt's event loop: every block added to
// an empty main queue posts one queued call that drains it on the GUI thread.

class OVMainQueuePump {
public:
    // Call once, on the GUI thread, after the QApplication exists.
    static void install();
    static void uninstall();
};
