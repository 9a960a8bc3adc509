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
};
