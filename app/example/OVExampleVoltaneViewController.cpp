#include "app/example/OVExampleVoltaneViewController.h"

#include <QPointer>
#include <QVBoxLayout>

#include "client/account/OVLoginManager.h"
#include "app/bridge/OVVideoRenderView.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVToast.h"
#include "client/meeting/OVParlenManager.h"
#include "app/sharing/OVVoltaneCaptureManager.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVExampleVoltaneViewController.h"

namespace {
// The media bridge holds its delegate weakly; the screen keeps this one.
class VoltaneDelegate : public OVVoltaneDelegate {
public:
    explicit VoltaneDelegate(OVExampleVoltaneViewController* screen) : screen_(screen) {}
    void voltaneDidJoinRoomSuccess(OVVoltaneManager&) override {
        if (screen_) screen_->voltaneDidJoinRoomSuccess();
    }
    void voltaneRemoteUserDidChangeVideoLiveStatus(OVVoltaneManager&, const std::string& uid, bool live) override {
        if (screen_) screen_->voltaneRemoteUserDidChangeVideoLiveStatus(uid, live);
    }
    void voltaneDidReceiveRemoteVolumeIndications(OVVoltaneManager&,
                                                  const std::map<std::string, unsigned>& volumes) override {
        if (screen_) screen_->voltaneDidReceiveRemoteVolumeIndications(volumes);
    }
    void voltaneDidReceiveLocalVolumeIndication(OVVoltaneManager&, unsigned volume) override {
        if (screen_) screen_->voltaneDidReceiveLocalVolumeIndication(volume);
    }

private:
    QPointer<OVExampleVoltaneViewController> screen_;
};

// A render view filling the placeholder the layout gives.
OVVideoRenderView* renderViewIn(QWidget* placeholder) {
    auto* v = new QVBoxLayout(placeholder);
    v->setContentsMargins(0, 0, 0, 0);
    auto* view = new OVVideoRenderView(placeholder);
    v->addWidget(view);
    return view;
}

const char* resultText(bool ok) { return ok ? "1" : "0"; }
}  // namespace

OVExampleVoltaneViewController::OVExampleVoltaneViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVExampleVoltaneViewController>()) {
    ui_->setupUi(this);
    localCanvasView_ = renderViewIn(ui_->localCanvasView);
    remoteCanvasView_ = renderViewIn(ui_->remoteCanvasView);
    auto bridge = OVVoltaneManager::sharedManager();
    delegate_ = std::make_shared<VoltaneDelegate>(this);
    bridge->setDelegate(delegate_);
    ui_->remoteAudioDisableButton->setEnabled(false);
    ui_->remoteVideoDisableButton->setEnabled(false);
    ui_->beautyEnableButton->setChecked(bridge->beautyEnabled());
    ui_->localBeautyEnableButton->setChecked(bridge->beautyEnabled());
    ui_->audioTestView->setGeometry(0, 200, 455, 321);
    ui_->audioTestView->hide();
    ui_->micVolumeSlider->setValue(static_cast<int>(bridge->micVolume()));
    ui_->speakerVolumeSlider->setValue(static_cast<int>(bridge->speakerVolume()));
    connect(ui_->previewEnableButton, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            OVVoltaneManager::sharedManager()->enableVideoPreviewWithContentView(ui_->previewView);
        else
            OVVoltaneManager::sharedManager()->closeVideoPreview();
    });
    for (QPushButton* b : {ui_->beautyEnableButton, ui_->localBeautyEnableButton})
        connect(b, &QPushButton::toggled, this,
                [](bool on) { OVVoltaneManager::sharedManager()->setBeautyEnabled(on); });
    connect(ui_->openAudioTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::openAudionTest);
    connect(ui_->closeAudioTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::closeAudioTest);
    connect(ui_->micTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::micTest);
    connect(ui_->speakerTestButton, &QPushButton::clicked, this,
            [] { OVVoltaneManager::sharedManager()->testSpeaker(); });
    connect(ui_->micVolumeSlider, &QSlider::valueChanged, this,
            [](int v) { OVVoltaneManager::sharedManager()->setMicVolume(static_cast<unsigned>(v)); });
    connect(ui_->speakerVolumeSlider, &QSlider::valueChanged, this, [](int v) {
        auto bridge = OVVoltaneManager::sharedManager();
        bridge->setSpeakerVolume(static_cast<unsigned>(v));
        bridge->setTestSpeakerVolume(static_cast<unsigned>(v));
    });
    connect(ui_->joinRoomButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::onJoinRoomButtonClick);
    connect(ui_->leaveRoomButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::onLeaveRoomButtonClick);
    connect(ui_->startRecordScreenButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::startRecordScreen);
    connect(ui_->closeRecordScreenButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::closeRecordScreen);
    connect(ui_->pauseRecordScreenButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::pauseRecordScreen);
    connect(ui_->resumeRecordScreenButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::resumeRecordScreen);
    connect(ui_->updateRecordScreenRegionButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::updateRecordScreenRegion);
    connect(ui_->localAudioEnableButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::onLocalAudioEnableButtonClick);
    connect(ui_->localVideoEnableButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::onLocalVideoEnableButtonClick);
    connect(ui_->localLiveEnableButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::onLocalLiveEnableButtonClick);
    connect(ui_->remoteAudioDisableButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::onRemoteAudioDisableButtonClick);
    connect(ui_->remoteVideoDisableButton, &QPushButton::clicked, this,
            &OVExampleVoltaneViewController::onRemoteVideoDisableButtonClick);
    connect(ui_->closeButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::onCloseButtonClick);
}

