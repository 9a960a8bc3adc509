#pragma once
// One meeting session of the signed-in user: the join (member status,
// password, messaging sign-in and chat room, meeting information, broadcast
// subscription, room info, recent ids), the member list, the host's commands,
// the local bookkeeping of members' streams, leaving, and the events that keep
// members, rights, lock and sharing current (chat-room members, the
// signalling channel's status and the meeting service's casts).
//
// Everything runs on the main queue. Host commands change nothing locally:
// the tables change when the service's cast arrives. Listener calls are
// queued on the main queue, so a listener hears of a change after the
// operation that made it has returned.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/meeting/OVMeetingInfo.h"
#include "client/meeting/OVMemberInfo.h"
#include "client/meeting/OVParlenManager.h"
#include "platform/dispatch/DispatchTimer.h"
#include "service_middleware/middleware/CSIMidServiceProtocols.h"

namespace Orvane {
class MtgMemberStatus;
}

class OVMeetingDelegate {
public:
    virtual ~OVMeetingDelegate() = default;
    virtual void didMemberListReady(bool /*whileJoin*/) {}
    virtual void didUpdateMeeting() {}
    virtual void didAddMember(const OVMemberInfoPtr&) {}
    virtual void didRemoveMember(const OVMemberInfoPtr&) {}
    virtual void didUpdateMember(const OVMemberInfoPtr&) {}
    virtual void didSelfChangeRole(bool /*isAuditor*/) {}
    virtual void didSelfBeAuditorWhileEnter() {}
    virtual void didExitMeetingWithReason(const std::string&) {}
    virtual void didAssignVideoMemberRoleFailedWithReason(const std::string&) {}
    virtual void didSelfDisconnectMemberList() {}
    virtual void didServiceTimeOutDisconnect() {}
    virtual void didSelfStillSharingStatus() {}
    // The media room is joined (each engine report of it): the devices are
    // opened as the join chose right after this call's listeners.
    virtual void didJoinMediaRoom() {}
    // The engine gave no report of the media room within the join's bound;
    // the session has given the media join up.
    virtual void didMediaJoinTimeOut() {}
};

// What a meeting's media join acts on, as each client of the product has it:
// the meeting's media room (joined through the room's engine calls,
// OVVoltaneRoom, with the user's uid and media token), the local microphone
// and camera, and the system's permission to use them. The application's is
// its media bridge with the room window's permission prompts; the meeting
// bot's is its own room with its picture and tone. The steps that decide
// what to switch are the session's, below, and the same for every client.
class OVMeetingMedia {
public:
    virtual ~OVMeetingMedia() = default;
    // The engine's join; its outcome comes later (hasJoinRoom).
    virtual void joinRoom(const std::string& roomId) = 0;
    // The engine has reported the meeting's media room joined.
    virtual bool hasJoinRoom() const = 0;
    // The uid the session records the local member's streams under.
    virtual std::string localUid() const = 0;
    virtual void enableLocalAudio(bool on) = 0;
    virtual void enableLocalVideo(bool on) = 0;
    virtual bool hasEnabledLocalVideo() const = 0;
    // The system's permission for the device, answered once, maybe later on
    // the main queue; a client without such permissions has it at once.
    virtual void authorMicphone(std::function<void(bool granted)> answer) { answer(true); }
    virtual void authorCamera(std::function<void(bool granted)> answer) { answer(true); }
    // The user refused the device it asked for (the room tells him how to
    // allow it).
    virtual void permissionRefused(bool camera) { (void)camera; }
};

