#include "app/home/OVMainzHomeHeaderTabView.h"

#include <QHBoxLayout>

#include "app/kit/OVColor.h"

namespace {
QColor accent() { return ov_colorWithHexString("#448AFF"); }
}  // namespace

OVMainzHomeHeaderTabView::OVMainzHomeHeaderTabView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(20);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 0, 0, 0);
    h->setSpacing(16);
    const char* titles[] = {"近期会议安排", "最近会议记录"};
    for (int i = 0; i < 2; ++i) h->addWidget(buttonWithTitle(tr(titles[i]), i));
    h->addStretch();
}

QPushButton* OVMainzHomeHeaderTabView::buttonWithTitle(const QString& title, int index) {
    auto* b = new QPushButton(title, this);
    b->setFlat(true);
    b->setProperty("tag", index);
    QFont f = b->font();
    f.setPixelSize(14);
    b->setFont(f);
    if (index == 0) ov_setTitleTextColor(b, accent());
    buttonItems_.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, b] { buttonAction(b); });
    return b;
}

void OVMainzHomeHeaderTabView::buttonAction(QPushButton* button) {
    for (QPushButton* b : buttonItems_)
        ov_setTitleTextColor(b, b == button ? accent() : QColor::fromRgbF(0.6, 0.6, 0.6));
    emit didSelectedButtonItem(button, button->property("tag").toInt());
}
