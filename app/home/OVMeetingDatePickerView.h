#pragma once
// The date overlay of the schedule window: a calendar and a clock on a
// transparent layer over the window's content. A click on the layer outside
// the picker hides it; each change of the picked date and time is reported.

#include <QDateTime>
#include <QFrame>

class QCalendarWidget;
class QTimeEdit;

class OVMeetingDatePickerView : public QWidget {
    Q_OBJECT
public:
    // Covers `parent` (its whole content) and follows its size.
    explicit OVMeetingDatePickerView(QWidget* parent);

    // The rectangle of the picker, which the owner positions; it takes the
    // picker's own size.
    QWidget* bgView() const { return bgView_; }
    // The calendar-and-clock picker, on a white background, covering bgView.
    QFrame* datePicker() const { return datePicker_; }
    QDateTime dateValue() const;
    // Sets the picker without reporting a change.
    void setDateValue(const QDateTime& value);
    QCalendarWidget* calendar() const { return calendar_; }
    QTimeEdit* clock() const { return clock_; }

    // Whether a click at this point of the layer is the layer's own: a click
    // inside the picker is left to the picker.
    bool gestureRecognizerShouldBegin(const QPoint& pointInView) const;
    // The layer's own click: hides the overlay.
    void clickGestureAction();

signals:
    // The user changed the date or the time.
    void action(const QDateTime& value);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void setup();
    QWidget* bgView_ = nullptr;
    QFrame* datePicker_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QTimeEdit* clock_ = nullptr;
    bool settingValue_ = false;
};
