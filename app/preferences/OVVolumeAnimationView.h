#pragma once
// A level meter: a background bar and a 101 × 18 foreground bar that slides
// in from the left in fifteen steps.

#include <QLabel>
#include <QWidget>

class OVVolumeAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit OVVolumeAnimationView(QWidget* parent = nullptr);
    // p from 0 to 1.
    void animationProgress(double p);
    // Where the foreground bar starts for a level p.
    static int foregroundX(double p);
    QLabel* backgroundImageView() const { return backgroundImageView_; }
    QLabel* progressImageView() const { return progressImageView_; }
    QSize sizeHint() const override { return {101, 18}; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* backgroundImageView_;
    QLabel* progressImageView_;
};
