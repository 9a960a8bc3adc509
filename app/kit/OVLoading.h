#pragma once
// The one loading indicator of the process: showing it anywhere removes it
// from wherever it was.

#include <QPoint>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

class OVLoading {
public:
    static void showLoading();
    static void showLoading(QWidget* view, QPoint offset);
    static void hideLoading();
    // The indicator last created (null once it was destroyed with its host).
    static QProgressBar* indicator();
    // Where the indicator is placed: centre of `host` plus `offset`.
    static QPoint centreFor(const QWidget* host, QPoint offset);
};
