#pragma once
// Chat rooms: join (server join and the subscription of the room's three
// broadcast groups, side by side, undoing the half that succeeded when the
// other failed), leave, the presence heartbeat the join answer asks for, the
// automatic leave after the link was down longer than the gap, the room's
// pushes to room and member observers, and the management and query calls.
//
// Everything runs on the main queue: completions, observer calls, pushes,
// the heartbeat timer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/PRLMessage.h"
#include "messaging/chatroom/PRLChatRoomRPCs.h"
#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLService.h"
#include "messaging/core/PRLUtil.h"
#include "platform/dispatch/DispatchTimer.h"

class PRLChatRoomObserver {
public:
    virtual ~PRLChatRoomObserver() = default;
    virtual void chatRoomDidDismissByOperator(const PRLChatRoomPtr&, const PRLUserPtr&) {}
    virtual void chatRoomDidChangeBasicInfo(const PRLChatRoomPtr&, const std::map<unsigned, std::string>&,
                                            const PRLUserPtr&) {}
};

class PRLChatRoomMemberObserver {
public:
    virtual ~PRLChatRoomMemberObserver() = default;
    virtual void chatRoomDidJoinMembers(const PRLChatRoomPtr&, const PRLUserList&) {}
    virtual void chatRoomDidLeaveMembers(const PRLChatRoomPtr&, const PRLUserList&) {}
    // reason and leaving type: 0 "离开" (server), 1 "断开连接" (long drop)
    virtual void chatRoomDidLeaveMembersReason(const PRLChatRoomPtr&, const PRLUserList&, const std::string&,
                                               std::int64_t) {}
    virtual void chatRoomDidChangeMemberCount(const PRLChatRoomPtr&, std::uint64_t) {}
    // operator, reason, kick type
    virtual void chatRoomDidKickMembers(const PRLChatRoomPtr&, const PRLUserList&, const PRLUserPtr&,
                                        const std::string&, std::int64_t) {}
    virtual void chatRoomDidAddRole(const PRLChatRoomPtr&, const std::string&, const PRLUserPtr&, const PRLUserPtr&) {}
    virtual void chatRoomDidRemoveRole(const PRLChatRoomPtr&, const std::string&, const PRLUserPtr&,
                                       const PRLUserPtr&) {}
    virtual void chatRoomDidMuteMembers(const PRLChatRoomPtr&, const PRLUserList&, const PRLUserPtr&,
                                        const std::string&) {}
    virtual void chatRoomDidUnmuteMembers(const PRLChatRoomPtr&, const PRLUserList&, const PRLUserPtr&,
                                          const std::string&) {}
    virtual void chatRoomDidUserInfoSet(const PRLChatRoomPtr&, const PRLUserPtr&, const PCSProps&) {}
};

