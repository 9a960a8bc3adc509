#include "app/sharing/OVMeetingRecordBarView.h"

#include <cstdio>

OVMeetingRecordBarView::OVMeetingRecordBarView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
}

void OVMeetingRecordBarView::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (callbackEnter) callbackEnter();
}

void OVMeetingRecordBarView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    std::printf("mouseExited\n");
    if (callbackExited) callbackExited();
}
