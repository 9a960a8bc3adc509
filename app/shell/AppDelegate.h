#pragma once
// Which top-level window the user sees: the login window at launch and after
// a sign-out or kick-off, the home window after a login; the application
// menu with its two managed items; the account-exception alert.

#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QMessageBox>
#include <QPointer>

#include "platform/foundation/NotificationCenter.h"

#include "app/shell/OVLoginWindowController.h"
#include "app/shell/OVMainWindowController.h"
class QMenuBar;

class OVExampleWindowController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static AppDelegate* shared();
    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void initMainWindow();
    OVMainWindowController* mainWindowController();
    void setMainWindowController(OVMainWindowController* c);
    // The home window if one exists (none is made).
    OVMainWindowController* existingMainWindowController() const { return mainWindowController_; }
    OVLoginWindowController* loginWindowController() const { return loginWindowController_; }
    void showLoginWindowController();
    void menu_applicationDidFinishLaunching();
    void loginSuccessNotification();
    void setCheck4UpdateMenuItemAction();
    void loginKickOffNotification(const nlohmann::json& userInfo);
    void loginExceptionNotification();
    void preferencesMenuItemAction();
    void exitLoginItemAction();
    void contactCustomerAction();
    // 关于 Orvane: the about box with the version; the box while it shows.
    void aboutAction();
    QMessageBox* aboutAlert() const { return aboutAlert_; }
    void check4UpdateMenuItemAction();

    // The application menu (shared by every top-level window's menu bar).
    QMenu* applicationMenu() const { return appMenu_; }
    // The developers' example window (the menu offers it with
    // ORVANE_DEVELOPER_EXAMPLES=1 in the environment).
    void showDeveloperExamples();
    QWidget* developerExamplesWindow() const;
    QAction* preferencesMenuItem() const { return preferencesMenuItem_; }
    QAction* check4UpdateMenuItem() const { return check4UpdateMenuItem_; }
    // A menu bar holding the application menu, for a window's layout.
    QMenuBar* makeMenuBar(QWidget* parent);

    // Runs when the account-exception alert should show; answers its button
    // (1000 "确定", 1001 "联系客服"). Default: the modal alert.
    static void setExceptionAlertRunner(std::function<int()> runner);

private:
    void buildMenu();
    QPointer<QMessageBox> aboutAlert_;
    QPointer<OVLoginWindowController> loginWindowController_;
    QPointer<OVMainWindowController> mainWindowController_;
    QMenu* appMenu_ = nullptr;
    QPointer<OVExampleWindowController> exampleWindow_;
    QAction* preferencesMenuItem_ = nullptr;
    QAction* check4UpdateMenuItem_ = nullptr;
    bool preferencesWired_ = false, updateWired_ = false;
    std::vector<platform::ScopedObserver> observers_;
};

// Moves the user between the top-level windows: home, join, the meeting
// room and the share frame (both owned by the controller hub).
class OVMeeting;
class OVJoinMeetingWindowController;
class QRect;
class OVRouter {
public:
    // The meeting room in front; the home window closes and is dropped.
    static void showMeetingRoom();
    // The meeting room went: back to a (fresh) home window.
    static void releaseMeetingRoom();
    static void closeMeetingRoomOnly();
    static void showMeetingRoomOnly();
    static void showFullRecordWindow(const QRect& rect);
    static void initMannualRecordWindow();
    static void closeRecordWindows();
    static void releaseRecordWindows();
    // Activates the room's logic, makes the session the current meeting and
    // opens the meeting room.
    static void enterMeeting(std::shared_ptr<OVMeeting> meeting);
    static void showMainWindowNetworkDisconnectAlert();
    // A new join window, centred and application-modal; joinWindow() is the
    // latest one while it is open.
    static OVJoinMeetingWindowController* showJoinMeeting(const QString& meetingId, bool fixed, unsigned joinType);
    static OVJoinMeetingWindowController* joinWindow();
    // The session of the open meeting room (the data hub's); none between meetings.
    static std::shared_ptr<OVMeeting> currentMeeting();
};

struct OVPresetDoc;  // the request layer's fetched document
// The preset document is the request layer's: the fetch stores it there and
// the invitation windows read it there, so this answers and sets that one
// document rather than a copy of its own that could fall out of step.
class OVGlobalConfigure {
public:
    static OVGlobalConfigure& sharedConfig();
    std::shared_ptr<OVPresetDoc> presetDoc() const;
    void setPresetDoc(std::shared_ptr<OVPresetDoc> d);
};
