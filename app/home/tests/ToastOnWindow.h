#pragma once
// Whether a toast can be read where it stands: in a picture of its window
// (or of the screen), the toast's rectangle is mostly its dark box, with
// light text pixels on it (a toast under other widgets keeps well under
// three quarters of its box), and it lies whole inside the window.
#include <QImage>
#include <QRect>

#include <string>

#include "app/kit/OVToast.h"

struct OVToastInk {
    double darkShare = 0;  // of the rectangle's pixels
    int light = 0;         // pixels of the white text
};

inline OVToastInk ovToastInk(const QImage& picture, const QRect& rect) {
    OVToastInk ink;
    int dark = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (!picture.valid(x, y)) continue;
            const int grey = qGray(picture.pixel(x, y));
            ++all;
            if (grey < 60) ++dark;
            if (grey > 200) ++ink.light;
        }
    ink.darkShare = all ? double(dark) / all : 0;
    return ink;
}

// Empty when `toast` is legible in `picture` of `window`, whose top left
// corner is at `origin` of the picture; otherwise what is wrong.
inline std::string ovToastIllegible(const QImage& picture, QPoint origin, QWidget* window, OVToast* toast) {
    if (!toast || !toast->isVisible()) return "no toast shows";
    if (!window->rect().contains(toast->geometry())) return "the toast reaches out of its window";
    // The label shows the text in the lines the box was measured by.
    if (QString(toast->textField()->text()).remove('\n') != toast->text()) return "the toast's text is cut";
    const int needed = toast->textField()->sizeHint().height();
    if (needed > toast->textField()->height())
        return "the toast's text runs out of its box (" + std::to_string(needed) + " high in " +
               std::to_string(toast->textField()->height()) + ")";
    const OVToastInk ink = ovToastInk(picture, toast->geometry().translated(origin));
    if (ink.darkShare < 0.75 || ink.light < 30)
        return "the toast's box is not on screen (dark share " + std::to_string(ink.darkShare) + ", light pixels " +
               std::to_string(ink.light) + ")";
    return {};
}
