#pragma once
// Developer screen: the messaging bridge by hand — sign in and out, join a
// meeting's chat room by its number (the member-information query gives the
// room), leave it, and read the room's information and members. Results go
// to the console.

#include <memory>

#include "app/example/OVExampleConsole.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVExampleParlenViewController;
}
class OVParlenDelegate;

class OVExampleParlenViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVExampleParlenViewController(QWidget* parent = nullptr);
    ~OVExampleParlenViewController() override;
    void onLoginButtonClick();
    void onLogoutButtonClick();
    void onJoinRoomButtonClick();
    void onLeaveRoomButtonClick();
    void onFetchRoomInfoButtonClick();
    void onFetchMembersButtonClick();
    Ui::OVExampleParlenViewController* ui() const { return ui_.get(); }
    OVExampleConsole& console() { return console_; }

private:
    void p_joinChatRoomWithRoomId(std::uint64_t roomId);

    std::unique_ptr<Ui::OVExampleParlenViewController> ui_;
    OVExampleConsole console_;
    std::shared_ptr<OVParlenDelegate> delegate_;
};
