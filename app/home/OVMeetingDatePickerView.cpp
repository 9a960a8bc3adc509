#include "app/home/OVMeetingDatePickerView.h"

#include <QCalendarWidget>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

OVMeetingDatePickerView::OVMeetingDatePickerView(QWidget* parent) : QWidget(parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    setup();
}

void OVMeetingDatePickerView::setup() {
    // A clear layer: only the picker draws.
    setAttribute(Qt::WA_NoSystemBackground);
    bgView_ = new QWidget(this);
    bgView_->setObjectName("bgView");
    datePicker_ = new QFrame(bgView_);
    datePicker_->setObjectName("datePicker");
    datePicker_->setAutoFillBackground(true);
    datePicker_->setStyleSheet("QFrame#datePicker{background:white;border:1px solid #CCCCCC;}");
    auto* v = new QVBoxLayout(datePicker_);
    v->setContentsMargins(4, 4, 4, 4);
    calendar_ = new QCalendarWidget(datePicker_);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    clock_ = new QTimeEdit(datePicker_);
    clock_->setDisplayFormat("HH:mm:ss");
    v->addWidget(calendar_);
    v->addWidget(clock_);
    // The picker's edges on bgView's: bgView is as large as the picker.
    auto* edges = new QVBoxLayout(bgView_);
    edges->setContentsMargins(0, 0, 0, 0);
    edges->addWidget(datePicker_);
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

bool OVMeetingDatePickerView::gestureRecognizerShouldBegin(const QPoint& p) const {
    const QPoint in = bgView_->mapFrom(this, p);
    return !(in.x() > 0 && in.x() < datePicker_->width() && in.y() > 0 && in.y() < datePicker_->height());
}

void OVMeetingDatePickerView::clickGestureAction() { hide(); }

void OVMeetingDatePickerView::mousePressEvent(QMouseEvent* e) {
    if (gestureRecognizerShouldBegin(e->position().toPoint())) {
        clickGestureAction();
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

bool OVMeetingDatePickerView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, e);
}
