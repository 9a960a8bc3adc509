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
    const bool typed = p != lastText_ && !storing_;
    lastText_ = p;
    if (typed && inputProgressBlock) inputProgressBlock(length, limitLength_ ? limitLength_ : INT_MAX);
    return true;
}

void OVLimitFormatter::setStoredText(QLineEdit* field, const QString& text) {
    if (!field) return;
    const auto* formatter = qobject_cast<const OVLimitFormatter*>(field->validator());
    if (formatter) formatter->storing_ = true;
    field->setText(text);
    if (formatter) {
        formatter->storing_ = false;
        formatter->lastText_ = field->text();
    }
}

QValidator::State OVLimitFormatter::validate(QString& input, int&) const {
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
