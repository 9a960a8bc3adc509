#include "app/home/OVMainMeetingTableView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

#include "client/account/OVLoginManager.h"
#include "shared/OVLoggerSetup.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVImageNamed.h"

namespace {
std::function<QDateTime()>& clockFn() {
    static std::function<QDateTime()> f;
    return f;
}
const char* kAccent = "#448AFF";

QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    ov_setTitleTextColor(b, ov_colorWithHexString(kAccent));
    return b;
}
}  // namespace

std::string OVObjectDescription(const QObject* object) {
    if (!object) return "(null)";
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(object));
    return std::string("<") + object->metaObject()->className() + ": " + address + ">";
}

void OVMainMeetingCellView::setClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }
QDateTime OVMainMeetingCellView::now() { return clockFn() ? clockFn()() : QDateTime::currentDateTime(); }

QTimeZone OVMainMeetingCellView::meetingZone(const std::string& timezone) {
    const std::string name = timezone.substr(0, timezone.find(' '));
    if (name.empty() || !QTimeZone::isTimeZoneIdAvailable(QByteArray::fromStdString(name))) return QTimeZone();
    return QTimeZone(QByteArray::fromStdString(name));
}

OVMainMeetingCellView::OVMainMeetingCellView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(98);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(0);
    auto* left = new QFrame(this);
    left->setObjectName("leftBgView");
    left->setFixedWidth(110);
    left->setStyleSheet("#leftBgView{background:#EBECED;}");
    auto* lv = new QVBoxLayout(left);
    dateLabel = new QLabel(left);
    timeLabel = new QLabel(left);
    dateLabel->setAlignment(Qt::AlignCenter);
    timeLabel->setAlignment(Qt::AlignCenter);
    lv->addWidget(dateLabel);
    lv->addWidget(timeLabel);
    auto* right = new QFrame(this);
    right->setObjectName("rightBgView");
    right->setStyleSheet("#rightBgView{background:rgba(7,14,26,10);}");
    auto* rv = new QHBoxLayout(right);
    auto* texts = new QVBoxLayout;
    auto* titleRow = new QHBoxLayout;
    meetingTitleLable = new QLabel(right);
    QFont f = meetingTitleLable->font();
    f.setPixelSize(14);  // the layout counts a point as one pixel
    f.setBold(true);
    meetingTitleLable->setFont(f);
    meetingStatusLabel = new QLabel(tr("进行中"), right);
    meetingStatusLabel->setAlignment(Qt::AlignCenter);
    meetingStatusLabel->setStyleSheet("color:#448AFF;background:rgba(68,138,255,51);border-radius:2px;padding:0 4px;");
    titleRow->addWidget(meetingTitleLable);
    titleRow->addWidget(meetingStatusLabel);
    titleRow->addStretch();
    meetingIDLabel = new QLabel(right);
    texts->addLayout(titleRow);
    texts->addWidget(meetingIDLabel);
    rv->addLayout(texts, 1);
    inviteButton = smallButton(tr("邀请"), right);
    inviteButton->setFlat(false);
    inviteButton->setStyleSheet(
        "background:white;border:1px solid #448AFF;border-radius:4px;color:#448AFF;padding:2px 8px;");
    editButton = smallButton(tr("编辑"), right);
    cancelButton = smallButton(tr("取消"), right);
    stateButton = new QPushButton(right);
    stateButton->setCursor(Qt::PointingHandCursor);
    stateButton->setMinimumWidth(64);
    rv->addWidget(editButton);
    rv->addWidget(cancelButton);
    rv->addWidget(inviteButton);
    rv->addWidget(stateButton);
    h->addWidget(left);
    h->addWidget(right, 1);

    connect(stateButton, &QPushButton::clicked, this, [this] {
        OVLogInfo("Meeting", "加入或开始 " + OVObjectDescription(delegate));
        emit joinRequested(QString::number(meeting_.meetingid()), true,
                           isArrangeList ? OVJoinTypeUpcoming : OVJoinTypeOtherList);
    });
    connect(inviteButton, &QPushButton::clicked, this, [this] {
        OVLogInfo("Meeting", "点击邀请按钮");
        emit inviteRequested(meeting_);
    });
    connect(editButton, &QPushButton::clicked, this, [this] {
        OVLogInfo("Meeting", "点击编辑按钮");
        emit editRequested(meeting_);
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        OVLogInfo("Meeting", "点击取消按钮 " + OVObjectDescription(delegate));
        emit cancelRequested(meeting_, row_);
    });
}

