// The idle benchmark's anchor: a plain Qt window and nothing else (only Qt
// Widgets linked). Says "ready" as orvane_idle_client does, then runs its
// event loop until killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 640);
    window.show();
    QTimer::singleShot(0, [] {
        const char* fd = std::getenv("ORVANE_IDLE_READY_FD");
        if (write(fd && *fd ? std::atoi(fd) : 1, "ready\n", 6) != 6) std::perror("orvane_idle_bare_window");
    });
    return app.exec();
}
