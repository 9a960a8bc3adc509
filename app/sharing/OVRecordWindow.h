#pragma once
// The capture frame's window: frameless, above other windows, see-through
// where nothing is drawn. It follows the mouse over it without a button held
// (that is what makes moves without a button reach it) and writes
// "mouseDown", "mouseUp", "mouseMoved", "mouseEntered" and "mouseExited" to
// the console; a mouse-up and a move without a button then run the matching
// callback when one is set. Movable by its background, a press on the
// window itself (not on a child that takes the press) drags it; the window
// follows the drag itself, not through the window manager, so that the
// drag's release reaches it: the drag is no move without a button, and its
// release is a mouse-up like any other.
#include <functional>

#include "app/kit/OVBaseController.h"

class OVRecordWindow : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVRecordWindow(QWidget* parent = nullptr);

    std::function<void()> callbackMouseUp;
    std::function<void()> callbackMouseMove;

    bool isMovableByWindowBackground() const;
    void setMovableByWindowBackground(bool on);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
};
