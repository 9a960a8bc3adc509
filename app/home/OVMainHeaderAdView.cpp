#include "app/home/OVMainHeaderAdView.h"

#include <QHBoxLayout>

#include "shared/OVSettings.h"
#include "app/home/OVInviteDownloadWindowController.h"

OVMainHeaderAdButton::OVMainHeaderAdButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setStyleSheet("QPushButton{background:white;border:1px solid #448AFF;border-radius:4px;color:#448AFF;}");
}

OVMainHeaderAdView::OVMainHeaderAdView(QWidget* parent) : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(15, 10, 15, 10);
    inviteButton_ = new OVMainHeaderAdButton(tr(" 🔥限时福利：邀请朋友加入Orvane "), this);
    wechatLabel_ =
        new QLabel(tr("企业需批量开通请联系微信：") + QString::fromStdString(OVSettings::current().salesContact), this);
    wechatLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    wechatLabel_->setStyleSheet("color:black;font-size:13px;");
    h->addWidget(inviteButton_);
    h->addStretch();
    h->addWidget(wechatLabel_);
    // A 2 px line along the bottom edge sets the strip off the header.
    shadowView_ = new QWidget(this);
    shadowView_->setObjectName("shadowView");
    shadowView_->setAttribute(Qt::WA_StyledBackground);
    shadowView_->setStyleSheet("background:rgba(0,0,0,20);");
    connect(inviteButton_, &QPushButton::clicked, this, [this] {
        OVInviteDownloadWindowController::showWindow();
        emit inviteButtonAction();
    });
}

void OVMainHeaderAdView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    shadowView_->setGeometry(0, height() - 2, width(), 2);
    shadowView_->raise();
}

void OVMainHeaderAdView::setPresetDoc(const nlohmann::json& presetDoc) {
    const nlohmann::json invite =
        presetDoc.is_object() ? presetDoc.value("inviteDownload", nlohmann::json()) : nlohmann::json();
    auto text = [&invite](const char* key) {
        const auto v = invite.is_object() ? invite.value(key, nlohmann::json()) : nlohmann::json();
        if (v.is_string()) return QString::fromStdString(v.get<std::string>());
        if (v.is_number_integer()) return QString::number(v.get<long long>());
        if (v.is_number()) return QString::number(v.get<double>());
        return QString();
    };
    inviteButton_->setText(QString(" 🔥%1 ").arg(text("actionDesc")));
    wechatLabel_->setText(text("wechatDesc"));
}
