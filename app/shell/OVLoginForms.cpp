#include "app/shell/OVLoginForms.h"

#include <QFrame>
#include <QVBoxLayout>

#include "client/account/OVLoginManager.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "app/shell/OVAreaSelectedViewController.h"
#include "framework/logging/ATHLogger.h"
#include "ui_OVAccountLoginViewController.h"
#include "ui_OVPhoneLoginViewController.h"

namespace {
constexpr const char* kAgreementText = "必须同意用户协议和隐私协议";

// Return in a field asks the login window to press its login button.
void forwardReturn(QLineEdit* field, OVLoginFormDelegate* delegate) {
    QObject::connect(field, &QLineEdit::returnPressed, field, [delegate] {
        if (delegate) delegate->didTouchEnterAction();
    });
}

// A toast that gives a field the focus once it has gone.
void toastThenFocus(QWidget* host, const char* text, QLineEdit* field) {
    OVToast* t = OVToast::showInView(host->window(), text, OVToast::kDefaultDelay);
    QPointer<QLineEdit> f(field);
    if (t)
        t->completionBlock = [f] {
            if (f) f->setFocus();
        };
}
}  // namespace

// ---- account form ----

OVAccountLoginViewController::OVAccountLoginViewController(OVLoginFormDelegate* delegate, QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVAccountLoginViewController>()), delegate_(delegate) {
    ui_->setupUi(this);
    auto mgr = OVLoginManager::sharedInstance();
    mgr->canAutoLogin();
    if (mgr->account() && !mgr->account()->empty()) {
        ui_->accountTextField->setText(QString::fromStdString(*mgr->account()));
        ui_->pwdTextField->setText(QString::fromStdString(mgr->password()));
    }
    // Typing in the account field empties the password.
    connect(ui_->accountTextField, &QLineEdit::textEdited, this, [this] { ui_->pwdTextField->clear(); });
    forwardReturn(ui_->accountTextField, delegate_);
    forwardReturn(ui_->pwdTextField, delegate_);
}

OVAccountLoginViewController::~OVAccountLoginViewController() = default;

QLineEdit* OVAccountLoginViewController::accountTextField() const { return ui_->accountTextField; }
QLineEdit* OVAccountLoginViewController::pwdTextField() const { return ui_->pwdTextField; }
QWidget* OVAccountLoginViewController::accountBottomLineView() const { return ui_->accountBottomLineView; }
QWidget* OVAccountLoginViewController::pwdBottomLineView() const { return ui_->pwdBottomLineView; }

bool OVAccountLoginViewController::accountLoginCheckAgreement(bool agreementOn) {
    const QString account = ui_->accountTextField->text();
    const QString password = ui_->pwdTextField->text();
    if (account.isEmpty()) {
        toastThenFocus(this, "请输入手机号或邮箱", ui_->accountTextField);
        return false;
    }
    if (password.isEmpty()) {
        toastThenFocus(this, "请输入密码!", ui_->pwdTextField);
        return false;
    }
    if (!agreementOn) {
        OVToast::showInView(window(), kAgreementText, OVToast::kDefaultDelay);
        return false;
    }
    if (!delegate_) return false;
    delegate_->accountLogin(account.toStdString(), password.toStdString());
    return true;
}

// ---- phone form ----

OVPhoneLoginViewController::OVPhoneLoginViewController(OVLoginFormDelegate* delegate, QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPhoneLoginViewController>()), delegate_(delegate) {
    ui_->setupUi(this);
    configureUI();
    setAreaCode(86);
    auto mgr = OVLoginManager::sharedInstance();
    mgr->canAutoLogin();
    if (mgr->account() && !mgr->account()->empty() && mgr->loginType() == OVLoginManager::Sms)
        ui_->phoneTextField->setText(QString::fromStdString(*mgr->account()));
    configureButtonState();
}

OVPhoneLoginViewController::~OVPhoneLoginViewController() { invalidateTimer(); }

QLineEdit* OVPhoneLoginViewController::phoneTextField() const { return ui_->phoneTextField; }
QLineEdit* OVPhoneLoginViewController::verificationCodeTextField() const { return ui_->verificationCodeTextField; }
QPushButton* OVPhoneLoginViewController::sendCodeButton() const { return ui_->sendCodeButton; }
QPushButton* OVPhoneLoginViewController::areaButton() const { return ui_->areaButton; }
QWidget* OVPhoneLoginViewController::phoneBottomLineView() const { return ui_->phoneBottomLineView; }
QWidget* OVPhoneLoginViewController::codeBottomLineView() const { return ui_->codeBottomLineView; }

void OVPhoneLoginViewController::configureUI() {
    ui_->contentView->setAutoFillBackground(true);
    QPalette white = ui_->contentView->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui_->contentView->setPalette(white);
    for (QWidget* line :
         {static_cast<QWidget*>(ui_->phoneBottomLineView), static_cast<QWidget*>(ui_->codeBottomLineView)}) {
        line->setAutoFillBackground(true);
        QPalette grey = line->palette();
        grey.setColor(QPalette::Window, ov_colorWithHexString("#CCCCCC"));
        line->setPalette(grey);
    }
    ui_->sendCodeButton->setEnabled(false);
    auto* digits = new OVLimitFormatter(this);
    digits->setIsOnlyNumber(true);
    ui_->verificationCodeTextField->setValidator(digits);
    connect(ui_->sendCodeButton, &QPushButton::clicked, this, &OVPhoneLoginViewController::sendCodeButtonAction);
    connect(ui_->areaButton, &QPushButton::clicked, this, &OVPhoneLoginViewController::areaButtonAction);
    // An edit in either field brings the send button up to date (the code
    // field's too: a number emptied during a count-down leaves the button as
    // it was until the next edit).
    for (QLineEdit* field : {ui_->phoneTextField, ui_->verificationCodeTextField})
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (countDown_ != 0) return;  // typing changes nothing during a count-down
            refreshSendTitle();
            configureButtonState();
        });
    forwardReturn(ui_->phoneTextField, delegate_);
    forwardReturn(ui_->verificationCodeTextField, delegate_);
    configureButtonState();
}

