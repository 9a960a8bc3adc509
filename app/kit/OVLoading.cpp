#include "app/kit/OVLoading.h"

#include <QEvent>

#include <cstdio>
#include <string>

#include "shared/OVLoggerSetup.h"
#include "app/kit/OVToast.h"

namespace {
QPointer<QProgressBar> gIndicator;

// A view as it describes itself in a line: its class and address.
std::string describe(const QWidget* view) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(view));
    return std::string("<") + view->metaObject()->className() + ": " + address + ">";
}

// Keeps the indicator centred when its host resizes.
class Follower : public QObject {
public:
    Follower(QProgressBar* bar, QPoint offset) : QObject(bar), bar_(bar), offset_(offset) {}
    void place() {
        if (auto* host = bar_->parentWidget()) {
            QPoint c = OVLoading::centreFor(host, offset_);
            bar_->move(c.x() - bar_->width() / 2, c.y() - bar_->height() / 2);
        }
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) place();
        return false;
    }

private:
    QProgressBar* bar_;
    QPoint offset_;
};
}  // namespace

QPoint OVLoading::centreFor(const QWidget* host, QPoint offset) {
    return QPoint(host->width() / 2 + offset.x(), host->height() / 2 + offset.y());
}

void OVLoading::showLoading() { showLoading(nullptr, QPoint()); }

void OVLoading::showLoading(QWidget* view, QPoint offset) {
    hideLoading();
    if (!view) view = OVToast::keyContentView();
    // Without a window to go on the indicator is still made and kept, only
    // not placed; the one it replaces, removed or never placed, goes.
    if (gIndicator && !gIndicator->parentWidget()) gIndicator->deleteLater();
    auto* bar = new QProgressBar(view);
    bar->setObjectName("OVLoading");
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 8);
    gIndicator = bar;
    if (view) {
        auto* f = new Follower(bar, offset);
        view->installEventFilter(f);
        f->place();
        bar->show();
        bar->raise();
    }
    ATHLogInfo("App", "%s Loading 显示 %s", __func__, view ? describe(view).c_str() : "(null)");
}

void OVLoading::hideLoading() {
    if (!gIndicator || !gIndicator->parentWidget()) return;
    ATHLogInfo("App", "%s Loading 移除 %s", __func__, describe(gIndicator->parentWidget()).c_str());
    // Taken off its view and kept, placed nowhere, as the indicator last
    // made; the next one shown lets it go.
    gIndicator->hide();
    gIndicator->setParent(nullptr);
}

QProgressBar* OVLoading::indicator() { return gIndicator.data(); }
