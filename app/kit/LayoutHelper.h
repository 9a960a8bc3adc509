#pragma once
// Frame layout of a horizontal row: views on the left from a margin, views
// on the right from the other margin, and a centre view taking what is left
// between them. Hidden views take no place.

#include <vector>

class QWidget;

class LayoutHelper {
public:
    static void layoutHBox(const std::vector<QWidget*>& leftViews, int leftMargin, int leftSpacing, QWidget* centerView,
                           const std::vector<QWidget*>& rightViews, int rightMargin, int rightSpacing);
};
