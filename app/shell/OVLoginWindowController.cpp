#include "app/shell/OVLoginWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QVBoxLayout>

#include "client/account/OVLoginManager.h"
#include "shared/OVSettings.h"
#include "client/common/OVStatistic.h"
#include "client/common/OVStringUtils.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVToast.h"
#include "app/shell/OVSetupManager.h"
#include "app/shell/OVWebViewHost.h"
#include "app/kit/OVImageLoader.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVWorkspace.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "ui_OVLoginWindowController.h"

namespace {
std::function<void()> gTerminator;
std::function<bool()> gReachable;
}  // namespace

// ---- tab controller ----

void OVLoginTabViewController::setReachableProvider(std::function<bool()> provider) {
    gReachable = std::move(provider);
}

OVLoginTabViewController::OVLoginTabViewController(QWidget* parent) : QStackedWidget(parent) {
    account_ = new OVAccountLoginViewController(this, this);
    phone_ = new OVPhoneLoginViewController(this, this);
    addWidget(account_);
    addWidget(phone_);
}

void OVLoginTabViewController::showEvent(QShowEvent* e) {
    QStackedWidget::showEvent(e);
    if (!viewDidApperBlock) return;
    auto block = std::move(viewDidApperBlock);
    viewDidApperBlock = nullptr;
    block();
}

void OVLoginTabViewController::statisticLoginBtnClick() {
    nlohmann::json p;
    if (currentIndex() == 0) {
        const std::string a = account_->accountTextField()->text().toStdString();
        p = {{OVStatKeyPageType, "1"},
             {OVStatKeyLoginType, ov::isValidEmail(a)          ? "1"
                                  : ov::isMobilePhoneNumber(a) ? "2"
                                                               : ""}};
    } else {
        p = {{OVStatKeyPageType, "2"}, {OVStatKeyLoginType, "2"}};
    }
    OVStatistic::reportWithEventId(OVStatEventIdRegisterAndLogin, OVStatActLoginBtnClick, p);
}

bool OVLoginTabViewController::loginCheckAgreement(bool agreementOn) {
    statisticLoginBtnClick();
    bool reachable =
        gReachable ? gReachable() : (OVSetupManager::reachability() && OVSetupManager::reachability()->isReachable());
    if (!reachable) {
        OVToast::showInView(window(), kOVNetworkUnavailableText, 3.0);
        return false;
    }
    return currentIndex() == 0 ? account_->accountLoginCheckAgreement(agreementOn)
                               : phone_->phoneSmsLoginCheckAgreement(agreementOn);
}

void OVLoginTabViewController::accountLogin(const std::string& account, const std::string& password) {
    OVLoginManager::sharedInstance()->accountLogin(account, password);
}

void OVLoginTabViewController::phoneLoginCountryCode(const std::string& code, const std::string& phone,
                                                     const std::string& verifyCode) {
    OVLoginManager::sharedInstance()->smsLoginWithCountryCode(code, phone, verifyCode, std::nullopt, nullptr);
}

void OVLoginTabViewController::didTouchEnterAction() {
    if (didTouchEnter) didTouchEnter();
}

// ---- loading cover ----

OVLoginLoadingView::OVLoginLoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName("OVLoginLoadingView");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* l = new QVBoxLayout(this);
    avatarImageView = new QLabel(this);
    avatarImageView->setAlignment(Qt::AlignCenter);
    avatarImageView->setFixedSize(80, 80);
    avatarImageView->setStyleSheet("background:#E0E0E0;border-radius:40px;");
    // The placeholder until the user's own picture has come, and for good
    // when he has none.
    avatarImageView->setPixmap(ov_imageNamed("icon_avatar_placeHolder", avatarImageView->size()));
    avatarImageView->setProperty("ov_imageName", "icon_avatar_placeHolder");
    loginStatusLabel = new QLabel(QStringLiteral("登录中..."), this);
    loginStatusLabel->setAlignment(Qt::AlignCenter);
    QPalette lp = loginStatusLabel->palette();
    lp.setColor(QPalette::WindowText, ov_colorWithHexString("#666666"));
    loginStatusLabel->setPalette(lp);
    l->addStretch();
    l->addWidget(avatarImageView, 0, Qt::AlignHCenter);
    l->addWidget(loginStatusLabel);
    l->addStretch();
    hide();
}

// ---- window ----

void OVLoginWindowController::setTerminator(std::function<void()> terminate) { gTerminator = std::move(terminate); }

