#include "app/home/OVInvitedWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QUrlQuery>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "client/common/OVStatistic.h"
#include "app/home/OVInviteMemberWindowController.h"
#include "client/meeting/OVMeeting.h"
#include "app/home/OVMainMeetingTableView.h"
#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVWorkspace.h"
#include "client/models/OVModels.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "ui_OVInvitedWindowController.h"

OVInvitedWindowController::InvitePreset OVInvitedWindowController::InvitePreset::current() {
    InvitePreset p;
    auto doc = OVGetPresetDocService::presetDoc();
    if (!doc) return p;
    const auto model = ovmodel::OVPresetDoc::modelObjectWithDictionary(doc->document);
    if (!model.inviteMeeting) return p;
    p.isShow = model.inviteMeeting->isShow;
    p.download = QString::fromStdString(model.inviteMeeting->download.value_or(""));
    p.desc = QString::fromStdString(model.inviteMeeting->desc.value_or(""));
    return p;
}

QString OVInvitedWindowController::invitationText(const QString& topic, std::int64_t meetingId,
                                                  const std::optional<QDateTime>& start, std::int64_t duration,
                                                  const QString& url, const QString& organizer, const QString& password,
                                                  const InvitePreset& preset) {
    QString t = "\n";
    t += preset.isShow == 1 ? preset.download + "\n\n" : QStringLiteral("\n");
    t += QStringLiteral("会议主题：") + topic + "\n";
    // Both times in the system's zone; the end shows only its clock time.
    const QString from = start ? start->toLocalTime().toString("yyyy.MM.dd HH:mm") : QString();
    const QString to = start ? start->toLocalTime().addSecs(duration).toString("HH:mm") : QString();
    t += QStringLiteral("会议时间：") + from + QStringLiteral("至") + to + "\n";
    t += QStringLiteral("会议号：") + QString::number(meetingId) + QStringLiteral("（在Orvane上搜索加入）") + "\n";
    t += QStringLiteral("组织者：") + organizer + "\n";
    if (!password.isEmpty()) t += QStringLiteral("会议密码：") + password + "\n";
    if (preset.isShow == 0 && !url.isEmpty()) t += QStringLiteral("会议地址：") + url + "\n";
    if (preset.isShow == 1) t += "\n" + preset.desc + "\n";
    return t;
}

OVInvitedWindowController* OVInvitedWindowController::showWindow(const Orvane::MeetingStatus& meeting, bool modal,
                                                                 std::int64_t showType) {
    auto* w = new OVInvitedWindowController;
    w->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    w->setShowType(showType);
    w->setMeetingStatus(meeting);
    w->center();
    w->makeKeyAndOrderFront();
    return w;
}

OVInvitedWindowController* OVInvitedWindowController::showForMeeting(const OVMeetingInfo& info, std::int64_t showType) {
    auto* w = new OVInvitedWindowController;
    w->setWindowModality(Qt::ApplicationModal);
    w->center();
    w->configureMeetingInfo(info);
    w->setShowType(showType);
    OVReporter::reportInviteViewAppear(1, showType, 0, std::strtoull(info.meetingId.c_str(), nullptr, 10));
    w->makeKeyAndOrderFront();
    return w;
}

OVInvitedWindowController::OVInvitedWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVInvitedWindowController>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui_->meetingTextBgView->setStyleSheet("background:white;border-radius:4px;");
    ui_->textView->setStyleSheet("QTextBrowser{border:0.5px solid #ACACAC;border-radius:4px;}");
    for (QPushButton* b : {ui_->meetingInviteMemberButton, ui_->meetingEmailButton})
        b->setStyleSheet("QPushButton{border:0.3px solid #ACACAC;border-radius:3.5px;color:#448AFF;padding:4px 10px;}");
    ui_->boxBgView->setStyleSheet("QFrame#boxBgView{background:#448AFF;border-radius:3.5px;}");
    ui_->meetingCopyButton->setStyleSheet("QPushButton{color:white;background:transparent;padding:4px 10px;}");
    ui_->inviteBgView->setStyleSheet("QWidget#inviteBgView{background:#FAFAFA;}");
    // 15 pixels, as the other texts are sized beside the default font: in
    // points the lines of a 400-wide window broke in two.
    QFont f = ui_->textView->font();
    f.setPixelSize(15);
    ui_->textView->setFont(f);
    connect(ui_->meetingCopyButton, &QPushButton::clicked, this, &OVInvitedWindowController::meetingCopyButtonAction);
    connect(ui_->meetingEmailButton, &QPushButton::clicked, this, &OVInvitedWindowController::emailButtonAction);
    connect(ui_->meetingInviteMemberButton, &QPushButton::clicked, this,
            &OVInvitedWindowController::inviteButtonAction);
    if (InvitePreset::current().isShow != 1) resize(400, 300);
    ov_fixWindowSize(this);
}

