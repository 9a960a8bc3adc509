#include "app/kit/OVImageNamed.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kRed(0xF5, 0x4A, 0x45);

void drawMic(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, r.width() / 10));
    p.setBrush(Qt::NoBrush);
    const QRectF capsule(r.center().x() - r.width() * 0.15, r.top() + r.height() * 0.1, r.width() * 0.3,
                         r.height() * 0.5);
    p.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
    p.drawArc(QRectF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.3, r.width() * 0.5, r.height() * 0.45),
              180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.75), QPointF(r.center().x(), r.bottom() - 1));
}

void drawCamera(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, r.width() / 10));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r.left() + 1, r.top() + r.height() * 0.3, r.width() * 0.6, r.height() * 0.4), 2, 2);
    QPainterPath lens;
    lens.moveTo(r.left() + r.width() * 0.65, r.center().y());
    lens.lineTo(r.right() - 1, r.top() + r.height() * 0.3);
    lens.lineTo(r.right() - 1, r.top() + r.height() * 0.7);
    lens.closeSubpath();
    p.drawPath(lens);
}

void drawBan(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kRed, r.width() / 8));
    p.drawLine(r.topRight() + QPointF(-1, 1), r.bottomLeft() + QPointF(1, -1));
}

void drawLock(QPainter& p, const QRectF& r, bool locked) {
    p.setPen(QPen(kWhite, r.width() / 10));
    p.setBrush(Qt::NoBrush);
    const QRectF body(r.left() + 1, r.center().y(), r.width() - 2, r.height() / 2 - 1);
    p.drawRect(body);
    QRectF shackle(r.left() + r.width() * 0.2, r.top() + 1, r.width() * 0.6, r.height() * 0.8);
    if (!locked) shackle.translate(r.width() * 0.25, -1);
    p.drawArc(shackle, 0, 180 * 16);
}

void drawBadNetwork(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double h = r.height() * (i + 1) / 3.0;
        p.setBrush(i == 0 ? kRed : QColor(255, 255, 255, 90));
        p.drawRect(QRectF(r.left() + i * r.width() / 3.0, r.bottom() - h, r.width() / 3.0 - 1, h));
    }
}

void drawModes(QPainter& p, const QRectF& r, bool grid) {
    p.setPen(QPen(kWhite, 1.5));
    p.setBrush(Qt::NoBrush);
    if (grid) {
        p.drawRect(r.adjusted(1, 1, -r.width() / 2, -r.height() / 2));
        p.drawRect(r.adjusted(r.width() / 2, 1, -1, -r.height() / 2));
        p.drawRect(r.adjusted(1, r.height() / 2, -r.width() / 2, -1));
        p.drawRect(r.adjusted(r.width() / 2, r.height() / 2, -1, -1));
    } else {
        p.drawRect(r.adjusted(1, r.height() * 0.35, -1, -1));
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(r.left() + 1 + i * r.width() / 3, r.top() + 1, r.width() / 3 - 2, r.height() * 0.25));
    }
}

// The empty meeting list: a calendar sheet with no entries, in light grey
// with the accent colour on its binding rings.
void drawNoData(QPainter& p, const QRectF& r) {
    const QColor sheet(0xE6, 0xEA, 0xF0), edge(0xC5, 0xCC, 0xD6), accent(0x44, 0x8A, 0xFF);
    const QRectF page(r.left() + r.width() * 0.15, r.top() + r.height() * 0.18, r.width() * 0.7, r.height() * 0.7);
    p.setPen(QPen(edge, std::max(1.0, r.width() / 60)));
    p.setBrush(sheet);
    p.drawRoundedRect(page, r.width() / 20, r.width() / 20);
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawRect(QRectF(page.left(), page.top(), page.width(), page.height() * 0.2));
    p.setBrush(accent);
    for (double x : {0.3, 0.7})
        p.drawRoundedRect(QRectF(page.left() + page.width() * x - r.width() * 0.03, r.top() + r.height() * 0.1,
                                 r.width() * 0.06, r.height() * 0.18),
                          r.width() * 0.03, r.width() * 0.03);
    p.setPen(QPen(edge, std::max(1.0, r.width() / 40), Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const double y = page.top() + page.height() * (0.42 + 0.16 * i);
        p.drawLine(QPointF(page.left() + page.width() * 0.18, y), QPointF(page.right() - page.width() * 0.18, y));
    }
}

// The tick of a list row: a filled accent circle with a white tick when
// ticked, an empty grey ring when not.
void drawTick(QPainter& p, const QRectF& r, bool ticked) {
    const QRectF ring = r.adjusted(1, 1, -1, -1);
    if (ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x44, 0x8A, 0xFF));
        p.drawEllipse(ring);
        p.setPen(QPen(kWhite, std::max(1.5, r.width() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52),
                                  QPointF(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68),
                                  QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.36)}));
    } else {
        p.setPen(QPen(QColor(0xB8, 0xBE, 0xC8), std::max(1.0, r.width() / 12)));
        p.setBrush(kWhite);
        p.drawEllipse(ring);
    }
}

}  // namespace

