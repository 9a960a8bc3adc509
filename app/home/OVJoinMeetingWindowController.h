#pragma once
// The join window: a meeting number (taken from an invitation text on the
// clipboard unless the opener fixed it), a nickname and two options, handed
// to a new meeting session; the password prompt when the meeting has one.

#include <QMessageBox>
#include <QPointer>
#include <memory>

#include "client/meeting/OVMeeting.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVJoinMeetingWindowController;
class OVJoinMeetingPwdWindowController;
}  // namespace Ui

class OVJoinMeetingPwdWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVJoinMeetingPwdWindowController(const QString& meetingId, QWidget* parent = nullptr);
    ~OVJoinMeetingPwdWindowController() override;
    // The typed password, or empty when the prompt was cancelled or closed.
    QString password() const;
    // Closes the prompt without a password (its cancel button and Escape).
    void cancel();
    Ui::OVJoinMeetingPwdWindowController* ui() const { return ui_.get(); }

signals:
    void finished(const QString& password);

protected:
    void windowWillCloseEvent() override;
    // Return confirms from anywhere in the prompt; Escape cancels it.
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::OVJoinMeetingPwdWindowController> ui_;
    bool confirmed_ = false;
};

class OVJoinMeetingWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    OVJoinMeetingWindowController(const QString& meetingId, bool meetingIdFixed, unsigned joinType,
                                  QWidget* parent = nullptr);
    ~OVJoinMeetingWindowController() override;

    void joinMeetingButtonAction();
    // Closes the window without joining (Escape).
    void cancel();
    // Reports how a join ended (analytics): "1" for success, else "2" with the code.
    static void statisticJoinResultWithErrorCode(std::int64_t code);
    // A join that failed, told on `window` until the user dismisses it.
    static QMessageBox* showJoinFailure(QWidget* window, const std::string& message);
    // The meeting number of an invitation text ("会议号：…"), or empty.
    static QString meetingIdFromText(const QString& text);
    // True when the number a text starts with (after blanks and a sign) is
    // above 0; the join and the clipboard both read a meeting number so.
    static bool leadingNumberIsPositive(const QString& text);

    Ui::OVJoinMeetingWindowController* ui() const { return ui_.get(); }
    QString meetingId() const { return meetingId_; }
    const QString& joinPop() const { return joinPop_; }
    std::shared_ptr<OVMeeting> meeting() const { return meeting_; }
    OVJoinMeetingPwdWindowController* passwordWindow() const { return passwordWindow_; }

signals:
    // The session joined; the meeting room takes it over.
    void joined(std::shared_ptr<OVMeeting> meeting);

protected:
    void windowWillCloseEvent() override;
    // The join button is the window's default button: Return presses it from
    // any control that does not take Return itself; Escape cancels.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void updateJoinButton();
    void setControlsEnabled(bool on);
    std::unique_ptr<Ui::OVJoinMeetingWindowController> ui_;
    QString meetingId_;
    bool meetingIdFixed_;
    unsigned joinType_;
    QString joinPop_ = "2";
    std::shared_ptr<OVMeeting> meeting_;
    QPointer<OVJoinMeetingPwdWindowController> passwordWindow_;
};
