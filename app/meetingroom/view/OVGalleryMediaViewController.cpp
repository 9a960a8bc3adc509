#include "app/meetingroom/view/OVGalleryMediaViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "client/common/OVUidConvertTool.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVImageNamed.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "app/meetingroom/view/OVMeetingSharingBarView.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/component/OVServiceShell.h"
#include "ui_OVGalleryMediaViewController.h"

namespace {
constexpr const char* kTag = "MeetingGalleryView";
constexpr int kButtonInset = 8;
constexpr QSize kSharingBarSize(200, 28);

std::string localUid() { return std::to_string(OVServiceShell::uid()); }

bool isSubUidText(const std::string& uid) {
    return OVUidConvertTool::isSubUid(std::strtoull(uid.c_str(), nullptr, 10));
}

QWidget* firstMediaSubview(OVMeetingGalleryMediaView* tile) {
    const auto list = tile->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return list.isEmpty() ? nullptr : list.first();
}

void paintBackground(QWidget* view, const char* hex) {
    view->setAutoFillBackground(true);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, ov_colorWithHexString(hex));
    view->setPalette(pal);
}
}  // namespace

// ---- the whiteboard placeholder ----

OVMeetingWhiteBoardView::OVMeetingWhiteBoardView(QWidget* parent) : QWidget(parent) {
    setObjectName("OVMeetingWhiteBoardView");
    paintBackground(this, "212427");
    imageViewLogo_ = new QLabel(this);
    imageViewLogo_->resize(kLogoSize);
    ov_setImageNamed(imageViewLogo_, "meeting_whiteboard_icon");
    textFieldTitle_ = new QLabel("白板功能即将上线", this);
    textFieldTitle_->setEnabled(false);
    textFieldTitle_->setAlignment(Qt::AlignCenter);
    // 14 pixels, the unit of its 200 x 18 field: in points the words stood
    // taller than the field, as the sharing bar's beside it did.
    QFont f;
    f.setPixelSize(14);
    textFieldTitle_->setFont(f);
    textFieldTitle_->setStyleSheet("color: rgba(255,255,255,51); background: transparent; border: none;");
    textFieldTitle_->resize(200, 18);
    barView_ = new OVMeetingSharingBarView(3, this);
    barView_->setGeometry(QRect(QPoint(0, 0), kSharingBarSize));
    resizeEvent(nullptr);
}

void OVMeetingWhiteBoardView::resizeEvent(QResizeEvent*) {
    // The icon's centre 30 above the view's; the text 10 below the icon.
    const int cx = width() / 2, cy = height() / 2 - 30;
    imageViewLogo_->move(cx - kLogoSize.width() / 2, cy - kLogoSize.height() / 2);
    textFieldTitle_->move(cx - textFieldTitle_->width() / 2, imageViewLogo_->geometry().bottom() + 1 + 10);
}

// ---- the gallery ----

OVGalleryMediaViewController::OVGalleryMediaViewController(QWidget* parent) : OVBaseMediaViewController(parent) {
    setObjectName("OVGalleryMediaViewController");
    loadView();
}

OVGalleryMediaViewController::~OVGalleryMediaViewController() = default;

