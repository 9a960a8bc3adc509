#include "app/home/OVEditMeetingWindowController.h"

#include <QKeyEvent>
#include <QLayout>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "client/common/OVStatistic.h"
#include "client/common/OVStringUtils.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVRegionData.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "service_middleware/middleware/CSIServiceResult.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVEditMeetingWindowController.h"

namespace {
constexpr const char* kServerTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr int kTopicLimit = 20;
constexpr std::size_t kMaxInvitees = 8;
constexpr std::uint32_t kAllTemplateBits = 63;
constexpr std::uint32_t kMaxMeetingMemberLimitCount = 100;  // OVMaxMeetingMemberLimitCount

// The join password never reaches a log line.
template <class Request>
std::string describeWithoutPassword(const Request& request) {
    Request copy = request;
    if (copy.has_templateinfo()) copy.mutable_templateinfo()->clear_joinpasswd();
    return csi_messageText(copy);
}

bool digitsOnly(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9]*$"));
    return re.match(s).hasMatch();
}

// What failed, then the server's text and the error: "<lead><message>, error: <error>".
// The request's own message, not the hint the user is shown: a request that
// got no answer has none.
std::string failureText(const std::string& lead, const std::shared_ptr<CSIService>& s,
                        const std::optional<platform::Error>& e) {
    return lead + (s ? s->message().value_or("(null)") : std::string("(null)")) +
           ", error: " + (e ? e->localizedDescription() : std::string("(null)"));
}

std::shared_ptr<platform::DispatchQueue> zoneQueue() {
    // Serial: the loads finish in the order they were started, and the main
    // queue hands the results on in that order.
    static auto q = platform::DispatchQueue::createSerial("com.orvane.schedule.zones");
    return q;
}
}  // namespace

OVEditMeetingWindowController::OVEditMeetingWindowController(std::optional<Orvane::MeetingStatus> meeting,
                                                             QWidget* parent)
    : OVBaseWindowController(parent),
      ui_(std::make_unique<Ui::OVEditMeetingWindowController>()),
      editMeetingWay_(meeting ? Edit : Schedule),
      meetingStatus_(std::move(meeting)) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    ov_fixWindowSize(this);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setup();
    initData();
    arrangePop_ = "3";
}

OVEditMeetingWindowController::~OVEditMeetingWindowController() = default;

OVEditMeetingWindowController* OVEditMeetingWindowController::showWindow(std::optional<Orvane::MeetingStatus> meeting,
                                                                         ArrangeMeetingSuccessBlock arrangeSucceeded) {
    auto* w = new OVEditMeetingWindowController(std::move(meeting));
    w->arrangeMeetingSuccessBlock = std::move(arrangeSucceeded);
    w->center();
    w->makeKeyAndOrderFront();
    return w;
}

Orvane::MeetingStatus OVEditMeetingWindowController::scheduledMeeting(const ovm::MeetingOrderReq& request,
                                                                      const ovm::MeetingOrderRes& response,
                                                                      const QString& password) {
    auto mgr = OVLoginManager::sharedInstance();
    Orvane::MeetingStatus m;
    m.set_meetingid(response.meetingid());
    m.set_title(request.title());
    m.set_duration(request.duration());
    m.set_begintime(request.begintime());
    m.set_timezone(request.timezone());
    m.set_originatorname(mgr->user() ? mgr->user()->nick() : std::string());
    m.set_originatoruid(mgr->uid());
    (*m.mutable_ext())["MeetingUrl"] = response.meetingurl();
    (*m.mutable_ext())["JoinPasswd"] = password.toStdString();
    return m;
}

QDateTime OVEditMeetingWindowController::now() const { return OVMainMeetingCellView::now().toLocalTime(); }

