#include "app/kit/OnlyIntegerValueFormatter.h"

#include <QApplication>
#include <QRegularExpression>

bool OnlyIntegerValueFormatter::isPartialStringValid(const QString& proposed) const {
    if (proposed.isEmpty()) return true;
    if (limitLength_ != 0 && proposed.size() > limitLength_) return false;
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (integer.match(proposed).hasMatch()) return true;
    QApplication::beep();
    return false;
}

QValidator::State OnlyIntegerValueFormatter::validate(QString& input, int&) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
