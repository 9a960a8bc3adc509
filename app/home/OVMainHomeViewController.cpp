#include "app/home/OVMainHomeViewController.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account/OVLoginManager.h"
#include "app/common/OVLoggerSetup.h"
#include "app/common/OVStatistic.h"
#include "app/meeting/OVMeeting.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "app/home/OVEditMeetingWindowController.h"
#include "app/home/OVInviteDownloadWindowController.h"
#include "app/home/OVInvitedWindowController.h"
#include "app/home/OVMainMeetingViewController.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVImageNamed.h"
#include "platform/foundation/UserDefaults.h"
#include "app/common/OVSettings.h"
#include "app/home/OVMeetingListLoader.h"
#include "service_middleware/requests/OVMeetingServices.h"

namespace {
const char* kAccent = "#448AFF";

// A header card: its picture fills the whole tile, under the two titles,
// and it never draws pressed. Its height follows its width (8 : 15), so the
// header's layout, which asks each card for it, grows with the window.
class OVMainHeaderButton : public QPushButton {
public:
    // A configured card of the given type (its position in the header).
    static OVMainHeaderButton* buttonWithType(unsigned type, const QString& imageName, const QString& en,
                                              const QString& cn, QWidget* parent) {
        auto* b = new OVMainHeaderButton(type, imageName, en, cn, parent);
        b->setObjectName(QString("headerButton%1").arg(type));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    }
    unsigned buttonType() const { return buttonType_; }

    OVMainHeaderButton(unsigned type, const QString& imageName, const QString& en, const QString& cn, QWidget* parent)
        : QPushButton(parent), buttonType_(type), enLabel_(new QLabel(en, this)), cnLabel_(new QLabel(cn, this)) {
        setProperty("ov_imageName", imageName);
        enLabel_->setObjectName("enTitleLable");
        enLabel_->setStyleSheet("color:rgba(255,255,255,102);font-size:16px;background:transparent;");
        cnLabel_->setObjectName("cnTitleLable");
        cnLabel_->setStyleSheet("color:white;font-size:24px;font-weight:bold;background:transparent;");
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return (width * 8 + 7) / 15; }
    QSize sizeHint() const override {
        const QSize hint = QPushButton::sizeHint();
        return {hint.width(), heightForWidth(hint.width())};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // The titles sit 22 px in from either side, the English one 24 px from
    // the top and the Chinese one 5 px under it. No layout of the card's
    // own places them: the header's layout would take that layout's height
    // for the card's instead of the card's proportion.
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        const int w = qMax(0, width() - 44);
        const int enHeight = enLabel_->sizeHint().height();
        enLabel_->setGeometry(22, 24, w, enHeight);
        cnLabel_->setGeometry(22, 24 + enHeight + 5, w, cnLabel_->sizeHint().height());
    }
    void paintEvent(QPaintEvent*) override {
        if (picture_.deviceIndependentSize().toSize() != size())
            picture_ = ov_imageNamed(property("ov_imageName").toString(), size());
        QPainter(this).drawPixmap(0, 0, picture_);
    }

private:
    unsigned buttonType_;
    QLabel* enLabel_;
    QLabel* cnLabel_;
    QPixmap picture_;
};
}  // namespace

OVMainHomeViewController::OVMainHomeViewController(QWidget* parent)
    : OVBaseViewController(parent),
      arrangMeetingArray_(std::make_shared<std::vector<Orvane::MeetingStatus>>()),
      joinMeetingArray_(std::make_shared<std::vector<Orvane::MeetingStatus>>()) {
    setupUI();

    // Asked once per home tab; a failed request leaves the strip collapsed.
    QPointer<OVMainHomeViewController> self(this);
    OVGetPresetDocService::getPresetDoc([self](std::shared_ptr<::OVPresetDoc> doc) {
        if (self && doc) self->setAdView(doc->document);
    });

    refreshTimer_.setInterval(30000);
    connect(&refreshTimer_, &QTimer::timeout, this, &OVMainHomeViewController::refreshTableView);
}

OVMainHomeViewController::~OVMainHomeViewController() = default;

