#include "app/home/OVJoinMeetingWindowController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "client/common/OVStatistic.h"
#include "app/kit/OVAlert.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVLimitFormatter.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "ui_OVJoinMeetingPwdWindowController.h"
#include "ui_OVJoinMeetingWindowController.h"

namespace {
void paintButton(QPushButton* b, bool active) {
    b->setStyleSheet(
        QString("QPushButton{background:%1;color:white;border-radius:4px;}").arg(active ? "#448AFF" : "#CCCCCC"));
    b->setProperty("ovBackgroundColor", active ? "#448AFF" : "#CCCCCC");
}
// White fields with a visible edge, the accent colour while typing.
const char* kFieldStyle =
    "QLineEdit{background:white;border:1px solid #CCCCCC;border-radius:2px;padding:0 6px;min-height:26px;}"
    "QLineEdit:focus{border-color:#448AFF;}";
}  // namespace

OVJoinMeetingPwdWindowController::OVJoinMeetingPwdWindowController(const QString& meetingId, QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVJoinMeetingPwdWindowController>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    ui_->meetingIdLabel->setText(meetingId);
    ov_fixWindowSize(this);
    ui_->passwordTextField->setStyleSheet(kFieldStyle);
    paintButton(ui_->joinMeetingButton, false);
    ui_->joinMeetingButton->setDefault(true);
    connect(ui_->passwordTextField, &QLineEdit::textChanged, this, [this](const QString& t) {
        paintButton(ui_->joinMeetingButton, !t.isEmpty());
        ui_->joinMeetingButton->setEnabled(!t.isEmpty());
    });
    connect(ui_->joinMeetingButton, &QPushButton::clicked, this, [this] {
        OVLogInfo("Meeting", "okButtonAction");
        confirmed_ = true;
        close();
    });
    connect(ui_->cancelButton, &QPushButton::clicked, this, &OVJoinMeetingPwdWindowController::cancel);
}

void OVJoinMeetingPwdWindowController::cancel() {
    OVLogInfo("Meeting", "cancel");
    close();
}

namespace {
// Escape cancels the window and Return presses its join button (when it can
// be pressed); true when the key was one of the two.
template <class Cancel>
bool answerWindowKey(const QKeyEvent* e, QPushButton* join, Cancel cancel) {
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (join->isEnabled()) join->click();
        return true;
    }
    return false;
}
}  // namespace

// A field passes Return on after its own handling, so the window sees each
// press once, whichever control has the focus.
void OVJoinMeetingPwdWindowController::keyPressEvent(QKeyEvent* e) {
    if (!answerWindowKey(e, ui_->joinMeetingButton, [this] { cancel(); })) OVBaseWindowController::keyPressEvent(e);
}

OVJoinMeetingPwdWindowController::~OVJoinMeetingPwdWindowController() = default;

// Cancelling or closing the prompt declines: a password typed before that is
// not tried.
QString OVJoinMeetingPwdWindowController::password() const {
    return confirmed_ ? ui_->passwordTextField->text() : QString();
}

void OVJoinMeetingPwdWindowController::windowWillCloseEvent() {
    OVLogInfo("Meeting", "windowWillClose");
    emit finished(password());
}

QString OVJoinMeetingWindowController::meetingIdFromText(const QString& text) {
    if (!text.contains(QStringLiteral("会议号"))) return {};
    QStringList parts;
    for (const QString& line : text.split('\n')) {
        if (!line.contains(QStringLiteral("会议号"))) continue;
        parts = line.split(line.contains(':') ? QStringLiteral(":") : QStringLiteral("："));
    }
    if (parts.size() <= 1) return {};
    QString last = parts.last();
    while (!last.isEmpty() && !last.front().isDigit()) last.remove(0, 1);
    while (!last.isEmpty() && !last.back().isDigit()) last.chop(1);
    // Only the ends are trimmed: what lies between the first and the last
    // digit stays, and the text is taken when its leading number is above 0.
    return leadingNumberIsPositive(last) ? last : QString();
}

