#pragma once
#include <QColor>
#include <QString>

// A colour from the application's hex strings ("#448AFF", "212427"); an
// invalid QColor for an unusable text.
QColor ov_colorWithHexString(const QString& hex);
// Title colour of a button (its palette's button-text role); an invalid colour
// is ignored.
class QAbstractButton;
void ov_setTitleTextColor(QAbstractButton* button, const QColor& color);
