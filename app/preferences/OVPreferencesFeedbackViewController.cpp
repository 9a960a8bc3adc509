#include "app/preferences/OVPreferencesFeedbackViewController.h"

#include <QPointer>

#include "shared/OVLoggerSetup.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVToast.h"
#include "app/preferences/OVFeedbackComponent.h"
#include "ui_OVPreferencesFeedbackViewController.h"

OVPreferencesFeedbackViewController::OVPreferencesFeedbackViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPreferencesFeedbackViewController>()) {
    ui_->setupUi(this);
    ui_->contactTextField->setStyleSheet("QLineEdit{background:white;border-radius:4px;}");
    ui_->contentBgView->setStyleSheet("background:white;border-radius:4px;");
    ui_->limitCountLabel->setStyleSheet("color:rgba(0,0,0,51);");
    ui_->commitButton->setStyleSheet("QPushButton{background:#448AFF;border-radius:4px;color:white;}");
    // The description refuses what goes past the limit, as a formatter
    // would; the counter follows every accepted edit.
    auto* limit = new OVLimitFormatter(this);
    limit->setLimitLength(kContentLimit);
    QPointer<QLabel> counter(ui_->limitCountLabel);
    limit->inputProgressBlock = [counter](int length, int max) {
        if (counter) counter->setText(QString("%1/%2").arg(length).arg(max));
    };
    connect(ui_->contentTextField, &QPlainTextEdit::textChanged, this, [this, limit] {
        const QString text = ui_->contentTextField->toPlainText();
        if (text == acceptedContent_) return;
        if (limit->isPartialStringValid(text)) {
            acceptedContent_ = text;
            return;
        }
        const QSignalBlocker block(ui_->contentTextField);
        ui_->contentTextField->setPlainText(acceptedContent_);
        ui_->contentTextField->moveCursor(QTextCursor::End);
    });
    connect(ui_->commitButton, &QPushButton::clicked, this, &OVPreferencesFeedbackViewController::commitButtonAction);
}

OVPreferencesFeedbackViewController::~OVPreferencesFeedbackViewController() = default;

void OVPreferencesFeedbackViewController::commitButtonAction() {
    const std::string content = ui_->contentTextField->toPlainText().toStdString();
    if (content.empty()) {
        OVToast::showInView(window(), "请输入问题描述", OVToast::kDefaultDelay);
        return;
    }
    const std::string contact = ui_->contactTextField->text().toStdString();
    OVLogInfo("Setting", "Feedback contact: " + contact + ", content: " + content);
    if (auto component = OVFeedbackComponent::executor()) {
        component->postComment(content, contact, std::nullopt, [contact, content](bool ok) {
            OVLogInfo("Setting", std::string("Feedback ") + (ok ? "成功" : "失败") + " contact: " + contact +
                                     ", content: " + content);
        });
    }
    // The window closes when the thanks have been shown, whatever the upload does.
    QPointer<OVPreferencesFeedbackViewController> self(this);
    auto* toast = OVToast::showInView(window(), "感谢您的反馈，Orvane会尽快回复您", OVToast::kDefaultDelay);
    if (toast) {
        toast->completionBlock = [self] {
            if (self) self->window()->close();
        };
    }
}
