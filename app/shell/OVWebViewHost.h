#pragma once
// Where the login window puts its QR page. The web view lives in its own
// library (Qt WebEngine); a program built without it shows nothing there.

#include <functional>
#include <string>

#include <QWidget>

class OVWebViewHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Installed by the web-view library: makes the QR page inside `host`.
    using Factory = std::function<OVWebViewHost*(QWidget* host, class OVLoginWindowController* owner)>;
    static void setFactory(Factory f);
    static OVWebViewHost* make(QWidget* host, OVLoginWindowController* owner);
};
