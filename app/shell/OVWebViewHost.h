#pragma once
// Where the login window puts its QR page. The web view lives in its own
// library (Qt WebEngine); a program built without it shows nothing there.

#include <functional>
#include <utility>
#include <string>

#include <QWidget>

class OVWebViewHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Installed by the web-view library: makes the QR page inside `host`.
    using Factory = std::function<OVWebViewHost*(QWidget* host, class OVLoginWindowController* owner)>;
    // `drawsWithOpenGL`: whether the pages it makes draw through GL, so that
    // the window that shows one has to be a GL window from the start.
    static void setFactory(Factory f, bool drawsWithOpenGL = true);
    // For a program that opens the web-view library only when a page is
    // first made: `load` is called then, once, and is to set the factory.
    // `drawsWithOpenGL` says beforehand what the factory will say.
    static void setLoader(std::function<void()> load, bool drawsWithOpenGL);
    static OVWebViewHost* make(QWidget* host, OVLoginWindowController* owner);
    // False without a factory (or a loader) or when its pages draw with the
    // raster engine.
    static bool pagesDrawWithOpenGL();

    // How a program of this client starts its web pages, one code for the
    // program and for whatever starts the client as the program does (the
    // benches' client), so that both load and draw alike.
    // Before the application object: the GL share group the pages need
    // where they may draw through GL, and none without a GPU's device.
    static void prepareApplication();
    // After it: the pages' module beside the program is opened when the
    // sign-in window first makes a page; as root with the web engine's
    // sandbox on there are no pages (the engine would take the program down).
    static void installPagesModule();
};
