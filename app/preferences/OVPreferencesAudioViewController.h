#pragma once
// The audio page of the preferences: speaker and microphone volumes, the
// speaker and microphone tests with their level meters. Everything goes
// through the media bridge, which keeps the settings. The page takes the
// volumes and starts its meters when it is first opened; closing it stops
// every test.

#include <memory>

#include "app/kit/OVBaseController.h"

namespace Ui {
class OVPreferencesAudioViewController;
}

class OVPreferencesAudioViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVPreferencesAudioViewController(QWidget* parent = nullptr);
    ~OVPreferencesAudioViewController() override;
    void micTestButtonAction();
    void speakerTestButtonAction();
    void micVolumeSliderAction();
    void speakerVolumeSliderAction();
    Ui::OVPreferencesAudioViewController* ui() const { return ui_.get(); }

protected:
    void viewDidLoad() override;

private:
    std::unique_ptr<Ui::OVPreferencesAudioViewController> ui_;
};
