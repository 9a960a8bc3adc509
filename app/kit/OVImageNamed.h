#pragma once
// The application's small interface images by name ("mic_icon",
// "meetingroom_icon_mic_ban", ...). They are drawn here rather than shipped
// as files: plain shapes in the window's white on a clear ground, and the
// home window's card grounds ("meeting_bg_*"), which fill their tile. A name
// the application does not know gives a null pixmap.

#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap ov_imageNamed(const QString& name, QSize size);
// Shows the named image in the label and remembers the name (the
// "ov_imageName" property), so that a view can tell which image it shows.
void ov_setImageNamed(QLabel* label, const QString& name);
QString ov_imageNameOf(const QWidget* view);
