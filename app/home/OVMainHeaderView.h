#pragma once
// The home tab's header: three cards left to right, to schedule a meeting,
// start one at once and join one.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <vector>

// A header card: its picture fills the whole tile, under the two titles,
// and it never draws pressed. Its height follows its width (8 : 15), so the
// header's layout, which asks each card for it, grows with the window.
class OVMainHeaderButton : public QPushButton {
    Q_OBJECT
public:
    // A configured card of the given type (its position in the header).
    static OVMainHeaderButton* buttonWithType(unsigned type, const QString& imageName, const QString& enTitle,
                                              const QString& cnTitle, QWidget* parent);
    unsigned buttonType() const { return buttonType_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return (width * 8 + 7) / 15; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    OVMainHeaderButton(unsigned type, const QString& imageName, const QString& enTitle, const QString& cnTitle,
                       QWidget* parent);
    unsigned buttonType_;
    QString imageName_;
    QLabel* enTitleLable_;
    QLabel* cnTitleLable_;
    QPixmap picture_;
};

class OVMainHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit OVMainHeaderView(QWidget* parent = nullptr);
    // Left to right: schedule, quick start, join.
    const std::vector<OVMainHeaderButton*>& buttonsArray() const { return buttonsArray_; }

signals:
    // A card was clicked: its type.
    void didSelectedButtonType(unsigned type);

private:
    std::vector<OVMainHeaderButton*> buttonsArray_;
};
