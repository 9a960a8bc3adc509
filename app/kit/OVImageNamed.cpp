#include "app/kit/OVImageNamed.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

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

// A loudspeaker: the box and its cone, with `waves` sound arcs before it.
void drawSpeaker(QPainter& p, const QRectF& r, const QColor& c, int waves) {
    p.setPen(QPen(c, r.width() / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(r.left() + 1, r.top() + r.height() * 0.35),
                             QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.35),
                             QPointF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.12),
                             QPointF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.88),
                             QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.65),
                             QPointF(r.left() + 1, r.top() + r.height() * 0.65)}));
    for (int i = 0; i < waves; ++i) {
        const double w = r.width() * (0.3 + 0.25 * i);
        p.drawArc(QRectF(r.left() + r.width() * 0.55 - w / 2, r.center().y() - w / 2, w, w), -50 * 16, 100 * 16);
    }
}

// A screen on its stand with an arrow rising out of it: sharing what it shows.
void drawShare(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, r.width() / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF screen(r.left() + 1, r.top() + r.height() * 0.12, r.width() - 2, r.height() * 0.62);
    p.drawRoundedRect(screen, r.width() / 16, r.width() / 16);
    p.drawLine(QPointF(r.left() + r.width() * 0.3, r.bottom() - 1),
               QPointF(r.right() - r.width() * 0.3, r.bottom() - 1));
    const double cx = r.center().x();
    p.drawLine(QPointF(cx, screen.bottom() - r.height() * 0.12), QPointF(cx, screen.top() + r.height() * 0.14));
    p.drawPolyline(QPolygonF({QPointF(cx - r.width() * 0.16, screen.top() + r.height() * 0.28),
                              QPointF(cx, screen.top() + r.height() * 0.12),
                              QPointF(cx + r.width() * 0.16, screen.top() + r.height() * 0.28)}));
}

// A cog: a ring with eight teeth around a hole.
void drawSetting(QPainter& p, const QRectF& r, const QColor& c) {
    const QPointF o = r.center();
    const double outer = r.width() * 0.46, inner = r.width() * 0.34;
    QPainterPath cog;
    for (int i = 0; i < 16; ++i) {
        const double a0 = (i * 22.5 - 6) * M_PI / 180, a1 = (i * 22.5 + 6) * M_PI / 180;
        const double rad = (i % 2 == 0) ? outer : inner;
        const QPointF p0(o.x() + rad * std::cos(a0), o.y() + rad * std::sin(a0));
        const QPointF p1(o.x() + rad * std::cos(a1), o.y() + rad * std::sin(a1));
        if (i == 0)
            cog.moveTo(p0);
        else
            cog.lineTo(p0);
        cog.lineTo(p1);
    }
    cog.closeSubpath();
    cog.addEllipse(o, r.width() * 0.14, r.width() * 0.14);
    cog.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(cog);
}

// A plain tick, as a chosen menu item carries it.
void drawCheck(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, std::max(1.5, r.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.18, r.top() + r.height() * 0.52),
                              QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.75),
                              QPointF(r.left() + r.width() * 0.82, r.top() + r.height() * 0.28)}));
}

