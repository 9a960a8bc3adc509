#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <utility>

#include "app/kit/OVColor.h"
#include "app/kit/OVImageNamed.h"
#include "app/meetingroom/view/OVMeetingMenuUtil.h"

namespace {
constexpr int kBarHeight = 20;
constexpr int kMicSize = 16;
constexpr QSize kBadgeSize(13, 12);
constexpr int kInset = 5;

// A point of the tile's sizes is a logical pixel, the unit of its 20-high
// bar and 16-pixel icon; Qt's points are 1/72 inch (4/3 pixel at 96 dpi).
QFont systemFont(int points) {
    QFont f;
    f.setPixelSize(points);
    return f;
}

// The hover border lies above everything in the tile, the member's video
// included, as a layer's border does: drawn by the tile itself it lay
// under the video view, which covers the whole tile, and a tile with video
// never showed it. It takes no mouse events: the tile's own handling stays.
class BorderOverlay : public QWidget {
public:
    explicit BorderOverlay(QWidget* tile) : QWidget(tile) {
        setObjectName("borderOverlay");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A window's style sheet would otherwise paint its ground over the
        // whole tile.
        setStyleSheet("background: transparent;");
    }
    int width_ = 0;
    qreal radius_ = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (width_ <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
        p.setPen(QPen(ov_colorWithHexString("5796FF"), width_));
        const qreal half = width_ / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_, radius_);
    }
};

// The member's name on the bar over his video. The bar is painted again
// under every picture of the video (30 a second), and a label lays its text
// out anew (shaped, its fallback fonts looked up) on every paint. Its line
// is laid out once, while the text and font stay, and only drawn.
// Rich, right-to-left or framed text is left to the label itself.
class NameLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        const QString& text = this->text();
        const bool plain =
            textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
        if (!plain || text.isEmpty() || text.isRightToLeft() || frameWidth() != 0 || margin() != 0 || indent() > 0 ||
            wordWrap() || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || layoutDirection() != Qt::LeftToRight ||
            !isEnabled()) {
            QLabel::paintEvent(event);
            return;
        }
        if (!laidOut_ || laidOut_->text() != text || laidFont_ != font()) {
            laidFont_ = font();
            laidOut_ = std::make_unique<QTextLayout>(text, laidFont_);
            // Without it the layout lets its shaped glyphs go after each draw.
            laidOut_->setCacheEnabled(true);
            QTextOption option(Qt::AlignLeft);
            option.setTextDirection(Qt::LeftToRight);
            option.setWrapMode(QTextOption::ManualWrap);
            laidOut_->setTextOption(option);
            laidOut_->beginLayout();
            QTextLine line = laidOut_->createLine();
            if (line.isValid()) line.setLineWidth(0x01000000);
            laidOut_->endLayout();
            lineHeight_ = line.isValid() ? line.height() : 0;
        }
        QPainter painter(this);
        painter.setFont(laidFont_);
        painter.setPen(palette().color(foregroundRole()));
        // Placed as the label places it: at the left, the line's height (a
        // fallback font's, for a name in Chinese) centred in the label's.
        const QRect box = contentsRect();
        laidOut_->draw(&painter, QPointF(box.x(), box.y() + (box.height() - lineHeight_) / 2));
    }

private:
    std::unique_ptr<QTextLayout> laidOut_;
    QFont laidFont_;
    qreal lineHeight_ = 0;
};
}  // namespace