// Read as a number is read from the start of a text: blanks first, a sign,
// then the ASCII digits up to the first other character. True when that
// number is above 0, however many digits it has.
bool OVJoinMeetingWindowController::leadingNumberIsPositive(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool nonZero = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) nonZero = nonZero || text[i] != '0';
    return nonZero && !negative;
}

OVJoinMeetingWindowController::OVJoinMeetingWindowController(const QString& meetingId, bool meetingIdFixed,
                                                             unsigned joinType, QWidget* parent)
    : OVBaseWindowController(parent),
      ui_(std::make_unique<Ui::OVJoinMeetingWindowController>()),
      meetingId_(meetingId),
      meetingIdFixed_(meetingIdFixed),
      joinType_(joinType) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    if (!meetingIdFixed_) {
        // The clipboard's text is not logged: it may be anything the user copied.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasText()) {
            const QString picked = meetingIdFromText(data->text());
            if (!picked.isEmpty()) meetingId_ = picked;
        }
    }
    paintButton(ui_->joinMeetingButton, true);
    ui_->joinMeetingButton->setDefault(true);
    auto* numbers = new OVLimitFormatter(this);
    numbers->setIsOnlyNumber(true);
    numbers->setLimitLength(15);
    ui_->meetingNumTextField->setValidator(numbers);
    ui_->meetingNumTextField->setText(meetingId_);
    ui_->meetingNumTextField->setStyleSheet(kFieldStyle);
    auto* nick = new OVLimitFormatter(this);
    nick->setLimitLength(15);
    ui_->nicknameTextField->setValidator(nick);
    // The user's own name, whole: the limit is for what is typed, and a cut
    // name would be the one the meeting shows for him.
    auto mgr = OVLoginManager::sharedInstance();
    ui_->nicknameTextField->setText(mgr->user() ? QString::fromStdString(mgr->user()->nick()) : QString());
    ui_->nicknameTextField->setStyleSheet(kFieldStyle);
    connect(ui_->meetingNumTextField, &QLineEdit::textEdited, this, &OVJoinMeetingWindowController::updateJoinButton);
    connect(ui_->nicknameTextField, &QLineEdit::textEdited, this, &OVJoinMeetingWindowController::updateJoinButton);
    connect(ui_->joinMeetingButton, &QPushButton::clicked, this,
            &OVJoinMeetingWindowController::joinMeetingButtonAction);
    if (meetingIdFixed_) {
        OVLogInfo("Meeting", "Hide meetingNumTextField");
        ui_->meetingNumTextField->hide();
        resize(width(), 201);
        ui_->nicknameTextField->setFocus();
    } else {
        ui_->meetingNumTextField->setFocus();
    }
    ov_fixWindowSize(this);
    OVLogInfo("Meeting", "打开加入会议窗体：meetingId: " + meetingId_.toStdString() +
                             ", meetingIdFixed: " + (meetingIdFixed_ ? "1" : "0"));
}

OVJoinMeetingWindowController::~OVJoinMeetingWindowController() = default;

void OVJoinMeetingWindowController::updateJoinButton() {
    const bool ok = !ui_->meetingNumTextField->text().isEmpty() && !ui_->nicknameTextField->text().isEmpty();
    paintButton(ui_->joinMeetingButton, ok);
    ui_->joinMeetingButton->setEnabled(ok);
}

void OVJoinMeetingWindowController::setControlsEnabled(bool on) {
    ui_->joinMeetingButton->setEnabled(on);
    ui_->muteCheckButton->setEnabled(on);
    ui_->videoCheckButton->setEnabled(on);
}