// The region choice of the share picker, on the picker's light ground: a
// dashed frame in the accent colour with solid corner marks, as a region
// being drawn looks.
void drawCaptureRegion(QPainter& p, const QRectF& r) {
    const QColor accent(0x44, 0x8A, 0xFF);
    const QRectF f = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    QPen dashed(accent, std::max(1.0, r.width() / 30), Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(QColor(0x44, 0x8A, 0xFF, 30));
    p.drawRect(f);
    p.setPen(QPen(accent, std::max(2.0, r.width() / 14), Qt::SolidLine, Qt::SquareCap));
    const double m = f.width() * 0.22;
    for (const QPointF& corner : {f.topLeft(), f.topRight(), f.bottomLeft(), f.bottomRight()}) {
        const double dx = corner.x() < f.center().x() ? m : -m, dy = corner.y() < f.center().y() ? m : -m;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
    p.setPen(QPen(accent, std::max(1.0, r.width() / 30)));
    const QPointF o = f.center();
    p.drawLine(o - QPointF(m / 2, 0), o + QPointF(m / 2, 0));
    p.drawLine(o - QPointF(0, m / 2), o + QPointF(0, m / 2));
}

// The whiteboard standing in for a shared board: a board on its easel with
// a stroke written on it, faint on the dark stage.
void drawWhiteboard(QPainter& p, const QRectF& r) {
    const QColor faint(255, 255, 255, 64);
    p.setPen(QPen(faint, std::max(1.5, r.width() / 24), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF board(r.left() + r.width() * 0.1, r.top() + r.height() * 0.12, r.width() * 0.8, r.height() * 0.56);
    p.drawRoundedRect(board, r.width() / 24, r.width() / 24);
    p.drawLine(QPointF(r.center().x(), board.bottom()), QPointF(r.left() + r.width() * 0.3, r.bottom() - 2));
    p.drawLine(QPointF(r.center().x(), board.bottom()), QPointF(r.right() - r.width() * 0.3, r.bottom() - 2));
    QPainterPath stroke;
    stroke.moveTo(board.left() + board.width() * 0.15, board.center().y() + board.height() * 0.15);
    stroke.cubicTo(board.left() + board.width() * 0.35, board.top() + board.height() * 0.1,
                   board.left() + board.width() * 0.55, board.bottom() - board.height() * 0.1,
                   board.right() - board.width() * 0.15, board.center().y() - board.height() * 0.15);
    p.drawPath(stroke);
}

// The fold arrow of the compact panel: a chevron pointing up or down.
void drawChevron(QPainter& p, const QRectF& r, bool up) {
    p.setPen(QPen(kWhite, std::max(1.5, r.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double tip = up ? r.top() + r.height() * 0.32 : r.bottom() - r.height() * 0.32;
    const double ends = up ? r.bottom() - r.height() * 0.32 : r.top() + r.height() * 0.32;
    p.drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.2, ends), QPointF(r.center().x(), tip),
                              QPointF(r.right() - r.width() * 0.2, ends)}));
}

// The home window's three big cards: a rounded tile in a diagonal gradient
// of its own colour, with a large faint symbol in its lower right corner,
// clear of the white titles the card writes in its upper left.
enum class CardSymbol { Calendar, Camera, Enter };
void drawCardGround(QPainter& p, const QRectF& r, const QColor& from, const QColor& to, CardSymbol symbol) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const double radius = std::min(r.width(), r.height()) * 0.06;
    p.drawRoundedRect(r, radius, radius);
    // Two soft discs give the ground some depth.
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(r.right() - r.width() * 0.05, r.top() + r.height() * 0.1), r.height() * 0.55,
                  r.height() * 0.55);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.2, r.bottom() + r.height() * 0.15), r.height() * 0.45,
                  r.height() * 0.45);
    const double s = r.height() * 0.42;
    const QRectF box(r.right() - s * 1.35, r.bottom() - s * 1.2, s, s);
    const QColor ink(255, 255, 255, 150);
    p.setPen(QPen(ink, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
        case CardSymbol::Calendar: {
            const QRectF sheet(box.left(), box.top() + s * 0.12, s, s * 0.88);
            p.drawRoundedRect(sheet, s / 10, s / 10);
            p.drawLine(QPointF(sheet.left(), sheet.top() + s * 0.25), QPointF(sheet.right(), sheet.top() + s * 0.25));
            p.drawLine(QPointF(sheet.left() + s * 0.28, box.top()),
                       QPointF(sheet.left() + s * 0.28, sheet.top() + s * 0.12));
            p.drawLine(QPointF(sheet.right() - s * 0.28, box.top()),
                       QPointF(sheet.right() - s * 0.28, sheet.top() + s * 0.12));
            p.drawLine(QPointF(sheet.center().x() - s * 0.12, sheet.top() + s * 0.55),
                       QPointF(sheet.center().x() + s * 0.22, sheet.top() + s * 0.55));
            p.drawLine(QPointF(sheet.center().x() + s * 0.05, sheet.top() + s * 0.4),
                       QPointF(sheet.center().x() + s * 0.05, sheet.top() + s * 0.72));
            break;
        }
        case CardSymbol::Camera:
            drawCamera(p, box, ink);
            break;
        case CardSymbol::Enter: {
            // A door frame with an arrow going in.
            p.drawPolyline(
                QPolygonF({QPointF(box.left() + s * 0.45, box.top() + s * 0.1),
                           QPointF(box.right(), box.top() + s * 0.1), QPointF(box.right(), box.bottom() - s * 0.1),
                           QPointF(box.left() + s * 0.45, box.bottom() - s * 0.1)}));
            p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.left() + s * 0.68, box.center().y()));
            p.drawPolyline(QPolygonF({QPointF(box.left() + s * 0.46, box.center().y() - s * 0.2),
                                      QPointF(box.left() + s * 0.68, box.center().y()),
                                      QPointF(box.left() + s * 0.46, box.center().y() + s * 0.2)}));
            break;
        }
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
        drawSpeaker(p, r, kWhite, 0);
        drawBan(p, r);
    } else if (name == "icon_camera_ban") {
        drawCamera(p, r, QColor(255, 255, 255, 200));
        drawBan(p, r);
    } else if (name == "user" || name == "icon_avatar_placeHolder") {
        // A member without a picture, and the user's own avatar until his arrives.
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
    } else if (name == "meeting_locked" || name == "meeting_unlocked") {
        // The More menu's lock item shows what choosing it does.
        drawLock(p, r, name == "meeting_locked");
    } else if (name == "meeting_media_badnetwork_icon") {
        drawBadNetwork(p, r);
    } else if (name == "mode_grid_icon" || name == "mode_gallery_icon") {
        drawModes(p, r, name == "mode_grid_icon");
    } else if (name == "meeting_noData_placeholder") {
        drawNoData(p, r);
    } else if (name == "icon_selected" || name == "icon_unselected") {
        drawTick(p, r, name == "icon_selected");
    } else if (name == "meeting_menu_icon_mic") {
        drawMic(p, r, kWhite);
    } else if (name == "meeting_menu_icon_speaker") {
        drawSpeaker(p, r, kWhite, 2);
    } else if (name == "meeting_menu_icon_share") {
        drawShare(p, r, kWhite);
    } else if (name == "meeting_menu_icon_setting") {
        drawSetting(p, r, kWhite);
    } else if (name == "meeting_menu_icon_select") {
        drawCheck(p, r, kWhite);
    } else if (name == "meeting_sharing_capture_icon") {
        drawCaptureRegion(p, r);
    } else if (name == "meeting_whiteboard_icon") {
        drawWhiteboard(p, r);
    } else if (name == "record_icon_arrow_up" || name == "record_icon_arrow_down") {
        drawChevron(p, r, name == "record_icon_arrow_up");
    } else if (name == "meeting_bg_arrangeMeeting") {
        drawCardGround(p, r, QColor(0x5C, 0x9B, 0xFF), QColor(0x2F, 0x6B, 0xF0), CardSymbol::Calendar);
    } else if (name == "meeting_bg_joinMeeting") {
        // Shown on the quick-start card: the camera of a meeting started now.
        drawCardGround(p, r, QColor(0xFF, 0xA2, 0x4C), QColor(0xF5, 0x73, 0x2E), CardSymbol::Camera);
    } else if (name == "voice_wizard_progress_background" || name == "voice_wizard_progress_foreground") {
        // The level meter's bars: a light ground and the blue level over it.
        p.setPen(Qt::NoPen);
        p.setBrush(name == "voice_wizard_progress_background" ? QColor(0xE5, 0xE5, 0xE5) : QColor(0x44, 0x8A, 0xFF));
        p.drawRoundedRect(r, 3, 3);
    } else if (name == "meeting_bg_quickStart") {
        // Shown on the join card: stepping into a meeting.
        drawCardGround(p, r, QColor(0x3F, 0xD0, 0xA0), QColor(0x1F, 0xA8, 0x7E), CardSymbol::Enter);
    } else {
        return {};
    }
    return pm;
}

