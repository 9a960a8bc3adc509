#include "app/preferences/OVUserProfileEditWindowController.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVImageLoader.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "app/preferences/OVBX4UploadImage.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVUserProfileEditWindowController.h"

namespace {
constexpr int kAvatarSide = 60;
constexpr int kMaxAvatarPixels = 500;

OVUserProfileEditWindowController::FileChooser& chooserRef() {
    static OVUserProfileEditWindowController::FileChooser c;
    return c;
}

// The standard panel: one jpg, jpeg or png file, as a sheet on the window.
void chooseWithPanel(QWidget* window, std::function<void(std::optional<QString>)> chosen) {
    auto* panel = new QFileDialog(window, QString(), QString(), QObject::tr("图片 (*.jpg *.jpeg *.png)"));
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, chosen](int result) {
        const QStringList files = panel->selectedFiles();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first()) : std::nullopt);
    });
    panel->open();
}
}  // namespace

void OVUserProfileEditWindowController::setFileChooser(FileChooser chooser) { chooserRef() = std::move(chooser); }

OVUserProfileEditWindowController* OVUserProfileEditWindowController::showWindow() {
    auto* w = new OVUserProfileEditWindowController;
    w->center();
    w->makeKeyAndOrderFront();
    return w;
}

OVUserProfileEditWindowController::OVUserProfileEditWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVUserProfileEditWindowController>()) {
    ui_->setupUi(this);
    setWindowTitle(tr("编辑个人资料"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setup();
    ov_fixWindowSize(this);
    auto mgr = OVLoginManager::sharedInstance();
    userInfo_ = mgr->user();
    // The form waits for the fetched record; until then the avatar shows its
    // placeholder.
    loadAvatar(std::string());
    getUserInfoService();
}

OVUserProfileEditWindowController::~OVUserProfileEditWindowController() = default;

void OVUserProfileEditWindowController::setup() {
    ui_->avatarImageView->setStyleSheet(QString("border-radius:%1px;").arg(kAvatarSide / 2));
    ui_->changeAvatarButton->setStyleSheet(
        QString("QPushButton{background:rgba(0,0,0,102);border-radius:%1px;color:white;}").arg(kAvatarSide / 2));
    for (QPushButton* b : {ui_->confirmButton, ui_->cancelButton})
        b->setStyleSheet("QPushButton{background:#448AFF;border-radius:4px;color:white;}");
    ui_->emailTextField->setReadOnly(true);
    ui_->nickTextField->setStyleSheet("QLineEdit{background:white;border-radius:2px;}");
    auto* nick = new OVLimitFormatter(this);
    nick->setLimitLength(15);
    QPointer<QWidget> host(this);  // validated while torn down too: see the visibility check
    nick->inputProgressBlock = [host](int length, int limit) {
        OVLogInfo("Setting", "设置个人用户信息 input: " + std::to_string(length) + ", total: " + std::to_string(limit));
        if (host && host->isVisible() && length >= limit)
            OVToast::showInView(host, "昵称长度限制15个字符", OVToast::kDefaultDelay);
    };
    ui_->nickTextField->setValidator(nick);
    connect(ui_->changeAvatarButton, &QPushButton::clicked, this,
            &OVUserProfileEditWindowController::changeAvatarButtonAction);
    connect(ui_->confirmButton, &QPushButton::clicked, this, &OVUserProfileEditWindowController::confirmButtonAction);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &OVUserProfileEditWindowController::cancelButtonAction);
}

void OVUserProfileEditWindowController::getUserInfoService() {
    QPointer<OVUserProfileEditWindowController> self(this);
    OVLoginManager::sharedInstance()->getLoginUserInfo(
        [self](const std::optional<Orvane::BaseUserInfo>& user, const std::optional<platform::Error>& error) {
            if (!self || error || !user) return;
            self->userInfo_ = user;
            self->configureUserInfo(*user);
        });
}

void OVUserProfileEditWindowController::configureUserInfo(const Orvane::BaseUserInfo& user) {
    loadAvatar(user.images());
    // Shown whole: the fifteen-character limit is for typing, and a cut
    // nickname would be saved back over the record's with any other change.
    OVLimitFormatter::setStoredText(ui_->nickTextField, QString::fromStdString(user.nick()));
    ui_->phoneTextField->setText(user.mobile().empty() ? tr("未绑定手机号") : QString::fromStdString(user.mobile()));
    ui_->emailTextField->setText(user.email().empty() ? tr("未绑定邮箱") : QString::fromStdString(user.email()));
}

QImage OVUserProfileEditWindowController::handleImage(const QImage& image) {
    if (image.isNull()) return {};
    const int w = image.width(), h = image.height();
    const int side = std::min(w, h);
    const QRect crop = w >= h ? QRect((w - h) / 2, 0, side, side) : QRect(0, (h - w) / 2, side, side);
    QImage square = image.copy(crop);
    if (side > kMaxAvatarPixels)
        square = square.scaled(kMaxAvatarPixels, kMaxAvatarPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return square;
}

void OVUserProfileEditWindowController::showAvatar(const QImage& image) {
    ++avatarGeneration_;
    ov_setAspectFillImage(ui_->avatarImageView, image);
    ui_->avatarImageView->setProperty("ov_imageName", QVariant());
}

// The record's picture, the placeholder until it has come and for good when
// there is none. A picture that comes after a newer one was shown (an image
// chosen meanwhile, a later record) is dropped.
void OVUserProfileEditWindowController::loadAvatar(const std::string& url) {
    const unsigned generation = ++avatarGeneration_;
    ui_->avatarImageView->setPixmap(ov_imageNamed("icon_avatar_placeHolder", ui_->avatarImageView->size()));
    ui_->avatarImageView->setProperty("ov_imageName", "icon_avatar_placeHolder");
    if (url.empty()) return;
    QPointer<OVUserProfileEditWindowController> self(this);
    OVImageLoader::load(url, [self, generation](const QImage& image) {
        if (!self || image.isNull() || generation != self->avatarGeneration_) return;
        self->showAvatar(image);
    });
}

void OVUserProfileEditWindowController::changeAvatarButtonAction() {
    OVLoading::showLoading();
    QPointer<OVUserProfileEditWindowController> self(this);
    auto chosen = [self](std::optional<QString> path) {
        OVLoading::hideLoading();
        if (!self || !path) return;
        const QImage square = handleImage(QImage(*path));
        OVLogInfo("Setting", "选择图片地址: " + path->toStdString());
        if (square.isNull()) {
            OVToast::showInView(self, "图片选取失败，请稍后重试", OVToast::kDefaultDelay);
            return;
        }
        self->showAvatar(square);
        self->uploadImage(square);
    };
    if (chooserRef())
        chooserRef()(this, chosen);
    else
        chooseWithPanel(this, chosen);
}

void OVUserProfileEditWindowController::uploadImage(const QImage& image) {
    if (image.isNull()) return;
    avatarUrl_.reset();
    uploadStatus_ = Uploading;
    const std::string fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".png";
    QPointer<OVUserProfileEditWindowController> self(this);
    OVBX4UploadImage::uploadImage(
        image, fileName, [](double fraction) { OVLogInfo("Setting", "上传进度 " + std::to_string(fraction)); },
        [self](bool ok, std::optional<std::string> url, std::optional<platform::Error>) {
            if (!self) return;
            if (ok) {
                self->uploadStatus_ = Uploaded;
                self->avatarUrl_ = url;
                return;
            }
            OVToast::showInView(self, "上传头像失败，请稍后重试", OVToast::kDefaultDelay);
            self->uploadStatus_ = Failed;
            self->loadAvatar(self->userInfo_ ? self->userInfo_->images() : std::string());
        });
}

void OVUserProfileEditWindowController::confirmButtonAction() {
    if (uploadStatus_ != Uploading) {
        editUserInfoService();
        return;
    }
    QPointer<OVUserProfileEditWindowController> self(this);
    uploadingSheet_ = OVAlert::ov_beginSheetModalForWindow(
        this, OVAlert::Critical, tr("提示"), tr("头像正在上传中，是否忽略头像修改直接提交其他修改？"),
        [self](int answer) {
            if (self && answer == OVAlert::kFirstButtonReturn) self->editUserInfoService();
        },
        {tr("确定"), tr("再等等")}, 1);  // Escape waits, as "再等等" does
}

void OVUserProfileEditWindowController::editUserInfoService() {
    auto q = std::make_shared<ovug::SetUserNickReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    const std::string nick = ui_->nickTextField->text().toStdString();
    q->set_nick(!nick.empty() ? nick : (userInfo_ ? userInfo_->nick() : std::string()));
    q->set_images(avatarUrl_ && !avatarUrl_->empty() ? *avatarUrl_ : (userInfo_ ? userInfo_->images() : std::string()));
    OVLoading::showLoading();
    QPointer<OVUserProfileEditWindowController> self(this);
    CSIService::requestWithParams<OVEditUserInfoService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            OVLoading::hideLoading();
            if (const auto* user = std::any_cast<Orvane::BaseUserInfo>(&value))
                OVLoginManager::sharedInstance()->setUser(*user);
            if (!self) return;
            OVToast::showInView(self, "修改成功", OVToast::kDefaultDelay);
            self->getUserInfoService();
        },
        [](std::shared_ptr<CSIService>, const std::optional<platform::Error>&) { OVLoading::hideLoading(); });
}

void OVUserProfileEditWindowController::cancelButtonAction() { close(); }
