#include "app/meetingroom/member/OVMemberInviteView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "app/home/OVInvitedWindowController.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"

OVMemberInviteView::OVMemberInviteView(QWidget* parent) : QWidget(parent) {
    setObjectName("OVMemberInviteView");
    setCursor(Qt::PointingHandCursor);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    box_ = new QFrame(this);
    box_->setObjectName("box");
    box_->setStyleSheet("#box { border: 1px solid rgba(255,255,255,51); border-radius: 4px; }");
    auto* inner = new QHBoxLayout(box_);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel("邀请成员", box_);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color: white; background: transparent; border: none;");
    inner->addWidget(label);
    outer->addWidget(box_);
}

OVInvitedWindowController* OVMemberInviteView::action() {
    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    if (!meeting) return nullptr;
    return OVInvitedWindowController::showForMeeting(meeting->info(), 5);
}

void OVMemberInviteView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) action();
    QWidget::mouseReleaseEvent(e);
}
