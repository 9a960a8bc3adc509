#pragma once
// A text-field validator for whole numbers: an empty text is accepted; a
// text longer than the limit (UTF-16 units; 0 = no limit) is refused
// silently; anything else must read as one integer (white space around it,
// an optional sign, decimal digits) or the change is refused with a beep.

#include <cstdint>

#include <QValidator>

class OnlyIntegerValueFormatter : public QValidator {
    Q_OBJECT
public:
    explicit OnlyIntegerValueFormatter(QObject* parent = nullptr) : QValidator(parent) {}
    std::int64_t limitLength() const { return limitLength_; }
    void setLimitLength(std::int64_t n) { limitLength_ = n; }

    // Whether the proposed text is accepted; a refused non-number beeps.
    bool isPartialStringValid(const QString& proposed) const;
    State validate(QString& input, int& pos) const override;

private:
    std::int64_t limitLength_ = 0;
};
