#pragma once
// What the room's toolbar controls do. The audio and video controls have two
// segments: the left one switches the local microphone or camera (within the
// member's rights, after the permission question), the right one (the
// control's arrow) opens a small menu: the two volumes, or the beauty
// choice. The More button opens the lock and preferences menu. Each view
// model takes over its control's clicks and lives as long as the control.

#include <QObject>
#include <QPointer>
#include <QToolButton>

class QAction;
class QMenu;

// The toolbar controls' two segments.
enum OVToolSegment : int { OVToolSegmentSwitch = 0, OVToolSegmentMenu = 1 };

// Shared by the audio and video controls: the segments of one tool button,
// the left part its switch and the arrow its menu.
class OVMeetingToolSegmentViewModel : public QObject {
    Q_OBJECT
public:
    // The segment's menu when it has one (shown unless `popUp` is false;
    // it deletes itself when closed), else null.
    virtual QMenu* actionClick(int selectedSegment, bool popUp = true) = 0;
    QToolButton* viewParent() const { return viewParent_; }
    // The window menus open in; the control's own window when unset.
    QWidget* windowTarget() const;
    void setWindowTarget(QWidget* window) { windowTarget_ = window; }

protected:
    explicit OVMeetingToolSegmentViewModel(QToolButton* control);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows a notice over the target window.
    void showToast(const char* text) const;

private:
    QPointer<QToolButton> viewParent_;
    QPointer<QWidget> windowTarget_;
    QMenu* arrowMenu_;
};

class OVMeetingToolAudioMenuViewModel : public OVMeetingToolSegmentViewModel {
    Q_OBJECT
public:
    static OVMeetingToolAudioMenuViewModel* viewModelWithParentView(QToolButton* control);
    QMenu* actionClick(int selectedSegment, bool popUp = true) override;
    // The volume sliders (0 to 1): the volume becomes value × 100, truncated.
    static void valueChangedMic(double value);
    static void valueChangedSpeaker(double value);

private:
    using OVMeetingToolSegmentViewModel::OVMeetingToolSegmentViewModel;
};

class OVMeetingToolVideoMenuViewModel : public OVMeetingToolSegmentViewModel {
    Q_OBJECT
public:
    static OVMeetingToolVideoMenuViewModel* viewModelWithParentView(QToolButton* control);
    QMenu* actionClick(int selectedSegment, bool popUp = true) override;
    // The beauty check box: the stored choice turns over.
    static void valueChange();

private:
    using OVMeetingToolSegmentViewModel::OVMeetingToolSegmentViewModel;
};

class OVMeetingToolMoreMenuViewModel : public QObject {
    Q_OBJECT
public:
    static OVMeetingToolMoreMenuViewModel* viewModelWithParentView(QToolButton* control);
    // The More menu (shown unless `popUp` is false).
    QMenu* actionMore(bool popUp = true);
    // By the item's tag: lock or unlock the meeting, or open the preferences
    // 0.1 s later; other tags do nothing.
    void actionMenuItemSelect(QAction* item);
    QToolButton* viewParent() const { return viewParent_; }

private:
    explicit OVMeetingToolMoreMenuViewModel(QToolButton* control);
    QPointer<QToolButton> viewParent_;
};
