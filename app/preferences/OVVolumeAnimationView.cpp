#include "app/preferences/OVVolumeAnimationView.h"

OVVolumeAnimationView::OVVolumeAnimationView(QWidget* parent) : QWidget(parent) {
    setFixedSize(101, 18);
    backgroundImageView_ = new QLabel(this);
    backgroundImageView_->setObjectName("voice_wizard_progress_background");
    backgroundImageView_->setStyleSheet("background:#E5E5E5;border-radius:3px;");
    progressImageView_ = new QLabel(this);
    progressImageView_->setObjectName("voice_wizard_progress_foreground");
    progressImageView_->setStyleSheet("background:#448AFF;border-radius:3px;");
    backgroundImageView_->setGeometry(rect());
    animationProgress(0);
}

int OVVolumeAnimationView::foregroundX(double p) {
    const int step = static_cast<int>(p * 15);
    if (step == 15) return 0;
    return step < 2 ? 3 * step - 101 : 7 * step + 3 - 101;
}

void OVVolumeAnimationView::animationProgress(double p) { progressImageView_->setGeometry(foregroundX(p), 0, 101, 18); }

void OVVolumeAnimationView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    backgroundImageView_->setGeometry(rect());
}
