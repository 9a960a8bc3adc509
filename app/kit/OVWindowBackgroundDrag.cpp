#include "app/kit/OVWindowBackgroundDrag.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

namespace {
OVWindowBackgroundDrag* dragOf(const QWidget* window) {
    return window->findChild<OVWindowBackgroundDrag*>(QString(), Qt::FindDirectChildrenOnly);
}

// Whether the point of the window lies on a control. A control may let a
// press at a part of it pass (a check box outside its box and title), but
// that part is still the control, not the window's ground.
bool onControl(const QWidget* window, QPoint point) {
    for (const QWidget* w = window->childAt(point); w && w != window; w = w->parentWidget())
        if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
            qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
            qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QTabBar*>(w))
            return true;
    return false;
}
}  // namespace

OVWindowBackgroundDrag::OVWindowBackgroundDrag(QWidget* window, Mover mover)
    : QObject(window), window_(window), mover_(mover) {
    window->installEventFilter(this);
}

void OVWindowBackgroundDrag::setMovableByWindowBackground(QWidget* window, bool on, Mover mover) {
    OVWindowBackgroundDrag* drag = dragOf(window);
    if (drag && (!on || drag->mover_ != mover)) {
        delete drag;
        drag = nullptr;
    }
    if (on && !drag) new OVWindowBackgroundDrag(window, mover);
}

bool OVWindowBackgroundDrag::isMovableByWindowBackground(const QWidget* window) { return dragOf(window) != nullptr; }

// The filter sees the presses made on the window itself and those its
// children let pass on to it (Qt hands an ignored press to the parent).
bool OVWindowBackgroundDrag::eventFilter(QObject* watched, QEvent* e) {
    if (watched != window_) return false;
    switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // A full-screen or maximised window stays where it is.
            if (me->button() != Qt::LeftButton ||
                (window_->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) ||
                onControl(window_, window_->mapFromGlobal(me->globalPosition().toPoint())))
                return false;
            if (mover_ == Mover::WindowManager && window_->windowHandle() &&
                window_->windowHandle()->startSystemMove()) {
                dragging_ = false;
                return true;
            }
            dragging_ = true;
            offset_ = me->globalPosition().toPoint() - window_->frameGeometry().topLeft();
            return false;
        }
        case QEvent::MouseMove: {
            if (!dragging_) return false;
            auto* me = static_cast<QMouseEvent*>(e);
            // A release that never came (taken by a grab elsewhere) ends the drag.
            if (!(me->buttons() & Qt::LeftButton))
                dragging_ = false;
            else
                window_->move(me->globalPosition().toPoint() - offset_);
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (!dragging_ || me->button() != Qt::LeftButton) return false;
            // The window server answers each move of a drag later than it was
            // asked, and a late answer for an earlier step can still stand at
            // the release: the window is put where the pointer let it go.
            window_->move(me->globalPosition().toPoint() - offset_);
            dragging_ = false;
            return false;
        }
        default:
            return false;
    }
}