void OVPhoneLoginViewController::configureButtonState() {
    ui_->sendCodeButton->setEnabled(!ui_->phoneTextField->text().isEmpty());
    if (countDown_ == 0) ov_setTitleTextColor(ui_->sendCodeButton, ov_colorWithHexString("#448AFF"));
}

void OVPhoneLoginViewController::refreshSendTitle() {
    const QString phone = ui_->phoneTextField->text();
    ui_->sendCodeButton->setText(!phone.isEmpty() && phone == lastPhone_ ? QStringLiteral("重新发送")
                                                                         : QStringLiteral("发送"));
}

void OVPhoneLoginViewController::setAreaCode(std::int64_t code) {
    areaCode_ = code;
    ui_->areaButton->setText(QStringLiteral("+%1").arg(code));
}

void OVPhoneLoginViewController::sendCodeButtonAction() {
    if (ui_->phoneTextField->text().isEmpty()) {
        ui_->phoneTextField->setFocus();
        OVToast::showInView(window(), "请输入手机号", OVToast::kDefaultDelay);
        return;
    }
    if (countDown_ != 0) return;
    lastPhone_ = ui_->phoneTextField->text();
    setupTimer();
    OVLoginManager::sharedInstance()->getLoginSmsWithCountryCode(
        std::to_string(areaCode_), lastPhone_.toStdString(), std::nullopt,
        [](const std::optional<platform::Error>& e, const std::string&) {
            if (e) ATHLogError("Login", "%s get sms code error: %s", "sendCodeButtonAction", e->description().c_str());
        });
}

void OVPhoneLoginViewController::setupTimer() {
    if (countDownTimer_) return;
    auto* t = new QTimer(this);
    t->setInterval(1000);
    connect(t, &QTimer::timeout, this, &OVPhoneLoginViewController::tick);
    countDownTimer_ = t;
    setCountDown(kCountDownSeconds);
    t->start();
}

void OVPhoneLoginViewController::invalidateTimer() {
    if (!countDownTimer_) return;
    countDownTimer_->stop();
    countDownTimer_->deleteLater();
    countDownTimer_ = nullptr;
    countDown_ = 0;
}

void OVPhoneLoginViewController::setCountDown(std::int64_t n) {
    countDown_ = n;
    if (n != 0) {
        ui_->sendCodeButton->setText(QStringLiteral("%1s").arg(n));
        ov_setTitleTextColor(ui_->sendCodeButton, ov_colorWithHexString("#CCCCCC"));
        return;
    }
    invalidateTimer();
    refreshSendTitle();
    ov_setTitleTextColor(ui_->sendCodeButton, ov_colorWithHexString("#448AFF"));
}

bool OVPhoneLoginViewController::phoneSmsLoginCheckAgreement(bool agreementOn) {
    if (ui_->phoneTextField->text().isEmpty()) {
        ui_->phoneTextField->clear();
        ui_->phoneTextField->setFocus();
        OVToast::showInView(window(), "请输入手机号", OVToast::kDefaultDelay);
        return false;
    }
    if (ui_->verificationCodeTextField->text().isEmpty()) {
        OVToast::showInView(window(), "请输入验证码", OVToast::kDefaultDelay);
        ui_->verificationCodeTextField->setFocus();
        return false;
    }
    if (agreementOn) {
        if (!delegate_) return false;
        delegate_->phoneLoginCountryCode(std::to_string(areaCode_), ui_->phoneTextField->text().toStdString(),
                                         ui_->verificationCodeTextField->text().toStdString());
        return true;
    }
    OVToast::showInView(window(), kAgreementText, OVToast::kDefaultDelay);
    return false;
}

OVAreaSelectedViewController* OVPhoneLoginViewController::areaSelectedViewController() {
    if (!picker_) {
        picker_ = new OVAreaSelectedViewController(areaSelectedPopover());
        areaSelectedPopover()->layout()->addWidget(picker_);
        picker_->setSelectedBlock([this](std::int64_t code) {
            setAreaCode(code);
            areaSelectedPopover()->hide();
        });
    }
    return picker_;
}

QFrame* OVPhoneLoginViewController::areaSelectedPopover() {
    if (!popover_) {
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setObjectName("areaSelectedPopover");
        popover_->setFrameShape(QFrame::StyledPanel);
        popover_->resize(240, 300);
        new QVBoxLayout(popover_);
        popover_->layout()->setContentsMargins(0, 0, 0, 0);
    }
    return popover_;
}

void OVPhoneLoginViewController::areaButtonAction() {
    areaSelectedViewController();
    QFrame* p = areaSelectedPopover();
    p->move(ui_->areaButton->mapToGlobal(QPoint(0, ui_->areaButton->height())));
    p->show();
}
