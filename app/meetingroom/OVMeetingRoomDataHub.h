#pragma once
// The one meeting session of the open meeting room, for every window, menu
// and view of that room to reach instead of being handed it. Set when a
// meeting room opens, cleared when its window closes; between meetings it is
// empty and every reader copes with that. The meeting reports of the usage
// analytics take their meeting id from here, at the moment each is made.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVMemberInfo.h"

class OVMeetingRoomDataHub {
public:
    static OVMeetingRoomDataHub& sharedHub();

    std::shared_ptr<OVMeeting> meeting() const;
    void setMeeting(std::shared_ptr<OVMeeting> meeting);

    // Member records by the uid's decimal text (a later one replaces an
    // earlier one).
    void addOrUpdateMemberInfo(const OVMemberInfoPtr& info, std::uint64_t uid);
    void removeMemberInfoWithUid(std::uint64_t uid);
    std::map<std::string, OVMemberInfoPtr> mapMemberInfos() const;

private:
    OVMeetingRoomDataHub();
    mutable std::mutex mu_;
    std::shared_ptr<OVMeeting> meeting_;
    std::map<std::string, OVMemberInfoPtr> mapMemberInfos_;
};
