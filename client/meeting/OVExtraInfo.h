#pragma once
// The two meeting values the application keeps with a chat room's info: the
// meeting's link and the meeting-wide rights, both read from the room's
// application extra (a JSON object with "MeetingUrl" and "FAuthority").

#include <cstdint>
#include <optional>
#include <string>

#include "messaging/chatroom/PRLChatRoomRPCs.h"

inline constexpr std::uint64_t OVMeetingAuthorizationAll = 3;  // microphone and camera for everyone

class OVExtraInfo {
public:
    const std::optional<std::string>& meetingUrl() const { return meetingUrl_; }
    void setMeetingUrl(std::optional<std::string> url) { meetingUrl_ = std::move(url); }
    std::uint64_t meetingAuthorization() const { return meetingAuthorization_; }
    void setMeetingAuthorization(std::uint64_t a) { meetingAuthorization_ = a; }
    // Fills both from the room's application extra; an absent, empty or
    // non-object extra changes nothing.
    void initializeExtraInfoProperty(const PRLChatRoomInfo& info);

private:
    std::optional<std::string> meetingUrl_;
    std::uint64_t meetingAuthorization_ = OVMeetingAuthorizationAll;
};

// A chat room's info with the meeting values read from it.
struct OVChatRoomInfo {
    PRLChatRoomInfo info;
    OVExtraInfo extra;
};
