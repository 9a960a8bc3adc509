#pragma once
// Additions the windows share: aspect-filled images, the window shake, the
// right-click rule of lists and tables, and a read-only text field that
// keeps the arrow cursor.

#include <functional>

#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMenu>

// A new image of `size` filled by the centre of `image` at its own aspect ratio.
QImage ov_resizeImage(const QImage& image, const QSize& size);
// The source rectangle ov_resizeImage takes from an image of `source` size.
QRect ov_aspectFillSourceRect(const QSize& source, const QSize& target);
// Sets the image on the label, aspect-filled to the label's size when it has one.
void ov_setAspectFillImage(QLabel* view, const QImage& image);

// Shakes the window sideways: 20 times 1 % of its width to the left and to
// the right within 0.5 s, back at its place at the end.
void ov_beginShakeAnimation(QWidget* window);

// What a list's or table's owner adopts to give the menu of a right click:
// the menu for the selected rows (sorted), or null for none.
class ContextMenuDelegate {
public:
    virtual ~ContextMenuDelegate() = default;
    virtual QMenu* tableViewMenuForRows(QAbstractItemView* tableView, const QList<int>& rows) = 0;
};

// The right-click rule of every list and table: a click on a row that is
// not selected selects it alone; the delegate then gives the menu of the
// selected rows. The delegate (none: no menu) owns the view or outlives it.
class OVTableContextMenu {
public:
    static void install(QAbstractItemView* view, ContextMenuDelegate* delegate);
    // The rows a right click at `point` (viewport coordinates) is for,
    // selecting the clicked row alone when it was not selected; empty
    // when no row is there.
    static QList<int> rowsForClick(QAbstractItemView* view, const QPoint& point);
};

// Makes a window keep the size it has now: the window manager then offers
// no maximise button and no resizing (window managers that ignore the
// maximise hint, as openbox does, still drop the button of a window whose
// smallest and largest sizes are the same). `titleAndCloseOnly` also asks
// for no minimise button.
void ov_fixWindowSize(QWidget* window, bool titleAndCloseOnly = true);

// The meeting room's menus carry white titles and pictures, as the dark
// room does: they stand on a dark ground of their own, not the light one of
// a plain menu, where they could not be read. Gives the menu back.
QMenu* ov_menuOnDarkGround(QMenu* menu);

// A text field that keeps the arrow cursor while the pointer is over it.
class OVMouseTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit OVMouseTextField(QWidget* parent = nullptr);
    bool isMouseIn() const { return isMouseIn_; }

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool isMouseIn_ = false;
};
