#pragma once
// The logo of the login window: dragging it moves the window once the pointer
// has moved by the threshold (1 point) in either direction; smaller moves add
// up until they reach it.

#include <QLabel>
#include <QPointF>

class OVLoginLogoImageView : public QLabel {
    Q_OBJECT
public:
    explicit OVLoginLogoImageView(QWidget* parent = nullptr) : QLabel(parent) {}
    double mouseDragDetectionThreshold = 1.0;

    // One step of the drag: adds the move to the pending offset; answers the
    // offset to move the window by (and clears the pending one) once it
    // reaches the threshold, else a null point.
    static QPointF dragStep(QPointF& pending, QPointF delta, double threshold);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QPointF last_;
    QPointF pending_;
};
