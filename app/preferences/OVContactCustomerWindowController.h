#pragma once
// The support contacts: the support team's messaging account and e-mail
// address, each with a button that copies it.

#include <memory>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVContactCustomerWindowController;
}

class OVContactCustomerWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVContactCustomerWindowController(QWidget* parent = nullptr);
    ~OVContactCustomerWindowController() override;
    void onWechatCopyButtonClick();
    void onEmailCopyButtonClick();
    // Closes the window, which ends the modal session it runs in.
    void cancel();
    Ui::OVContactCustomerWindowController* ui() const { return ui_.get(); }

protected:
    // Escape cancels.
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::OVContactCustomerWindowController> ui_;
};
