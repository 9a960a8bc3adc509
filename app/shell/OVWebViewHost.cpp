#include "app/shell/OVWebViewHost.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>

#include "app/bridge/OVVideoRenderView.h"
#include "framework/logging/ATHLogger.h"

namespace {
OVWebViewHost::Factory gFactory;
std::function<void()> gLoader;
bool gDrawsWithOpenGL = false;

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

void OVWebViewHost::setFactory(Factory f, bool drawsWithOpenGL) {
    gFactory = std::move(f);
    gDrawsWithOpenGL = drawsWithOpenGL;
}

void OVWebViewHost::setLoader(std::function<void()> load, bool drawsWithOpenGL) {
    gLoader = std::move(load);
    gDrawsWithOpenGL = drawsWithOpenGL;
}

bool OVWebViewHost::pagesDrawWithOpenGL() { return (gFactory || gLoader) && gDrawsWithOpenGL; }

OVWebViewHost* OVWebViewHost::make(QWidget* host, OVLoginWindowController* owner) {
    if (!gFactory && gLoader) std::exchange(gLoader, nullptr)();
    return gFactory ? gFactory(host, owner) : nullptr;
}

void OVWebViewHost::prepareApplication() {
    // Pages that draw through GL need one GL context share group for the
    // whole program, made with the application object. Without a GPU they
    // draw with the raster engine, and that context (the software
    // renderer's start, its compiler among it) would only delay the first
    // window.
    if (OVVideoRenderView::mayDrawWithOpenGL()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void OVWebViewHost::installPagesModule() {
    if (geteuid() == 0 && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
        std::fprintf(stderr,
                     "Orvane: running as root, the WeChat QR page is left out (run as a normal user, or set "
                     "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox at your own risk)\n");
        return;
    }
    setLoader(openWebPages, OVVideoRenderView::automaticDrawing() == OVVideoRenderView::Drawing::OpenGL);
}
