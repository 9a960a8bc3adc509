#include "app/home/OVInviteDownloadWindowController.h"

#include <QClipboard>
#include <QGuiApplication>

#include "shared/OVSettings.h"
#include "client/common/OVStatistic.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "client/models/OVModels.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVInviteDownloadWindowController.h"

OVInviteDownloadWindowController* OVInviteDownloadWindowController::showWindow() {
    auto* w = new OVInviteDownloadWindowController;
    w->center();
    OVReporter::reportInviteViewAppear(2, 3, 0, 0);
    w->makeKeyAndOrderFront();
    return w;
}

QString OVInviteDownloadWindowController::builtInText() {
    const auto& s = OVSettings::current();
    return QStringList{
        QStringLiteral("【免费福利】"),
        QString(),
        QStringLiteral("给你安利一个神器，免费好用的会议系统orvane，支持百人同时在线，稳定无延时，高效又便捷。"),
        QString(),
        QStringLiteral("戳这里下载👉：") + QString::fromStdString(s.webUrl("/download")),
        QStringLiteral("多人会议系统限时免费开放，企业批量开通，请添加微信：") + QString::fromStdString(s.salesContact),
        QString(),
        QStringLiteral("快加入我们，一起开会吧！"),
    }
        .join('\n');
}

OVInviteDownloadWindowController::OVInviteDownloadWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVInviteDownloadWindowController>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    ov_fixWindowSize(this);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    ui_->meetingTextBgView->setStyleSheet("background:white;border-radius:4px;");
    ui_->textView->setStyleSheet("QTextBrowser{border:0.5px solid #ACACAC;border-radius:4px;}");
    ui_->boxBgView->setStyleSheet("QFrame#boxBgView{background:#448AFF;border-radius:3.5px;}");
    ui_->meetingCopyButton->setStyleSheet("QPushButton{color:white;background:transparent;}");
    // 13 pixels, the unit of the window's own sizes, as the meeting
    // invitation's text: in points its last lines fell below the fold.
    QFont f = ui_->textView->font();
    f.setPixelSize(13);
    ui_->textView->setFont(f);
    QString alert;
    if (auto doc = OVGetPresetDocService::presetDoc()) {
        const auto model = ovmodel::OVPresetDoc::modelObjectWithDictionary(doc->document);
        if (model.inviteDownload && model.inviteDownload->actionAlert)
            alert = QString::fromStdString(*model.inviteDownload->actionAlert);
    }
    pasteString_ = alert.isEmpty() ? builtInText() : alert;
    ui_->textView->setLinkedText("\n" + pasteString_);
    connect(ui_->meetingCopyButton, &QPushButton::clicked, this, [this] { meetingCopyButtonAction(true); });
    meetingCopyButtonAction(false);
}

OVInviteDownloadWindowController::~OVInviteDownloadWindowController() = default;

void OVInviteDownloadWindowController::meetingCopyButtonAction(bool fromButton) {
    if (pasteString_.isEmpty()) return;
    OVReporter::reportInviteViewClick(2, 3, 1, 0);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(pasteString_);
    if (fromButton) OVToast::showInView(this, "已复制到剪切板", OVToast::kDefaultDelay);
}

bool OVInviteDownloadWindowController::windowShouldClose() {
    OVReporter::reportInviteViewClick(2, 3, 3, 0);
    return true;
}
