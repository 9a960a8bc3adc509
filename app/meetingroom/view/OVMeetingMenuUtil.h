#pragma once
// The member context menu: what the local user may do to a member (local
// mute, rights, seats, host, removal) or to himself (microphone, camera).
// Each action carries its operation's tag as data and is checkable where
// the item shows a check mark.

#include <QMenu>
#include <QPointer>
#include <QWidgetAction>
#include <functional>
#include <string>

class QLabel;

enum OVMemberMenuTag : int {
    OVMemberMenuMute = 0,
    OVMemberMenuCamera = 1,
    OVMemberMenuMic = 2,
    OVMemberMenuShare = 3,
    OVMemberMenuHost = 4,
    OVMemberMenuKick = 5,
    OVMemberMenuOwnCamera = 6,
    OVMemberMenuOwnMic = 7,
    OVMemberMenuUpToVideo = 8,
    OVMemberMenuDownToAudio = 9,
};

// The tags of the More menu's items.
enum OVMoreMenuTag : int {
    OVMoreMenuLock = 1,
    OVMoreMenuSettings = 3,
};

// A toolbar menu's item: a picture 18 from the left and the title beside it
// (or at 40 from the left with the regular padding); dark while hovered; a
// click inside closes the menu and runs the item's action.
class OVMeetingToolMenuItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{128, 36};
    static OVMeetingToolMenuItemView* viewWithImageName(const QString& imageName, const QString& title,
                                                        bool isRegularPaddingLeft = false);
    explicit OVMeetingToolMenuItemView(QWidget* parent = nullptr);
    void setIconImage(const QString& imageName);
    void setTitle(const QString& title);
    void setIsRegularPaddingLeft(bool on);
    bool isRegularPaddingLeft() const { return isRegularPaddingLeft_; }
    QLabel* imageViewIcon() const { return imageViewIcon_; }
    QLabel* textFieldTitle() const { return textFieldTitle_; }
    // The menu item the view stands for; its action runs on a click.
    void setMenuItem(QAction* item) { menuItem_ = item; }
    bool isHighlighted() const { return highlighted_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void layoutViews();
    QLabel* imageViewIcon_;
    QLabel* textFieldTitle_;
    bool isRegularPaddingLeft_ = false;
    bool highlighted_ = false;
    QPointer<QAction> menuItem_;
};

class OVMeetingMenuUtil {
public:
    // ---- building blocks of the toolbar menus (each a new item owned by `parent`) ----
    // A disabled item showing a section title.
    static QWidgetAction* getTitleMenuItem(const QString& title, QObject* parent);
    // An item with a picture and a live slider (0 to 1) set to `value`;
    // `action` gets every new value. The item itself runs nothing.
    static QWidgetAction* getSliderMenuItem(const QString& imageName, double value, std::function<void(double)> action,
                                            QObject* parent);
    // An item with a live check box showing the stored beauty choice;
    // `action` runs on every click of the box. The item itself runs nothing.
    static QWidgetAction* getCheckMenuItem(const QString& title, std::function<void()> action, QObject* parent);
    // An enabled item without action whose view is an item view; a positive
    // width replaces the view's.
    static QWidgetAction* getIconMenuItem(const QString& imageName, const QString& title, int maxWidth,
                                          bool isRegularPaddingLeft, QObject* parent);
    // An item view, 170 wide, with the check mark when `selected`.
    static OVMeetingToolMenuItemView* getRightIconMenuItem(bool selected, const QString& title);
    // "分享屏幕" with tag 4.
    static QWidgetAction* getShareScreenMenuItem(QObject* parent);
    // The More menu: lock or unlock (the host only) and preferences.
    static QMenu* getMeetingMoreMenu(std::function<void(QAction*)> action);
    // Where a toolbar menu opens: 2 below the control's bottom-left corner,
    // in the target window's coordinates (in full screen the vertical value
    // is the screen's).
    static QPoint toolbarMenuPoint(QWidget* control, QWidget* targetWindow);
    // Pops the menu up there (the menu deletes itself when it closes).
    static void popUpToolbarMenu(QMenu* menu, QWidget* control, QWidget* targetWindow);

    // The menu for the member of that uid in the current meeting (empty
    // when he is not in it); `action` runs with the chosen item.
    static QMenu* getMeetingPeopleMenu(std::function<void(QAction*)> action, const std::string& uid);
};

// Builds the member menu for one uid and runs the chosen operation on the
// current meeting, looking the member up again when the item is chosen.
class OVMeetingMemberMenuViewModel : public QObject {
    Q_OBJECT
public:
    explicit OVMeetingMemberMenuViewModel(QObject* parent = nullptr) : QObject(parent) {}
    QMenu* showMenuWithTargetUid(const std::string& uid);
    void actionMenuItem(QAction* item);
    const std::string& uid() const { return uid_; }

private:
    std::string uid_;
};
