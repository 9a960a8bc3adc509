#include "app/home/OVMainHeaderView.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/kit/OVImageNamed.h"

OVMainHeaderButton* OVMainHeaderButton::buttonWithType(unsigned type, const QString& imageName, const QString& enTitle,
                                                       const QString& cnTitle, QWidget* parent) {
    auto* b = new OVMainHeaderButton(type, imageName, enTitle, cnTitle, parent);
    b->setObjectName(QString("headerButton%1").arg(type));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

OVMainHeaderButton::OVMainHeaderButton(unsigned type, const QString& imageName, const QString& enTitle,
                                       const QString& cnTitle, QWidget* parent)
    : QPushButton(parent),
      buttonType_(type),
      imageName_(imageName),
      enTitleLable_(new QLabel(enTitle, this)),
      cnTitleLable_(new QLabel(cnTitle, this)) {
    // The kit's record of the picture a view shows, as its other views keep it.
    setProperty("ov_imageName", imageName);
    enTitleLable_->setObjectName("enTitleLable");
    enTitleLable_->setStyleSheet("color:rgba(255,255,255,102);font-size:16px;background:transparent;");
    cnTitleLable_->setObjectName("cnTitleLable");
    cnTitleLable_->setStyleSheet("color:white;font-size:24px;font-weight:bold;background:transparent;");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize OVMainHeaderButton::sizeHint() const {
    const QSize hint = QPushButton::sizeHint();
    return {hint.width(), heightForWidth(hint.width())};
}

// The titles sit 22 px in from either side, the English one 24 px from the
// top and the Chinese one 5 px under it. No layout of the card's own places
// them: the header's layout would take that layout's height for the card's
// instead of the card's proportion.
void OVMainHeaderButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    const int w = qMax(0, width() - 44);
    const int enHeight = enTitleLable_->sizeHint().height();
    enTitleLable_->setGeometry(22, 24, w, enHeight);
    cnTitleLable_->setGeometry(22, 24 + enHeight + 5, w, cnTitleLable_->sizeHint().height());
}

void OVMainHeaderButton::paintEvent(QPaintEvent*) {
    if (picture_.deviceIndependentSize().toSize() != size()) picture_ = ov_imageNamed(imageName_, size());
    QPainter(this).drawPixmap(0, 0, picture_);
}

OVMainHeaderView::OVMainHeaderView(QWidget* parent) : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(15, 15, 15, 15);
    h->setSpacing(15);
    // The quick-start card shows the picture named for joining and the join
    // card the one named for quick start.
    const struct {
        const char* image;
        const char* en;
        const char* cn;
    } tiles[] = {{"meeting_bg_arrangeMeeting", "Arrange Meeting", "安排会议"},
                 {"meeting_bg_joinMeeting", "Quick Start", "快速开始"},
                 {"meeting_bg_quickStart", "Join Meeting", "加入会议"}};
    for (unsigned t = 0; t < 3; ++t) {
        auto* b = OVMainHeaderButton::buttonWithType(t, tiles[t].image, tiles[t].en, tr(tiles[t].cn), this);
        buttonsArray_.push_back(b);
        h->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, b] { emit didSelectedButtonType(b->buttonType()); });
    }
}