namespace {

// The icons handed out so far, by name and size; it ends with the
// application, so no picture outlives the toolkit that draws it.
class IconStore : public QObject {
public:
    using QObject::QObject;
    static IconStore* of(QCoreApplication* app) {
        static QPointer<IconStore> store;
        if (!store) store = new IconStore(app);
        return store;
    }
    QHash<QString, QIcon> icons;
};

}  // namespace

QIcon ov_iconNamed(const QString& name, QSize size) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        const QPixmap pm = ov_imageNamed(name, size);
        return pm.isNull() ? QIcon() : QIcon(pm);
    }
    QHash<QString, QIcon>& icons = IconStore::of(app)->icons;
    const QString key = QStringLiteral("%1@%2x%3").arg(name).arg(size.width()).arg(size.height());
    if (auto found = icons.constFind(key); found != icons.constEnd()) return *found;
    const QPixmap pm = ov_imageNamed(name, size);
    const QIcon icon = pm.isNull() ? QIcon() : QIcon(pm);
    icons.insert(key, icon);
    return icon;
}

void ov_setImageNamed(QLabel* label, const QString& name) {
    label->setProperty("ov_imageName", name);
    label->setPixmap(ov_imageNamed(name, label->size()));
}

QString ov_imageNameOf(const QWidget* view) { return view->property("ov_imageName").toString(); }
