#pragma once
// The meeting session as the home and join windows use it. This session
// runs the member-information step of a join (with the password asked for
// when the meeting has one) and remembers the numbers joined; entering the
// messaging chat room and the media come with the meeting room.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class OVMeeting : public std::enable_shared_from_this<OVMeeting> {
public:
    using Completion = std::function<void(std::int64_t code, const std::string& message)>;
    // Asks the user for the meeting's password; the answer comes back
    // through the reply (empty: the user declined).
    using PasswordProvider = std::function<void(std::function<void(const std::string& password)> reply)>;

    std::uint64_t joinType = 0;
    bool shouldMuteWhenJoin = false;
    bool shouldCloseCameraWhenJoin = false;

    void joinMeeting(const std::string& meetingId, const std::string& nickname, PasswordProvider passwordProvider,
                     Completion completion);
    static void logoutParlen();

    const std::string& meetingId() const { return meetingId_; }
    const std::string& nickname() const { return nickname_; }
    // Given to the meeting room; never logged.
    const std::string& password() const { return password_; }

    static constexpr const char* kMeetingIdListKey = "kOVMeetingIdListUserDefaults";
    // Puts the number first in the remembered list (an earlier copy removed,
    // at most 10 kept).
    static void rememberMeetingId(const std::string& meetingId);

private:
    std::string meetingId_, nickname_, password_;
};
