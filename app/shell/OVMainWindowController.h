#pragma once
// The home window: a title bar with the home/meetings switch and the signed-in
// user, and below it the two tabs. The window keeps the lists current when
// the server pushes that a meeting was scheduled, cancelled or ended.

#include <memory>

#include "app/home/OVEditMeetingWindowController.h"
#include "app/kit/OVBaseController.h"
#include "platform/foundation/NotificationCenter.h"

namespace Ui {
class OVMainWindowController;
}
namespace platform {
class Object;
}
class OVMainHomeViewController;
class OVMainMeetingViewController;

class OVMainWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVMainWindowController(QWidget* parent = nullptr);
    ~OVMainWindowController() override;
    QString userText() const;
    // Linux has no dock to bring a closed home window back: closing it by
    // hand ends the application; a sign-out closes it without.
    bool quitOnClose = true;

    OVMainHomeViewController* homeViewController() const { return home_; }
    OVMainMeetingViewController* meetingViewController() const { return meetings_; }
    int selectedTabViewItemIndex() const;
    void setSelectedTabViewItemIndex(int index);
    Ui::OVMainWindowController* ui() const { return ui_.get(); }

signals:
    void joinRequested(const QString& meetingId, bool fixed, unsigned joinType);

protected:
    void windowWillCloseEvent() override;

private:
    void refreshUser();
    void reloadAvatarImage();
    // Reloads the scheduled list of the tab on screen.
    void reloadSelectedTab();
    std::unique_ptr<Ui::OVMainWindowController> ui_;
    OVMainHomeViewController* home_;
    OVMainMeetingViewController* meetings_;
    std::shared_ptr<platform::Object> castOwner_;
    platform::ScopedObserver userInfoObserver_, loginObserver_, editClosedObserver_;
};