void OVEditMeetingWindowController::setup() {
    ui_->confirmButton->setStyleSheet("QPushButton{background:#448AFF;border-radius:3.5px;color:white;}");
    setWindowTitle(editMeetingWay_ == Schedule ? tr("创建会议") : tr("编辑会议"));
    for (int h = 0; h < 24; ++h) ui_->durationHourPopUpButton->addItem(QString("%1 小时").arg(h));
    for (int m : {0, 15, 30, 45}) ui_->durationMinutePopUpButton->addItem(QString("%1 分钟").arg(m));
    ui_->durationHourPopUpButton->setCurrentIndex(1);
    // The zones are read on another queue and may arrive after the window
    // first showed: the list's width follows them, or the columns would be
    // laid out for an empty list (wide labels, the zone cut short) whenever
    // the window was quicker than the read.
    ui_->zonePopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui_->beginTimeButton->setStyleSheet("QPushButton{background:white;border-radius:2px;color:black;}");
    ui_->pwdTextField->hide();
    auto* pwd = new OVLimitFormatter(this);
    pwd->setIsOnlyNumber(true);
    pwd->setLimitLength(6);
    ui_->pwdTextField->setValidator(pwd);
    auto* topic = new OVLimitFormatter(this);
    topic->setLimitLength(kTopicLimit);
    // The field also validates while it is torn down: only a shown window
    // gets the notice (and the pointer is never cast to this class then).
    QPointer<QWidget> host(this);
    topic->inputProgressBlock = [host](int length, int limit) {
        if (host && host->isVisible() && length == limit)
            OVToast::showInView(host, "会议主题长度最长不能超过20位字符", OVToast::kDefaultDelay);
    };
    ui_->meetingThemeTextField->setValidator(topic);

    connect(ui_->cancelButton, &QPushButton::clicked, this, &OVEditMeetingWindowController::cancelButtonAction);
    connect(ui_->confirmButton, &QPushButton::clicked, this, &OVEditMeetingWindowController::confirmButtonAction);
    connect(ui_->pwdCheckButton, &QCheckBox::clicked, this, &OVEditMeetingWindowController::pwdCheckButtonAction);
    connect(ui_->beginTimeButton, &QPushButton::clicked, this, &OVEditMeetingWindowController::beginTimeButtonAction);
    // Return in the invitee entry looks the text up; the entry keeps it.
    connect(ui_->inviteTextField, &QLineEdit::returnPressed, this, [this] {
        const QString text = ui_->inviteTextField->text();
        if (!text.isEmpty()) getMatchMemberServiceWithText(text);
    });
}

void OVEditMeetingWindowController::initData() {
    loadZones(QString());
    if (meetingStatus_) {
        configureData(*meetingStatus_);
        OVLogInfo("Meeting", "编辑会议 " + ui_->beginTimeButton->text().toStdString());
    } else {
        formatBeginTime(now().addSecs(30 * 60));
        OVLogInfo("Meeting", "安排会议 " + ui_->beginTimeButton->text().toStdString());
    }
    getRoomTemplateInfoService();
    if (editMeetingWay_ == Edit && meetingStatus_) getInviteMemberService();
    currentDate_ = now();
}

void OVEditMeetingWindowController::configureData(const Orvane::MeetingStatus& meeting) {
    ui_->meetingThemeTextField->setText(QString::fromStdString(meeting.title()));
    if (!meeting.begintime().empty()) {
        const QString text = QString::fromStdString(meeting.begintime());
        ui_->beginTimeButton->setText(text);
        const QDateTime parsed = QDateTime::fromString(text, kServerTimePattern);
        if (parsed.isValid()) formatBeginTime(parsed);
    }
    // A meeting of a day or more (made elsewhere) shows the longest choice
    // of hours the list has.
    const std::uint32_t d = meeting.duration();
    const std::uint32_t hours = d / 3600;
    ui_->durationHourPopUpButton->setCurrentIndex(static_cast<int>(std::min<std::uint32_t>(hours, 23)));
    ui_->durationMinutePopUpButton->setCurrentIndex(static_cast<int>((d - hours * 3600) / 900));
    if (!meeting.timezone().empty()) loadZones(QString::fromStdString(meeting.timezone()));
    const auto it = meeting.ext().find("JoinPasswd");
    if (it != meeting.ext().end() && !it->second.empty()) {
        ui_->pwdCheckButton->setChecked(true);
        ui_->pwdTextField->show();
        ui_->pwdTextField->setText(QString::fromStdString(it->second));
    }
}