void OVMainMeetingCellView::configureCell(const Orvane::MeetingStatus& meeting, int row) {
    meeting_ = meeting;
    row_ = row;
    const bool isSelf = meeting.originatoruid() == OVLoginManager::sharedInstance()->uid();
    inviteButton->setVisible(true);
    const bool editable = meeting.status() == 0 && isSelf;
    editButton->setVisible(editable);
    cancelButton->setVisible(editable);
    meetingStatusLabel->setVisible(meeting.status() == 1);
    meetingTitleLable->setText(QString::fromStdString(meeting.title()));
    meetingIDLabel->setText(QString("ID: %1").arg(meeting.meetingid()));
    configureStateButton(meeting.status(), isSelf);
    configureLeftView(meeting);
}

void OVMainMeetingCellView::configureStateButton(unsigned status, bool isSelf) {
    QString title, colour;
    bool enabled = true;
    switch (status) {
        case 0:
            title = isSelf ? tr("开始") : tr("加入");
            colour = kAccent;
            break;
        case 1:
            title = tr("加入");
            colour = kAccent;
            break;
        case 2:
            title = tr("加入");
            colour = kAccent;
            meetingStatusLabel->setVisible(true);
            break;
        case 3:
            title = tr("已结束");
            colour = "#CCCCCC";
            enabled = false;
            break;
        case 4:
            title = tr("已取消");
            colour = "#CCCCCC";
            enabled = false;
            break;
        default:
            return;  // an unknown status leaves the button as it was
    }
    stateButton->setText(title);
    stateButton->setEnabled(enabled);
    stateButton->setProperty("ovBackgroundColor", colour);
    stateButton->setStyleSheet(
        QString("QPushButton{background:%1;color:white;border-radius:4px;padding:4px 10px;}").arg(colour));
}

void OVMainMeetingCellView::configureLeftView(const Orvane::MeetingStatus& meeting) {
    const QTimeZone zone = meetingZone(meeting.timezone());
    QDateTime begin = QDateTime::fromString(QString::fromStdString(meeting.begintime()), "yyyy-MM-dd HH:mm:ss");
    if (zone.isValid() && begin.isValid()) begin.setTimeZone(zone);
    dateLabel->setStyleSheet("color:black;");
    if (!begin.isValid()) {
        // An unreadable begin time: no day, no span, and nothing to edit.
        dateLabel->clear();
        timeLabel->clear();
        editButton->setVisible(false);
        cancelButton->setVisible(false);
    } else {
        const QDateTime end = begin.addSecs(meeting.duration());
        // Days compare in the meeting's zone; texts show the device's clock.
        const QTimeZone cmpZone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
        const QDateTime current = now();
        const qint64 days = current.toTimeZone(cmpZone).date().daysTo(begin.toTimeZone(cmpZone).date());
        const QDateTime beginLocal = begin.toLocalTime();
        if (days == -1) {
            dateLabel->setText(tr("昨日"));
        } else if (days == 0) {
            dateLabel->setText(tr("今日"));
            dateLabel->setStyleSheet(QString("color:%1;").arg(kAccent));
        } else if (days == 1) {
            dateLabel->setText(tr("明日"));
        } else {
            dateLabel->setText(beginLocal.toString("yyyy/MM/dd"));
        }
        timeLabel->setText(QString("%1 - %2").arg(beginLocal.toString("HH:mm"), end.toLocalTime().toString("HH:mm")));
        const qint64 beginMinute = begin.toSecsSinceEpoch() / 60, nowMinute = current.toSecsSinceEpoch() / 60;
        if (!(beginMinute > nowMinute)) {
            editButton->setVisible(false);
            cancelButton->setVisible(false);
        }
    }
    if (meeting.status() == 3 || meeting.status() == 4) {
        editButton->setVisible(false);
        cancelButton->setVisible(false);
        inviteButton->setVisible(false);
    }
}

