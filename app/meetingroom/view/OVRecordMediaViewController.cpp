#include "app/meetingroom/view/OVRecordMediaViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/kit/OVImageNamed.h"
#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"
#include "framework/logging/ATHLogger.h"
#include "service_middleware/component/OVServiceShell.h"

namespace {
constexpr const char* kTag = "MeetingGridView";
constexpr double kTileWidth = 250, kTileHeight = 143.75, kTileGap = 2, kTileLeft = 3;

// Edges rounded one by one, so the stacked tiles keep their gaps.
QRect pixels(const QRectF& r) {
    const int l = qRound(r.left()), t = qRound(r.top());
    return QRect(l, t, qRound(r.right()) - l, qRound(r.bottom()) - t);
}

void setArrowImage(QPushButton* button, const char* name) {
    button->setProperty("ov_imageName", QString(name));
    button->setIcon(ov_iconNamed(name, QSize(16, 16)));
}
}  // namespace

OVRecordMediaViewController::OVRecordMediaViewController(QWidget* parent) : OVBaseMediaViewController(parent) {
    setObjectName("OVRecordMediaViewController");
    loadView();
}

OVRecordMediaViewController::~OVRecordMediaViewController() = default;

QRectF OVRecordMediaViewController::frameForTile(int j) {
    return {kTileLeft, kTileGap + (kTileHeight + kTileGap) * j, kTileWidth, kTileHeight};
}

void OVRecordMediaViewController::initSelfView() {
    resize(kWidth, kUnfoldedHeight);
    // The room's dark ground, which its white title, arrow and tiles are
    // drawn for; the bars' buttons stand flat on it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        "#OVRecordMediaViewController { background: #2B2D33; }"
        "#buttonArrow, #buttonPre, #buttonNext { color: white; background: transparent; border: none; }"
        "#buttonPre:hover, #buttonNext:hover, #buttonArrow:hover { background: rgba(255,255,255,26); }");
    viewTitle_ = new QWidget(this);
    viewTitle_->setObjectName("viewTitle");
    textFieldShowTItle_ = new QLabel("会议成员", viewTitle_);
    textFieldShowTItle_->setObjectName("textFieldShowTItle");
    textFieldShowTItle_->setStyleSheet("color: white; background: transparent;");
    buttonArrow_ = new QPushButton(viewTitle_);
    buttonArrow_->setObjectName("buttonArrow");
    setArrowImage(buttonArrow_, "record_icon_arrow_up");
    connect(buttonArrow_, &QPushButton::clicked, this, [this] { actionShowAndHide(); });

    scrollViewMedia_ = new QScrollArea(this);
    scrollViewMedia_->setObjectName("scrollViewMedia");
    scrollViewMedia_->setFrameShape(QFrame::NoFrame);
    scrollViewMedia_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollViewMedia_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollViewMedia_->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName("mediaContent");
    content->setFixedSize(kPages * kWidth, kPageHeight);
    content->setStyleSheet("#mediaContent { background: transparent; }");
    for (int page = 0; page < kPages; ++page) {
        auto* pageView = new QWidget(content);
        pageView->setGeometry(page * kWidth, 0, kWidth, kPageHeight);
        for (int j = 0; j < kTilesPerPage; ++j) {
            auto* tile = new OVMeetingGalleryMediaView(pageView);
            tile->setGeometry(pixels(frameForTile(j)));
            tile->setCornerRadius(2);
            tile->transToRecordType();
            arrayMediaViews_.append(tile);
        }
    }
    scrollViewMedia_->setWidget(content);

    viewPage_ = new QWidget(this);
    viewPage_->setObjectName("viewPage");
    buttonPre_ = new QPushButton("<", viewPage_);
    buttonPre_->setObjectName("buttonPre");
    buttonNext_ = new QPushButton(">", viewPage_);
    buttonNext_->setObjectName("buttonNext");
    connect(buttonPre_, &QPushButton::clicked, this, [this] { actionButtonPre(); });
    connect(buttonNext_, &QPushButton::clicked, this, [this] { actionButtonNext(); });

    // The title shows only while folded.
    textFieldShowTItle_->setProperty("alpha", 0.0);
    textFieldShowTItle_->hide();
    layoutViews();
}

