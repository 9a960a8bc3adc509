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

    // The rectangle of the picker, which the owner positions.
    QFrame* bgView() const { return bgView_; }
    QDateTime dateValue() const;
    // Sets the picker without reporting a change.
    void setDateValue(const QDateTime& value);
    QCalendarWidget* calendar() const { return calendar_; }
    QTimeEdit* clock() const { return clock_; }

    // Whether a click at this point of the layer hides the overlay.
    bool clickHides(const QPoint& pointInView) const;

signals:
    // The user changed the date or the time.
    void action(const QDateTime& value);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QFrame* bgView_;
    QCalendarWidget* calendar_;
    QTimeEdit* clock_;
    bool settingValue_ = false;
};
