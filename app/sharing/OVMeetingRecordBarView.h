#pragma once
// The capture frame's status bar: draws nothing of its own (its colour comes
// from its style) and reports the mouse entering and leaving it.
#include <functional>

#include <QWidget>

class OVMeetingRecordBarView : public QWidget {
    Q_OBJECT
public:
    explicit OVMeetingRecordBarView(QWidget* parent = nullptr);
    std::function<void()> callbackEnter;
    std::function<void()> callbackExited;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
};
