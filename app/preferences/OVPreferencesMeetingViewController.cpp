#include "app/preferences/OVPreferencesMeetingViewController.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVPreferencesMeetingViewController.h"

namespace {
constexpr int kMaxMeetingMemberLimitCount = 100;  // OVMaxMeetingMemberLimitCount
constexpr std::uint32_t kAllTemplateBits = 63;

std::string failureText(const std::shared_ptr<CSIService>& s, const std::optional<platform::Error>& e) {
    return "msg: " + (s ? s->promptMessage().value_or("(null)") : std::string("(null)")) +
           ", error: " + (e ? e->localizedDescription() : std::string("(null)"));
}
}  // namespace

OVPreferencesMeetingViewController::OVPreferencesMeetingViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVPreferencesMeetingViewController>()) {
    ui_->setupUi(this);
    auto* topic = new OVLimitFormatter(this);
    topic->setLimitLength(20);
    QPointer<QWidget> host(this);  // validated while torn down too: see the visibility check
    topic->inputProgressBlock = [host](int length, int limit) {
        if (host && host->isVisible() && length == limit)
            OVToast::showInView(host->window(), "会议主题长度最长不能超过20位字符", OVToast::kDefaultDelay);
    };
    ui_->meetingNameTextField->setValidator(topic);
    {
        const QSignalBlocker block(ui_->maxLimitPersonSlider);
        ui_->maxLimitPersonSlider->setRange(0, kMaxMeetingMemberLimitCount);
        ui_->maxLimitPersonSlider->setValue(kMaxMeetingMemberLimitCount);
    }
    ui_->maxLimitPersonLabel->setText(QString("%1人").arg(ui_->maxLimitPersonSlider->value()));
    ui_->meetingPwdTextField->hide();
    auto* pwd = new OVLimitFormatter(this);
    pwd->setIsOnlyNumber(true);
    pwd->setLimitLength(6);
    ui_->meetingPwdTextField->setValidator(pwd);
    ui_->permissPopUpButton->addItems({tr("全部用户"), tr("所有非匿名用户"), tr("通讯录用户")});
    connect(ui_->meetingPwdCheckButton, &QCheckBox::clicked, this,
            &OVPreferencesMeetingViewController::meetingPwdCheckButtonAction);
    connect(ui_->maxLimitPersonSlider, &QSlider::valueChanged, this, &OVPreferencesMeetingViewController::sliderAction);
    getRoomTemplateInfoService();
    // Windows close on the main thread, where the page lives and goes.
    windowCloseObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kOVWindowWillCloseNotification, [this](const platform::Notification&) { windowWillClose(); });
}

OVPreferencesMeetingViewController::~OVPreferencesMeetingViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(windowCloseObserver_);
}

void OVPreferencesMeetingViewController::getRoomTemplateInfoService(
    std::function<void(std::optional<Orvane::RoomTemplateInfo>)> completion) {
    const std::uint64_t uid = OVLoginManager::sharedInstance()->uid();
    if (uid == 0) return;
    auto q = std::make_shared<ovroom::QueryRoomTemplateInfoReq>();
    q->set_request(uid);
    q->set_requesttype(Orvane::UID);
    QPointer<OVPreferencesMeetingViewController> self(this);
    CSIService::requestWithParams<OVQueryRoomTemplateInfoService>(
        q,
        [self, completion](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* info = std::any_cast<Orvane::RoomTemplateInfo>(&value);
            if (info) {
                Orvane::RoomTemplateInfo shown = *info;
                shown.clear_joinpasswd();
                OVLogInfo("Setting", shown.ShortDebugString());
            }
            if (completion) {
                completion(info ? std::optional<Orvane::RoomTemplateInfo>(*info) : std::nullopt);
            } else if (self && info) {
                self->configureTemplateInfo(*info);
            }
        },
        [completion](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            OVLogError("Setting", failureText(s, e));
            OVLoading::hideLoading();
            if (completion) completion(std::nullopt);
        });
}

void OVPreferencesMeetingViewController::configureTemplateInfo(const Orvane::RoomTemplateInfo& info) {
    templateInfo_ = info;
    OVLimitFormatter::setStoredText(ui_->meetingNameTextField, QString::fromStdString(info.roomname()));
    {
        // A limit the service keeps is shown as it is.
        const QSignalBlocker block(ui_->maxLimitPersonSlider);
        ui_->maxLimitPersonSlider->setValue(static_cast<int>(info.maxmember()));
    }
    ui_->maxLimitPersonLabel->setText(QString("%1人").arg(info.maxmember()));
    if (!info.joinpasswd().empty()) {
        ui_->meetingPwdCheckButton->setChecked(true);
        ui_->meetingPwdTextField->setText(QString::fromStdString(info.joinpasswd()));
        ui_->meetingPwdTextField->show();
    }
    const std::uint32_t status = info.roomtemplatestatus();
    if (!(status & Orvane::TFMemberaudio)) ui_->muteAudioCheckButton->setChecked(true);
    if (!(status & Orvane::THostaudio)) ui_->compereMuteAudioCheckButton->setChecked(true);
    if (!(status & Orvane::TFHostvideo)) ui_->compereCameraCheckButton->setChecked(true);
    if (!(status & Orvane::TFMembervideo)) ui_->cameraCheckButton->setChecked(true);
    // A value without an item (3, members only) leaves the pop-up as it is.
    if (info.fcallin() < static_cast<std::uint32_t>(ui_->permissPopUpButton->count()))
        ui_->permissPopUpButton->setCurrentIndex(static_cast<int>(info.fcallin()));
}

