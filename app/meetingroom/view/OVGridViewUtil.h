#pragma once
// The five fixed arrangements of the grid layout (1, 2, 3-4, 5-6 and 7-9
// members). Each operation makes its tiles with an empty placeholder, adds
// them to the container in order (a later tile lies above an earlier one)
// and appends them to the holder, row by row, left to right. Tiles follow
// the container on every resize. Nothing is removed: clearing is the
// caller's job.
//
// Widgets sit on whole pixels: a rectangle's edges are rounded to the
// nearest pixel, so neighbouring tiles still touch; the exact rectangles are
// those of frameForTile.

#include <QList>
#include <QRectF>
#include <QSizeF>

class QWidget;
class OVMeetingGalleryMediaView;

class OVGridViewUtil {
public:
    using Holder = QList<OVMeetingGalleryMediaView*>;
    static void configGridView1(QWidget* container, Holder& holder);
    static void configGridView2(QWidget* container, Holder& holder);
    static void configGridView34(QWidget* container, Holder& holder);
    static void configGridView56(QWidget* container, Holder& holder);
    static void configGridView79(QWidget* container, Holder& holder);

    // The rectangle of tile `index` (0-based) among `tiles` (1, 2, 4, 6 or
    // 9) in a container of the size; y grows downward from the top edge.
    static QRectF frameForTile(int tiles, int index, QSizeF container);
};