OVMainMeetingTableView::OVMainMeetingTableView(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The meetings shown may be out of date while their latest load failed;
    // the same words as the empty view's for a list that could not be had.
    staleHintView_ = new QLabel(tr("加载会议失败，请稍后重试"), this);
    staleHintView_->setObjectName("staleHintView");
    staleHintView_->setAlignment(Qt::AlignCenter);
    staleHintView_->setFixedHeight(28);
    staleHintView_->setStyleSheet("#staleHintView{background:#FFF4E5;color:#D46B08;font-size:13px;}");
    staleHintView_->setVisible(false);
    lineBoxView_ = new QFrame(this);
    static_cast<QFrame*>(lineBoxView_)->setFrameShape(QFrame::HLine);
    lineBoxView_->setVisible(false);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(15, 0, 15, 0);
    rowsLayout_->addStretch();
    scroll->setWidget(rows_);
    noDataView_ = new QWidget(this);
    auto* nv = new QVBoxLayout(noDataView_);
    // The text sits exactly 8 px under the picture: no spacing of the layout's own.
    nv->setSpacing(0);
    auto* desc = noDataLabel_ = new QLabel(tr("暂无议程"), noDataView_);
    desc->setObjectName("descLabel");
    desc->setAlignment(Qt::AlignCenter);
    desc->setFixedWidth(200);
    desc->setEnabled(false);
    desc->setStyleSheet("color:rgba(0,0,0,51);font-size:14px;");
    // The picture above the text: an empty calendar sheet, at its own size.
    auto* picture = noDataPicture_ = new QLabel(noDataView_);
    picture->setObjectName("noDataImageView");
    picture->setFixedSize(72, 68);
    ov_setImageNamed(picture, "meeting_noData_placeholder");
    nv->addStretch();
    nv->addWidget(picture, 0, Qt::AlignHCenter);
    nv->addSpacing(8);
    nv->addWidget(desc, 0, Qt::AlignHCenter);
    nv->addStretch();
    v->addWidget(staleHintView_);
    v->addWidget(lineBoxView_);
    v->addWidget(scroll, 1);
    v->addWidget(noDataView_, 1);
    noDataView_->setVisible(true);
    scroll->setVisible(false);
}

void OVMainMeetingTableView::setDataSourceArray(const std::vector<Orvane::MeetingStatus>* list, bool loadFailed) {
    list_ = list;
    const bool any = list_ && !list_->empty();
    // A list that could not be had is not an empty one: no empty calendar
    // sheet, and the words say so.
    noDataLabel_->setText(loadFailed ? tr("加载会议失败，请稍后重试") : tr("暂无议程"));
    noDataPicture_->setVisible(!loadFailed);
    noDataView_->setVisible(!any);
    staleHintView_->setVisible(loadFailed && any);
    lineBoxView_->setVisible(any);
    scroll_->setVisible(any);
    reloadData();
}

QString OVMainMeetingTableView::noDataText() const { return noDataLabel_->text(); }

int OVMainMeetingTableView::numberOfRows() const { return list_ ? static_cast<int>(list_->size()) : 0; }

OVMainMeetingCellView* OVMainMeetingTableView::cellAt(int row) const {
    return row >= 0 && row < static_cast<int>(cells_.size()) ? cells_[row] : nullptr;
}

void OVMainMeetingTableView::reloadData() {
    const int n = numberOfRows();
    while (static_cast<int>(cells_.size()) > n) {
        delete cells_.back();
        cells_.pop_back();
    }
    while (static_cast<int>(cells_.size()) < n) {
        auto* c = new OVMainMeetingCellView(rows_);
        connect(c, &OVMainMeetingCellView::joinRequested, this, &OVMainMeetingTableView::joinRequested);
        connect(c, &OVMainMeetingCellView::inviteRequested, this, &OVMainMeetingTableView::inviteRequested);
        connect(c, &OVMainMeetingCellView::editRequested, this, &OVMainMeetingTableView::editRequested);
        connect(c, &OVMainMeetingCellView::cancelRequested, this, [this](const Orvane::MeetingStatus& m, int row) {
            OVLogInfo("Meeting", "取消会议按钮 " + OVObjectDescription(delegate_));
            emit cancelMeetingStatus(m, row);
        });
        rowsLayout_->insertWidget(static_cast<int>(cells_.size()), c);
        c->show();
        cells_.push_back(c);
    }
    for (int i = 0; i < n; ++i) {
        cells_[i]->isArrangeList = isArrangeList_;
        cells_[i]->delegate = this;
        cells_[i]->configureCell((*list_)[i], i);
    }
    // Lay the rows out now, so the list has its height before the next paint.
    rowsLayout_->activate();
}