void OVRecordMediaViewController::layoutViews() {
    const int W = width(), H = height();
    if (titleAtBottom_)
        viewTitle_->setGeometry(0, std::max(0, H - kBarHeight), W, kBarHeight);
    else
        viewTitle_->setGeometry(0, 0, W, kBarHeight);
    textFieldShowTItle_->setGeometry(10, 0, std::max(0, W - 50), kBarHeight);
    buttonArrow_->setGeometry(W - 34, 5, 24, 24);
    scrollViewMedia_->setGeometry(0, kBarHeight, W, std::max(0, H - 2 * kBarHeight));
    viewPage_->setGeometry(0, std::max(0, H - kBarHeight), W, kBarHeight);
    buttonPre_->setGeometry(W / 2 - 40, 5, 32, 24);
    buttonNext_->setGeometry(W / 2 + 8, 5, 32, 24);
}

void OVRecordMediaViewController::resizeEvent(QResizeEvent*) { layoutViews(); }

// A view placed nowhere: the panel shows no local preview.
QWidget* OVRecordMediaViewController::getLoaclPreView() {
    auto* nowhere = new QWidget(this);
    nowhere->hide();
    return nowhere;
}

void OVRecordMediaViewController::park(QWidget* view) {
    view->hide();
    view->setParent(this);
}

void OVRecordMediaViewController::updateSortedMemberInfo(const std::vector<OVMemberInfoPtr>& members) {
    for (auto* tile : arrayMediaViews_) tile->cleanMemberInfo();
    const std::string local = std::to_string(OVServiceShell::uid());
    arrayMember_.clear();
    for (const auto& m : members)
        if (m && m->uid != local) arrayMember_.push_back(m);
    updateMediaViews();
}

void OVRecordMediaViewController::updateSortedCanvasMap(const OVCanvasMap* map) {
    mapCanvas_ = map;
    updateMediaViews();
}

void OVRecordMediaViewController::updateMediaViews() {
    for (std::size_t i = 0; i < arrayMember_.size() && qsizetype(i) < arrayMediaViews_.size(); ++i) {
        const auto& m = arrayMember_[i];
        auto* tile = arrayMediaViews_[qsizetype(i)];
        tile->setNotShowBorder(false);
        tile->updateMemberInfo(m);
        OVCanvasPtr canvas;
        if (mapCanvas_) {
            auto it = mapCanvas_->find(m->uid);
            if (it != mapCanvas_->end()) canvas = it->second;
        }
        if (QWidget* video = ov_canvasWidget(canvas)) {
            if (video->parentWidget() != tile->mediaView()) ov_fillHost(tile->mediaView(), video);
        } else {
            const auto children = tile->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            if (!children.isEmpty()) park(children.first());
            ATHLogInfo(kTag, "updateMediaViews canvas nil , uid = %s", m->uid.c_str());
        }
    }
    // A tile without a member shows no video (a member gone to a voice seat
    // keeps his canvas while it runs).
    for (qsizetype i = qsizetype(arrayMember_.size()); i < arrayMediaViews_.size(); ++i) {
        const auto children = arrayMediaViews_[i]->mediaView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        if (!children.isEmpty()) park(children.first());
    }
}

int OVRecordMediaViewController::pageOffset() const { return scrollViewMedia_->horizontalScrollBar()->value(); }

void OVRecordMediaViewController::actionButtonPre() { scrollViewMedia_->horizontalScrollBar()->setValue(0); }
void OVRecordMediaViewController::actionButtonNext() { scrollViewMedia_->horizontalScrollBar()->setValue(kWidth); }

bool OVRecordMediaViewController::isFolded() const { return textFieldShowTItle_->property("alpha").toDouble() != 0; }

// The window keeps its top edge: Qt's origin is the top-left corner, so the
// origin stays and only the height changes.
void OVRecordMediaViewController::actionShowAndHide() {
    QWidget* win = window();
    const QRect frame = win->geometry();
    if (!isFolded()) {
        textFieldShowTItle_->setProperty("alpha", 1.0);
        textFieldShowTItle_->show();
        scrollViewMedia_->hide();
        viewPage_->hide();
        setArrowImage(buttonArrow_, "record_icon_arrow_down");
        titleAtBottom_ = true;
        win->setGeometry(frame.x(), frame.y(), kWidth, kFoldedHeight);
    } else {
        textFieldShowTItle_->setProperty("alpha", 0.0);
        textFieldShowTItle_->hide();
        scrollViewMedia_->show();
        viewPage_->show();
        setArrowImage(buttonArrow_, "record_icon_arrow_up");
        titleAtBottom_ = false;
        win->setGeometry(frame.x(), frame.y(), kWidth, kUnfoldedHeight);
    }
    layoutViews();
    win->update();
}