OVExampleVoltaneViewController::~OVExampleVoltaneViewController() = default;

void OVExampleVoltaneViewController::openAudionTest() {
    ui_->audioTestView->show();
    ui_->audioTestView->raise();
    QPointer<OVExampleVoltaneViewController> self(this);
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->monitorTestSpeakerVolumeWithIndicationBlock([self](unsigned v) {
        if (self) self->ui_->speakerVolumeLevelIndicator->setValue(static_cast<int>(v));
    });
    bridge->monitorTestMicVolumeWithIndicationBlock([self](unsigned v) {
        if (self) self->ui_->micVolumeLevelIndicator->setValue(static_cast<int>(v));
    });
}

void OVExampleVoltaneViewController::closeAudioTest() {
    ui_->audioTestView->hide();
    OVVoltaneManager::sharedManager()->disableAudioTest();
}

void OVExampleVoltaneViewController::micTest() {
    if (!OVVoltaneManager::sharedManager()->testMic())
        OVToast::showInView(window(), "麦克风已在会议中禁用，暂不支持测试", OVToast::kDefaultDelay);
}

// Member information of the test meeting, then messaging, the chat room and
// the media room, each after the one before; a failure on the way ends it
// (the messaging login's own result does not).
void OVExampleVoltaneViewController::onJoinRoomButtonClick() {
    auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    q->set_meetingid(meetingId_);
    QPointer<OVExampleVoltaneViewController> self(this);
    CSIService::requestWithParams<OVJoinMeetingService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            const auto* res = msg ? dynamic_cast<const ovm::QueryMeetingMemberInfoRes*>(msg->get()) : nullptr;
            if (!self || !res) return;
            self->console_.write("roomid:" + std::to_string(res->roomid()));
            const std::uint64_t roomId = res->roomid();
            OVParlenManager::sharedManager()->loginWithCompletionHandler([self, roomId](const PRLError&) {
                if (self) self->joinChatRoomThenMediaRoom(roomId);
            });
        },
        [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {});
}

void OVExampleVoltaneViewController::joinChatRoomThenMediaRoom(std::uint64_t roomId) {
    const nlohmann::json extra = {{OVParlenRoomInfoMeetingId, std::to_string(meetingId_)},
                                  {OVParlenUserInfoNickName, kTestNickName},
                                  {OVParlenUserInfoHeadImageUrl, kTestPhotoUrl}};
    QPointer<OVExampleVoltaneViewController> self(this);
    OVParlenManager::sharedManager()->joinChatRoom(
        roomId, extra, [self, roomId](const PRLChatRoomPtr&, const PRLError& e) {
            if (!self || e) return;
            OVVoltaneManager::sharedManager()->joinRoom(std::to_string(roomId));
        });
}

void OVExampleVoltaneViewController::onLeaveRoomButtonClick() {
    OVVoltaneManager::sharedManager()->leaveRoom();
    OVParlenManager::sharedManager()->leaveChatRoomWithCompletionHandler(nullptr);
}

void OVExampleVoltaneViewController::onCloseButtonClick() {
    OVVoltaneManager::sharedManager()->leaveRoom();
    window()->close();
}

// The second full-screen window when there are two or more, else the first;
// nothing to share without one.
void OVExampleVoltaneViewController::startRecordScreen() {
    auto capture = OVVoltaneCaptureManager::sharedManager();
    const auto windows = capture->fullScreenWindows();
    if (windows.empty()) return;
    const auto& chosen = windows.size() >= 2 ? windows[1] : windows[0];
    QPointer<OVExampleVoltaneViewController> self(this);
    capture->startScreenRecordWithRegion(chosen.region(), [self](bool ok) {
        if (self) self->console_.write(std::string("startScreenRecordWithRegion result:") + resultText(ok));
    });
}

