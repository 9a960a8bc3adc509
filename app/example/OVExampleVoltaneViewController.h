#pragma once
// Developer screen: the media bridge by hand — preview, beauty, the audio
// tests and volumes, and joining the test meeting's room (the member-info
// query; the rest follows once the meeting room brings messaging and media).

#include <memory>

#include "app/example/OVExampleConsole.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVExampleVoltaneViewController;
}

class OVExampleVoltaneViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static constexpr std::uint64_t kTestMeetingId = 104434584;
    explicit OVExampleVoltaneViewController(QWidget* parent = nullptr);
    ~OVExampleVoltaneViewController() override;
    void openAudionTest();
    void closeAudioTest();
    void micTest();
    void onJoinRoomButtonClick();
    void startRecordScreen();
    Ui::OVExampleVoltaneViewController* ui() const { return ui_.get(); }
    OVExampleConsole& console() { return console_; }

private:
    std::unique_ptr<Ui::OVExampleVoltaneViewController> ui_;
    OVExampleConsole console_;
};

// The developer window: signs in automatically when it can, and shows the
// media screen. Nothing in the application opens it.
class OVExampleWindowController : public OVBaseWindowController {
    Q_OBJECT
public:
    explicit OVExampleWindowController(QWidget* parent = nullptr);
    OVExampleVoltaneViewController* contentViewController() const { return content_; }

private:
    OVExampleVoltaneViewController* content_;
};
