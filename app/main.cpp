// Orvane: the desktop meeting client.
#include <QApplication>

#include "app/shell/OVApplication.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    OVApplication::launch();
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}
