#include "app/preferences/OVPreferencesToolbarItemView.h"

#include <QPixmap>

#include <algorithm>

namespace {
constexpr int kTopGap = 8;     // from the view's top to the icon
constexpr int kLabelGap = 5;   // from the icon to the label
constexpr int kBottomGap = 8;  // from the label to the view's bottom
}  // namespace

OVPreferencesToolbarItemView::OVPreferencesToolbarItemView(const QImage& image, const QVariant& label, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), label_(new QLabel(this)), image_(image) {
    icon_->setObjectName("icon");
    label_->setObjectName("label");
    icon_->setAlignment(Qt::AlignCenter);
    label_->setAlignment(Qt::AlignCenter);
    label_->setText(labelText(label));
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    label_->setPalette(p);
    label_->setStyleSheet("color: black;");
    layOut();
}

QString OVPreferencesToolbarItemView::labelText(const QVariant& label) {
    switch (label.typeId()) {
        case QMetaType::Bool:
            return label.toBool() ? "1" : "0";
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QString:
            return label.toString();
        default:
            return QString();
    }
}

void OVPreferencesToolbarItemView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layOut();
}

// The icon keeps its own size, centred across the view below the top gap;
// the label takes the view's width and the height left under the icon.
void OVPreferencesToolbarItemView::layOut() {
    const QSize iconSize = image_.isNull() ? QSize(0, 0) : image_.size();
    const int iconWidth = std::min(iconSize.width(), width());
    const int iconHeight = std::max(0, std::min(iconSize.height(), height() - kTopGap));
    icon_->setGeometry((width() - iconWidth) / 2, kTopGap, iconWidth, iconHeight);
    if (!image_.isNull() && iconWidth > 0 && iconHeight > 0)
        icon_->setPixmap(
            QPixmap::fromImage(image_.scaled(iconWidth, iconHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    else
        icon_->clear();
    const int labelTop = kTopGap + iconHeight + kLabelGap;
    label_->setGeometry(0, labelTop, width(), std::max(0, height() - kBottomGap - labelTop));
}