void OVExampleVoltaneViewController::closeRecordScreen() {
    OVVoltaneCaptureManager::sharedManager()->closeScreenRecord();
}

void OVExampleVoltaneViewController::pauseRecordScreen() {
    QPointer<OVExampleVoltaneViewController> self(this);
    OVVoltaneCaptureManager::sharedManager()->pauseScreenRecordWithReply([self](bool ok) {
        if (self) self->console_.write(std::string("pauseScreenRecord result:") + resultText(ok));
    });
}

void OVExampleVoltaneViewController::resumeRecordScreen() {
    QPointer<OVExampleVoltaneViewController> self(this);
    OVVoltaneCaptureManager::sharedManager()->resumeScreenRecordWithReply([self](bool ok) {
        if (self) self->console_.write(std::string("resumeScreenRecord result:") + resultText(ok));
    });
}

void OVExampleVoltaneViewController::updateRecordScreenRegion() {
    QPointer<OVExampleVoltaneViewController> self(this);
    OVVoltaneCaptureManager::sharedManager()->updateScreenRecordRegion(OVXPCRect{0, 0, 400, 400}, [self](bool ok) {
        if (self) self->console_.write(std::string("updateScreenRecordRegion result:") + resultText(ok));
    });
}

void OVExampleVoltaneViewController::onLocalAudioEnableButtonClick() {
    OVVoltaneManager::sharedManager()->enableLocalAudio(ui_->localAudioEnableButton->isChecked());
}

void OVExampleVoltaneViewController::onLocalVideoEnableButtonClick() {
    OVVoltaneManager::sharedManager()->enableLocalVideo(ui_->localVideoEnableButton->isChecked());
}

void OVExampleVoltaneViewController::onLocalLiveEnableButtonClick() {
    auto bridge = OVVoltaneManager::sharedManager();
    if (ui_->localLiveEnableButton->isChecked()) {
        bridge->enableLive();
    } else {
        bridge->enableLocalAudio(false);
        bridge->enableLocalVideo(false);
    }
}

void OVExampleVoltaneViewController::onRemoteAudioDisableButtonClick() {
    if (remoteUid_)
        OVVoltaneManager::sharedManager()->disableRemoteAudioForUid(*remoteUid_,
                                                                    ui_->remoteAudioDisableButton->isChecked());
}

void OVExampleVoltaneViewController::onRemoteVideoDisableButtonClick() {
    if (remoteUid_)
        OVVoltaneManager::sharedManager()->disableRemoteVideoForUid(*remoteUid_,
                                                                    ui_->remoteVideoDisableButton->isChecked());
}

void OVExampleVoltaneViewController::voltaneDidJoinRoomSuccess() {
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->createLocalVideoCanvasWithCanvasView(localCanvasView_);
    bridge->enableLive();
    ui_->localLiveEnableButton->setChecked(true);
}

void OVExampleVoltaneViewController::voltaneRemoteUserDidChangeVideoLiveStatus(const std::string& uid, bool live) {
    if (!live) return;
    OVVoltaneManager::sharedManager()->createRemoteVideoCanvasWithUid(uid, remoteCanvasView_);
    remoteUid_ = uid;
    ui_->remoteAudioDisableButton->setEnabled(true);
    ui_->remoteVideoDisableButton->setEnabled(true);
}

void OVExampleVoltaneViewController::voltaneDidReceiveRemoteVolumeIndications(
    const std::map<std::string, unsigned>& volumes) {
    // A report without the remote member (or before there is one) means
    // silence: the meter falls to 0 rather than keeping his last level.
    const auto it = remoteUid_ ? volumes.find(*remoteUid_) : volumes.end();
    ui_->remoteLevelIndicator->setValue(it == volumes.end() ? 0 : static_cast<int>(it->second));
}

void OVExampleVoltaneViewController::voltaneDidReceiveLocalVolumeIndication(unsigned volume) {
    ui_->localLevelIndicator->setValue(static_cast<int>(volume));
}

OVExampleWindowController::OVExampleWindowController(QWidget* parent) : OVBaseWindowController(parent) {
    auto mgr = OVLoginManager::sharedInstance();
    if (mgr->canAutoLogin()) mgr->autoLogin();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    content_ = new OVExampleVoltaneViewController(this);
    v->addWidget(content_);
}
