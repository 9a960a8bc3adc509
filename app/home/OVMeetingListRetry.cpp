#include "app/home/OVMeetingListRetry.h"

#include <algorithm>
#include <string>
#include <utility>

#include "shared/OVLoggerSetup.h"

OVMeetingListRetry::OVMeetingListRetry(QObject* parent, std::function<void()> reload)
    : QObject(parent), reload_(std::move(reload)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (active_ && reload_) reload_();
    });
}

void OVMeetingListRetry::listShown(bool failed) {
    if (!failed) {
        timer_.stop();
        delay_ = kFirstDelayMs;
        return;
    }
    if (!active_ || timer_.isActive()) return;
    OVLogInfo("Meeting", "the meeting list could not be loaded; asked again in " + std::to_string(delay_) + " ms");
    timer_.start(delay_);
    delay_ = std::min(delay_ * 2, kLongestDelayMs);
}

void OVMeetingListRetry::setActive(bool active) {
    active_ = active;
    if (active) return;
    timer_.stop();
    delay_ = kFirstDelayMs;
}
