#pragma once
// The view of one toolbar item: an icon above a one-line label.

#include <QImage>
#include <QLabel>
#include <QVariant>
#include <QWidget>

class OVPreferencesToolbarItemView : public QWidget {
    Q_OBJECT
public:
    // The label may be given as a number (shown as its decimal text) or as
    // text; anything else shows nothing.
    OVPreferencesToolbarItemView(const QImage& image, const QVariant& label, QWidget* parent = nullptr);

    QLabel* icon() const { return icon_; }
    QLabel* label() const { return label_; }

    static QString labelText(const QVariant& label);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();

    QLabel* icon_;
    QLabel* label_;
    QImage image_;
};