void OVGalleryMediaViewController::initSelfView() {
    // Data.
    meetingMemberCount_ = kStripTiles;
    arrayGalleryViews_.clear();
    centerMediaUid_ = localUid();

    // The views, from the interface file, which also wires the scroll
    // buttons to their actions.
    ui_ = std::make_unique<Ui::OVGalleryMediaViewController>();
    ui_->setupUi(this);
    viewMediaGallery_ = ui_->viewMediaGallery;
    buttonScrollLeft_ = ui_->buttonScrollLeft;
    buttonScrollRight_ = ui_->buttonScrollRight;
    scrollViewPreVideo_ = ui_->scrollViewPreVideo;
    viewMediaContent_ = ui_->viewMediaContent;

    // Look.
    paintBackground(this, "212427");
    for (QPushButton* b : {buttonScrollLeft_, buttonScrollRight_}) {
        b->setStyleSheet(QStringLiteral("#%1 { background: rgba(0,0,0,153); border: 0.6px solid black; color: white; }")
                             .arg(b->objectName()));
        b->resize(kScrollButtonSize);
    }

    // Strip.
    scrollViewPreVideo_->setStyleSheet("background: transparent;");
    stripContent_ = new QWidget;
    stripContent_->setObjectName("stripContent");
    stripContent_->setFixedSize(kStripTiles * kItemWidth, kStripHeight);
    QPointer<OVGalleryMediaViewController> self(this);
    for (std::size_t i = 0; i < meetingMemberCount_; ++i) {
        auto* tile = new OVMeetingGalleryMediaView(stripContent_);
        tile->setGeometry(int(i) * kItemWidth, kStripHeight - 7 - kStripTileSize.height(), kStripTileSize.width(),
                          kStripTileSize.height());
        tile->setPlaceholderString(QString());
        tile->doubleClickBlock = [self](const OVMemberInfoPtr& m) {
            if (self) self->actionMediaViewDoubleClick(m);
        };
        arrayGalleryViews_.append(tile);
    }
    scrollViewPreVideo_->setWidget(stripContent_);
    ATHLogInfo(kTag, "configScrollView meetingMemberCount:%zu", meetingMemberCount_);

    // Centre: no hover border, no member menu; alone it fills the view.
    viewMediaContent_->setNotShowBorder(true);
    viewMediaGallery_->hide();
    layoutViews();
}

void OVGalleryMediaViewController::layoutViews() {
    const int W = width(), H = height();
    viewMediaGallery_->setGeometry(0, 0, W, kStripHeight);
    buttonScrollRight_->move(W - kButtonInset - kScrollButtonSize.width(), kButtonInset);
    const int left = buttonScrollLeft_->geometry().right() + 1 + kButtonInset;
    const int right = buttonScrollRight_->geometry().left() - kButtonInset;
    scrollViewPreVideo_->setGeometry(left, 0, std::max(0, right - left), kStripHeight);
    if (viewMediaGallery_->isHidden())
        viewMediaContent_->setGeometry(0, 0, W, H);
    else
        viewMediaContent_->setGeometry(0, kStripHeight, W, std::max(0, H - kStripHeight));
    if (whiteBoardView_) whiteBoardView_->setGeometry(viewMediaContent_->rect());
}

void OVGalleryMediaViewController::resizeEvent(QResizeEvent*) { layoutViews(); }

void OVGalleryMediaViewController::showEvent(QShowEvent* e) {
    OVBaseMediaViewController::showEvent(e);
    if (auto block = std::exchange(viewDidApperBlock_, nullptr)) block();
}

QWidget* OVGalleryMediaViewController::getLoaclPreView() { return viewMediaContent_->mediaView(); }

void OVGalleryMediaViewController::park(QWidget* view) {
    view->hide();
    view->setParent(this);
}

OVCanvasPtr OVGalleryMediaViewController::remoteCanvas(const std::string& uid) const {
    if (!mapRemoteCavas_) return nullptr;
    auto it = mapRemoteCavas_->find(uid);
    return it == mapRemoteCavas_->end() ? nullptr : it->second;
}

// ---- centre and strip ----

void OVGalleryMediaViewController::pickUpHostUid() {
    if (isSharingMode_) {
        ATHLogInfo(kTag, "pickUpHostUid isSharingMode not PickUp");
        return;
    }
    if (isDoubleClickSelect_) {
        for (const auto& m : arrayMembers_) {
            if (m->uid == centerMediaUid_) {
                ATHLogInfo(kTag, "pickUpHostUid isDoubleClickSelect not PickUp");
                return;
            }
        }
        // The picked member left: the host rule chooses again.
        isDoubleClickSelect_ = false;
    }
    memberInfoHost_.reset();
    for (const auto& m : arrayMembers_) {
        if (m->isHost) {
            memberInfoHost_ = m;
            break;
        }
    }
    centerMediaUid_ = memberInfoHost_ ? memberInfoHost_->uid : localUid();
}

std::vector<OVMemberInfoPtr> OVGalleryMediaViewController::takeOutCenterMember() {
    std::vector<OVMemberInfoPtr> rest = arrayMembers_;
    for (auto it = rest.begin(); it != rest.end(); ++it) {
        if ((*it)->uid == centerMediaUid_) {
            viewMediaContent_->updateMemberInfo(*it);
            rest.erase(it);
            break;
        }
    }
    return rest;
}