OVMeetingGalleryMediaView::OVMeetingGalleryMediaView(QWidget* parent)
    : QWidget(parent), menuViewModel_(std::make_unique<OVMeetingMemberMenuViewModel>()) {
    updateTrackingAreas();

    textFieldNamePlaceholder_ = new QLabel(QString(), this);
    textFieldNamePlaceholder_->setAlignment(Qt::AlignCenter);
    textFieldNamePlaceholder_->setFont(systemFont(14));
    textFieldNamePlaceholder_->setStyleSheet("color: rgba(255,255,255,178); background: transparent;");

    // Transparent until a layout puts a video view in: the name shows through.
    mediaView_ = new QWidget(this);
    mediaView_->setObjectName("mediaView");
    mediaView_->installEventFilter(this);

    viewUserContent_ = new QWidget(this);
    viewUserContent_->setObjectName("viewUserContent");
    viewUserContent_->setAttribute(Qt::WA_StyledBackground);
    viewUserContent_->setStyleSheet("#viewUserContent { background: rgba(0,0,0,128); }");
    viewUserContent_->hide();
    imageViewMic_ = new QLabel(viewUserContent_);
    imageViewMic_->resize(kMicSize, kMicSize);
    ov_setImageNamed(imageViewMic_, "meetingroom_icon_mic");
    textFieldName_ = new NameLabel(QString(), viewUserContent_);
    // At 11 Qt points a Chinese name's line stood 22 high and ran past the
    // bar at both edges.
    textFieldName_->setFont(systemFont(11));
    textFieldName_->setStyleSheet("color: white; background: transparent;");

    imageViewBadNetWork_ = new QLabel(this);
    imageViewBadNetWork_->resize(kBadgeSize);
    ov_setImageNamed(imageViewBadNetWork_, "meeting_media_badnetwork_icon");
    imageViewBadNetWork_->hide();
    borderView_ = new BorderOverlay(this);
    layoutSubviews();
}

OVMeetingGalleryMediaView::~OVMeetingGalleryMediaView() = default;

void OVMeetingGalleryMediaView::layoutSubviews() {
    const int w = width(), h = height();
    const int labelHeight = textFieldNamePlaceholder_->sizeHint().height();
    textFieldNamePlaceholder_->setGeometry(0, (h - labelHeight) / 2, w, labelHeight);
    mediaView_->setGeometry(0, 0, w, h);
    for (auto* child : mediaView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(0, 0, w, h);
    viewUserContent_->setGeometry(0, h - kBarHeight, w, kBarHeight);
    imageViewMic_->move(kInset, (kBarHeight - kMicSize) / 2);
    const int nameX = kInset + kMicSize + kInset;
    const int nameHeight = textFieldName_->sizeHint().height();
    textFieldName_->setGeometry(nameX, (kBarHeight - nameHeight) / 2, std::max(0, w - nameX), nameHeight);
    imageViewBadNetWork_->move(w - kInset - kBadgeSize.width(), kInset);
    borderView_->setGeometry(0, 0, w, h);
    borderView_->raise();
    // Long names end in an ellipsis at the labels' widths.
    const auto elide = [](QLabel* label, const QString& text) {
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, label->width())));
    };
    elide(textFieldNamePlaceholder_, placeholderText_);
    elide(textFieldName_, nameText_);
}

void OVMeetingGalleryMediaView::resizeEvent(QResizeEvent*) { layoutSubviews(); }

// Every picture of the video repaints what lies under its view unless Qt
// knows the view hides it: the view is opaque, but the media area holding it
// is not, so the tile's ground and the name in its middle were painted again
// under every picture, unseen. The area says it is opaque while the video
// covers it.
bool OVMeetingGalleryMediaView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == mediaView_) {
        if (type == QEvent::ChildAdded || type == QEvent::ChildRemoved) {
            // A child that leaves keeps the filter, which then ignores it.
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (type == QEvent::ChildAdded && child->isWidgetType()) child->installEventFilter(this);
            updateMediaCover();
        } else if (type == QEvent::Resize) {
            updateMediaCover();
        }
    } else if (watched->parent() == mediaView_ && (type == QEvent::ShowToParent || type == QEvent::HideToParent ||
                                                   type == QEvent::Resize || type == QEvent::Move)) {
        updateMediaCover();
    }
    return QWidget::eventFilter(watched, event);
}

void OVMeetingGalleryMediaView::updateMediaCover() {
    bool covered = false;
    for (auto* child : mediaView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden() && child->testAttribute(Qt::WA_OpaquePaintEvent) &&
            child->geometry().contains(mediaView_->rect()))
            covered = true;
    if (covered != mediaView_->testAttribute(Qt::WA_OpaquePaintEvent))
        mediaView_->setAttribute(Qt::WA_OpaquePaintEvent, covered);
}

void OVMeetingGalleryMediaView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor ground = ov_colorWithHexString("424446");
    if (cornerRadius_ <= 0) {
        p.fillRect(rect(), ground);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

void OVMeetingGalleryMediaView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    static_cast<BorderOverlay*>(borderView_)->radius_ = radius;
    update();
    borderView_->update();
}