// Top to bottom: the promotion strip, the header cards, the upcoming/recent
// strip and the meeting list.
void OVMainHomeViewController::setupUI() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    adView_ = new QWidget(this);
    adView_->setFixedHeight(0);
    auto* ah = new QHBoxLayout(adView_);
    ah->setContentsMargins(15, 10, 15, 10);
    adInviteButton_ = new QPushButton(tr(" 🔥限时福利：邀请朋友加入Orvane "), adView_);
    adInviteButton_->setStyleSheet("QPushButton{background:white;border:1px solid #448AFF;border-radius:4px;color:#448AFF;}");
    adWechatLabel_ = new QLabel(tr("企业需批量开通请联系微信：") + QString::fromStdString(OVSettings::current().salesContact), adView_);
    adWechatLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    adWechatLabel_->setStyleSheet("color:black;font-size:13px;");
    ah->addWidget(adInviteButton_);
    ah->addStretch();
    ah->addWidget(adWechatLabel_);
    adView_->setVisible(false);
    v->addWidget(adView_);
    connect(adInviteButton_, &QPushButton::clicked, this, [this] {
        OVInviteDownloadWindowController::showWindow();
        emit downloadInvitationRequested();
    });

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(15, 15, 15, 15);
    h->setSpacing(15);
    // The quick-start card shows the picture named for joining and the join
    // card the one named for quick start.
    const struct { const char* image; const char* en; const char* cn; } tiles[] = {
        {"meeting_bg_arrangeMeeting", "Arrange Meeting", "安排会议"},
        {"meeting_bg_joinMeeting", "Quick Start", "快速开始"},
        {"meeting_bg_quickStart", "Join Meeting", "加入会议"}};
    for (unsigned t = 0; t < 3; ++t) {
        auto* b = OVMainHeaderButton::buttonWithType(t, tiles[t].image, tiles[t].en, tr(tiles[t].cn), header);
        headerButtons_[t] = b;
        h->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { mainHeaderViewDidSelectButtonType(b->buttonType()); });
    }
    v->addWidget(header);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(20);
    auto* sh = new QHBoxLayout(strip);
    sh->setContentsMargins(16, 0, 0, 0);
    sh->setSpacing(16);
    const char* stripTitles[] = {"近期会议安排", "最近会议记录"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(tr(stripTitles[i]), strip);
        b->setFlat(true);
        QFont f = b->font();
        f.setPixelSize(14);
        b->setFont(f);
        if (i == 0) ov_setTitleTextColor(b, ov_colorWithHexString(kAccent));
        stripButtons_[i] = b;
        sh->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, i] {
            for (int j = 0; j < 2; ++j)
                ov_setTitleTextColor(stripButtons_[j], j == i ? ov_colorWithHexString(kAccent) : QColor::fromRgbF(0.6, 0.6, 0.6));
            didSelectedButtonItemAtIndex(i);
        });
    }
    sh->addStretch();
    v->addWidget(strip);
    v->addSpacing(5);

    meetingTableView_ = new OVMainMeetingTableView(this);
    v->addWidget(meetingTableView_, 1);
    connect(meetingTableView_, &OVMainMeetingTableView::joinRequested, this, &OVMainHomeViewController::joinRequested);
    connect(meetingTableView_, &OVMainMeetingTableView::cancelMeetingStatus, this,
            &OVMainHomeViewController::tableViewCancelMeetingStatus);
    connect(meetingTableView_, &OVMainMeetingTableView::editRequested, this, [this](const Orvane::MeetingStatus& m) {
        editWindow_ = OVEditMeetingWindowController::showWindow(m);
    });
    connect(meetingTableView_, &OVMainMeetingTableView::inviteRequested, this, [this](const Orvane::MeetingStatus& m) {
        OVReporter::reportInviteViewAppear(1, 0, 0, m.meetingid());
        OVInvitedWindowController::showWindow(m, true);
        emit invitationRequested(m);
    });
}

OVInvitedWindowController* OVMainHomeViewController::invitedWindow() const { return invitedWindow_; }

QPushButton* OVMainHomeViewController::headerButton(unsigned type) const { return type < 3 ? headerButtons_[type] : nullptr; }
QPushButton* OVMainHomeViewController::stripButton(int index) const {
    return index >= 0 && index < 2 ? stripButtons_[index] : nullptr;
}

void OVMainHomeViewController::setAdView(const nlohmann::json& presetDoc) {
    const nlohmann::json* invite =
        presetDoc.is_object() && presetDoc.contains("inviteDownload") ? &presetDoc["inviteDownload"] : nullptr;
    if (!invite || !invite->is_object()) return;
    const auto isShow = invite->value("isShow", nlohmann::json());
    if (!isShow.is_number() || isShow.get<double>() == 0) return;
    auto text = [invite](const char* key) {
        const auto v = invite->value(key, nlohmann::json());
        if (v.is_string()) return QString::fromStdString(v.get<std::string>());
        if (v.is_number_integer()) return QString::number(v.get<long long>());
        if (v.is_number()) return QString::number(v.get<double>());
        return QString();
    };
    adView_->setFixedHeight(50);
    adView_->setVisible(true);
    adInviteButton_->setText(QString(" 🔥%1 ").arg(text("actionDesc")));
    adWechatLabel_->setText(text("wechatDesc"));
}

void OVMainHomeViewController::viewWillAppear() {
    didSelectedButtonItemAtIndex(currentIndex_);
    OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActHomePageAppear, nlohmann::json::object());
}

