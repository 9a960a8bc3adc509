#pragma once
// Developer screen: the media bridge by hand — preview, beauty, the audio
// tests and volumes, joining the test meeting's room (member information,
// messaging, chat room, media room), the local and remote toggles, and the
// capture helper's recording controls.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/example/OVExampleConsole.h"
#include "app/kit/OVBaseController.h"

namespace Ui {
class OVExampleVoltaneViewController;
}
class OVVideoRenderView;
class OVVoltaneDelegate;

class OVExampleVoltaneViewController : public OVBaseViewController {
    Q_OBJECT
public:
    static constexpr std::uint64_t kTestMeetingId = 104434584;
    static constexpr const char* kTestNickName = "示例成员";
    static constexpr const char* kTestPhotoUrl = "https://img.example.invalid/orvane/avatar.png";
    explicit OVExampleVoltaneViewController(QWidget* parent = nullptr);
    ~OVExampleVoltaneViewController() override;
    // The meeting the join uses: the test meeting unless set (a test's peer
    // numbers its meetings itself).
    void setMeetingId(std::uint64_t id) { meetingId_ = id; }
    std::uint64_t meetingId() const { return meetingId_; }

    void openAudionTest();
    void closeAudioTest();
    void micTest();
    void onJoinRoomButtonClick();
    void onLeaveRoomButtonClick();
    void onCloseButtonClick();
    void startRecordScreen();
    void closeRecordScreen();
    void pauseRecordScreen();
    void resumeRecordScreen();
    void updateRecordScreenRegion();
    void onLocalAudioEnableButtonClick();
    void onLocalVideoEnableButtonClick();
    void onLocalLiveEnableButtonClick();
    void onRemoteAudioDisableButtonClick();
    void onRemoteVideoDisableButtonClick();

    // The media bridge's calls (through the delegate this screen installs).
    void voltaneDidJoinRoomSuccess();
    void voltaneRemoteUserDidChangeVideoLiveStatus(const std::string& uid, bool live);
    void voltaneDidReceiveRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes);
    void voltaneDidReceiveLocalVolumeIndication(unsigned volume);

    const std::optional<std::string>& remoteUid() const { return remoteUid_; }
    Ui::OVExampleVoltaneViewController* ui() const { return ui_.get(); }
    OVExampleConsole& console() { return console_; }

private:
    void joinChatRoomThenMediaRoom(std::uint64_t roomId);

    std::unique_ptr<Ui::OVExampleVoltaneViewController> ui_;
    OVExampleConsole console_;
    std::uint64_t meetingId_ = kTestMeetingId;
    std::shared_ptr<OVVoltaneDelegate> delegate_;
    OVVideoRenderView* localCanvasView_ = nullptr;
    OVVideoRenderView* remoteCanvasView_ = nullptr;
    std::optional<std::string> remoteUid_;  // the uid of the last remote canvas made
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
