// Orvane: the desktop meeting client.
#include <unistd.h>

#include <cstdio>

#include <QApplication>

#include "app/shell/OVApplication.h"
#include "app/web/OVWebViewController.h"

int main(int argc, char** argv) {
    OVApplication::prepareProcess();
    // Qt WebEngine needs one GL context share group for the whole program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    // The web engine refuses to start as root with its sandbox on, and would
    // take the program down with it: the QR page is then left out.
    if (geteuid() == 0 && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        std::fprintf(stderr,
                     "Orvane: running as root, the WeChat QR page is left out (run as a normal user, or set "
                     "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox at your own risk)\n");
    else
        OVInstallLoginWebViews();
    OVApplication::launch();
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}
