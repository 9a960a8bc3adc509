#include "app/meetingroom/OVMeetingRoomDataHub.h"

#include <utility>

#include "client/common/OVStatistic.h"

// The hub is made before any meeting opens (opening one sets it here), so
// every meeting report finds its source.
OVMeetingRoomDataHub::OVMeetingRoomDataHub() {
    OVReporter::setMeetingIdProvider([]() -> nlohmann::json {
        const auto meeting = OVMeetingRoomDataHub::sharedHub().meeting();
        return meeting ? nlohmann::json(meeting->info().meetingId) : nlohmann::json();
    });
}

OVMeetingRoomDataHub& OVMeetingRoomDataHub::sharedHub() {
    static OVMeetingRoomDataHub hub;
    return hub;
}

std::shared_ptr<OVMeeting> OVMeetingRoomDataHub::meeting() const {
    std::lock_guard<std::mutex> g(mu_);
    return meeting_;
}

void OVMeetingRoomDataHub::setMeeting(std::shared_ptr<OVMeeting> meeting) {
    std::shared_ptr<OVMeeting> old;
    {
        std::lock_guard<std::mutex> g(mu_);
        old = std::exchange(meeting_, std::move(meeting));
    }
    // The old session (if this was its last holder) goes outside the lock.
}

void OVMeetingRoomDataHub::addOrUpdateMemberInfo(const OVMemberInfoPtr& info, std::uint64_t uid) {
    std::lock_guard<std::mutex> g(mu_);
    mapMemberInfos_[std::to_string(uid)] = info;
}

void OVMeetingRoomDataHub::removeMemberInfoWithUid(std::uint64_t uid) {
    std::lock_guard<std::mutex> g(mu_);
    mapMemberInfos_.erase(std::to_string(uid));
}

std::map<std::string, OVMemberInfoPtr> OVMeetingRoomDataHub::mapMemberInfos() const {
    std::lock_guard<std::mutex> g(mu_);
    return mapMemberInfos_;
}
