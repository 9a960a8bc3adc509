#include "app/kit/LayoutHelper.h"

#include <QWidget>

void LayoutHelper::layoutHBox(const std::vector<QWidget*>& leftViews, int leftMargin, int leftSpacing,
                              QWidget* centerView, const std::vector<QWidget*>& rightViews, int rightMargin,
                              int rightSpacing) {
    int x = leftMargin;
    for (QWidget* v : leftViews) {
        if (!v || v->isHidden()) continue;
        v->move(x, v->y());
        x = v->x() + v->width() + leftSpacing;
    }
    const QWidget* parent = centerView ? centerView->parentWidget() : nullptr;
    int r = (parent ? parent->width() : 0) - rightMargin;
    for (auto it = rightViews.rbegin(); it != rightViews.rend(); ++it) {
        QWidget* v = *it;
        if (!v || v->isHidden()) continue;
        v->move(r - v->width(), v->y());
        r = v->x() - rightSpacing;
    }
    if (centerView && !centerView->isHidden()) centerView->setGeometry(x, centerView->y(), r - x, centerView->height());
}
