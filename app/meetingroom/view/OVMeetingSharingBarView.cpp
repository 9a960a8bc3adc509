#include "app/meetingroom/view/OVMeetingSharingBarView.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "client/common/OVStringUtils.h"
#include "app/meetingroom/OVMeetingRoomDataHub.h"

namespace {
QString stateText(std::uint64_t state) {
    switch (state) {
        case 1:
            return "正在共享视频";
        case 2:
            return "正在共享屏幕";
        case 3:
            return "正在开启白板";
        default:
            return "正在共享";
    }
}
}  // namespace

OVMeetingSharingBarView::OVMeetingSharingBarView(std::uint64_t sharingState, QWidget* parent)
    : QWidget(parent), sharingState_(sharingState) {
    viewContentTips_ = new QWidget(this);
    viewContentTips_->setObjectName("viewContentTips");
    viewContentTips_->setAttribute(Qt::WA_StyledBackground);
    viewContentTips_->setStyleSheet("#viewContentTips { background: #3A3C3E; border-radius: 4px; }");
    auto* shadow = new QGraphicsDropShadowEffect(viewContentTips_);
    shadow->setBlurRadius(10);
    viewContentTips_->setGraphicsEffect(shadow);
    textFieldTip_ = new QLabel(viewContentTips_);
    textFieldTip_->setTextInteractionFlags(Qt::NoTextInteraction);
    // 14 to the same unit as the bar's 200 x 28 and the label's 16: in
    // typographic points (a third larger on a 96-dpi screen) the text grew
    // past the label and the state was cut off.
    QFont f;
    f.setPixelSize(14);
    textFieldTip_->setFont(f);
    textFieldTip_->setStyleSheet("color: white; background: transparent;");

    auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
    auto sharer = meeting ? meeting->sharing() : nullptr;
    const std::string name = ov::limitString(sharer ? sharer->name : std::string(), 8, "...").value_or("");
    textFieldTip_->setText(QString::fromStdString(name) + " " + stateText(sharingState));
}

void OVMeetingSharingBarView::resizeEvent(QResizeEvent*) {
    viewContentTips_->setGeometry(rect());
    textFieldTip_->setGeometry(10, (height() - 16) / 2, std::max(0, width() - 10), 16);
}
