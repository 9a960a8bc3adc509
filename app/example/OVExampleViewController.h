#pragma once
// Developer screen: the feedback upload, the room models with the named
// cache, and the alert kit, by hand.

#include <memory>

#include "app/example/OVExampleConsole.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVExampleViewController;
}

class OVExampleViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVExampleViewController(QWidget* parent = nullptr);
    ~OVExampleViewController() override;
    void feedbackTest();
    void otherTest();
    void baseModelTest();
    // Runs the full alert; the answer (1000 or 1001) is written.
    void alertTest();
    OVExampleConsole& console() { return console_; }

private:
    std::unique_ptr<Ui::OVExampleViewController> ui_;
    OVExampleConsole console_;
};
