#pragma once
// The flat coloured push button: blue, lighter under the pointer, darker once
// pressed (until the pointer leaves); disabled, its title dims. The disabled
// colour is only stored, for the windows that paint a disabled look of their
// own.

#include <QColor>
#include <QPushButton>

class OVBaseButton : public QPushButton {
    Q_OBJECT
public:
    explicit OVBaseButton(QWidget* parent = nullptr);
    bool isMouseIn() const { return isMouseIn_; }
    QColor currentBackgroundColor() const { return current_; }
    QColor normalBackgroundColor, hoverBackgroundColor, pressBackgroundColor, disableBackgroundColor;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void setBackground(const QColor& c);
    bool isMouseIn_ = false;
    QColor current_;
};
