// Orvane: the desktop meeting client.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <QApplication>

#include "app/bridge/OVVideoRenderView.h"
#include "app/shell/OVApplication.h"
#include "app/shell/OVWebViewHost.h"
#include "framework/logging/ATHLogger.h"

namespace {

// Opened after the application object, the web engine asks to have been
// started before it, with a GL context the program shares: where pages draw
// with the raster engine the program has made none, and the module has the
// engine make it once the first window is there, which is the point. Those
// two warnings are left out; every other message passes.
QtMessageHandler gMessages = nullptr;
void withoutTheLateStartWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        (text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
         text.startsWith(QLatin1String("QtWebEngineQuick::initialize() called with QCoreApplication object"))))
        return;
    if (gMessages) gMessages(type, context, text);
}

// The web pages (Qt WebEngine, and Qt Quick and Qml under it) are a module
// beside the program, opened when the sign-in window has been drawn and
// makes its QR page: loading and starting those libraries took about a
// third of the time to the first window, which needs none of them. The
// module takes what it uses of the program from the program itself (the
// program exports it), so it has one login manager, one settings and one
// log with the rest; it is never closed.
void openWebPages() {
    const QByteArray path = (QCoreApplication::applicationDirPath() + "/liborvane_app_web_pages.so").toLocal8Bit();
    const bool late = !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
    if (late) gMessages = qInstallMessageHandler(withoutTheLateStartWarnings);
    void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    auto* install = module ? reinterpret_cast<void (*)()>(dlsym(module, "orvane_install_login_web_views")) : nullptr;
    if (install) {
        install();
    } else {
        const char* why = dlerror();
        ATHLogError("Login", "web pages not loaded: %s", why ? why : path.constData());
        std::fprintf(stderr, "Orvane: the QR page is left out, its module did not load: %s\n",
                     why ? why : path.constData());
    }
    if (late) qInstallMessageHandler(gMessages);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Chromium inside Qt WebEngine frees some objects through a base type of
// another size: a sanitizer build of the program would stop there, in code
// that is not ours, as soon as the QR page loads (its test programs say the
// same).
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

int main(int argc, char** argv) {
    OVApplication::prepareProcess();
    // Pages that draw through GL need one GL context share group for the
    // whole program, made with the application object. Without a GPU they
    // draw with the raster engine, and that context (the software
    // renderer's start, its compiler among it) would only delay the first
    // window.
    if (OVVideoRenderView::mayDrawWithOpenGL()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    // The web engine refuses to start as root with its sandbox on, and would
    // take the program down with it: the QR page is then left out.
    if (geteuid() == 0 && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        std::fprintf(stderr,
                     "Orvane: running as root, the WeChat QR page is left out (run as a normal user, or set "
                     "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox at your own risk)\n");
    else
        OVWebViewHost::setLoader(openWebPages,
                                 OVVideoRenderView::automaticDrawing() == OVVideoRenderView::Drawing::OpenGL);
    OVApplication::launch();
    int rc = app.exec();
    OVApplication::terminate();
    OVApplication::shutdownServices();
    return rc;
}
