#pragma once
// A text-field validator that refuses a change instead of reporting it: a
// pattern the whole text must match ("[0-9]*" for digits only), a length
// limit in UTF-16 units, and a progress callback with (length, limit). The
// callback answers typing: it runs when an accepted text differs from the
// one the field had, not when the field checks its unchanged text again
// (losing the focus, being torn down), nor for a text the program puts in.

#include <functional>

#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

class OVLimitFormatter : public QValidator {
    Q_OBJECT
public:
    explicit OVLimitFormatter(QObject* parent = nullptr) : QValidator(parent) {}
    void setIsOnlyNumber(bool on) { isOnlyNumber_ = on; }
    void setRegex(const QString& r) { regex_ = r; }
    void setLimitLength(int n) { limitLength_ = n; }
    int limitLength() const { return limitLength_; }
    std::function<void(int length, int limit)> inputProgressBlock;

    // Whether the proposed text is accepted (and tells the progress block).
    bool isPartialStringValid(const QString& proposed) const;
    State validate(QString& input, int& pos) const override;

    // Puts a stored value (a saved topic, the record's nickname) into a
    // field: the field's own text, so the progress callback, which answers
    // typing, does not run for it.
    static void setStoredText(QLineEdit* field, const QString& text);

private:
    bool isOnlyNumber_ = false;
    mutable QString regex_;
    int limitLength_ = 0;
    mutable QString lastText_;  // the text last accepted
    mutable bool storing_ = false;
};
