#include "app/shell/OVLoginLogoImageView.h"

#include <QMouseEvent>
#include <cmath>

QPointF OVLoginLogoImageView::dragStep(QPointF& pending, QPointF delta, double threshold) {
    QPointF offset = pending + delta;
    if (std::fabs(offset.x()) >= threshold || std::fabs(offset.y()) >= threshold) {
        pending = QPointF();
        return offset;
    }
    pending = offset;
    return QPointF();
}

void OVLoginLogoImageView::mousePressEvent(QMouseEvent* e) {
    last_ = e->globalPosition();
    pending_ = QPointF();
}

void OVLoginLogoImageView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    QPointF now = e->globalPosition();
    QPointF move = dragStep(pending_, now - last_, mouseDragDetectionThreshold);
    last_ = now;
    if (!move.isNull()) window()->move(window()->pos() + move.toPoint());
}
