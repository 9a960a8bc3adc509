#pragma once
// The video page of the preferences: the camera preview and the beauty and
// mirror switches of the media bridge. The preview starts when the page is
// first opened (not when the window opens on another page); closing the
// page ends it.

#include <memory>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVPreferencesVideoViewController;
}

class OVPreferencesVideoViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVPreferencesVideoViewController(QWidget* parent = nullptr);
    ~OVPreferencesVideoViewController() override;
    void beautyPopUpButtonAction();
    void mirrorPopUpButtonAction();
    Ui::OVPreferencesVideoViewController* ui() const { return ui_.get(); }

protected:
    void viewDidLoad() override;

private:
    std::unique_ptr<Ui::OVPreferencesVideoViewController> ui_;
};
