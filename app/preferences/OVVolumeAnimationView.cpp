#include "app/preferences/OVVolumeAnimationView.h"

#include "app/kit/OVImageNamed.h"

namespace {
constexpr const char* kBackground = "voice_wizard_progress_background";
constexpr const char* kForeground = "voice_wizard_progress_foreground";
}  // namespace

OVVolumeAnimationView::OVVolumeAnimationView(QWidget* parent) : QWidget(parent) {
    setFixedSize(101, 18);
    backgroundImageView_ = new QLabel(this);
    backgroundImageView_->setObjectName(kBackground);
    progressImageView_ = new QLabel(this);
    progressImageView_->setObjectName(kForeground);
    backgroundImageView_->setGeometry(rect());
    ov_setImageNamed(backgroundImageView_, kBackground);
    progressImageView_->resize(101, 18);
    ov_setImageNamed(progressImageView_, kForeground);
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
    // The background fills the meter: its picture is drawn again at the
    // meter's size, so it keeps its proportions.
    backgroundImageView_->setGeometry(rect());
    ov_setImageNamed(backgroundImageView_, kBackground);
}