// ---- time zones ----

QString OVEditMeetingWindowController::deviceOffsetText(const QDateTime& at) {
    const int secs = at.toLocalTime().offsetFromUtc();
    return QString("%1%2").arg(secs < 0 ? '-' : '+').arg(std::abs(secs) / 3600, 2, 10, QChar('0'));
}

int OVEditMeetingWindowController::zoneIndex(const QStringList& zones, const QString& zone) {
    for (int i = 0; i < zones.size(); ++i)
        if (zones[i].contains(zone)) return i;
    return 0;
}

void OVEditMeetingWindowController::loadZoneDataSourceWithZone(
    const QString& zone, std::function<void(const QStringList& zones, int index)> completed) {
    const QString z = zone.isEmpty() ? deviceOffsetText(OVMainMeetingCellView::now()) : zone;
    zoneQueue()->async([z, completed] {
        QStringList zones;
        const auto doc = nlohmann::json::parse(OVRegionData::readText(), nullptr, false);
        if (doc.is_object() && doc.contains("timeZone") && doc["timeZone"].is_array())
            for (const auto& v : doc["timeZone"])
                if (v.is_string()) zones << QString::fromStdString(v.get<std::string>());
        const int index = zoneIndex(zones, z);
        platform::DispatchQueue::main()->async([zones, index, completed] { completed(zones, index); });
    });
}

void OVEditMeetingWindowController::loadZones(const QString& zone) {
    ++zoneLoadsStarted_;
    QPointer<OVEditMeetingWindowController> self(this);
    loadZoneDataSourceWithZone(zone, [self](const QStringList& zones, int index) {
        if (!self) return;
        ++self->zoneLoadsApplied_;
        auto* popUp = self->ui_->zonePopUpButton;
        for (const QString& title : zones)
            if (popUp->findText(title, Qt::MatchExactly) < 0) popUp->addItem(title);
        if (index < zones.size()) popUp->setCurrentIndex(popUp->findText(zones[index], Qt::MatchExactly));
        // The window keeps the size it opened with, which the columns need
        // without the zones; the longest zone needs more, and a zone cut at
        // its end is no zone a person can tell. The list asks for its
        // longest entry's width (its own smallest size is kept from when it
        // was empty, if it showed empty; the form's columns likewise, as
        // the form sits inside the window's layout) and the window widens
        // once to what its columns then ask for, keeping that size.
        popUp->setMinimumWidth(popUp->sizeHint().width());
        self->ui_->formLayout->invalidate();
        const int needed = self->layout()->totalMinimumSize().width();
        if (needed > self->width()) self->setFixedWidth(needed);
    });
}

// ---- template and invitees ----

std::uint32_t OVEditMeetingWindowController::templateStatus(bool membersMuted, bool membersCameraOff, bool hostMuted,
                                                            bool hostCameraOff) {
    std::uint32_t status = kAllTemplateBits;
    if (membersMuted) status &= ~std::uint32_t(Orvane::TFMemberaudio);
    if (hostMuted) status &= ~std::uint32_t(Orvane::THostaudio);
    if (hostCameraOff) status &= ~std::uint32_t(Orvane::TFHostvideo);
    if (membersCameraOff) status &= ~std::uint32_t(Orvane::TFMembervideo);
    return status;
}

void OVEditMeetingWindowController::getRoomTemplateInfoService() {
    auto q = std::make_shared<ovroom::QueryRoomTemplateInfoReq>();
    if (editMeetingWay_ == Edit && meetingStatus_) {
        q->set_request(meetingStatus_->roomid());
        q->set_requesttype(Orvane::RoomID);
    } else {
        q->set_request(OVLoginManager::sharedInstance()->uid());
        q->set_requesttype(Orvane::UID);
    }
    QPointer<OVEditMeetingWindowController> self(this);
    CSIService::requestWithParams<OVQueryRoomTemplateInfoService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* info = std::any_cast<Orvane::RoomTemplateInfo>(&value);
            if (info) {
                Orvane::RoomTemplateInfo shown = *info;
                shown.clear_joinpasswd();
                OVLogInfo("Setting", csi_messageText(shown));
            }
            if (self && info) self->configureTemplateInfo(*info);
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            OVLogError("Setting", failureText("msg: ", s, e));
        });
}

