#pragma once
// The home window. Until the meeting lists exist it shows who is signed in;
// its title follows the user information.

#include <memory>

#include "app/kit/OVBaseController.h"
#include "platform/foundation/NotificationCenter.h"

namespace Ui {
class OVMainWindowController;
}

class OVMainWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVMainWindowController(QWidget* parent = nullptr);
    ~OVMainWindowController() override;
    QString userText() const;
    // Linux has no dock to bring a closed home window back: closing it by
    // hand ends the application; a sign-out closes it without.
    bool quitOnClose = true;

protected:
    void windowWillCloseEvent() override;

private:
    void refreshUser();
    std::unique_ptr<Ui::OVMainWindowController> ui_;
    platform::ScopedObserver userInfoObserver_;
};
