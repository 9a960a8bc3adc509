#include "app/kit/OVBaseController.h"

#include <QGuiApplication>
#include <QScreen>
#include <string>
#include <utility>

#include "framework/logging/ATHLogger.h"
#include "platform/foundation/NotificationCenter.h"

OVBaseWindowController::OVBaseWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

namespace {
// One lifecycle line: the base's method and the controller's own class.
void logLifecycleOf(const char* base, const char* method, const std::string& className) {
    ATHLogInfo("Base", "%s->%s", (std::string("-[") + base + " " + method + "]").c_str(), className.c_str());
}
}  // namespace

// A destructor sees only the base class: the controller's own class is the
// one it showed or closed under.
OVBaseWindowController::~OVBaseWindowController() {
    logLifecycleOf("OVBaseWindowController", "dealloc",
                   className_.empty() ? std::string(metaObject()->className()) : className_);
}

// A window controller's window is made for its first showing: its load is
// logged then, once, when the controller's own class is known.
void OVBaseWindowController::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    className_ = metaObject()->className();
    if (loaded_) return;
    loaded_ = true;
    logLifecycleOf("OVBaseWindowController", "windowWillLoad", className_);
    logLifecycleOf("OVBaseWindowController", "windowDidLoad", className_);
}

void OVBaseWindowController::center() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->availableGeometry();
        move(g.center() - rect().center());
    }
}

void OVBaseWindowController::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

bool OVBaseWindowController::close() {
    const std::string className = metaObject()->className();
    const bool closed = QWidget::close();
    logLifecycleOf("OVBaseWindowController", "close", className);
    return closed;
}

void OVBaseWindowController::closeEvent(QCloseEvent* e) {
    if (!windowShouldClose()) {
        e->ignore();
        return;
    }
    e->accept();
    className_ = metaObject()->className();
    if (keepsBaseWindowWillClose()) logLifecycleOf("OVBaseWindowController", "windowWillClose:", className_);
    emit windowWillClose();
    platform::NotificationCenter::defaultCenter().post(kOVWindowWillCloseNotification, nlohmann::json::object(),
                                                       std::any(static_cast<QWidget*>(this)));
    windowWillCloseEvent();
}

OVBaseViewController::OVBaseViewController(QWidget* parent) : QWidget(parent) {}

OVBaseViewController::~OVBaseViewController() {
    logLifecycleOf("OVBaseViewController", "dealloc",
                   className_.empty() ? std::string(metaObject()->className()) : className_);
}

void OVBaseViewController::logLifecycle(const char* method) {
    logLifecycleOf("OVBaseViewController", method, metaObject()->className());
}

void OVBaseViewController::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    className_ = metaObject()->className();
    if (!std::exchange(viewLoaded_, true)) viewDidLoad();
    logLifecycle("viewWillAppear");
    viewWillAppear();
    logLifecycle("viewDidAppear");
    viewDidAppear();
}

void OVBaseViewController::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    logLifecycle("viewWillDisappear");
    viewWillDisappear();
    logLifecycle("viewDidDisappear");
    viewDidDisappear();
}