void OVGalleryMediaViewController::updateMemberInfos() {
    const auto rest = takeOutCenterMember();
    viewMediaGallery_->setVisible(!rest.empty());
    layoutViews();
    for (auto* tile : arrayGalleryViews_) tile->cleanMemberInfo();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (qsizetype(i) >= arrayGalleryViews_.size()) {
            ATHLogInfo(kTag, "updateMemberInfos preView nil at idx:%zu", i);
            continue;
        }
        arrayGalleryViews_[qsizetype(i)]->updateMemberInfo(rest[i]);
    }
}

void OVGalleryMediaViewController::updateMediaViewFromCanvas() {
    const auto rest = takeOutCenterMember();
    const std::string local = localUid();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto& m = rest[i];
        const OVCanvasPtr canvas = m->uid == local ? localCanvas_.lock() : remoteCanvas(m->uid);
        QWidget* video = ov_canvasWidget(canvas);
        if (!video) {
            // A member without live video shows his name, never the video
            // of whoever had the tile before (a member who moved to a voice
            // seat keeps his canvas until his video stops).
            if (qsizetype(i) < arrayGalleryViews_.size())
                if (QWidget* old = firstMediaSubview(arrayGalleryViews_[qsizetype(i)])) park(old);
            continue;
        }
        if (qsizetype(i) >= arrayGalleryViews_.size()) {
            ATHLogInfo(kTag, "updateMediaViewFromCanvas preView nil at idx:%zu", i);
            continue;
        }
        auto* tile = arrayGalleryViews_[qsizetype(i)];
        if (video->parentWidget() == tile->mediaView()) {
            ATHLogInfo(kTag, "updateMediaViewFromCanvas mediaView same at idx:%zu uid:%s", i, m->uid.c_str());
            continue;
        }
        if (QWidget* old = firstMediaSubview(tile)) park(old);
        ov_fillHost(tile->mediaView(), video);
        ATHLogInfo(kTag, "updateMediaViewFromCanvas canvas at idx:%zu uid:%s", i, m->uid.c_str());
    }
    // Tiles left without a member show no video either: one that went to a
    // voice seat keeps his canvas while it runs, and would stay on screen in
    // a tile that names nobody.
    for (qsizetype i = qsizetype(rest.size()); i < arrayGalleryViews_.size(); ++i)
        if (QWidget* old = firstMediaSubview(arrayGalleryViews_[i])) park(old);
}

void OVGalleryMediaViewController::updateCenterMediaView() {
    const OVCanvasPtr canvas = centerMediaUid_ == localUid() ? localCanvas_.lock() : remoteCanvas(centerMediaUid_);
    if (!canvas) return;
    // A shared screen is shown whole, however its shape fits the tile.
    if (isSubUidText(canvas->uid)) canvas->renderMode = 1;
    ov_fillHost(viewMediaContent_->mediaView(), ov_canvasWidget(canvas));
    ATHLogInfo(kTag, "updateCenterMediaView canvas  uid:%s", centerMediaUid_.c_str());
}

void OVGalleryMediaViewController::emptyStripTiles() {
    for (auto* tile : arrayGalleryViews_) {
        if (QWidget* old = firstMediaSubview(tile)) park(old);
        tile->cleanMemberInfo();
    }
}

void OVGalleryMediaViewController::updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) {
    arrayMembers_ = members;
    pickUpHostUid();
    updateMemberInfos();
    updateCenterMediaView();
    updateMediaViewFromCanvas();
}

void OVGalleryMediaViewController::updateSortedCanvasMap(const OVCanvasMap* map) {
    mapRemoteCavas_ = map;
    if (map) {
        for (const auto& [uid, canvas] : *map) {
            if (isSubUidText(uid)) {
                centerMediaUid_ = uid;
                break;
            }
        }
    }
    updateCenterMediaView();
    updateMediaViewFromCanvas();
}

