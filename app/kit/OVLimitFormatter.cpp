#include "app/kit/OVLimitFormatter.h"

#include <climits>

bool OVLimitFormatter::isPartialStringValid(const QString& p) const {
    const int length = static_cast<int>(p.size());
    if (isOnlyNumber_) regex_ = QStringLiteral("[0-9]*");
    if (!regex_.isEmpty()) {
        QRegularExpression re(QRegularExpression::anchoredPattern(regex_));
        if (!re.match(p).hasMatch()) return false;
    }
    if (limitLength_ != 0 && length > limitLength_) return false;
    if (inputProgressBlock) inputProgressBlock(length, limitLength_ ? limitLength_ : INT_MAX);
    return true;
}

QValidator::State OVLimitFormatter::validate(QString& input, int&) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