OVLoginWindowController::OVLoginWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVLoginWindowController>()) {
    ui_->setupUi(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.emplace_back(center,
                            center.addObserver(OVLoginSuccessNotification,
                                               [this](const platform::Notification&) { loginSuccessNotification(); }));
    observers_.emplace_back(center, center.addObserver(OVLoginErrorNotification, [this](const platform::Notification&) {
        loginErrorNotification();
    }));
    auto mgr = OVLoginManager::sharedInstance();
    const bool autoLogin = mgr->canAutoLogin();
    tabs_ = new OVLoginTabViewController(ui_->formsHost);
    auto* formsLayout = new QVBoxLayout(ui_->formsHost);
    formsLayout->setContentsMargins(0, 0, 0, 0);
    formsLayout->addWidget(tabs_);
    tabs_->didTouchEnter = [this] { loginButtonAction(); };
    configureUI();
    if (autoLogin) {
        loginLoadingView()->show();
        mgr->autoLogin();
    }
    const unsigned savedType = mgr->loginType();
    // A saved SMS login opens on the phone form, turned to when the forms
    // first appear (the window may be gone by then).
    if (savedType == OVLoginManager::Sms) {
        QPointer<OVLoginWindowController> self(this);
        tabs_->viewDidApperBlock = [self] {
            if (self) self->changeLoginWayButtonAction();
        };
    }
    statisticLoginPageAppearForPageType(savedType == OVLoginManager::Account ? "1" : "2");
    // The page draws through GL: a window shown without a GL child is made
    // again when the first one comes, unmapped and mapped, and loses the
    // keyboard to whatever the window manager gives it meanwhile. A hidden
    // GL child from the start gives the window its GL surface at once.
    // Only where windows take GL (the offscreen platform draws none), and
    // only for a page that draws through GL (without a GPU it draws with
    // the raster engine, and the window needs no GL surface).
    if (OVWebViewHost::pagesDrawWithOpenGL() && QOpenGLContext::globalShareContext() &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        auto* glSurface = new QOpenGLWidget(ui_->webViewBgView);
        glSurface->hide();
    }
    loadweb();
}

OVLoginWindowController::~OVLoginWindowController() = default;

void OVLoginWindowController::configureUI() {
    // The zoom and minimise buttons are hidden: the window keeps its size.
    ov_fixWindowSize(this);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    const QColor blue = ov_colorWithHexString("#448AFF");
    for (QPushButton* b : {ui_->changeLoginWayButton, ui_->registerButton, ui_->forgetPwdButton})
        ov_setTitleTextColor(b, blue);
    for (QPushButton* b : {ui_->userAgreementButton, ui_->privacyAgreementButton})
        ov_setTitleTextColor(b, ov_colorWithHexString("#82B1FF"));
    // The agreement's own words stay pale beside the two links.
    QPalette box = ui_->checkAgreementButton->palette();
    box.setColor(QPalette::WindowText, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.5f));
    ui_->checkAgreementButton->setPalette(box);
    QPalette label = ui_->agreementLabel->palette();
    label.setColor(QPalette::WindowText, QColor::fromRgbF(0.27f, 0.54f, 1.0f, 0.5f));
    ui_->agreementLabel->setPalette(label);
    ui_->focusTextField->setFocusPolicy(Qt::StrongFocus);
    auto mgr = OVLoginManager::sharedInstance();
    ui_->rememberPwdCheckButton->setChecked(!mgr->password().empty());
    ui_->autoLoginCheckButton->setChecked(mgr->uid() != 0);
    ui_->checkAgreementButton->setChecked(
        platform::UserDefaults::standardUserDefaults()->boolForKey(kOVCheckAgreementUserDefault));

    connect(ui_->changeLoginWayButton, &QPushButton::clicked, this,
            &OVLoginWindowController::changeLoginWayButtonAction);
    connect(ui_->showAutoLoginButton, &QPushButton::clicked, this, &OVLoginWindowController::showAutoLoginButtonAction);
    connect(ui_->autoLoginCheckButton, &QCheckBox::clicked, this, &OVLoginWindowController::autoLoginCheckButtonAction);
    connect(ui_->loginButton, &QPushButton::clicked, this, &OVLoginWindowController::loginButtonAction);
    connect(ui_->registerButton, &QPushButton::clicked, this, [this] {
        openPage(OVRegisterURLString);
        OVStatistic::reportWithEventId(OVStatEventIdRegisterAndLogin, OVStatActRegisterBtnClick,
                                       nlohmann::json::object());
    });
    connect(ui_->forgetPwdButton, &QPushButton::clicked, this, [this] { openPage(OVForgetPwdURLString); });
    connect(ui_->userAgreementButton, &QPushButton::clicked, this, [this] { openPage(OVUserAgreementURLString); });
    connect(ui_->privacyAgreementButton, &QPushButton::clicked, this,
            [this] { openPage(OVPrivacyAgreementURLString); });
}

void OVLoginWindowController::openPage(const char* path) { OVWorkspace::openURL(OVSettings::current().webUrl(path)); }

