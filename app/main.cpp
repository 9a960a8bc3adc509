// Orvane: the desktop meeting client.
#include <QApplication>

#include "app/shell/OVApplication.h"
#include "app/shell/OVWebViewHost.h"

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some objects through a base type of
// another size: a sanitizer build of the program would stop there, in code
// that is not ours, as soon as the QR page loads (its test programs say the
// same).
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

int main(int argc, char** argv) {
    OVApplication::prepareProcess();
    OVWebViewHost::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    OVWebViewHost::installPagesModule();
    OVApplication::launch();
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}