void OVMainHomeViewController::viewDidAppear() {
    if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void OVMainHomeViewController::viewDidDisappear() { refreshTimer_.stop(); }

void OVMainHomeViewController::refreshTableView() { meetingTableView_->reloadData(); }

void OVMainHomeViewController::mainHeaderViewDidSelectButtonType(unsigned type) {
    switch (type) {
        case Arrange: {
            OVLogInfo("Meeting", "安排会议");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActArrangeMeetingClick, nlohmann::json::object());
            QPointer<OVMainHomeViewController> self(this);
            editWindow_ = OVEditMeetingWindowController::showWindow(
                std::nullopt, [self](const ovm::MeetingOrderReq& q, const ovm::MeetingOrderRes& r, const QString& pwd) {
                    if (!self) return;
                    const auto meeting = OVEditMeetingWindowController::scheduledMeeting(q, r, pwd);
                    OVReporter::reportInviteViewAppear(1, 2, 0, meeting.meetingid());
                    // One invitation window serves every later schedule too.
                    if (!self->invitedWindow_) self->invitedWindow_ = OVInvitedWindowController::showWindow(meeting, false);
                    else self->invitedWindow_->setMeetingStatus(meeting);
                    self->invitedWindow_->center();
                    self->invitedWindow_->makeKeyAndOrderFront();
                    emit self->invitationRequested(meeting);
                });
            break;
        }
        case QuickStart: {
            OVLogInfo("Meeting", "快速开始");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActQuickStartMeetingClick, nlohmann::json::object());
            emit quickStartRequested();
            OVLoading::showLoading();
            auto meeting = std::make_shared<OVMeeting>();
            meeting->joinType = OVJoinTypeQuickStart;
            auto mgr = OVLoginManager::sharedInstance();
            QPointer<OVMainHomeViewController> self(this);
            meeting->quickStartMeeting(mgr->user() ? mgr->user()->nick() : std::string(),
                                       [self, meeting](std::int64_t code, const std::string& message) {
                                           OVLoading::hideLoading();
                                           if (code == 0) {
                                               if (self) emit self->meetingJoined(meeting);
                                               return;
                                           }
                                           // The failure, which names its step, is told over
                                           // the home window for a moment; a start that ended
                                           // with -1 is not told.
                                           if (self && code != -1) OVToast::showInView(self->window(), message, 3);
                                           OVMeeting::logoutParlen();
                                       });
            break;
        }
        case Join: {
            OVLogInfo("Meeting", "加入会议");
            OVStatistic::reportWithEventId(OVStatEventIdHomePage, OVStatActJoinMeetingClick, nlohmann::json::object());
            const auto ids = platform::UserDefaults::standardUserDefaults()->objectForKey("kOVMeetingIdListUserDefaults");
            QString first;
            if (ids.is_array() && !ids.empty() && ids[0].is_string()) first = QString::fromStdString(ids[0].get<std::string>());
            emit joinRequested(first, false, OVJoinTypeHome);
            break;
        }
        default:
            break;
    }
}

void OVMainHomeViewController::didSelectedButtonItemAtIndex(int index) {
    currentIndex_ = index;
    if (index == 0) {
        arrangMeetingArray_->clear();
        ++arrangGeneration_;
        meetingTableView_->setIsArrangeList(true);
        meetingTableView_->setDataSourceArray(arrangMeetingArray_.get());
        getArrangMeetingList();
    } else if (index == 1) {
        joinMeetingArray_->clear();
        ++joinGeneration_;
        meetingTableView_->setIsArrangeList(false);
        meetingTableView_->setDataSourceArray(joinMeetingArray_.get());
        getMeetingJoinList();
    }
}

void OVMainHomeViewController::reloadMeetingOrder() {
    arrangMeetingArray_->clear();
    ++arrangGeneration_;
    if (currentIndex_ == 0) meetingTableView_->setDataSourceArray(arrangMeetingArray_.get());
    getArrangMeetingList();
}

void OVMainHomeViewController::getArrangMeetingList() {
    QPointer<OVMainHomeViewController> self(this);
    const unsigned generation = arrangGeneration_;
    OVGatherMeetingPages({&OVGetArrangeMeetingListService::getArrangeMeetingList, arrangMeetingArray_,
                          [self, generation] { return self && generation == self->arrangGeneration_; }, true, [self] {
                              if (self->currentIndex_ == 0)
                                  self->meetingTableView_->setDataSourceArray(self->arrangMeetingArray_.get());
                          }});
}

void OVMainHomeViewController::getMeetingJoinList() {
    QPointer<OVMainHomeViewController> self(this);
    const unsigned generation = joinGeneration_;
    OVGatherMeetingPages({&OVGetMeetingJoinListService::getMeetingJoinList, joinMeetingArray_,
                          [self, generation] { return self && generation == self->joinGeneration_; }, false, [self] {
                              if (self->currentIndex_ == 1)
                                  self->meetingTableView_->setDataSourceArray(self->joinMeetingArray_.get());
                          }});
}

void OVMainHomeViewController::tableViewCancelMeetingStatus(const Orvane::MeetingStatus& meeting, int) {
    QPointer<OVMainHomeViewController> self(this);
    cancelSheet_ = OVRunCancelMeetingConfirmation(window(), meeting.meetingid(), this, [self] {
        if (self) self->reloadMeetingOrder();
    });
}