void OVEditMeetingWindowController::configureTemplateInfo(const Orvane::RoomTemplateInfo& info) {
    templateInfo_ = info;
    // Also when editing: the room's template, read after the meeting's own
    // values were filled in, names the topic and the password shown.
    // Filled in, not typed: a topic of the full length brings no notice.
    if (!info.roomname().empty())
        OVLimitFormatter::setStoredText(ui_->meetingThemeTextField, QString::fromStdString(info.roomname()));
    if (!info.joinpasswd().empty()) {
        ui_->pwdCheckButton->setChecked(true);
        ui_->pwdTextField->show();
        ui_->pwdTextField->setText(QString::fromStdString(info.joinpasswd()));
    }
    const std::uint32_t status = info.roomtemplatestatus();
    // A box is checked exactly when its bit is clear; set bits leave it.
    if (!(status & Orvane::TFMemberaudio)) ui_->muteCheckButton->setChecked(true);
    if (!(status & Orvane::THostaudio)) ui_->hostMuteCheckButton->setChecked(true);
    if (!(status & Orvane::TFHostvideo)) ui_->hostCloseVideoCheckButton->setChecked(true);
    if (!(status & Orvane::TFMembervideo)) ui_->closeVideoCheckButton->setChecked(true);
}

void OVEditMeetingWindowController::getInviteMemberService() {
    QPointer<OVEditMeetingWindowController> self(this);
    OVQueryMeetingMemberListService::getMeetingMemberList(meetingStatus_->meetingid(),
                                                          [self](const std::vector<Orvane::MtgMemberStatus>& members) {
                                                              if (self) self->configureInviteMember(members);
                                                          });
}

void OVEditMeetingWindowController::configureInviteMember(const std::vector<Orvane::MtgMemberStatus>& members) {
    for (const auto& m : members) {
        if (!m.name().empty()) {
            orvane::usergroup::MatchMemberRes r;
            r.set_nick(m.name());
            membersArray_.push_back(r);
            ui_->invitedListView->addItem(QString::fromStdString(m.name()));
        }
        inviteMembersArray_.push_back(m.member() != 0 ? std::to_string(m.member()) : m.name());
    }
}

bool OVEditMeetingWindowController::getMatchMemberServiceWithText(const QString& text) {
    const std::string keyword = text.toStdString();
    if (std::find(inviteMembersArray_.begin(), inviteMembersArray_.end(), keyword) != inviteMembersArray_.end()) {
        OVToast::showInView(this, "请不要邀请重复用户", OVToast::kDefaultDelay);
        return false;
    }
    if (inviteMembersArray_.size() >= kMaxInvitees) {
        OVToast::showInView(this, "不能邀请超过8个人", OVToast::kDefaultDelay);
        return false;
    }
    QPointer<OVEditMeetingWindowController> self(this);
    OVGetMatchMemberService::getMatchMemberWithKeyword(keyword, [self, keyword](const ovug::MatchMemberRes& r) {
        if (self) self->addMatchedMember(r, keyword);
    });
    return true;
}

void OVEditMeetingWindowController::addMatchedMember(const ovug::MatchMemberRes& record, const std::string& keyword) {
    OVLogInfo("Meeting", "搜索匹配 " + csi_messageText(record));
    membersArray_.push_back(record);
    ui_->invitedListView->addItem(QString::fromStdString(record.nick()));
    if (std::find(inviteMembersArray_.begin(), inviteMembersArray_.end(), keyword) == inviteMembersArray_.end())
        inviteMembersArray_.push_back(keyword);
}

// ---- start time ----

