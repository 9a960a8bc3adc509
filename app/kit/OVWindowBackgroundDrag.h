#pragma once
// Makes a window movable by its background: a press of the left button on
// the window itself, or on a child that takes no press of its own (a plain
// label or frame passes its presses on to the window), moves the window
// with the pointer until the button goes up. A press on a control (button,
// field, list, web view) stays the control's.
//
// The window manager moves the window (QWindow::startSystemMove), as it does
// when the title bar is dragged. Where it refuses (no window manager, one
// without the move request, the offscreen platform) the window follows the
// pointer's moves itself. A window that must see the release of its drag
// asks for that second way from the start: while the window manager moves a
// window, the release goes to the manager, not to the window.
#include <QObject>
#include <QPoint>

class QWidget;

class OVWindowBackgroundDrag : public QObject {
    Q_OBJECT
public:
    enum class Mover { WindowManager, Window };

    static void setMovableByWindowBackground(QWidget* window, bool on, Mover mover = Mover::WindowManager);
    static bool isMovableByWindowBackground(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    OVWindowBackgroundDrag(QWidget* window, Mover mover);

    QWidget* window_;
    Mover mover_;
    bool dragging_ = false;
    QPoint offset_;  // the pointer from the window frame's top left, at the press
};
