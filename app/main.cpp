// Orvane: the desktop meeting client.
#include <QApplication>

#include "app/shell/OVApplication.h"
#include "app/web/OVWebViewController.h"

int main(int argc, char** argv) {
    // Qt WebEngine needs one GL context share group for the whole program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    OVInstallLoginWebViews();
    OVApplication::launch();
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}
