#include "app/meetingroom/view/OVGridViewUtil.h"

#include <QEvent>
#include <QPointer>

#include "app/meetingroom/view/OVMeetingGalleryMediaView.h"

namespace {

// Keeps every ruled tile of one container in place when it is resized.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget* container) : QObject(container), container_(container) {
        setObjectName("OVGridFrameKeeper");
        container->installEventFilter(this);
    }
    static void place(QWidget* container) {
        const QSizeF size = container->size();
        for (auto* tile : container->findChildren<OVMeetingGalleryMediaView*>(Qt::FindDirectChildrenOnly))
            if (tile->frameRule) tile->setGeometry(pixels(tile->frameRule(size)));
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == container_ && e->type() == QEvent::Resize) place(container_);
        return false;
    }
    // Edges rounded one by one, so touching rectangles stay touching.
    static QRect pixels(const QRectF& r) {
        const int l = qRound(r.left()), t = qRound(r.top());
        return QRect(l, t, qRound(r.right()) - l, qRound(r.bottom()) - t);
    }

private:
    QPointer<QWidget> container_;
};

void build(QWidget* container, OVGridViewUtil::Holder& holder, int tiles) {
    if (!container->findChild<FrameKeeper*>("OVGridFrameKeeper", Qt::FindDirectChildrenOnly))
        new FrameKeeper(container);
    for (int i = 0; i < tiles; ++i) {
        auto* tile = new OVMeetingGalleryMediaView(container);
        tile->setPlaceholderString(QString());
        tile->frameRule = [tiles, i](QSizeF size) { return OVGridViewUtil::frameForTile(tiles, i, size); };
        tile->setGeometry(FrameKeeper::pixels(tile->frameRule(container->size())));
        tile->show();
        holder.append(tile);
    }
}

}  // namespace

QRectF OVGridViewUtil::frameForTile(int tiles, int index, QSizeF c) {
    const double W = c.width(), H = c.height();
    switch (tiles) {
        case 1:
            return {0, 0, W, H};
        case 2:
            return index == 0 ? QRectF(0, 0, W, H) : QRectF(20, 20, 160, 90);
        case 4: {
            const double w = W / 2, h = H / 2;
            return {(index % 2) * w, (index / 2) * h, w, h};
        }
        case 6: {
            // Two rows of 16:9 tiles on the horizontal mid-line; their height
            // follows the width only, so a wide container cuts them off.
            const double w = W / 3, h = 0.5625 * w;
            return {(index % 3) * w, index < 3 ? H / 2 - h : H / 2, w, h};
        }
        case 9: {
            const double w = W / 3, h = H / 3;
            return {(index % 3) * w, (index / 3) * h, w, h};
        }
        default:
            return {};
    }
}

void OVGridViewUtil::configGridView1(QWidget* container, Holder& holder) { build(container, holder, 1); }
void OVGridViewUtil::configGridView2(QWidget* container, Holder& holder) { build(container, holder, 2); }
void OVGridViewUtil::configGridView34(QWidget* container, Holder& holder) { build(container, holder, 4); }
void OVGridViewUtil::configGridView56(QWidget* container, Holder& holder) { build(container, holder, 6); }
void OVGridViewUtil::configGridView79(QWidget* container, Holder& holder) { build(container, holder, 9); }
