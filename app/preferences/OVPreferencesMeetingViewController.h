#pragma once
// The meeting page of the preferences: the user's own meeting-room template
// (topic, member limit, join password, entry options, who may join), read
// from the meeting-room service when the page loads and written back
// whenever a window closes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/kit/OVBaseController.h"
#include "platform/foundation/NotificationCenter.h"
#include "service_middleware/proto/orvane_common.pb.h"

namespace Ui {
class OVPreferencesMeetingViewController;
}

class OVPreferencesMeetingViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVPreferencesMeetingViewController(QWidget* parent = nullptr);
    ~OVPreferencesMeetingViewController() override;

    void getRoomTemplateInfoService(std::function<void(std::optional<Orvane::RoomTemplateInfo>)> completion = nullptr);
    void setRoomTemplateInfoService(std::optional<Orvane::RoomTemplateInfo> info);
    void configureTemplateInfo(const Orvane::RoomTemplateInfo& info);
    void meetingPwdCheckButtonAction();
    void sliderAction();
    // A window closes (any window, the preferences window among them): the
    // template is saved as the page stands.
    void windowWillClose();
    // A member limit as the slider keeps it: a multiple of ten, at least ten.
    static int roundedMemberLimit(int value);

    Ui::OVPreferencesMeetingViewController* ui() const { return ui_.get(); }
    const std::optional<Orvane::RoomTemplateInfo>& templateInfo() const { return templateInfo_; }

private:
    // What the page writes into a template, read from its controls.
    struct FormValues {
        std::string roomname;
        std::uint32_t maxmember = 0, fcallin = 0, status = 0;
        std::optional<std::string> joinpasswd;  // only digits are written
    };
    FormValues formValues() const;
    static void saveTemplate(std::optional<Orvane::RoomTemplateInfo> info, const FormValues& values);
    std::unique_ptr<Ui::OVPreferencesMeetingViewController> ui_;
    std::optional<Orvane::RoomTemplateInfo> templateInfo_;
    platform::ObserverToken windowCloseObserver_;
};
