#include "app/meetingroom/view/OVMemberVideoTitleView.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kRuleInset = 8;
constexpr QSize kRuleSize(35, 1);

QWidget* makeRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet("background: rgba(255,255,255,77);");
    rule->resize(kRuleSize);
    return rule;
}
// A title wider than its row keeps its start and ends in an ellipsis at the
// row's edge, rather than being cut at both sides of the centred text. Only
// the drawing is shortened: the label's text stays the whole title.
class ElidedTitleLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect room = contentsRect();
        style()->drawItemText(&p, room, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, room.width()), foregroundRole());
    }
};
}  // namespace

OVMemberVideoTitleView::OVMemberVideoTitleView(QWidget* parent) : QWidget(parent) {
    leftRule_ = makeRule(this);
    rightRule_ = makeRule(this);
    textFieldTitle_ = new ElidedTitleLabel("视频席", this);
    textFieldTitle_->setAlignment(Qt::AlignCenter);
    // 12 points of the layout, which counts a point as one pixel.
    QFont f;
    f.setPixelSize(12);
    textFieldTitle_->setFont(f);
    textFieldTitle_->setStyleSheet("color: rgba(255,255,255,77); background: transparent;");
}

void OVMemberVideoTitleView::updateVideoNum(long long n) {
    textFieldTitle_->setText(QStringLiteral("视频席（%1/9）").arg(n));
}

void OVMemberVideoTitleView::updateAudioNum(long long n) {
    textFieldTitle_->setText(QStringLiteral("语音席（%1）").arg(n));
}

void OVMemberVideoTitleView::resizeEvent(QResizeEvent*) {
    const int midY = (height() - kRuleSize.height()) / 2;
    leftRule_->move(kRuleInset, midY);
    rightRule_->move(width() - kRuleInset - kRuleSize.width(), midY);
    const int h = textFieldTitle_->sizeHint().height();
    textFieldTitle_->setGeometry(0, (height() - h) / 2, width(), h);
}
