#include "app/kit/OVBaseController.h"

#include <QGuiApplication>
#include <QScreen>
#include <string>

#include "framework/logging/ATHLogger.h"

OVBaseWindowController::OVBaseWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

OVBaseWindowController::~OVBaseWindowController() {
    ATHLogInfo("Base", "%s dealloc %s", __func__, metaObject()->className());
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

void OVBaseWindowController::closeEvent(QCloseEvent* e) {
    if (!windowShouldClose()) {
        e->ignore();
        return;
    }
    e->accept();
    ATHLogInfo("Base", "%s windowWillClose %s", __func__, metaObject()->className());
    emit windowWillClose();
    windowWillCloseEvent();
}

OVBaseViewController::OVBaseViewController(QWidget* parent) : QWidget(parent) {}

OVBaseViewController::~OVBaseViewController() {
    ATHLogInfo("Base", "%s dealloc %s", __func__, metaObject()->className());
}

void OVBaseViewController::logLifecycle(const char* method) {
    ATHLogInfo("Base", "%s->%s", (std::string("-[OVBaseViewController ") + method + "]").c_str(),
               metaObject()->className());
}

void OVBaseViewController::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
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
