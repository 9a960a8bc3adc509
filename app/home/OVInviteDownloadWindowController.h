#pragma once
// The download invitation: the preset's recommendation text (or a built-in
// one naming the download page and the business contact), put on the
// clipboard as soon as the window opens; a copy button. Reported as
// invitation type 2, show type 3.

#include <memory>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVInviteDownloadWindowController;
}

class OVInviteDownloadWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    // Opens it centred and application-modal; it deletes itself when closed.
    static OVInviteDownloadWindowController* showWindow();
    explicit OVInviteDownloadWindowController(QWidget* parent = nullptr);
    ~OVInviteDownloadWindowController() override;
    static QString builtInText();
    // From the button the copy is announced by a toast.
    void meetingCopyButtonAction(bool fromButton);
    const QString& pasteString() const { return pasteString_; }
    Ui::OVInviteDownloadWindowController* ui() const { return ui_.get(); }

protected:
    bool windowShouldClose() override;
    bool keepsBaseWindowWillClose() const override { return false; }

private:
    std::unique_ptr<Ui::OVInviteDownloadWindowController> ui_;
    QString pasteString_;
};
