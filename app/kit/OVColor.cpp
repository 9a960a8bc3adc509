#include "app/kit/OVColor.h"

#include <QAbstractButton>

#include "client/common/OVStringUtils.h"

QColor ov_colorWithHexString(const QString& hex) {
    auto c = ov::colorWithHexString(hex.toStdString());
    if (!c) return {};
    return QColor::fromRgbF(c->r, c->g, c->b, c->a);
}

void ov_setTitleTextColor(QAbstractButton* button, const QColor& color) {
    // No colour (an unusable hex text) leaves the title as it is.
    if (!button || !color.isValid()) return;
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::WindowText, color);
    button->setPalette(p);
    button->setProperty("ovTitleColor", color.name(QColor::HexArgb));
}