class OVMeeting : public OVParlenDelegate,
                  public CSIServiceCastDelegate,
                  public std::enable_shared_from_this<OVMeeting> {
public:
    using Completion = std::function<void(std::int64_t code, const std::string& message)>;
    // Asked when the meeting needs a password; may block (a modal prompt).
    // Empty means the user gave none.
    using PasswordProvider = std::function<std::string()>;
    // The same question for a window that cannot block: the answer comes back
    // through the reply, at most once (empty: the user gave none).
    using PasswordReplyProvider = std::function<void(std::function<void(const std::string&)> reply)>;

    static constexpr std::uint32_t OVMaxMemberRequestCount = 200;
    static constexpr const char* kMeetingIdListKey = "kOVMeetingIdListUserDefaults";
    static constexpr std::size_t kMaxRecentMeetingIds = 10;
    // Puts the id first among the recent ones (an earlier copy removed, at
    // most ten kept); the home window prefills the join window from it.
    static void rememberMeetingId(const std::string& meetingId);

    OVMeeting() = default;
    ~OVMeeting() override;

    // ---- state ----
    OVMeetingInfo& info() { return info_; }
    const OVMeetingInfo& info() const { return info_; }
    const std::map<std::string, OVMemberInfoPtr>& members() const { return members_; }
    // The seat lists in display order (members on video seats, auditors on
    // audio seats), and copies of them.
    std::vector<OVMemberInfoPtr>& videoMemberList() { return videoMemberList_; }
    std::vector<OVMemberInfoPtr>& audioMemberList() { return audioMemberList_; }
    std::vector<OVMemberInfoPtr> videoMembers() const { return videoMemberList_; }
    std::vector<OVMemberInfoPtr> audioMembers() const { return audioMemberList_; }
    // The last stream availability set for a uid.
    const std::map<std::string, bool>& audioNotificationCache() const { return audioNotificationCache_; }
    const std::map<std::string, bool>& videoNotificationCache() const { return videoNotificationCache_; }
    // The signed-in user's record; before the member list arrives the one
    // made at the join.
    OVMemberInfoPtr me() const;
    // The first member found sharing; none when nobody shares.
    OVMemberInfoPtr sharing() const;
    const std::map<std::string, OVParlenUserInfo>& parlenUserInfoCache() const { return parlenUserInfoCache_; }
    const OVMemberInfoPtr& initialMe() const { return initialMe_; }

    std::uint64_t joinType = 0;  // 1 scheduled list, 2 recent list, 3 quick start, 4 join by number
    bool shouldMuteWhenJoin = false;
    bool shouldCloseCameraWhenJoin = false;
    bool locked() const { return locked_; }
    bool isAllAudioEnabled() const { return isAllAudioEnabled_; }
    bool isAllVideoEnabled() const { return isAllVideoEnabled_; }
    bool initialWantsEnableMic() const { return initialWantsEnableMic_; }
    // The person's microphone (camera) switch in the room while the join is
    // under way: it stands for the join's choice, which the room applies with
    // his rights once the member list is there and once the media room is
    // joined, so neither puts back the choice the join began with.
    void wantMicrophoneAsJoined(bool on);
    void wantCameraAsJoined(bool on);
    bool initialWantsEnableCamera() const { return initialWantsEnableCamera_; }
    const std::string& meetingNickName() const { return meetingNickName_; }
    std::int64_t enterTime() const { return enterTime_; }
    bool isHostLeave() const { return isHostLeave_; }
    bool isChannelDownTimerRunning() const { return bool(timeOutTimer_); }

    void addDelegate(const std::shared_ptr<OVMeetingDelegate>& d);
    void removeDelegate(const OVMeetingDelegate* d);

    // ---- joining and the member list ----
    void joinMeeting(const std::string& meetingId, const std::string& nickname, PasswordProvider passwordProvider,
                     Completion completion);
    void joinMeetingAskingPassword(const std::string& meetingId, const std::string& nickname,
                                   PasswordReplyProvider passwordProvider, Completion completion);
    void quickStartMeeting(const std::string& nickname, Completion completion);
    // The join steps that can fail, and a failure of one in the product's
    // words: the step, then the reason in brackets, or the code when there
    // is none. The session itself passes the services' codes and words on
    // as they come; the room window tells a media road that never opened
    // in these words.
    enum class JoinStep { Signalling, MeetingService, MeetingRecord, Messaging, ChatRoom, ChatRoomInfo, Media };
    static std::string joinFailureText(JoinStep step, std::int64_t code, const std::string& reason,
                                       bool creating = false);
    // Replaces the member list from the chat room and the meeting service,
    // every page of both.
    void fetchMemberListWhileJoinRoom(bool whileJoin);
    OVMemberInfoPtr makeMemberInfoFromMtgMemberStatus(const Orvane::MtgMemberStatus& status) const;
    void sortMembersForRoleType(std::uint64_t roleType);

    // ---- host commands ----
    void endMeeting();
    void assignHost(const std::string& uid);
    void assignRole(std::uint64_t role, const std::string& uid);  // 1 audio seat, 0 video seat
    void kickMember(const std::string& uid);
    void setAllMemberAudioRight(bool audio, bool video);
    void setMediaRightForMember(const std::string& uid, bool audio, bool video);
    void setShareRightForMember(const std::string& uid, bool shareRight);
    void lockMeeting(bool locked);
    void requestShareStatus(std::uint64_t shareType, bool cancel);
    void startShare(std::uint64_t shareType);
    void stopShare();

    // ---- members' streams (local only) ----
    void setAudioStreamNotificationForMember(const std::string& uid, bool value);
    void setVideoStreamNotificationForMember(const std::string& uid, bool value);
    void setAudioSubscribeForMember(const std::string& uid, bool value);

    // ---- the meeting's media room ----
    // The media join, in its one order, with the client's media (the room
    // window's when it opens, the bot's once the session has joined): the
    // room joined now; the first member list of the join, before or after,
    // switches the devices to the join's decisions with their record
    // (configMediaPremision); each engine report of the room joined
    // (mediaRoomDidJoin) tells the listeners (didJoinMediaRoom) and then
    // opens the devices as the join chose (openLocalMediaAsJoined). Without
    // a report within the bound the media join is given up and the
    // listeners hear didMediaJoinTimeOut.
    void startMediaJoin(const std::shared_ptr<OVMeetingMedia>& media, std::chrono::milliseconds bound);
    // The client's engine has reported the media room joined.
    void mediaRoomDidJoin();
    bool isMediaJoinUnderWay() const { return media_ != nullptr; }
    // Whether the join opens the microphone: only when the member status
    // wanted it, and then unless the local member may not send audio, the
    // user joins muted or sits on a voice seat (a member not known yet
    // counts as allowed). The camera the same with its right and the
    // camera-off choice; the voice seat is not asked for it.
    bool shouldOpenAudioFromPermission() const;
    bool shouldOpenVideoFromPermission() const;
    // A local switch recorded for the local member, so that what the others
    // are told and what the engine sends stay the same: the camera is left
    // alone when the record already says so; the microphone always switches.
    void enableLocalAudioAndUpdateState(OVMeetingMedia& media, bool on);
    void enableLocalVideoAndUpdateState(OVMeetingMedia& media, bool on);
    // The camera on only inside a joined media room and only when it is not
    // on yet; off always.
    static void safeEnableLocalVideo(OVMeetingMedia& media, bool on);

    // ---- leaving ----
    void leaveMeeting();
    static void logoutParlen();

    // ---- events ----
    void parlenDidJoinMembers(OVParlenManager&, const PRLUserList&) override;
    void parlenDidLeaveMembers(OVParlenManager&, const PRLUserList&, const std::string&, std::int64_t) override;
    void parlenDidKickMembers(OVParlenManager&, const PRLUserList&, const PRLUserPtr&, const std::string&,
                              std::int64_t) override;
    void parlenDidSetUserInfo(OVParlenManager&, const OVParlenUserInfo&) override;
    void parlenDidDisconnectNetwork(OVParlenManager&) override;
    void parlenDidChangeChannelStatus(OVParlenManager&, std::int64_t status) override;
    void serviceCastDidReceiveData(CSIServiceCast&, const std::any&) override {}
    void broadcastDidReceiveData(CSIServiceCast& cast, const std::any& data) override;
    void unicastDidReceiveData(CSIServiceCast& cast, const std::any& data) override;
    void serviceCastDidReceiveInvalidMessage(CSIServiceCast&) override {}
    void onServiceTimeOut();

    // How long the signalling channel may stay down before the meeting ends
    // for the user (20 s).
    static void setChannelDownTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds channelDownTimeout();
    // Shows the lock notice (text, seconds); the service shell's toast by default.
    static void setToastPresenter(std::function<void(const std::string&, double)> presenter);

private:
    // The media join's steps, run by the session in its order only.
    // Joins the meeting's media room (its room id).
    void joinMediaRoom(OVMeetingMedia& media) const;
    // The media room is joined: both decisions, then the permission for each
    // device that should open (granted: the microphone on, the camera on if
    // not on yet; refused: told), and each device that should not is
    // switched off. Nothing is recorded for the member here.
    void openLocalMediaAsJoined(const std::shared_ptr<OVMeetingMedia>& media) const;
    // The first member list: the microphone and then the camera switched to
    // the same decisions, each recorded for the local member.
    void configMediaPremision(OVMeetingMedia& media);
    void mediaJoinTimedOut(std::chrono::milliseconds bound);
    void stopMediaJoin();

    void joinWithMemberStatus(const std::string& meetingId, PasswordReplyProvider passwordProvider,
                              Completion completion, std::uint64_t roomId, std::uint32_t needPasswd);
    void joinWithPassword(const std::string& meetingId, const std::string& password, bool needed, std::uint64_t roomId,
                          Completion completion);
    void joinChatRoomStep(const std::string& meetingId, const std::string& password, std::uint64_t roomId,
                          Completion completion);
    void queryMeetingStep(const std::string& meetingId, Completion completion);
    void subscribeAndRoomInfoStep(const std::string& meetingId, Completion completion);
    void fetchMeetingMemberPage(std::uint32_t pageIndex, bool whileJoin,
                                std::shared_ptr<std::vector<std::shared_ptr<Orvane::MtgMemberStatus>>> collected);
    void applyMemberList(const std::vector<std::shared_ptr<Orvane::MtgMemberStatus>>& statuses, bool whileJoin);
    void removeFromSeat(const OVMemberInfoPtr& m);
    void setStreamNotification(const char* op, const std::string& uid, bool value, std::map<std::string, bool>& cache,
                               bool OVMemberInfo::*flag);
    // The member a cast names; logged "<cast> with uid=<uid> not found" when unknown.
    OVMemberInfoPtr castMember(std::uint64_t member, const char* castName) const;
    bool isThisMeeting(std::uint64_t meetingId) const;
    void notify(std::function<void(OVMeetingDelegate&)> call);
    std::uint64_t meetingIdValue() const;

    OVMeetingInfo info_;
    std::map<std::string, OVMemberInfoPtr> members_;
    std::vector<OVMemberInfoPtr> videoMemberList_, audioMemberList_;
    bool locked_ = false;
    bool isAllAudioEnabled_ = true;
    bool isAllVideoEnabled_ = true;
    bool initialWantsEnableMic_ = false;
    bool initialWantsEnableCamera_ = false;
    std::string meetingNickName_;
    std::map<std::string, OVParlenUserInfo> parlenUserInfoCache_;
    std::map<std::string, bool> audioNotificationCache_, videoNotificationCache_;
    OVMemberInfoPtr initialMe_;
    mutable std::mutex delegatesMu_;
    std::vector<std::weak_ptr<OVMeetingDelegate>> delegates_;
    std::shared_ptr<platform::DispatchTimer> timeOutTimer_;
    // The media join: the client's media, its bound, and whether the join's
    // first member list came before the media (its switches wait for it).
    std::shared_ptr<OVMeetingMedia> media_;
    std::shared_ptr<platform::DispatchTimer> mediaJoinTimer_;
    bool firstListAwaitsMedia_ = false;
    std::int64_t enterTime_ = 0;
    bool isHostLeave_ = false;
};
