#pragma once
// The invitation row at the top of the member list: a click opens the
// invitation window for the current meeting (modal, opened from the member
// list).

#include <QPointer>
#include <QWidget>

class QFrame;
class OVInvitedWindowController;

class OVMemberInviteView : public QWidget {
    Q_OBJECT
public:
    explicit OVMemberInviteView(QWidget* parent = nullptr);
    // Opens the invitation window; nothing without a current meeting.
    OVInvitedWindowController* action();
    QFrame* box() const { return box_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QFrame* box_;
};
