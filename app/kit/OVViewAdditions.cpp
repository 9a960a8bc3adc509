#include "app/kit/OVViewAdditions.h"

#include <cmath>

#include <QEnterEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

QRect ov_aspectFillSourceRect(const QSize& source, const QSize& target) {
    if (source.isEmpty() || target.isEmpty()) return {};
    const float sx = static_cast<float>(target.width()) / static_cast<float>(source.width());
    const float sy = static_cast<float>(target.height()) / static_cast<float>(source.height());
    if (sy >= sx) {
        const int w = static_cast<int>(std::floor(static_cast<float>(target.width()) / sy));
        return QRect((source.width() - w) / 2, 0, w, source.height());
    }
    const int h = static_cast<int>(std::floor(static_cast<float>(target.height()) / sx));
    return QRect(0, (source.height() - h) / 2, source.width(), h);
}

QImage ov_resizeImage(const QImage& image, const QSize& size) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    const QRect from = ov_aspectFillSourceRect(image.size(), size);
    if (from.isEmpty()) return out;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(QPoint(0, 0), size), image, from);
    return out;
}

void ov_setAspectFillImage(QLabel* view, const QImage& image) {
    if (!view) return;
    const QSize size = view->size();
    view->setPixmap(QPixmap::fromImage(size.isEmpty() ? image : ov_resizeImage(image, size)));
}

void ov_beginShakeAnimation(QWidget* window) {
    if (!window) return;
    const QPoint origin = window->pos();
    const int d = static_cast<int>(static_cast<float>(window->width()) * 0.01f);
    auto* a = new QPropertyAnimation(window, "pos", window);
    a->setDuration(500);
    constexpr int kShakes = 20;
    for (int i = 0; i < kShakes; ++i) {
        a->setKeyValueAt((2.0 * i + 1) / (2.0 * kShakes + 1), origin - QPoint(d, 0));
        a->setKeyValueAt((2.0 * i + 2) / (2.0 * kShakes + 1), origin + QPoint(d, 0));
    }
    a->setStartValue(origin);
    a->setEndValue(origin);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

QList<int> OVTableContextMenu::rowsForClick(QAbstractItemView* view, const QPoint& point) {
    const QModelIndex index = view->indexAt(point);
    if (!index.isValid()) return {};
    QItemSelectionModel* selection = view->selectionModel();
    if (selection && !selection->isRowSelected(index.row(), index.parent())) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    QList<int> rows;
    if (selection)
        for (const QModelIndex& r : selection->selectedRows()) rows << r.row();
    if (rows.isEmpty()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void OVTableContextMenu::install(QAbstractItemView* view, ContextMenuDelegate* delegate) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, delegate](const QPoint& p) {
        const QList<int> rows = rowsForClick(view, p);
        if (rows.isEmpty() || !delegate) return;
        if (QMenu* menu = delegate->tableViewMenuForRows(view, rows)) menu->popup(view->viewport()->mapToGlobal(p));
    });
}

OVMouseTextField::OVMouseTextField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setCursor(Qt::ArrowCursor);
}

void OVMouseTextField::enterEvent(QEnterEvent* e) {
    isMouseIn_ = true;
    setCursor(Qt::ArrowCursor);
    QLineEdit::enterEvent(e);
}

void OVMouseTextField::leaveEvent(QEvent* e) {
    isMouseIn_ = false;
    QLineEdit::leaveEvent(e);
}

void ov_fixWindowSize(QWidget* window, bool titleAndCloseOnly) {
    if (titleAndCloseOnly) {
        const Qt::WindowFlags type = window->windowFlags() & Qt::WindowType_Mask;
        window->setWindowFlags(type | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    }
    window->setFixedSize(window->size());
}

QMenu* ov_menuOnDarkGround(QMenu* menu) {
    if (menu)
        menu->setStyleSheet(
            "QMenu{background:#3A3C42;border:1px solid #55575E;padding:4px 0;}"
            "QMenu::item{color:white;background:transparent;padding:6px 20px 6px 12px;}"
            "QMenu::icon{padding-left:12px;}"
            "QMenu::item:selected{background:rgba(0,0,0,102);}"
            "QMenu::item:disabled{color:rgba(255,255,255,128);}"
            "QCheckBox{color:white;}");
    return menu;
}
