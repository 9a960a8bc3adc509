#include "app/sharing/OVRecordWindow.h"

#include <cstdio>

#include <QMouseEvent>

OVRecordWindow::OVRecordWindow(QWidget* parent) : OVBaseWindowController(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMouseTracking(true);
}

void OVRecordWindow::setMovableByWindowBackground(bool on) {
    movableByWindowBackground_ = on;
    if (!on) dragging_ = false;
}

void OVRecordWindow::mousePressEvent(QMouseEvent* e) {
    std::printf("mouseDown\n");
    if (movableByWindowBackground_ && e->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    OVBaseWindowController::mousePressEvent(e);
}

void OVRecordWindow::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        move(e->globalPosition().toPoint() - dragOffset_);
    } else if (e->buttons() == Qt::NoButton) {
        std::printf("mouseMoved\n");
        if (callbackMouseMove) callbackMouseMove();
    }
    OVBaseWindowController::mouseMoveEvent(e);
}

void OVRecordWindow::mouseReleaseEvent(QMouseEvent* e) {
    std::printf("mouseUp\n");
    // The window server answers each move of a drag later than it was asked,
    // and a late answer for an earlier step can still stand at the release:
    // the window is put where the pointer let it go, so the region taken
    // from it below is the one the person sees.
    if (dragging_) move(e->globalPosition().toPoint() - dragOffset_);
    dragging_ = false;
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
