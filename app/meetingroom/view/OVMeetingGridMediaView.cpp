#include "app/meetingroom/view/OVMeetingGridMediaView.h"

#include <QLabel>

OVMeetingGridMediaView::OVMeetingGridMediaView(QWidget* parent) : QWidget(parent) {
    textFieldNamePlaceholder_ = new QLabel("Name", this);
    textFieldNamePlaceholder_->setAlignment(Qt::AlignCenter);
    QFont f;
    f.setPixelSize(14);  // the layout counts a point as one pixel
    textFieldNamePlaceholder_->setFont(f);
    textFieldNamePlaceholder_->setStyleSheet("color: white; background: transparent;");
    mediaView_ = new QWidget(this);
    mediaView_->setObjectName("mediaView");
    viewUserContent_ = new QWidget(this);
    viewUserContent_->setObjectName("viewUserContent");
    viewUserContent_->setAttribute(Qt::WA_StyledBackground);
    viewUserContent_->setStyleSheet("#viewUserContent { background: rgba(0,0,0,128); }");
    viewUserContent_->hide();
    resizeEvent(nullptr);
}

void OVMeetingGridMediaView::setPlaceholderString(const QString& text) { textFieldNamePlaceholder_->setText(text); }

void OVMeetingGridMediaView::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    const int labelHeight = textFieldNamePlaceholder_->sizeHint().height();
    textFieldNamePlaceholder_->setGeometry(0, (h - labelHeight) / 2, w, labelHeight);
    mediaView_->setGeometry(0, 0, w, h);
    viewUserContent_->setGeometry(0, h - kBarHeight, w, kBarHeight);
}
