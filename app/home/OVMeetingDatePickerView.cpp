#include "app/home/OVMeetingDatePickerView.h"

#include <QCalendarWidget>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

OVMeetingDatePickerView::OVMeetingDatePickerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    bgView_ = new QFrame(this);
    bgView_->setObjectName("bgView");
    bgView_->setAutoFillBackground(true);
    bgView_->setStyleSheet("QFrame#bgView{background:white;border:1px solid #CCCCCC;}");
    auto* v = new QVBoxLayout(bgView_);
    v->setContentsMargins(4, 4, 4, 4);
    calendar_ = new QCalendarWidget(bgView_);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    clock_ = new QTimeEdit(bgView_);
    clock_->setDisplayFormat("HH:mm:ss");
    v->addWidget(calendar_);
    v->addWidget(clock_);
    bgView_->adjustSize();
    setDateValue(QDateTime::currentDateTime());
    auto changed = [this] {
        if (!settingValue_) emit action(dateValue());
    };
    connect(calendar_, &QCalendarWidget::selectionChanged, this, changed);
    connect(clock_, &QTimeEdit::timeChanged, this, changed);
}

QDateTime OVMeetingDatePickerView::dateValue() const { return QDateTime(calendar_->selectedDate(), clock_->time()); }

void OVMeetingDatePickerView::setDateValue(const QDateTime& value) {
    const QDateTime local = value.toLocalTime();
    settingValue_ = true;
    calendar_->setSelectedDate(local.date());
    clock_->setTime(local.time());
    settingValue_ = false;
}

bool OVMeetingDatePickerView::clickHides(const QPoint& p) const {
    const QPoint in = p - bgView_->pos();
    return !(in.x() > 0 && in.x() < bgView_->width() && in.y() > 0 && in.y() < bgView_->height());
}

void OVMeetingDatePickerView::mousePressEvent(QMouseEvent* e) {
    if (clickHides(e->position().toPoint())) {
        hide();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

bool OVMeetingDatePickerView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, e);
}
