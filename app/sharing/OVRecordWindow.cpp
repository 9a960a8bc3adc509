#include "app/sharing/OVRecordWindow.h"

#include <cstdio>

#include <QMouseEvent>

#include "app/kit/OVWindowBackgroundDrag.h"

OVRecordWindow::OVRecordWindow(QWidget* parent) : OVBaseWindowController(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMouseTracking(true);
}

bool OVRecordWindow::isMovableByWindowBackground() const {
    return OVWindowBackgroundDrag::isMovableByWindowBackground(this);
}

void OVRecordWindow::setMovableByWindowBackground(bool on) {
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, on, OVWindowBackgroundDrag::Mover::Window);
}

void OVRecordWindow::mousePressEvent(QMouseEvent* e) {
    std::printf("mouseDown\n");
    OVBaseWindowController::mousePressEvent(e);
}

void OVRecordWindow::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() == Qt::NoButton) {
        std::printf("mouseMoved\n");
        if (callbackMouseMove) callbackMouseMove();
    }
    OVBaseWindowController::mouseMoveEvent(e);
}

void OVRecordWindow::mouseReleaseEvent(QMouseEvent* e) {
    std::printf("mouseUp\n");
    // The drag has put the window where the pointer let it go before this
    // runs, so the region taken from it below is the one the person sees.
    // The callback may close and delete this window: nothing of it is used
    // after the call.
    if (callbackMouseUp) {
        auto up = callbackMouseUp;
        OVBaseWindowController::mouseReleaseEvent(e);
        up();
        return;
    }
    OVBaseWindowController::mouseReleaseEvent(e);
}

void OVRecordWindow::enterEvent(QEnterEvent* e) {
    std::printf("mouseEntered\n");
    OVBaseWindowController::enterEvent(e);
}

void OVRecordWindow::leaveEvent(QEvent* e) {
    std::printf("mouseExited\n");
    OVBaseWindowController::leaveEvent(e);
}
