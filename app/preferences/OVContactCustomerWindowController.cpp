#include "app/preferences/OVContactCustomerWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "app/kit/OVToast.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "ui_OVContactCustomerWindowController.h"

OVContactCustomerWindowController::OVContactCustomerWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVContactCustomerWindowController>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The contacts are the interface file's texts; they are only restyled here.
    for (QLabel* l : {ui_->wechatLabel, ui_->emailLabel}) l->setStyleSheet("color:#448AFF;text-decoration:underline;");
    connect(ui_->wechatCopyButton, &QPushButton::clicked, this,
            &OVContactCustomerWindowController::onWechatCopyButtonClick);
    connect(ui_->emailCopyButton, &QPushButton::clicked, this,
            &OVContactCustomerWindowController::onEmailCopyButtonClick);
}

OVContactCustomerWindowController::~OVContactCustomerWindowController() = default;

void OVContactCustomerWindowController::onWechatCopyButtonClick() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(ui_->wechatLabel->text());
    OVToast::showInView(this, "官方微信已复制", OVToast::kDefaultDelay);
}

void OVContactCustomerWindowController::onEmailCopyButtonClick() {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(ui_->emailLabel->text());
    OVToast::showInView(this, "官方邮箱已复制", OVToast::kDefaultDelay);
}

void OVContactCustomerWindowController::cancel() { close(); }

void OVContactCustomerWindowController::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    OVBaseWindowController::keyPressEvent(e);
}