class PRLChatRoomService : public PRLService,
                           public PRLNotificationHandler,
                           public PRLChannelReadyObserver,
                           public std::enable_shared_from_this<PRLChatRoomService> {
public:
    static PRLChatRoomService& instance();
    static std::shared_ptr<PRLChatRoomService> instancePtr();

    void setRegion(const std::string& region);
    std::string region() const;
    PRLChatRoomPtr currentChatRoom() const { return currentChatRoom_; }
    static double leaveConditionGap();

    // ---- presence ----
    void joinChatRoom(const PRLChatRoomPtr& room, std::optional<PCSProps> extraProps, PRLCompletionHandler completion);
    void leaveChatRoom(const PRLChatRoomPtr& room, PRLCompletionHandler completion);
    // The leave of a room whose leave could not reach the server, sent again
    // as the leave sends it (the request, then the unsubscription) for the
    // user who left (his id), also when he has been logged out of the SDK
    // since: the server still holds him in the room, and only the
    // signalling channel carries it.
    void sendLeaveAgain(const PRLChatRoomPtr& room, std::uint64_t uid, PRLCompletionHandler completion);
    void subscribeBroadcast(const PRLChatRoomPtr& room, std::function<void()> success,
                            std::function<void(const platform::Error&)> failure);
    void unsubscribeBroadcast(const PRLChatRoomPtr& room, std::function<void()> success,
                              std::function<void(const platform::Error&)> failure);
    void handleJoinProps(const PCSProps& props);
    void startChatRoomHeartbeatTaskWithInterval(double seconds);
    void stopChatRoomHeartbeatTask();
    void chatRoomHeartbeatTick();
    bool isHeartbeatRunning() const { return bool(chatRoomHeartbeatTimer); }
    // The period of the heartbeat timer last started.
    std::chrono::milliseconds heartbeatPeriod() const { return heartbeatPeriod_; }
    void leaveChatRoomIfNeeded();

    // ---- observers and pushes ----
    void addChatRoomObserver(const std::shared_ptr<PRLChatRoomObserver>& o);
    void removeChatRoomObserver(const std::shared_ptr<PRLChatRoomObserver>& o);
    void addMemberObserver(const std::shared_ptr<PRLChatRoomMemberObserver>& o);
    void removeMemberObserver(const std::shared_ptr<PRLChatRoomMemberObserver>& o);
    void didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                const PRLBytes& data) override;
    // Room text, unicast and broadcast pushes as chat messages.
    static PRLMessagePtr parseRoomMessage(const std::string& service, const std::string& function,
                                          const PRLBytes& data);
    // Room messages to send as calls.
    static std::shared_ptr<PRLRPC> sendingAdapter(const PRLMessagePtr& message, PRLCompletionHandler completion);

    // ---- operations ----
    void createChatRoom(const PRLChatRoomInfo& info, std::function<void(PRLChatRoomPtr, const PRLError&)> completion);
    void dismissChatRoom(const PRLChatRoomPtr& room, PRLCompletionHandler completion);
    // Options: "reason" (text) and "time" (seconds, number text; 300 when absent).
    void kickMember(const PRLUserPtr& member, const PRLChatRoomPtr& room,
                    const std::map<std::string, std::string>& extraInfo, PRLCompletionHandler completion);
    void addRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room, PRLCompletionHandler c);
    void removeRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room,
                    PRLCompletionHandler c);
    void fetchMembers(const PRLChatRoomPtr& room, std::uint64_t offset, std::uint64_t num, PRLUsersCompletion c);
    void fetchRoleMembers(const PRLChatRoomPtr& room, bool onlineOnly,
                          std::function<void(std::optional<PRLRoleMembers>, const PRLError&)> c);
    void fetchBasicInfo(const PRLChatRoomPtr& room,
                        std::function<void(std::optional<PRLChatRoomInfo>, const PRLError&)> c);
    void changeBasicInfo(const std::map<unsigned, std::string>& info, const PRLChatRoomPtr& room,
                         PRLCompletionHandler c);
    void fetchMutedUsers(const PRLChatRoomPtr& room, PRLUsersCompletion c);
    void isUserMuted(const PRLUserPtr& user, const PRLChatRoomPtr& room, std::function<void(bool, const PRLError&)> c);
    void muteMember(const PRLUserPtr& member, const PRLChatRoomPtr& room, const std::string& reason,
                    PRLCompletionHandler c);
    void unmuteMember(const PRLUserPtr& member, const PRLChatRoomPtr& room, const std::string& reason,
                      PRLCompletionHandler c);
    void muteOrUnmuteMember(const PRLUserPtr& member, const PRLChatRoomPtr& room, const std::string& reason,
                            bool isMute, PRLCompletionHandler c);
    void setUserInfo(const PCSProps& info, const PRLChatRoomPtr& room, PRLCompletionHandler c);
    void fetchOnlineUserInfoList(const PRLChatRoomPtr& room,
                                 std::function<void(std::optional<PRLUserInfoList>, const PRLError&)> c);

    // ---- service ----
    void prepareService() override;
    void openServiceWithCompletionHandler(PRLCompletionHandler completion) override;
    void closeService() override;
    std::set<std::string> inherentDynamicDependencies() const override { return {PRLChannelServiceKey}; }
    std::string serviceName() const override { return "PRLChatRoomService"; }
    void channelReadyDidChange(bool oldValue, bool newValue) override;
    // Application state hooks; nothing calls them, they only log.
    void didEnterBackground();
    void didBecomeActive();

    // Process-wide state back to a fresh start (tests).
    void resetForTesting();

private:
    void iterateObserverUsingBlock(const std::function<void(PRLChatRoomObserver&)>& call);
    void iterateMemberObserverUsingBlock(const std::function<void(PRLChatRoomMemberObserver&)>& call);
    void handleChatRoomDismissed(const PRLBytes& d);
    void handleBaiscInfoChanged(const PRLBytes& d);
    void handleMemberCountChanged(const PRLBytes& d);
    void handleMemberChanged(const PRLBytes& d);
    void handleMemberRoleChanged(const PRLBytes& d);
    void handleMemberKicked(const PRLBytes& d);
    void handleMution(const PRLBytes& d);
    void handleUserInfoChanged(const PRLBytes& d);
    void updateRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room,
                    std::uint32_t operation, PRLCompletionHandler c);
    void run(std::shared_ptr<PRLRPC> rpc);
    // The leave's steps after its open check; `done` is the wrapped
    // completion. A leave sent again (for the user againFor, not 0) clears
    // only its own room as current.
    void sendLeave(const PRLChatRoomPtr& room, PRLCompletionHandler done, std::uint64_t againFor);
    void scribe(bool subscribe, const PRLChatRoomPtr& room, std::function<void()> success,
                std::function<void(const platform::Error&)> failure);

    std::string region_ = "chn";
    std::vector<std::weak_ptr<PRLChatRoomObserver>> observers_;
    std::vector<std::weak_ptr<PRLChatRoomMemberObserver>> memberObservers;
    PRLChatRoomPtr currentChatRoom_;
    PRLRollback rollback_{"PRLChatRoomService"};
    std::shared_ptr<platform::DispatchTimer> chatRoomHeartbeatTimer;
    std::chrono::milliseconds heartbeatPeriod_{0};
};
