#include "app/example/OVExampleVoltaneViewController.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/account/OVLoginManager.h"
#include "app/bridge/OVVoltaneManager.h"
#include "app/kit/OVToast.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVExampleVoltaneViewController.h"

OVExampleVoltaneViewController::OVExampleVoltaneViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVExampleVoltaneViewController>()) {
    ui_->setupUi(this);
    auto bridge = OVVoltaneManager::sharedManager();
    ui_->remoteAudioDisableButton->setEnabled(false);
    ui_->remoteVideoDisableButton->setEnabled(false);
    ui_->beautyEnableButton->setChecked(bridge->beautyEnabled());
    ui_->localBeautyEnableButton->setChecked(bridge->beautyEnabled());
    ui_->audioTestView->setGeometry(0, 200, 455, 321);
    ui_->audioTestView->hide();
    ui_->micVolumeSlider->setValue(static_cast<int>(bridge->micVolume()));
    ui_->speakerVolumeSlider->setValue(static_cast<int>(bridge->speakerVolume()));
    connect(ui_->previewEnableButton, &QPushButton::toggled, this, [this](bool on) {
        if (on) OVVoltaneManager::sharedManager()->enableVideoPreviewWithContentView(ui_->previewView);
        else OVVoltaneManager::sharedManager()->closeVideoPreview();
    });
    for (QPushButton* b : {ui_->beautyEnableButton, ui_->localBeautyEnableButton})
        connect(b, &QPushButton::toggled, this, [](bool on) { OVVoltaneManager::sharedManager()->setBeautyEnabled(on); });
    connect(ui_->openAudioTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::openAudionTest);
    connect(ui_->closeAudioTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::closeAudioTest);
    connect(ui_->micTestButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::micTest);
    connect(ui_->speakerTestButton, &QPushButton::clicked, this, [] { OVVoltaneManager::sharedManager()->testSpeaker(); });
    connect(ui_->micVolumeSlider, &QSlider::valueChanged, this,
            [](int v) { OVVoltaneManager::sharedManager()->setMicVolume(static_cast<unsigned>(v)); });
    connect(ui_->speakerVolumeSlider, &QSlider::valueChanged, this, [](int v) {
        auto bridge = OVVoltaneManager::sharedManager();
        bridge->setSpeakerVolume(static_cast<unsigned>(v));
        bridge->setTestSpeakerVolume(static_cast<unsigned>(v));
    });
    connect(ui_->joinRoomButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::onJoinRoomButtonClick);
    connect(ui_->startRecordScreenButton, &QPushButton::clicked, this, &OVExampleVoltaneViewController::startRecordScreen);
    connect(ui_->closeButton, &QPushButton::clicked, this, [this] { window()->close(); });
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

void OVExampleVoltaneViewController::onJoinRoomButtonClick() {
    auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    q->set_meetingid(kTestMeetingId);
    QPointer<OVExampleVoltaneViewController> self(this);
    CSIService::requestWithParams<OVJoinMeetingService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            const auto* res = msg ? dynamic_cast<const ovm::QueryMeetingMemberInfoRes*>(msg->get()) : nullptr;
            if (self && res) self->console_.write("roomid:" + std::to_string(res->roomid()));
        },
        [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) {});
}

// No capture client yet: no full-screen window to share, so nothing starts.
void OVExampleVoltaneViewController::startRecordScreen() { console_.write("startScreenRecordWithRegion result:0"); }

OVExampleWindowController::OVExampleWindowController(QWidget* parent) : OVBaseWindowController(parent) {
    auto mgr = OVLoginManager::sharedInstance();
    if (mgr->canAutoLogin()) mgr->autoLogin();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    content_ = new OVExampleVoltaneViewController(this);
    v->addWidget(content_);
}