void OVJoinMeetingWindowController::joinMeetingButtonAction() {
    if (!ui_->joinMeetingButton->isEnabled()) return;
    OVLogInfo("Meeting", "joinMeetingButtonAction");
    // The join goes on with copies; the line names each copy beside its
    // field's text, the form the join's log lines are read in.
    const QString number = ui_->meetingNumTextField->text();
    const QString nick = ui_->nicknameTextField->text();
    OVLogInfo("Meeting", "joinMeetingButtonAction，meetingId: " + number.toStdString() + ", " +
                             ui_->meetingNumTextField->text().toStdString() + " nick: " + nick.toStdString() + "," +
                             ui_->nicknameTextField->text().toStdString());
    if (!leadingNumberIsPositive(number)) {
        OVToast::showInView(this, "会议不存在", 3);
        return;
    }
    setControlsEnabled(false);
    // The reason of a try that failed is not left over the next one.
    if (OVToast* told = OVToast::toastForView(this)) told->hideAnimated();
    OVLoading::showLoading();
    meeting_ = std::make_shared<OVMeeting>();
    meeting_->joinType = joinType_;
    meeting_->shouldMuteWhenJoin = ui_->muteCheckButton->isChecked();
    meeting_->shouldCloseCameraWhenJoin = ui_->videoCheckButton->isChecked();
    // The join outlives its window: closed while the join runs, the window
    // only hides and waits for the join's end, which it still completes (a
    // session joined with no room window is of no use to anyone).
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<OVJoinMeetingWindowController> self(this);
    auto meeting = meeting_;
    meeting_->joinMeetingAskingPassword(
        number.toStdString(), nick.toStdString(),
        [self, number](std::function<void(const std::string&)> reply) {
            if (!self) {
                reply("");
                return;
            }
            auto* prompt = new OVJoinMeetingPwdWindowController(number);
            self->passwordWindow_ = prompt;
            connect(prompt, &OVJoinMeetingPwdWindowController::finished, prompt,
                    [reply](const QString& password) { reply(password.toStdString()); });
            prompt->center();
            prompt->show();
            prompt->makeKeyAndOrderFront();
        },
        [self, meeting](std::int64_t code, const std::string& message) {
            OVLoading::hideLoading();
            if (!self) {
                OVLogInfo("Meeting", "self is nil, ignore");
                return;
            }
            const bool closed = !self->isVisible();
            self->setAttribute(Qt::WA_DeleteOnClose, true);
            if (closed) self->deleteLater();  // it waited only for this join
            self->setControlsEnabled(true);
            statisticJoinResultWithErrorCode(code);
            if (code != 0) {
                OVLogError("Meeting", "joinMeetingButtonAction failed with msg=" + message);
                // The failure is told over the window for a moment while it
                // stays for another try; a refused password (-1) is not told,
                // nor anything on a window the user has closed.
                if (!closed && code != -1) OVToast::showInView(self, code == 2004 ? "会议不存在" : message, 3);
                OVMeeting::logoutParlen();
                return;
            }
            OVLogInfo("Meeting", "joinMeetingButtonAction succeeded, will enter meeting room");
            if (!closed) self->close();
            emit self->joined(meeting);
        });
    joinPop_ = "1";
}

void OVJoinMeetingWindowController::cancel() {
    OVLogInfo("Meeting", "cancel");
    close();
}

// Also from a field: its Return reaches the window whether or not its text
// passes the field's limits (the user's own longer nickname does not).
void OVJoinMeetingWindowController::keyPressEvent(QKeyEvent* e) {
    if (!answerWindowKey(e, ui_->joinMeetingButton, [this] { cancel(); })) OVBaseWindowController::keyPressEvent(e);
}

void OVJoinMeetingWindowController::windowWillCloseEvent() {
    OVLogInfo("Meeting", "windowWillClose");
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActJoinMeetingAlertClick,
                                   {{OVStatKeyJoinPop, joinPop_.toStdString()}});
}

QMessageBox* OVJoinMeetingWindowController::showJoinFailure(QWidget* window, const std::string& message) {
    return OVAlert::ov_beginSheetModalForWindow(window, OVAlert::Critical, QString::fromStdString(message), {}, nullptr,
                                                {QStringLiteral("确定")});
}

void OVJoinMeetingWindowController::statisticJoinResultWithErrorCode(std::int64_t code) {
    nlohmann::json params = {{OVStatKeyJoinResult, code == 0 ? "1" : "2"}};
    // The code goes out as an unsigned decimal: -1 reads 18446744073709551615.
    if (code != 0) params[OVStatKeyErrCode] = std::to_string(static_cast<std::uint64_t>(code));
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActJoinMeetingResult, params);
}
