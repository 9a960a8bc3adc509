#pragma once
// The feedback page of the preferences: a description (up to 200
// characters, with its counter) and an optional contact, handed to the
// feedback component; the window closes after the thank-you toast.

#include <memory>

#include <QString>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVPreferencesFeedbackViewController;
}

class OVPreferencesFeedbackViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static constexpr int kContentLimit = 200;
    explicit OVPreferencesFeedbackViewController(QWidget* parent = nullptr);
    ~OVPreferencesFeedbackViewController() override;
    void commitButtonAction();
    Ui::OVPreferencesFeedbackViewController* ui() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::OVPreferencesFeedbackViewController> ui_;
    QString acceptedContent_;
};