void OVMeetingGalleryMediaView::setBorderWidth(int width) {
    borderWidth_ = width;
    static_cast<BorderOverlay*>(borderView_)->width_ = width;
    borderView_->update();
}

void OVMeetingGalleryMediaView::updateMemberInfo(const OVMemberInfoPtr& member) {
    memberInfo_ = member;
    const QString text = member ? QString::fromStdString(member->name) : QString();
    nameText_ = text;
    setPlaceholderString(text);
    const bool audioOff = shouldShowUserInfoPanel();
    ov_setImageNamed(imageViewMic_, audioOff ? "meetingroom_icon_mic_ban" : "meetingroom_icon_mic");
    viewUserContent_->setVisible(audioOff);
    layoutSubviews();
}

void OVMeetingGalleryMediaView::cleanMemberInfo() {
    memberInfo_.reset();
    setPlaceholderString(QString());
    viewUserContent_->hide();
    imageViewBadNetWork_->hide();
}

void OVMeetingGalleryMediaView::setPlaceholderString(const QString& text) {
    placeholderText_ = text;
    layoutSubviews();
}

std::string OVMeetingGalleryMediaView::getUid() const { return memberInfo_ ? memberInfo_->uid : std::string(); }

bool OVMeetingGalleryMediaView::shouldShowUserInfoPanel() const {
    return memberInfo_ && (!memberInfo_->shouldAutoSubscribeAudio || !memberInfo_->isAudioNotificationAvailable);
}

void OVMeetingGalleryMediaView::showUserInfoView() {
    if (memberInfo_ && viewUserContent_->isHidden()) viewUserContent_->show();
}

void OVMeetingGalleryMediaView::hideUserInfoView() {
    if (memberInfo_ && !shouldShowUserInfoPanel() && !viewUserContent_->isHidden()) viewUserContent_->hide();
}

void OVMeetingGalleryMediaView::showBadNetwork(bool show) { imageViewBadNetWork_->setVisible(show); }

void OVMeetingGalleryMediaView::cleanBorder() { setBorderWidth(0); }

void OVMeetingGalleryMediaView::transToRecordType() {
    textFieldNamePlaceholder_->setFont(systemFont(17));
    textFieldNamePlaceholder_->setStyleSheet("color: white; background: transparent;");
    layoutSubviews();
}

void OVMeetingGalleryMediaView::setNotShowBorder(bool on) {
    notShowBorder_ = on;
    updateTrackingAreas();
}

// Qt reports hover to every widget; the flag stands for the area that
// decides whether hovering highlights.
void OVMeetingGalleryMediaView::updateTrackingAreas() {
    trackingArea_ = !notShowBorder_;
    setAttribute(Qt::WA_Hover, trackingArea_);
}

void OVMeetingGalleryMediaView::enterEvent(QEnterEvent*) {
    if (notShowBorder_ || !trackingArea_ || !isActiveWindow()) return;
    setBorderWidth(2);
}

void OVMeetingGalleryMediaView::leaveEvent(QEvent*) { cleanBorder(); }

void OVMeetingGalleryMediaView::mousePressEvent(QMouseEvent* e) {
    secondClickDown_ = false;
    QWidget::mousePressEvent(e);
}

// Qt reports a double click at the second press; the tile acts when that
// click ends, as a click does.
void OVMeetingGalleryMediaView::mouseDoubleClickEvent(QMouseEvent*) { secondClickDown_ = true; }

void OVMeetingGalleryMediaView::mouseReleaseEvent(QMouseEvent* e) {
    if (!std::exchange(secondClickDown_, false)) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // The callback gets its own hold of the member: a layout rebinds its
    // tiles in it, this one among them, and a reference to the tile's field
    // would then name whoever the tile shows next (or nobody).
    const OVMemberInfoPtr member = memberInfo_;
    if (doubleClickBlock) doubleClickBlock(member);
}

QMenu* OVMeetingGalleryMediaView::menuForEvent() {
    if (!memberInfo_ || notShowBorder_) return nullptr;
    return menuViewModel_->showMenuWithTargetUid(memberInfo_->uid);
}

void OVMeetingGalleryMediaView::contextMenuEvent(QContextMenuEvent* e) {
    if (auto* menu = menuForEvent()) menu->popup(e->globalPos());
}