void OVEditMeetingWindowController::formatBeginTime(const QDateTime& date) {
    beginTimeDate_ = date;
    ui_->beginTimeButton->setText(QLocale(QLocale::Chinese, QLocale::China)
                                      .toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd dddd HH:mm")));
}

OVMeetingDatePickerView* OVEditMeetingWindowController::ensureDatePicker() {
    if (datePickerView_) return datePickerView_;
    datePickerView_ = new OVMeetingDatePickerView(this);
    datePickerView_->setDateValue(now());
    connect(datePickerView_, &OVMeetingDatePickerView::action, this, &OVEditMeetingWindowController::updateDateResult);
    // Just below the start button, centred on it.
    const QPoint bottom =
        ui_->beginTimeButton->mapTo(this, QPoint(ui_->beginTimeButton->width() / 2, ui_->beginTimeButton->height()));
    auto* bg = datePickerView_->bgView();
    bg->move(std::max(0, bottom.x() - bg->width() / 2), bottom.y());
    datePickerView_->hide();
    return datePickerView_;
}

void OVEditMeetingWindowController::beginTimeButtonAction() {
    auto* picker = ensureDatePicker();
    picker->setVisible(picker->isHidden());
    if (picker->isVisible()) picker->raise();
}

void OVEditMeetingWindowController::updateDateResult(const QDateTime& value) {
    if (value < currentDate_) {
        OVToast::showInView(this, "不能选择之前的时间", OVToast::kDefaultDelay);
        ensureDatePicker()->setDateValue(now().addSecs(30 * 60));
        return;
    }
    formatBeginTime(value);
}

void OVEditMeetingWindowController::pwdCheckButtonAction() {
    if (ui_->pwdCheckButton->isChecked()) {
        ui_->pwdTextField->show();
    } else {
        ui_->pwdTextField->hide();
        ui_->pwdTextField->clear();
    }
}

// ---- confirming ----

std::uint32_t OVEditMeetingWindowController::selectedDuration() const {
    return static_cast<std::uint32_t>(ui_->durationHourPopUpButton->currentIndex() * 3600 +
                                      ui_->durationMinutePopUpButton->currentIndex() * 900);
}

Orvane::RoomTemplateInfo OVEditMeetingWindowController::buildTemplate(Orvane::RoomTemplateInfo t,
                                                                      const std::string& title) const {
    t.set_roomname(title);
    const QString password = ui_->pwdTextField->text();
    if (digitsOnly(password)) t.set_joinpasswd(password.toStdString());
    t.set_hostpasswd("");
    t.set_roomtemplatestatus(templateStatus(ui_->muteCheckButton->isChecked(), ui_->closeVideoCheckButton->isChecked(),
                                            ui_->hostMuteCheckButton->isChecked(),
                                            ui_->hostCloseVideoCheckButton->isChecked()));
    t.set_roomtemplateauthority(kAllTemplateBits);
    return t;
}

void OVEditMeetingWindowController::cancelButtonAction() {
    arrangePop_ = "1";
    close();
}

void OVEditMeetingWindowController::confirmButtonAction() {
    if (ui_->meetingThemeTextField->text().isEmpty()) {
        OVLogInfo("Meeting", "会议主题不能为空");
        return;
    }
    if (editMeetingWay_ == Schedule)
        startArrangeMeetingService();
    else
        editMeetingService();
    arrangePop_ = "2";
}

void OVEditMeetingWindowController::startArrangeMeetingService() {
    const std::uint32_t duration = selectedDuration();
    if (duration <= 60) {
        OVToast::showInView(this, "会议持续时间太短", OVToast::kDefaultDelay);
        return;
    }
    auto q = std::make_shared<ovm::MeetingOrderReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    q->set_begintime(beginTimeDate_ ? beginTimeDate_->toLocalTime().toString(kServerTimePattern).toStdString() : "");
    q->set_duration(duration);
    q->set_title(ui_->meetingThemeTextField->text().toStdString());
    q->set_istemproom(1);
    for (const auto& m : inviteMembersArray_) q->add_memberlist(m);
    q->set_timezone(ui_->zonePopUpButton->currentText().toStdString());
    *q->mutable_templateinfo() = buildTemplate(templateInfo_.value_or(Orvane::RoomTemplateInfo()), q->title());
    std::string invitees;
    for (const auto& m : inviteMembersArray_) invitees += (invitees.empty() ? "" : ",") + m;
    OVLogInfo("Meeting", "MeetingOrderReq: [" + invitees + "], " + describeWithoutPassword(*q));
    const QString password = ui_->pwdTextField->text();
    QPointer<OVEditMeetingWindowController> self(this);
    CSIService::requestWithParams<OVArrangeMeetingService>(
        q,
        [self, q, password](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            const auto* res = msg ? dynamic_cast<const ovm::MeetingOrderRes*>(msg->get()) : nullptr;
            OVLogInfo("Meeting", res ? csi_messageText(*res) : std::string("(null)"));
            if (!self) return;
            auto block = self->arrangeMeetingSuccessBlock;
            self->close();
            emit self->arrangeMeetingSucceeded();
            if (block) block(*q, res ? *res : ovm::MeetingOrderRes(), password);
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            OVLogError("Meeting", failureText("安排会议失败 ", s, e));
        });
}

void OVEditMeetingWindowController::editMeetingService() {
    const std::string start = beginTimeDate_ ? beginTimeDate_->toLocalTime().toString(kServerTimePattern).toStdString()
                                             : ui_->beginTimeButton->text().toStdString();
    const std::uint32_t duration = selectedDuration();
    if (duration <= 60) {
        OVToast::showInView(this, "会议持续时间太短", OVToast::kDefaultDelay);
        return;
    }
    auto q = std::make_shared<ovm::MeetingModifyReq>();
    q->set_uid(OVLoginManager::sharedInstance()->uid());
    q->set_meetingid(meetingStatus_ ? meetingStatus_->meetingid() : 0);
    q->set_title(ui_->meetingThemeTextField->text().toStdString());
    q->set_begintime(start);
    q->set_duration(duration);
    for (const auto& m : inviteMembersArray_) q->add_memberlist(m);
    q->set_timezone(ui_->zonePopUpButton->currentText().toStdString());
    // A modify always carries a fresh template at the member limit.
    Orvane::RoomTemplateInfo base;
    base.set_maxmember(kMaxMeetingMemberLimitCount);
    base.set_fcallin(0);
    *q->mutable_templateinfo() = buildTemplate(base, q->title());

    // The start must lie ahead in the meeting's own zone (the device's when
    // the zone is unknown).
    const QString zoneName = QString::fromStdString(q->timezone()).section(' ', 0, 0);
    const QTimeZone zone(zoneName.toUtf8());
    QDateTime begin = QDateTime::fromString(QString::fromStdString(start), kServerTimePattern);
    if (begin.isValid())
        begin = QDateTime(begin.date(), begin.time(), zone.isValid() ? zone : QTimeZone::systemTimeZone());
    const QDateTime nowSecond = QDateTime::fromSecsSinceEpoch(now().toSecsSinceEpoch());
    if (!begin.isValid() || !(begin > nowSecond)) {
        OVToast::showInView(this, "超出当前会议时间，请重新设置", OVToast::kDefaultDelay);
        return;
    }
    OVLogInfo("Meeting", "MeetingModifyReq: " + describeWithoutPassword(*q));
    QPointer<OVEditMeetingWindowController> self(this);
    CSIService::requestWithParams<OVEditMeetingService>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            OVLogInfo("Meeting", "编辑会议成功 " + (msg && *msg ? csi_messageText(**msg) : std::string("(null)")));
            if (!self) return;
            self->close();
            emit self->editMeetingSucceeded();
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>& e) {
            OVLogError("Meeting", failureText("编辑会议失败 ", s, e));
        });
}

// ---- closing ----

void OVEditMeetingWindowController::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    OVBaseWindowController::keyPressEvent(e);
}

void OVEditMeetingWindowController::windowWillCloseEvent() {
    platform::NotificationCenter::defaultCenter().post(OVEditMeetingWindowControllerWillCloseNotification);
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActArrangeMeetingAlertClick,
                                   {{OVStatKeyArrangePop, arrangePop_.toStdString()}});
}