void OVLoginWindowController::statisticLoginPageAppearForPageType(const std::string& pageType) {
    OVStatistic::reportWithEventId(OVStatEventIdRegisterAndLogin, OVStatActLoginPageAppear,
                                   {{OVStatKeyPageType, pageType}});
}

void OVLoginWindowController::changeLoginWayButtonAction() {
    const bool toPhone = tabs_->currentIndex() == 0;
    tabs_->setCurrentIndex(toPhone ? 1 : 0);
    ui_->changeLoginWayButton->setText(toPhone ? QStringLiteral("账号密码登录") : QStringLiteral("手机验证码登录"));
    ui_->showAutoLoginButton->setHidden(toPhone);
    statisticLoginPageAppearForPageType(toPhone ? "2" : "1");
    ov_setTitleTextColor(ui_->changeLoginWayButton, ov_colorWithHexString("#448AFF"));
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->forgetPwdButton, ui_->registerButton,
                                                      ui_->autoLoginCheckButton, ui_->rememberPwdCheckButton})
        w->setHidden(!w->isHidden());
}

void OVLoginWindowController::showAutoLoginButtonAction() {
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->bottomAutoLoginView, ui_->forgetPwdButton,
                                                      ui_->registerButton, ui_->autoLoginCheckButton,
                                                      ui_->rememberPwdCheckButton, ui_->changeLoginWayButton})
        w->setHidden(!w->isHidden());
}

void OVLoginWindowController::autoLoginCheckButtonAction() {
    if (ui_->autoLoginCheckButton->isChecked()) {
        ui_->rememberPwdCheckButton->setChecked(true);
    }
}

OVLoginLoadingView* OVLoginWindowController::loginLoadingView() {
    if (!loading_) {
        loading_ = new OVLoginLoadingView(this);
        placeLoadingView();
        // The remembered user's picture (https only); the placeholder meanwhile.
        auto mgr = OVLoginManager::sharedInstance();
        if (mgr->user() && !mgr->user()->images().empty()) {
            QPointer<QLabel> avatar(loading_->avatarImageView);
            OVImageLoader::load(mgr->user()->images(), [avatar](const QImage& image) {
                if (!avatar || image.isNull()) return;
                ov_setAspectFillImage(avatar, image);
                avatar->setProperty("ov_imageName", QVariant());
            });
        }
    }
    return loading_;
}

// The cover spans the window below the logo, which stays in sight. Placed
// again whenever the window is laid out: made at an automatic login, the
// cover comes before the window's first layout.
void OVLoginWindowController::placeLoadingView() {
    if (!loading_) return;
    const QWidget* logo = ui_->loginLogoImage;
    const int top = logo->mapTo(this, QPoint(0, logo->height())).y();
    loading_->setGeometry(0, top, width(), height() - top);
}

void OVLoginWindowController::resizeEvent(QResizeEvent* e) {
    OVBaseWindowController::resizeEvent(e);
    placeLoadingView();
}

void OVLoginWindowController::showEvent(QShowEvent* e) {
    OVBaseWindowController::showEvent(e);
    placeLoadingView();
}

void OVLoginWindowController::loginButtonAction() {
    const bool agreement = ui_->checkAgreementButton->isChecked();
    if (agreement) {
        platform::UserDefaults::standardUserDefaults()->setBool(true, kOVCheckAgreementUserDefault);
        platform::UserDefaults::standardUserDefaults()->synchronize();
    }
    ui_->focusTextField->setFocus();
    const bool started = tabs_->loginCheckAgreement(agreement);
    if (started) {
        placeLoadingView();
        loginLoadingView()->show();
        loginLoadingView()->raise();
    } else if (loading_) {
        loading_->hide();
    }
}

void OVLoginWindowController::loginSuccessNotification() {
    isLogined_ = true;
    if (loading_) loading_->hide();
    const bool phoneShown = tabs_->currentIndex() == 1;
    OVLoginManager::sharedInstance()->saveLoginAccount(ui_->rememberPwdCheckButton->isChecked(),
                                                       ui_->autoLoginCheckButton->isChecked() && !phoneShown);
    observers_.clear();
    close();
    if (onLoginSucceeded) onLoginSucceeded();
}

void OVLoginWindowController::loginErrorNotification() {
    if (loading_) loading_->hide();
}

void OVLoginWindowController::terminateApplication() {
    if (gTerminator)
        gTerminator();
    else
        QApplication::quit();
}

void OVLoginWindowController::windowWillCloseEvent() {
    if (!isLogined_) terminateApplication();
}

void OVLoginWindowController::loadweb() {
    if (web_) return;
    web_ = OVWebViewHost::make(ui_->webViewBgView, this);
    if (!web_) return;
    auto* l = new QVBoxLayout(ui_->webViewBgView);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(web_);
}
