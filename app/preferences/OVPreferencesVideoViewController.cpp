#include "app/preferences/OVPreferencesVideoViewController.h"

#include "app/bridge/OVVoltaneManager.h"
#include "ui_OVPreferencesVideoViewController.h"

OVPreferencesVideoViewController::OVPreferencesVideoViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPreferencesVideoViewController>()) {
    ui_->setupUi(this);
    auto bridge = OVVoltaneManager::sharedManager();
    ui_->preview->setStyleSheet("border-radius:4px;");
    bridge->enableVideoPreviewWithContentView(ui_->preview);
    for (QComboBox* c : {ui_->beautyPopUpButton, ui_->mirrorPopUpButton}) c->addItems({tr("开启"), tr("关闭")});
    ui_->beautyPopUpButton->setCurrentIndex(bridge->beautyEnabled() ? 0 : 1);
    ui_->mirrorPopUpButton->setCurrentIndex(bridge->localPreviewMirrorEnabled() ? 0 : 1);
    connect(ui_->beautyPopUpButton, &QComboBox::activated, this, &OVPreferencesVideoViewController::beautyPopUpButtonAction);
    connect(ui_->mirrorPopUpButton, &QComboBox::activated, this, &OVPreferencesVideoViewController::mirrorPopUpButtonAction);
}

OVPreferencesVideoViewController::~OVPreferencesVideoViewController() { OVVoltaneManager::sharedManager()->closeVideoPreview(); }

void OVPreferencesVideoViewController::beautyPopUpButtonAction() {
    OVVoltaneManager::sharedManager()->setBeautyEnabled(ui_->beautyPopUpButton->currentIndex() == 0);
}

void OVPreferencesVideoViewController::mirrorPopUpButtonAction() {
    OVVoltaneManager::sharedManager()->setLocalPreviewMirrorEnabled(ui_->mirrorPopUpButton->currentIndex() == 0);
}