void OVPreferencesMeetingViewController::meetingPwdCheckButtonAction() {
    const bool on = ui_->meetingPwdCheckButton->isChecked();
    ui_->meetingPwdTextField->setVisible(on);
    if (!on) ui_->meetingPwdTextField->clear();
}

int OVPreferencesMeetingViewController::roundedMemberLimit(int v) {
    int n = v / 10 * 10 + (v % 10 > 4 ? 10 : 0);
    return n < 10 ? 10 : n;
}

void OVPreferencesMeetingViewController::sliderAction() {
    const int n = roundedMemberLimit(ui_->maxLimitPersonSlider->value());
    {
        const QSignalBlocker block(ui_->maxLimitPersonSlider);
        ui_->maxLimitPersonSlider->setValue(n);
    }
    ui_->maxLimitPersonLabel->setText(QString("%1人").arg(n));
}

OVPreferencesMeetingViewController::FormValues OVPreferencesMeetingViewController::formValues() const {
    FormValues v;
    v.roomname = ui_->meetingNameTextField->text().toStdString();
    v.maxmember = static_cast<std::uint32_t>(ui_->maxLimitPersonSlider->value());
    v.fcallin = static_cast<std::uint32_t>(std::max(0, ui_->permissPopUpButton->currentIndex()));
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    const QString pwd = ui_->meetingPwdTextField->text();
    if (digits.match(pwd).hasMatch()) v.joinpasswd = pwd.toStdString();
    // A box counts only when fully on.
    std::uint32_t status = kAllTemplateBits;
    if (ui_->muteAudioCheckButton->checkState() == Qt::Checked) status -= Orvane::TFMemberaudio;
    if (ui_->cameraCheckButton->checkState() == Qt::Checked) status -= Orvane::TFMembervideo;
    if (ui_->compereMuteAudioCheckButton->checkState() == Qt::Checked) status -= Orvane::THostaudio;
    if (ui_->compereCameraCheckButton->checkState() == Qt::Checked) status -= Orvane::TFHostvideo;
    v.status = status;
    return v;
}

void OVPreferencesMeetingViewController::setRoomTemplateInfoService(std::optional<Orvane::RoomTemplateInfo> info) {
    saveTemplate(std::move(info), formValues());
}

void OVPreferencesMeetingViewController::saveTemplate(std::optional<Orvane::RoomTemplateInfo> info,
                                                      const FormValues& v) {
    const std::uint64_t uid = OVLoginManager::sharedInstance()->uid();
    if (uid == 0) return;
    Orvane::RoomTemplateInfo t = info.value_or(Orvane::RoomTemplateInfo());
    t.set_roomname(v.roomname);
    t.set_maxmember(v.maxmember);
    t.set_fcallin(v.fcallin);
    if (v.joinpasswd) t.set_joinpasswd(*v.joinpasswd);
    t.set_roomtemplatestatus(v.status);
    auto q = std::make_shared<ovroom::SetRoomTemplateInfoReq>();
    q->set_request(uid);
    q->set_requesttype(Orvane::UID);
    *q->mutable_templateinfo() = t;
    CSIService::requestWithParams<OVSetRoomTemplateInfoService>(
        q,
        [](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* saved = std::any_cast<Orvane::RoomTemplateInfo>(&value);
            Orvane::RoomTemplateInfo shown = saved ? *saved : Orvane::RoomTemplateInfo();
            shown.clear_joinpasswd();
            OVLogInfo("Setting", "保存模板 信息 " + shown.ShortDebugString());
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            OVLogError("Setting", "保存模板信息 " + failureText(s, e));
        });
}

void OVPreferencesMeetingViewController::windowWillClose() {
    if (templateInfo_) {
        setRoomTemplateInfoService(templateInfo_);
        return;
    }
    // Closed before the template arrived: fetch it and save into it. The
    // page goes with the window, so the values are taken now.
    const FormValues values = formValues();
    getRoomTemplateInfoService([values](std::optional<Orvane::RoomTemplateInfo> info) {
        if (info) saveTemplate(info, values);
    });
}
