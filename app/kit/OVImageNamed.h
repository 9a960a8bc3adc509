#pragma once
// The application's small interface images by name ("mic_icon",
// "meetingroom_icon_mic_ban", ...). They are drawn here rather than shipped
// as files: plain shapes in the window's white on a clear ground, and the
// home window's card grounds ("meeting_bg_*"), which fill their tile. A name
// the application does not know gives a null pixmap.

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap ov_imageNamed(const QString& name, QSize size);
// The named image as a button's or menu item's icon at `size`. The same
// name at the same size is the same icon while the application lives: the
// toolkit keeps the pictures it scales from an icon in its shared pixmap
// cache under that picture's identity, so a window made again (each
// meeting's room) finds them there instead of adding new ones. Empty for a
// name the application does not know; drawn afresh without an application.
QIcon ov_iconNamed(const QString& name, QSize size);
// Shows the named image in the label and remembers the name (the
// "ov_imageName" property), so that a view can tell which image it shows.
void ov_setImageNamed(QLabel* label, const QString& name);
QString ov_imageNameOf(const QWidget* view);
