#pragma once
// The application's one bridge to the messaging SDK. A meeting is mirrored
// by a chat room whose id is the meeting's room id; being a member of that
// room is the user's presence in the meeting. The bridge starts the SDK once
// (delegate mode: the SDK rides on the signalling channel the login manager
// bound), signs the user in, joins and leaves the meeting's room with its
// extra properties, publishes the user's nickname and photo, reads the room's
// info and members, and forwards the room's member events and the signalling
// channel's status to one delegate, the meeting session.
//
// Everything runs on the main queue: callers, completions and observer calls.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/meeting/OVExtraInfo.h"
#include "messaging/chatroom/PRLChatRoomService.h"
#include "messaging/core/PRLError.h"
#include "platform/foundation/NotificationCenter.h"

inline constexpr const char* OVParlenRoomInfoMeetingId = "MeetingID";
inline constexpr const char* OVParlenRoomInfoPassword = "JoinPasswd";
inline constexpr const char* OVParlenRoomInfoHostPassword = "HostPasswd";
inline constexpr const char* OVParlenUserInfoNickName = "nick";
inline constexpr const char* OVParlenUserInfoHeadImageUrl = "photo";

// One chat-room member's user info as the bridge hands it on.
struct OVParlenUserInfo {
    std::optional<std::string> uid, nickName, headImageUrl;
    // Fills from a dictionary by the keys "uid", "nick" and "photo" through
    // the request layer's mapper: a number becomes its text; null, the
    // mapper's texts of no value and anything but text leave the field unset.
    static OVParlenUserInfo fromDictionary(const nlohmann::json& dict);
    static nlohmann::json attributeMapDictionary() {
        return {{"uid", "uid"}, {"nickName", "nick"}, {"headImageUrl", "photo"}};
    }
    std::string description() const;
};
using OVParlenUserInfoMap = std::map<std::string, OVParlenUserInfo>;

class OVParlenManager;

class OVParlenDelegate {
public:
    virtual ~OVParlenDelegate() = default;
    virtual void parlenDidJoinMembers(OVParlenManager&, const PRLUserList&) {}
    virtual void parlenDidLeaveMembers(OVParlenManager&, const PRLUserList&, const std::string& /*reason*/,
                                       std::int64_t /*leavingType*/) {}
    virtual void parlenDidChangeMemberCount(OVParlenManager&, std::uint64_t) {}
    virtual void parlenDidKickMembers(OVParlenManager&, const PRLUserList&, const PRLUserPtr& /*operatorUser*/,
                                      const std::string& /*reason*/, std::int64_t /*kickOffType*/) {}
    virtual void parlenDidSetUserInfo(OVParlenManager&, const OVParlenUserInfo&) {}
    virtual void parlenDidChangeChannelStatus(OVParlenManager&, std::int64_t /*status*/) {}
    virtual void parlenDidDisconnectNetwork(OVParlenManager&) {}
};

class OVParlenManager : public PRLChatRoomMemberObserver, public std::enable_shared_from_this<OVParlenManager> {
public:
    using ErrorCompletion = std::function<void(const PRLError&)>;
    using RoomCompletion = std::function<void(const PRLChatRoomPtr&, const PRLError&)>;
    using InfoCompletion = std::function<void(const std::optional<OVChatRoomInfo>&, const PRLError&)>;
    using MembersCompletion = std::function<void(const std::optional<OVParlenUserInfoMap>&, const PRLError&)>;
    using UidsCompletion = std::function<void(const std::optional<PRLUserList>&, const PRLError&)>;

    static constexpr std::uint64_t kMembersPageSize = 100;

    // The process's bridge; the first use starts the SDK.
    static std::shared_ptr<OVParlenManager> sharedManager();
    ~OVParlenManager() override;

    bool isLoggedIn() const { return isLoggedIn_; }
    bool isJoinedRoom() const { return isJoinedRoom_; }
    const PRLChatRoomPtr& currentChatRoom() const { return currentChatRoom_; }
    // The room whose failed leave waits to be sent again, if any.
    const PRLChatRoomPtr& owedLeave() const { return owedLeave_; }
    std::shared_ptr<OVParlenDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<OVParlenDelegate>& d) { delegate_ = d; }

    void loginWithCompletionHandler(ErrorCompletion completion);
    void logoutWithCompletionHandler(ErrorCompletion completion);
    // The extra info may carry "MeetingID", "JoinPasswd", "HostPasswd" (the
    // room's extra properties) and "nick", "photo" (the user's info).
    void joinChatRoom(std::uint64_t roomId, const nlohmann::json& extraInfo, RoomCompletion completion);
    void leaveChatRoomWithCompletionHandler(ErrorCompletion completion);
    void fetchChatRoomInfoWithCompletionHandler(InfoCompletion completion);
    // Every member of the room with his user info, read page by page.
    void fetchMembersWithCompletionHandler(MembersCompletion completion);
    void fetchMembersUidWithCompletionHandler(UidsCompletion completion);
    static std::string logDirectory();

    // The two records the join sends, as built from an extra info.
    static PCSProps extraPropsFromExtraInfo(const nlohmann::json& extraInfo);
    static PCSProps userInfoFromExtraInfo(const nlohmann::json& extraInfo);
    // Delay of the one retry of a failed user-info update after a join.
    static void setUserInfoRetryDelay(std::chrono::milliseconds delay);

    // PRLChatRoomMemberObserver
    void chatRoomDidJoinMembers(const PRLChatRoomPtr&, const PRLUserList&) override;
    void chatRoomDidLeaveMembersReason(const PRLChatRoomPtr&, const PRLUserList&, const std::string&,
                                       std::int64_t) override;
    void chatRoomDidChangeMemberCount(const PRLChatRoomPtr&, std::uint64_t) override;
    void chatRoomDidKickMembers(const PRLChatRoomPtr&, const PRLUserList&, const PRLUserPtr&, const std::string&,
                                std::int64_t) override;
    void chatRoomDidUserInfoSet(const PRLChatRoomPtr&, const PRLUserPtr&, const PCSProps&) override;

private:
    OVParlenManager() = default;
    void setUp();
    void p_setUserInfoWithExtraInfo(const nlohmann::json& extraInfo, ErrorCompletion completion);
    void fetchMemberPages(std::uint64_t offset, std::shared_ptr<PRLUserList> collected, UidsCompletion completion);
    void p_fetchUserInfoListWithMembers(const PRLUserList& members, MembersCompletion completion);
    void onChannelStatus(const platform::Notification& n);
    void p_exceptionHandle();
    void p_sendOwedLeave();

    bool isLoggedIn_ = false;
    bool isJoinedRoom_ = false;
    PRLChatRoomPtr currentChatRoom_;
    // A room whose leave failed: the server may still hold the user in it
    // (the request could not go while the link was down). Its leave is sent
    // once more when the channel is bound again, unless he joined the room
    // again meanwhile.
    PRLChatRoomPtr owedLeave_;
    std::uint64_t owedLeaveUid_ = 0;
    // The channel's last status was "bound": a leave that fails now is owed
    // to a binding that has already come.
    bool channelBound_ = false;
    std::weak_ptr<OVParlenDelegate> delegate_;
    std::vector<platform::ObserverToken> observers_;
};
