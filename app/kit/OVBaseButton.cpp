#include "app/kit/OVBaseButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include "app/kit/OVColor.h"

OVBaseButton::OVBaseButton(QWidget* parent)
    : QPushButton(parent),
      normalBackgroundColor(ov_colorWithHexString("#448AFF")),
      hoverBackgroundColor(ov_colorWithHexString("#5796FF")),
      pressBackgroundColor(ov_colorWithHexString("#2979FF")),
      disableBackgroundColor(ov_colorWithHexString("#CCCCCC")),
      current_(normalBackgroundColor) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void OVBaseButton::setBackground(const QColor& c) {
    current_ = c;
    update();
}

void OVBaseButton::enterEvent(QEnterEvent* e) {
    QPushButton::enterEvent(e);
    setBackground(hoverBackgroundColor);
    isMouseIn_ = true;
}

void OVBaseButton::leaveEvent(QEvent* e) {
    QPushButton::leaveEvent(e);
    setBackground(normalBackgroundColor);
    isMouseIn_ = false;
}

void OVBaseButton::mousePressEvent(QMouseEvent* e) {
    QPushButton::mousePressEvent(e);
    setBackground(pressBackgroundColor);
    isMouseIn_ = true;
}

void OVBaseButton::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) update();
}

void OVBaseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The disabled colour is kept for the button's users; the button itself
    // keeps its colour and, as a disabled push button does, dims its title.
    p.setBrush(current_);
    p.drawRoundedRect(rect(), 4, 4);
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 110));
    p.drawText(rect(), Qt::AlignCenter, text());
}
