#include "app/preferences/OVPreferencesAudioViewController.h"

#include <QPointer>

#include "app/bridge/OVVoltaneManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVToast.h"
#include "ui_OVPreferencesAudioViewController.h"

OVPreferencesAudioViewController::OVPreferencesAudioViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPreferencesAudioViewController>()) {
    ui_->setupUi(this);
}

void OVPreferencesAudioViewController::viewDidLoad() {
    auto bridge = OVVoltaneManager::sharedManager();
    for (QSlider* s : {ui_->micVolumeSlider, ui_->speakerVolumeSlider}) {
        s->setTracking(true);
        s->setRange(0, 100);
    }
    ui_->micVolumeSlider->setValue(static_cast<int>(bridge->micVolume()));
    ui_->speakerVolumeSlider->setValue(static_cast<int>(bridge->speakerVolume()));
    ui_->micVolumeLabel->setText(QString::number(ui_->micVolumeSlider->value()));
    ui_->speakerVolumeLabel->setText(QString::number(ui_->speakerVolumeSlider->value()));
    QPointer<OVPreferencesAudioViewController> self(this);
    bridge->monitorTestSpeakerVolumeWithIndicationBlock([self](unsigned level) {
        OVLogInfo("Setting", "monitorTestSpeakerVolumeWithIndicationBlock " + std::to_string(level));
        if (self) self->ui_->speakerAnimationView->animationProgress(level / 100.0);
    });
    bridge->monitorTestMicVolumeWithIndicationBlock([self](unsigned level) {
        OVLogInfo("Setting", "monitorTestMicVolumeWithIndicationBlock " + std::to_string(level));
        if (self) self->ui_->micVolumeAnimationView->animationProgress(level / 100.0);
    });
    connect(ui_->micVolumeSlider, &QSlider::valueChanged, this,
            &OVPreferencesAudioViewController::micVolumeSliderAction);
    connect(ui_->speakerVolumeSlider, &QSlider::valueChanged, this,
            &OVPreferencesAudioViewController::speakerVolumeSliderAction);
    connect(ui_->microphoneTestButton, &QPushButton::clicked, this,
            &OVPreferencesAudioViewController::micTestButtonAction);
    connect(ui_->speakerTestButton, &QPushButton::clicked, this,
            &OVPreferencesAudioViewController::speakerTestButtonAction);
}

// The page goes with the preferences window: every test ends with it.
OVPreferencesAudioViewController::~OVPreferencesAudioViewController() {
    OVVoltaneManager::sharedManager()->disableAudioTest();
}

void OVPreferencesAudioViewController::micTestButtonAction() {
    if (!OVVoltaneManager::sharedManager()->testMic())
        OVToast::showInView(window(), "麦克风已在会议中禁用，暂不支持测试", OVToast::kDefaultDelay);
}

void OVPreferencesAudioViewController::speakerTestButtonAction() { OVVoltaneManager::sharedManager()->testSpeaker(); }

void OVPreferencesAudioViewController::micVolumeSliderAction() {
    const int v = ui_->micVolumeSlider->value();
    ui_->micVolumeLabel->setText(QString::number(v));
    OVVoltaneManager::sharedManager()->setMicVolume(static_cast<unsigned>(v));
}

void OVPreferencesAudioViewController::speakerVolumeSliderAction() {
    const int v = ui_->speakerVolumeSlider->value();
    ui_->speakerVolumeLabel->setText(QString::number(v));
    auto bridge = OVVoltaneManager::sharedManager();
    bridge->setSpeakerVolume(static_cast<unsigned>(v));
    bridge->setTestSpeakerVolume(static_cast<unsigned>(v));
}