QPixmap ov_imageNamed(const QString& name, QSize size) {
    if (size.isEmpty()) return {};
    QPixmap pm(size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size.width(), size.height());
    if (name == "meetingroom_icon_mic" || name == "mic_icon") {
        drawMic(p, r, kWhite);
    } else if (name == "meetingroom_icon_mic_ban" || name == "mic_icon_red") {
        drawMic(p, r, name == "mic_icon_red" ? kRed : kWhite);
        drawBan(p, r);
    } else if (name == "icon_mic_notbban") {
        drawMic(p, r, QColor(255, 255, 255, 200));
    } else if (name == "icon_mic_ban") {
        drawMic(p, r, QColor(255, 255, 255, 200));
        drawBan(p, r);
    } else if (name.startsWith("mic_icon") && name.size() == 9 && name.back() >= '0' && name.back() <= '3') {
        // The speaking animation: the microphone filling up in four steps.
        const int level = name.back().digitValue();
        p.fillRect(QRectF(r.left() + r.width() * 0.35, r.top() + r.height() * (0.6 - 0.12 * level), r.width() * 0.3,
                          r.height() * 0.12 * level),
                   QColor(0x4C, 0xD9, 0x64));
        drawMic(p, r, kWhite);
    } else if (name == "icon_speaker_ban") {
        p.setPen(QPen(kWhite, r.width() / 10));
        p.drawPolygon(QPolygonF({QPointF(r.left() + 1, r.height() * 0.35), QPointF(r.width() * 0.35, r.height() * 0.35),
                                 QPointF(r.width() * 0.6, r.top() + 1), QPointF(r.width() * 0.6, r.bottom() - 1),
                                 QPointF(r.width() * 0.35, r.height() * 0.65), QPointF(r.left() + 1, r.height() * 0.65)}));
        drawBan(p, r);
    } else if (name == "icon_camera_ban") {
        drawCamera(p, r, QColor(255, 255, 255, 200));
        drawBan(p, r);
    } else if (name == "user") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x8A, 0x8D, 0x93));
        p.drawEllipse(r);
        p.setBrush(kWhite);
        p.drawEllipse(QRectF(r.width() * 0.35, r.height() * 0.2, r.width() * 0.3, r.height() * 0.3));
        p.drawPie(QRectF(r.width() * 0.2, r.height() * 0.55, r.width() * 0.6, r.height() * 0.6), 0, 180 * 16);
    } else if (name == "video_icon") {
        drawCamera(p, r, kWhite);
    } else if (name == "video_icon_red") {
        drawCamera(p, r, kRed);
        drawBan(p, r);
    } else if (name == "icon_meetingroom_lock" || name == "icon_meetingroom_unlock") {
        drawLock(p, r, name == "icon_meetingroom_lock");
    } else if (name == "meeting_media_badnetwork_icon") {
        drawBadNetwork(p, r);
    } else if (name == "mode_grid_icon" || name == "mode_gallery_icon") {
        drawModes(p, r, name == "mode_grid_icon");
    } else if (name == "meeting_noData_placeholder") {
        drawNoData(p, r);
    } else if (name == "icon_selected" || name == "icon_unselected") {
        drawTick(p, r, name == "icon_selected");
    } else {
        return {};
    }
    return pm;
}

void ov_setImageNamed(QLabel* label, const QString& name) {
    label->setProperty("ov_imageName", name);
    label->setPixmap(ov_imageNamed(name, label->size()));
}

QString ov_imageNameOf(const QWidget* view) { return view->property("ov_imageName").toString(); }