OVInvitedWindowController::~OVInvitedWindowController() = default;

void OVInvitedWindowController::setMeetingStatus(const Orvane::MeetingStatus& meeting) {
    meetingStatus_ = meeting;
    configureMeetingStatus(meeting);
}

void OVInvitedWindowController::configureMeetingStatus(const Orvane::MeetingStatus& m) {
    // The meeting's zone (its name up to the first space); the system's
    // when the name is unknown.
    const QTimeZone zone = OVMainMeetingCellView::meetingZone(m.timezone());
    std::optional<QDateTime> start;
    QDateTime parsed = QDateTime::fromString(QString::fromStdString(m.begintime()), "yyyy-MM-dd HH:mm:ss");
    if (parsed.isValid())
        start = QDateTime(parsed.date(), parsed.time(), zone.isValid() ? zone : QTimeZone::systemTimeZone());
    auto ext = [&m](const char* key) {
        auto it = m.ext().find(key);
        return it == m.ext().end() ? QString() : QString::fromStdString(it->second);
    };
    configureMeetingName(QString::fromStdString(m.title()), static_cast<std::int64_t>(m.meetingid()),
                         zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt, start, m.duration(),
                         ext("MeetingUrl"), QString::fromStdString(m.originatorname()), ext("JoinPasswd"));
}

void OVInvitedWindowController::configureMeetingInfo(const OVMeetingInfo& info) {
    const std::int64_t number = std::strtoll(info.meetingId.c_str(), nullptr, 10);
    configureMeetingName(QString::fromStdString(info.topic), number, std::nullopt,
                         QDateTime::fromSecsSinceEpoch(info.startTime), info.duration, QString::fromStdString(info.url),
                         QString::fromStdString(info.ownerName.value_or("")),
                         QString::fromStdString(info.password.value_or("")));
    meetingStatus_->set_status(1);
}

void OVInvitedWindowController::configureMeetingName(const QString& topic, std::int64_t meetingId,
                                                     const std::optional<QTimeZone>&,
                                                     const std::optional<QDateTime>& start, std::int64_t duration,
                                                     const QString& url, const QString& organizer,
                                                     const QString& password) {
    const InvitePreset preset = InvitePreset::current();
    const QString text = invitationText(topic, meetingId, start, duration, url, organizer, password, preset);
    pasteString_ = text;
    ui_->textView->setLinkedText(text, preset.isShow == 1 ? 2 : 5);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text);
    if (!meetingStatus_) meetingStatus_ = Orvane::MeetingStatus();
    meetingStatus_->set_meetingid(static_cast<std::uint64_t>(meetingId));
}

std::int64_t OVInvitedWindowController::clickShowType() const {
    if (showType_ >= 1) return showType_;
    return listShowType(meetingStatus_.value_or(Orvane::MeetingStatus()));
}

void OVInvitedWindowController::reportClick(std::uint64_t button) {
    OVReporter::reportInviteViewClick(1, clickShowType(), button, meetingStatus_ ? meetingStatus_->meetingid() : 0);
}

void OVInvitedWindowController::meetingCopyButtonAction() {
    if (pasteString_.isEmpty()) return;
    reportClick(1);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(pasteString_);
    OVToast::showInView(this, "已复制到剪切板", OVToast::kDefaultDelay);
}

// The system's mail composer, through a mailto address.
void OVInvitedWindowController::emailButtonAction() {
    reportClick(2);
    auto mgr = OVLoginManager::sharedInstance();
    const QString nick = mgr->user() ? QString::fromStdString(mgr->user()->nick()) : QString();
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery q;
    q.addQueryItem("subject", QStringLiteral("%1 邀请您参加会议").arg(nick));
    q.addQueryItem("body", pasteString_);
    mail.setQuery(q);
    OVWorkspace::openURL(mail.toString(QUrl::FullyEncoded).toStdString());
}

void OVInvitedWindowController::inviteButtonAction() {
    hide();
    reportClick(4);
    // This window comes back however the member window ends.
    QPointer<OVInvitedWindowController> self(this);
    memberWindow_ =
        OVInviteMemberWindowController::showWindow(meetingStatus_.value_or(Orvane::MeetingStatus()), [self](bool) {
            if (self) self->makeKeyAndOrderFront();
        });
}

void OVInvitedWindowController::cancel() {
    cancelling_ = true;
    close();
    cancelling_ = false;
}

void OVInvitedWindowController::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    OVBaseWindowController::keyPressEvent(e);
}

// Only the window's close button counts as the close click.
bool OVInvitedWindowController::windowShouldClose() {
    if (!cancelling_) reportClick(3);
    return true;
}