void OVGalleryMediaViewController::actionMediaViewDoubleClick(const OVMemberInfoPtr& member) {
    if (!member) {
        ATHLogInfo(kTag, "actionMediaViewDoubleClick info nil return ");
        return;
    }
    if (isSharingMode_) {
        ATHLogInfo(kTag, "actionMediaViewDoubleClick isSharingMode return ");
        return;
    }
    centerMediaUid_ = member->uid;
    isDoubleClickSelect_ = !member->isHost;
    emptyStripTiles();
    updateMemberInfos();
    updateMediaViewFromCanvas();
    const OVCanvasPtr canvas = member->uid == localUid() ? localCanvas_.lock() : remoteCanvas(member->uid);
    if (QWidget* video = ov_canvasWidget(canvas)) {
        ov_fillHost(viewMediaContent_->mediaView(), video);
        ATHLogInfo(kTag, "actionMediaViewDoubleClick canvas  uid:%s", member->uid.c_str());
    }
}

// ---- scrolling ----

int OVGalleryMediaViewController::stripOffset() const { return scrollViewPreVideo_->horizontalScrollBar()->value(); }

void OVGalleryMediaViewController::scrollTo(int x) {
    // The scroll bar stops at the last full page by itself.
    scrollViewPreVideo_->horizontalScrollBar()->setValue(x);
    for (auto* tile : arrayGalleryViews_) tile->cleanBorder();
}

void OVGalleryMediaViewController::actionScrollLeft() {
    const int x = stripOffset() - kItemWidth;
    scrollTo(x > 0 ? x : 0);
}

void OVGalleryMediaViewController::actionScrollRight() {
    const int x = stripOffset() + kItemWidth;
    const int contentWidth = stripContent_->width();
    scrollTo(x < contentWidth ? x : contentWidth);
}

// ---- sharing ----

void OVGalleryMediaViewController::startSharingMode(std::uint64_t sharingState) {
    isSharingMode_ = true;
    centerMediaUid_.clear();
    updateMemberInfos();
    updateMediaViewFromCanvas();
    for (const auto& m : arrayMembers_) {
        if (m->sharing != 0) {
            viewMediaContent_->updateMemberInfo(m);
            break;
        }
    }
    if (sharingState == 3)
        showWhiteBoardView();
    else if (sharingState == 2 || sharingState == 1)
        showSharingBar(sharingState);
}

void OVGalleryMediaViewController::stopSharingMode() {
    isSharingMode_ = false;
    isDoubleClickSelect_ = false;
    if (whiteBoardView_) {
        whiteBoardView_->setParent(nullptr);
        whiteBoardView_->deleteLater();
        whiteBoardView_ = nullptr;
    }
    centerMediaUid_ = memberInfoHost_ && !memberInfoHost_->uid.empty() ? memberInfoHost_->uid : localUid();
    emptyStripTiles();
    updateMemberInfos();
    updateCenterMediaView();
    updateMediaViewFromCanvas();
    if (barView_) {
        barView_->setParent(nullptr);
        barView_->deleteLater();
        barView_ = nullptr;
    }
}

void OVGalleryMediaViewController::showWhiteBoardView() {
    if (whiteBoardView_) return;
    whiteBoardView_ = new OVMeetingWhiteBoardView(viewMediaContent_);
    whiteBoardView_->setGeometry(viewMediaContent_->rect());
    whiteBoardView_->raise();
    whiteBoardView_->show();
}

void OVGalleryMediaViewController::showSharingBar(std::uint64_t state) {
    if (barView_) return;
    barView_ = new OVMeetingSharingBarView(state, viewMediaContent_);
    barView_->setGeometry(QRect(QPoint(0, 0), kSharingBarSize));
    barView_->raise();
    barView_->show();
}

// ---- volumes and network: the strip tiles only ----

void OVGalleryMediaViewController::updateRemoteVolumeIndications(const std::map<std::string, unsigned>& volumes) {
    for (auto* tile : arrayGalleryViews_) {
        auto it = volumes.find(tile->getUid());
        if (it == volumes.end()) tile->hideUserInfoView();
        const unsigned volume = it == volumes.end() ? 0 : it->second;
        if (volume > 0)
            tile->showUserInfoView();
        else
            tile->hideUserInfoView();
    }
}

void OVGalleryMediaViewController::updateBadNetwork(bool bad, const std::string& uid) {
    for (auto* tile : arrayGalleryViews_)
        if (tile->getUid() == uid) return tile->showBadNetwork(bad);
}
