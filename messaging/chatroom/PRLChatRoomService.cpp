#include "messaging/chatroom/PRLChatRoomService.h"

#include <algorithm>
#include <cstdlib>

#include "messaging/chat/PRLChatService.h"
#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/Parlen.h"
#include "signalling/service/channel/ChannelModels.h"

namespace {
constexpr const char* kTag = "PRLChatRoomService";
double kLeaveConditionGap = 60.0;

PRLCompletionHandler onMain(PRLCompletionHandler c) {
    auto done = PRLOrDefault(std::move(c));
    return [done](const PRLError& e) { PRLExecuteOnMainQueue([done, e] { done(e); }); };
}
template <class... A>
std::function<void(A...)> onMainWith(std::function<void(A...)> c) {
    if (!c) c = [](A...) {};
    return [c](A... a) { PRLExecuteOnMainQueue([c, a...] { c(a...); }); };
}

bool isOpen() { return Parlen::state() == PRLStateOpened; }
bool isOpenAndNamed() {
    auto me = PRLUser::getMe();
    return isOpen() && me && !me->isAnonymous();
}
platform::Error notLogin() { return prl_errorWithCode(PRLBadUserErrorCode, "User not login."); }
platform::Error notNamed() { return prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode."); }

PRLUserList usersOf(const PCSUids& ids) {
    PRLUserList out;
    for (auto id : ids) out.push_back(PRLUser::userWithID(id));
    return out;
}
// The users in their text forms, joined by ", ".
std::string joined(const PRLUserList& users) {
    std::string s;
    for (auto& u : users) s += (s.empty() ? "" : ", ") + (u ? u->description() : std::string("(null)"));
    return s;
}
// The entries of server-sent properties, in key order, as "{a: 1, b: 2}".
std::string entriesOf(const PCSProps& p) {
    std::string s;
    for (auto& [k, v] : p) s += (s.empty() ? "" : ", ") + k + ": " + v;
    return "{" + s + "}";
}

std::vector<std::shared_ptr<BroadUserGroup>> roomGroups(const PRLChatRoomPtr& room) {
    std::vector<std::shared_ptr<BroadUserGroup>> groups;
    for (std::uint64_t t : {0x80000000ull, 0x80000001ull, 0x80000002ull}) {
        auto g = std::make_shared<BroadUserGroup>();
        g->setMGrpType(t);
        g->setMGrpId(room ? room->ID() : 0);
        groups.push_back(g);
    }
    return groups;
}
}  // namespace

std::shared_ptr<PRLChatRoomService> PRLChatRoomService::instancePtr() {
    static auto s = std::make_shared<PRLChatRoomService>();
    return s;
}
PRLChatRoomService& PRLChatRoomService::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLChatRoomService)

double PRLChatRoomService::leaveConditionGap() { return kLeaveConditionGap; }

void PRLChatRoomService::resetForTesting() {
    kLeaveConditionGap = 60.0;
    stopChatRoomHeartbeatTask();
    currentChatRoom_.reset();
    region_ = "chn";
}

void PRLChatRoomService::setRegion(const std::string& region) {
    if (region.empty()) {
        PRLLoge(kTag, "Failure!switch region{}", region);
        return;
    }
    PRLLogi(kTag, "Success!switch region{}", region);
    std::string lower = region;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    region_ = lower;
}
std::string PRLChatRoomService::region() const { return region_; }

void PRLChatRoomService::run(std::shared_ptr<PRLRPC> rpc) {
    if (auto ch = PRLContext::sharedContext().channel())
        ch->runRPC(std::move(rpc));
    else
        rpc->handleResponseData(
            std::nullopt, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}

// ---- join and leave ----

void PRLChatRoomService::joinChatRoom(const PRLChatRoomPtr& room, std::optional<PCSProps> extraProps,
                                      PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!isOpen()) {
        done(notLogin());
        return;
    }
    // No room is room 0 for the server, as for every other request.
    const std::string desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag, "Will join chatroom: {}", desc);
    struct Join {
        bool subscribed = false, joined = false;
        PRLError error;
        std::shared_ptr<PRLRollback> undo;
        double start = 0;
    };
    auto st = std::make_shared<Join>();
    st->undo = std::make_shared<PRLRollback>("Join chatRoom: " + desc);
    st->start = PRLMonotonicNow();
    std::weak_ptr<PRLChatRoomService> weak = shared_from_this();
    auto finish = [weak, st, room, done] {
        // The join ends once, when the later of its two steps has ended.
        if (!st->subscribed || !st->joined) return;
        auto self = weak.lock();
        PRLLogi(kTag, "All finished costs {} ms", PRLFixed((PRLMonotonicNow() - st->start) * 1000.0));
        if (st->error) {
            st->undo->flushWithcompletionHandler([](const std::string& n) { PRLLogi(kTag, "Flush for {}", n); });
            if (st->error->code == PRLChallengeErrorCode)
                done(prl_errorWithCode(PRLChallengeErrorCode, "Unsupport feature, please update sdk version."));
            else
                done(st->error);
            return;
        }
        if (self) {
            self->currentChatRoom_ = room;
            // The heartbeat started before the room was current: ping now.
            if (self->chatRoomHeartbeatTimer) self->chatRoomHeartbeatTick();
        }
        done(std::nullopt);
    };
    auto me = PRLUser::getMe();
    if (me && me->isAnonymous()) {
        st->joined = true;
    } else {
        double rpcStart = PRLMonotonicNow();
        run(std::make_shared<PRLJoinChatRoomRPC>(
            room, extraProps,
            [weak, st, room, desc, finish, rpcStart](std::optional<PCSProps> props, const PRLError& e) {
                PRLLogi(kTag, "RPC costs {} ms", PRLFixed((PRLMonotonicNow() - rpcStart) * 1000.0));
                if (e) {
                    PRLLoge(kTag, "Join rpc failed, chatRoom: {}, error: {}", desc, *e);
                    st->error = e;
                } else if (auto self = weak.lock()) {
                    self->handleJoinProps(props.value_or(PCSProps{}));
                    st->undo->push("Leave chatRoom", [weak, room] {
                        if (auto s = weak.lock()) {
                            s->stopChatRoomHeartbeatTask();
                            s->leaveChatRoom(room, nullptr);
                        }
                    });
                }
                st->joined = true;
                finish();
            }));
    }
    double subStart = PRLMonotonicNow();
    subscribeBroadcast(
        room,
        [weak, st, room, finish, subStart] {
            PRLLogi(kTag, "Subscribe costs {} ms", PRLFixed((PRLMonotonicNow() - subStart) * 1000.0));
            st->undo->push("Unsbscribe", [weak, room] {
                if (auto s = weak.lock()) s->unsubscribeBroadcast(room, nullptr, nullptr);
            });
            st->subscribed = true;
            finish();
        },
        [st, desc, finish](const platform::Error& e) {
            PRLLoge(kTag, "Subscribe failed, chatRoom:{}", desc);
            st->error = e;
            st->subscribed = true;
            finish();
        });
}

void PRLChatRoomService::leaveChatRoom(const PRLChatRoomPtr& room, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!isOpen()) {
        done(notLogin());
        return;
    }
    PRLLogi(kTag, "Will leave chatroom: {}", room ? room->description() : "(null)");
    sendLeave(room, std::move(done), 0);
}

void PRLChatRoomService::sendLeaveAgain(const PRLChatRoomPtr& room, std::uint64_t uid,
                                        PRLCompletionHandler completion) {
    PRLLogi(kTag, "Will leave chatroom again: {}, uid: {}", room ? room->description() : "(null)", uid);
    sendLeave(room, onMain(std::move(completion)), uid);
}

void PRLChatRoomService::sendLeave(const PRLChatRoomPtr& room, PRLCompletionHandler done, std::uint64_t againFor) {
    std::weak_ptr<PRLChatRoomService> weak = shared_from_this();
    const bool again = againFor != 0;
    auto unsubscribeStep = [weak, room, done, again] {
        auto self = weak.lock();
        if (!self) return;
        self->unsubscribeBroadcast(
            room,
            [weak, room, done, again] {
                done(std::nullopt);
                // A leave sent again may come after the user joined another
                // room: that one stays his, with its heartbeat.
                auto s = weak.lock();
                if (s && !(again && s->currentChatRoom_ && room && s->currentChatRoom_->ID() != room->ID())) {
                    s->currentChatRoom_.reset();
                    s->stopChatRoomHeartbeatTask();
                }
                PRLLogi(kTag, "Success!leave chatRoom:{}", room ? room->description() : "(null)");
            },
            [room, done](const platform::Error& e) {
                done(e);
                PRLLoge(kTag, "Failure!leave chatRoom:{}", room ? room->description() : "(null)");
            });
    };
    auto me = PRLUser::getMe();
    if (me && me->isAnonymous()) {
        unsubscribeStep();
        return;
    }
    auto rpc = std::make_shared<PRLLeaveChatRoomRPC>(room, [room, done, unsubscribeStep](const PRLError& e) {
        if (e) {
            done(e);
            PRLLoge(kTag, "Failure!leave chatRoom:{}, error:{}", room ? room->description() : "(null)", *e);
            return;
        }
        unsubscribeStep();
    });
    rpc->leaverUid = againFor;
    run(rpc);
}

void PRLChatRoomService::subscribeBroadcast(const PRLChatRoomPtr& room, std::function<void()> success,
                                            std::function<void(const platform::Error&)> failure) {
    scribe(true, room, std::move(success), std::move(failure));
}

void PRLChatRoomService::unsubscribeBroadcast(const PRLChatRoomPtr& room, std::function<void()> success,
                                              std::function<void(const platform::Error&)> failure) {
    scribe(false, room, std::move(success), std::move(failure));
}

void PRLChatRoomService::scribe(bool subscribe, const PRLChatRoomPtr& room, std::function<void()> success,
                                std::function<void(const platform::Error&)> failure) {
    PRLLogi(kTag, subscribe ? "will subscribeBroadcast chatRoom:{}" : "will unsubscribeBroadcast chatRoom:{}",
            room ? room->description() : "(null)");
    auto ch = PRLServiceChannel::signallingChannel();
    if (!ch) {
        if (failure)
            failure(prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
        return;
    }
    auto req = std::make_shared<BroadScribeRequest>();
    req->setMUserGrps(roomGroups(room));
    auto ok = [success](std::uint32_t, std::shared_ptr<BroadScribeResponse>) {
        if (success) success();
    };
    auto fail = [failure](std::uint32_t, int, int, const platform::Error& e) {
        if (failure) failure(e);
    };
    if (subscribe)
        ch->subScribeBroad(req, nullptr, ok, fail);
    else
        ch->unSubScribeBroad(req, nullptr, ok, fail);
}

void PRLChatRoomService::handleJoinProps(const PCSProps& props) {
    PRLLogi(kTag, "handleJoinProps: {}", entriesOf(props));
    auto it = props.find(PRLJoinChatRoomPropsKey_OfflineCheckDuration);
    if (it != props.end()) {
        double d = PRLDoubleFromText(it->second);
        double gap = d - 5 > 5 ? d - 5 : 5;
        PRLLogi(kTag, "Change offlie check duration from {} to {}", PRLFixed(kLeaveConditionGap), PRLFixed(gap));
        kLeaveConditionGap = gap;
    }
    auto ping = props.find(PRLJoinChatRoomPropsKey_NeedPing);
    if (ping != props.end() && ping->second == PRLJoinChatRoomPropsValue_NeedPing) {
        auto hb = props.find(PRLJoinChatRoomPropsKey_HeartbeatDuration);
        long long v = hb == props.end() ? 0 : std::strtoll(hb->second.c_str(), nullptr, 10);
        double interval = double(v) / 3.0;
        // A negative duration is treated like none: the timer never runs
        // faster than a positive interval allows.
        if (interval > 0) {
            kLeaveConditionGap = double(v);
            PRLLogi(kTag, "Need ping and set ping interval: {}", PRLFixed(interval));
            startChatRoomHeartbeatTaskWithInterval(interval);
        } else {
            stopChatRoomHeartbeatTask();
        }
        return;
    }
    stopChatRoomHeartbeatTask();
}

void PRLChatRoomService::startChatRoomHeartbeatTaskWithInterval(double seconds) {
    PRLLogi(kTag, "ChatRoom Heartbeat Start: {}", PRLFixed(seconds, 6));
    if (chatRoomHeartbeatTimer) stopChatRoomHeartbeatTask();
    auto timer = platform::DispatchTimer::create(platform::DispatchQueue::main());
    std::weak_ptr<PRLChatRoomService> weak = shared_from_this();
    timer->setEventHandler([weak] {
        if (auto s = weak.lock()) s->chatRoomHeartbeatTick();
    });
    // A server's duration is outside input: one near the 64-bit limit would
    // put the deadlines beyond what the monotonic clock holds, and the timer
    // would tick at once and again. Such a period is held at the longest the
    // clock can still add twice to the present; any shorter one is kept.
    const auto headroom =
        std::chrono::steady_clock::duration::max() - std::chrono::steady_clock::now().time_since_epoch();
    const double longestMs = std::chrono::duration<double, std::milli>(headroom / 2).count();
    auto ms = std::chrono::milliseconds(static_cast<long long>(std::min(seconds * 1000.0, longestMs)));
    heartbeatPeriod_ = ms;
    timer->schedule(ms, ms);
    timer->resume();
    chatRoomHeartbeatTimer = timer;
    chatRoomHeartbeatTick();
}

void PRLChatRoomService::stopChatRoomHeartbeatTask() {
    PRLLogi(kTag, "ChatRoom Heartbeat Stop");
    if (chatRoomHeartbeatTimer) {
        chatRoomHeartbeatTimer->cancel();
        chatRoomHeartbeatTimer.reset();
    }
}

void PRLChatRoomService::chatRoomHeartbeatTick() {
    // The first tick of a join comes before the room is current: there is
    // nothing to ping for yet, the next tick does it.
    if (!currentChatRoom_) return;
    double start = PRLMonotonicNow();
    run(std::make_shared<PRLChatRoomOnlineUserPingRPC>(currentChatRoom_, [start](const PRLError& e) {
        if (e)
            PRLLogi(kTag, "ChatRoom Heartbeat Fail! {}", *e);
        else
            PRLLogi(kTag, "ChatRoom Heartbeat costs {} ms", PRLFixed((PRLMonotonicNow() - start) * 1000.0));
    }));
}

void PRLChatRoomService::channelReadyDidChange(bool, bool ready) {
    if (ready) {
        PRLLogi(kTag, "Channel The service is connect");
        leaveChatRoomIfNeeded();
    } else {
        PRLLogi(kTag, "Channel The service is disconnet");
    }
}

void PRLChatRoomService::didEnterBackground() { PRLLogi(kTag, "didEnterBackground"); }
void PRLChatRoomService::didBecomeActive() { PRLLogi(kTag, "didBecomeActive"); }

void PRLChatRoomService::leaveChatRoomIfNeeded() {
    auto ch = PRLContext::sharedContext().channel();
    // Both times come from this device's monotonic clock: the server's clock
    // and the device's may differ by any amount.
    double now = PRLMonotonicNow();
    double droppedAt = ch ? ch->disconnectedAtMonotonic() : 0;
    PRLLogi(kTag, "now: {}, droppedAt: {}", PRLFixed(now, 6), PRLFixed(droppedAt, 6));
    if (droppedAt <= 0 || now - droppedAt < kLeaveConditionGap || !currentChatRoom_) return;
    PRLLogi(kTag, "Will leave chat room because of disconnected.");
    auto room = currentChatRoom_;
    leaveChatRoom(room, [](const PRLError& e) { PRLLogi(kTag, "Did leave chat room, error: {}", e); });
    PRLUserList me;
    if (auto m = PRLUser::getMe()) me.push_back(m);
    iterateMemberObserverUsingBlock([room, me](PRLChatRoomMemberObserver& o) {
        o.chatRoomDidLeaveMembers(room, me);
        o.chatRoomDidLeaveMembersReason(room, me, "断开连接", 1);
    });
}

// ---- observers and pushes ----

void PRLChatRoomService::addChatRoomObserver(const std::shared_ptr<PRLChatRoomObserver>& o) {
    PRLAddWeak(observers_, o);
}
void PRLChatRoomService::removeChatRoomObserver(const std::shared_ptr<PRLChatRoomObserver>& o) {
    PRLRemoveWeak(observers_, o);
}
void PRLChatRoomService::addMemberObserver(const std::shared_ptr<PRLChatRoomMemberObserver>& o) {
    PRLAddWeak(memberObservers, o);
}
void PRLChatRoomService::removeMemberObserver(const std::shared_ptr<PRLChatRoomMemberObserver>& o) {
    PRLRemoveWeak(memberObservers, o);
}

void PRLChatRoomService::iterateObserverUsingBlock(const std::function<void(PRLChatRoomObserver&)>& call) {
    auto snapshot = observers_;
    for (auto& w : snapshot)
        if (auto o = w.lock()) PRLExecuteOnMainQueue([o, call] { call(*o); });
}
void PRLChatRoomService::iterateMemberObserverUsingBlock(const std::function<void(PRLChatRoomMemberObserver&)>& call) {
    auto snapshot = memberObservers;
    for (auto& w : snapshot)
        if (auto o = w.lock()) PRLExecuteOnMainQueue([o, call] { call(*o); });
}

void PRLChatRoomService::didReceiveNotification(const std::string& s, const std::string& f, const PRLBytes& d) {
    static const std::map<std::string, void (PRLChatRoomService::*)(const PRLBytes&)> table = {
        {"chatroom_auther/DismissChatRoomBc", &PRLChatRoomService::handleChatRoomDismissed},
        {"chatroom_auther/UpdateChatRoomInfoBc", &PRLChatRoomService::handleBaiscInfoChanged},
        {"chatroom_auther/UpdateRolerBc", &PRLChatRoomService::handleMemberRoleChanged},
        {"chatroom_auther/KickOffUserBc", &PRLChatRoomService::handleMemberKicked},
        {"chatroom_auther/DisableUserTextBc", &PRLChatRoomService::handleMution},
        {"chatroom_auther/UserInfoChangeBc", &PRLChatRoomService::handleUserInfoChanged},
        {"chatroom_online_count_d/UserCountBc", &PRLChatRoomService::handleMemberCountChanged},
        {"chatroom_online_repair_d/UserOnlineChangeBc", &PRLChatRoomService::handleMemberChanged},
    };
    auto it = table.find(s + "/" + f);
    if (it != table.end()) (this->*(it->second))(d);
}

// A record that cannot be read is dropped: its unread fields would be
// delivered as zeros.
void PRLChatRoomService::handleChatRoomDismissed(const PRLBytes& d) {
    PCS_DismissChatRoomBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto op = PRLUser::userWithID(r.uid);
    iterateObserverUsingBlock([room, op](PRLChatRoomObserver& o) { o.chatRoomDidDismissByOperator(room, op); });
}

void PRLChatRoomService::handleBaiscInfoChanged(const PRLBytes& d) {
    PCS_UpdateChatRoomInfoBc r;
    if (!commonProtocolFromData(d, r)) return;
    static const std::map<std::string, unsigned> fields = {
        {"Name", 0}, {"Description", 1}, {"Bulletin", 2}, {"AppExtra", 3}};
    std::map<unsigned, std::string> changed;
    for (auto& [k, v] : r.props) {
        auto it = fields.find(k);
        if (it == fields.end())
            PRLLoge(kTag, "Can not handle basic info change key: {}", k);
        else
            changed[it->second] = v;
    }
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto op = PRLUser::userWithID(r.uid);
    iterateObserverUsingBlock(
        [room, changed, op](PRLChatRoomObserver& o) { o.chatRoomDidChangeBasicInfo(room, changed, op); });
}

void PRLChatRoomService::handleMemberCountChanged(const PRLBytes& d) {
    PCS_ChatRoomUserCountBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    std::uint64_t n = r.userCount;
    iterateMemberObserverUsingBlock(
        [room, n](PRLChatRoomMemberObserver& o) { o.chatRoomDidChangeMemberCount(room, n); });
}

void PRLChatRoomService::handleMemberChanged(const PRLBytes& d) {
    PCS_ChatRoomUserBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    if (!r.joinUids.empty()) {
        auto users = usersOf(r.joinUids);
        PRLLogi(kTag, "Will notify did join members, chatRoom: {}, members: {}", room->description(), joined(users));
        iterateMemberObserverUsingBlock(
            [room, users](PRLChatRoomMemberObserver& o) { o.chatRoomDidJoinMembers(room, users); });
    }
    if (!r.leaveUids.empty()) {
        auto users = usersOf(r.leaveUids);
        PRLLogi(kTag, "Will notify did leave members, chatRoom: {}, members: {}", room->description(), joined(users));
        iterateMemberObserverUsingBlock([room, users](PRLChatRoomMemberObserver& o) {
            o.chatRoomDidLeaveMembers(room, users);
            o.chatRoomDidLeaveMembersReason(room, users, "离开", 0);
        });
    }
}

void PRLChatRoomService::handleMemberRoleChanged(const PRLBytes& d) {
    PCS_UpdateChatRoomRolerBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto member = PRLUser::userWithID(r.memberUid);
    auto op = PRLUser::userWithID(r.uid);
    auto role = r.role;
    if (r.opType == 1)
        iterateMemberObserverUsingBlock(
            [=](PRLChatRoomMemberObserver& o) { o.chatRoomDidAddRole(room, role, member, op); });
    else if (r.opType == 2)
        iterateMemberObserverUsingBlock(
            [=](PRLChatRoomMemberObserver& o) { o.chatRoomDidRemoveRole(room, role, member, op); });
}

void PRLChatRoomService::handleMemberKicked(const PRLBytes& d) {
    PCS_KickOffUserBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto users = usersOf(r.uids);
    auto me = PRLUser::getMe();
    // The push's room is not compared with the current one: a kick naming
    // this user ends his room state whichever room it came from, as a leave
    // does, and the meeting above ends on the same kick. With no room current
    // yet (a join not finished) it ends the pushes and the heartbeat the join
    // has started.
    if (me && r.uids.count(me->ID())) {
        PRLLogi(kTag, "Current user was kicked...");
        unsubscribeBroadcast(room, nullptr, nullptr);
        currentChatRoom_.reset();
        stopChatRoomHeartbeatTask();
    }
    PRLLogi(kTag, "Will notify did leave members, chatRoom: {}, user: {}", room->description(), joined(users));
    auto op = PRLUser::userWithID(r.uid);
    auto reason = r.reason;
    std::int64_t type = r.kickOffType;
    iterateMemberObserverUsingBlock(
        [=](PRLChatRoomMemberObserver& o) { o.chatRoomDidKickMembers(room, users, op, reason, type); });
}

void PRLChatRoomService::handleMution(const PRLBytes& d) {
    PCS_DisableUserTextBc r;
    if (!commonProtocolFromData(d, r)) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto users = usersOf(r.uids);
    auto op = PRLUser::userWithID(r.uid);
    auto reason = r.reason;
    if (r.disable)
        iterateMemberObserverUsingBlock(
            [=](PRLChatRoomMemberObserver& o) { o.chatRoomDidMuteMembers(room, users, op, reason); });
    else
        iterateMemberObserverUsingBlock(
            [=](PRLChatRoomMemberObserver& o) { o.chatRoomDidUnmuteMembers(room, users, op, reason); });
}

void PRLChatRoomService::handleUserInfoChanged(const PRLBytes& d) {
    PCS_UserInfoChangeBc r;
    if (!commonProtocolFromData(d, r)) return;
    if (r.infos.empty() || r.opType != 2) return;
    auto room = PRLChatRoom::chatRoomWithID(r.roomId);
    auto user = PRLUser::userWithID(r.uid);
    auto infos = r.infos;
    iterateMemberObserverUsingBlock([=](PRLChatRoomMemberObserver& o) { o.chatRoomDidUserInfoSet(room, user, infos); });
}

PRLMessagePtr PRLChatRoomService::parseRoomMessage(const std::string& s, const std::string& f, const PRLBytes& d) {
    if (s == "chatroom_textchat" && f == "TextChatBc") {
        PCS_TextChatBc r;
        if (!commonProtocolFromData(d, r)) return nullptr;
        auto m = PRLMessage::messageWithContent(PRLTextContent::contentWithText(r.text),
                                                PRLChatRoom::chatRoomWithID(r.roomId));
        m->setState(PRLMessageState::make(PRLMessageStateKind::Archived));
        m->setSender(PRLUser::userWithID(r.uid));
        auto uuid = r.chatProps.find("uuid");
        if (uuid != r.chatProps.end()) m->setUuid(uuid->second);
        auto extra = r.chatProps.find("extra");
        if (extra != r.chatProps.end()) m->setExtra(extra->second);
        m->setTimestamp(PRLCurrentTimestamp());
        return m;
    }
    if (s == "chatroom_auther" && f == "SendUnicastUc") {
        PCS_SendUnicastUc r;
        if (!commonProtocolFromData(d, r)) return nullptr;
        auto room = PRLChatRoom::chatRoomWithID(r.roomId);
        auto receiver = PRLUser::userWithID(r.receiverUid);
        auto current = instance().currentChatRoom();
        auto me = PRLUser::getMe();
        if (!current || !current->isEqual(*room)) {
            PRLLoge("PRLChatRoomUnicastMessageParser",
                    "Receive unicast error! (Chatroom Error: {}) Chatroom: {}, Sender: {}, receiver: {}",
                    current ? current->description() : "(null)", room->description(), r.uid, r.receiverUid);
            return nullptr;
        }
        if (!me || !receiver || !receiver->isEqual(*me)) {
            PRLLoge("PRLChatRoomUnicastMessageParser",
                    "Receive unicast error! (Receiver Error: {}) Chatroom: {}, Sender: {}, receiver: {}",
                    me ? me->ID() : 0, room->description(), r.uid, r.receiverUid);
            return nullptr;
        }
        auto m = PRLMessage::messageWithContent(PRLSignalContent::unicstWithUser(receiver, r.content), room);
        m->setSender(PRLUser::userWithID(r.uid));
        m->setUuid(PRLNewUUID());
        m->setTimestamp(PRLCurrentTimestamp());
        return m;
    }
    if (s == "chatroom_auther" && f == "SendBroadcastBc") {
        PCS_SendBroadcastBc r;
        if (!commonProtocolFromData(d, r)) return nullptr;
        auto m = PRLMessage::messageWithContent(PRLSignalContent::broadcastWithContent(r.content),
                                                PRLChatRoom::chatRoomWithID(r.roomId));
        m->setSender(PRLUser::userWithID(r.uid));
        m->setUuid(PRLNewUUID());
        m->setTimestamp(PRLCurrentTimestamp());
        return m;
    }
    return nullptr;
}

std::shared_ptr<PRLRPC> PRLChatRoomService::sendingAdapter(const PRLMessagePtr& m, PRLCompletionHandler c) {
    auto room = std::dynamic_pointer_cast<PRLChatRoom>(m->receiver());
    if (!room) return nullptr;
    if (auto text = std::dynamic_pointer_cast<PRLTextContent>(m->content())) {
        PCSProps chat;
        chat["uuid"] = m->uuid().value_or("");
        if (m->extra()) chat["extra"] = *m->extra();
        return std::make_shared<PRLChatRoomTextChatRPC>(room, text->text(), chat, PCSProps{}, std::move(c));
    }
    if (auto sig = std::dynamic_pointer_cast<PRLSignalContent>(m->content())) {
        if (sig->user()) return std::make_shared<PRLSendUnicastRPC>(room, sig->content(), sig->user(), std::move(c));
        return std::make_shared<PRLSendBroadcastRPC>(room, sig->content(), std::move(c));
    }
    return nullptr;
}

// ---- operations ----

void PRLChatRoomService::createChatRoom(const PRLChatRoomInfo& info,
                                        std::function<void(PRLChatRoomPtr, const PRLError&)> completion) {
    auto done = onMainWith(std::move(completion));
    if (!isOpenAndNamed()) return done(nullptr, notNamed());
    run(std::make_shared<PRLCreateChatRoomRPC>(info, done));
}

void PRLChatRoomService::dismissChatRoom(const PRLChatRoomPtr& room, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!isOpenAndNamed()) return done(notNamed());
    run(std::make_shared<PRLDeleteChatRoomRPC>(room, done));
}

void PRLChatRoomService::kickMember(const PRLUserPtr& member, const PRLChatRoomPtr& room,
                                    const std::map<std::string, std::string>& extraInfo,
                                    PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (!isOpenAndNamed()) return done(notNamed());
    auto reason = extraInfo.count("reason") ? extraInfo.at("reason") : std::string();
    std::uint64_t secs =
        extraInfo.count("time") ? std::uint64_t(std::strtoll(extraInfo.at("time").c_str(), nullptr, 10)) : 300;
    auto desc = room ? room->description() : std::string("(null)");
    auto who = member ? member->description() : std::string("(null)");
    PRLLogi(kTag, "will kick member:{} from chatRoom:{}", who, desc);
    run(std::make_shared<PRLChatRoomKickMemberRPC>(room, member, secs, reason, [done, who, desc](const PRLError& e) {
        done(e);
        if (e)
            PRLLoge(kTag, "Failure!kick member:{} from chatRoom:{},error:{}", who, desc, *e);
        else
            PRLLogi(kTag, "Success!kick member:{} from chatRoom:{}", who, desc);
    }));
}

void PRLChatRoomService::addRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room,
                                 PRLCompletionHandler c) {
    updateRole(role, member, room, 0, std::move(c));
}

void PRLChatRoomService::removeRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room,
                                    PRLCompletionHandler c) {
    updateRole(role, member, room, 1, std::move(c));
}

// Operation 0 adds the role, 1 removes it; each logs what it asks and how it
// ended in its own words.
void PRLChatRoomService::updateRole(const std::string& role, const PRLUserPtr& member, const PRLChatRoomPtr& room,
                                    std::uint32_t operation, PRLCompletionHandler c) {
    auto done = onMain(std::move(c));
    if (!isOpenAndNamed()) return done(notNamed());
    const bool add = operation == 0;
    auto who = member ? member->description() : std::string("(null)");
    auto desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag,
            add ? "will add role:{} member:{} from chatRoom:{}" : "will remove role:{} member:{} from chatRoom:{}",
            role, who, desc);
    run(std::make_shared<PRLUpdateRoleChatRoomRPC>(
        room, member, role, operation, [done, add, role, who, desc](const PRLError& e) {
            done(e);
            if (e)
                PRLLoge(kTag,
                        add ? "Failure!add role: {} member: {} from chatRoom: {}, error: {}"
                            : "Failure!remove role:{} member: {} from chatRoom: {}, error:{}",
                        role, who, desc, *e);
            else
                PRLLogi(kTag,
                        add ? "Success! add role: {} member: {} from chatRoom: {}"
                            : "Success! remove role:{} member: {} from chatRoom: {}",
                        role, who, desc);
        }));
}

void PRLChatRoomService::fetchMembers(const PRLChatRoomPtr& room, std::uint64_t offset, std::uint64_t num,
                                      PRLUsersCompletion c) {
    auto done = onMainWith(std::move(c));
    if (!isOpen()) return done(std::nullopt, notLogin());
    auto desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag, "will fetch members from:{}", desc);
    run(std::make_shared<PRLFetchChatRoomMembersRPC>(
        room, offset, num, [done, desc](std::optional<PRLUserList> u, const PRLError& e) {
            done(u, e);
            if (e)
                PRLLoge(kTag, "Failure!fetch members from:{},error:{}", desc, *e);
            else
                PRLLogi(kTag, "Success！fetch members from:{},member size:{}", desc, u ? u->size() : 0);
        }));
}

void PRLChatRoomService::fetchRoleMembers(const PRLChatRoomPtr& room, bool onlineOnly,
                                          std::function<void(std::optional<PRLRoleMembers>, const PRLError&)> c) {
    auto done = onMainWith(std::move(c));
    if (!isOpen()) return done(std::nullopt, notLogin());
    auto desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag, "will fetch all role members from: {}", desc);
    auto report = [done, desc](std::optional<PRLRoleMembers> r, const PRLError& e) {
        done(r, e);
        if (e)
            PRLLoge(kTag, "Failure!Fetch members from: {},error: {}", desc, *e);
        else
            PRLLogi(kTag, "Success! Fetch members from: {}", desc);
    };
    if (onlineOnly)
        run(std::make_shared<PRLFetchOnlineRoleMembersRPC>(room, "all", report));
    else
        run(std::make_shared<PRLFetchRoleMembersRPC>(room, "all", report));
}

void PRLChatRoomService::fetchBasicInfo(const PRLChatRoomPtr& room,
                                        std::function<void(std::optional<PRLChatRoomInfo>, const PRLError&)> c) {
    auto done = onMainWith(std::move(c));
    if (!isOpen()) return done(std::nullopt, notLogin());
    auto desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag, "will fetch basic info from:{}", desc);
    run(std::make_shared<PRLFetchBasicInfoRPC>(room, [done, desc](std::optional<PRLChatRoomInfo> i, const PRLError& e) {
        done(i, e);
        if (e)
            PRLLoge(kTag, "Failure!fetch basic info from:{},error:{}", desc, *e);
        else
            PRLLogi(kTag, "Success! fetch basic info:{} from:{}", i ? i->description() : "(null)", desc);
    }));
}

void PRLChatRoomService::changeBasicInfo(const std::map<unsigned, std::string>& info, const PRLChatRoomPtr& room,
                                         PRLCompletionHandler c) {
    auto done = onMain(std::move(c));
    if (!isOpenAndNamed()) return done(notNamed());
    auto desc = room ? room->description() : std::string("(null)");
    PRLLogi(kTag, "will change basic info from:{}", desc);
    run(std::make_shared<PRLChangeChatRoomInfoRPC>(room, info, [done, desc](const PRLError& e) {
        done(e);
        if (e)
            PRLLoge(kTag, "Failure!change basic info from:{},error:{}", desc, *e);
        else
            PRLLogi(kTag, "Success! change basic info from:{}", desc);
    }));
}

void PRLChatRoomService::fetchMutedUsers(const PRLChatRoomPtr& room, PRLUsersCompletion c) {
    auto done = onMainWith(std::move(c));
    if (!isOpenAndNamed()) return done(std::nullopt, notNamed());
    PRLLogi(kTag, "will fetch muted users from chatRoom: {}", room ? room->description() : "(null)");
    run(std::make_shared<PRLFetchMutedUserListRPC>(room, done));
}

void PRLChatRoomService::isUserMuted(const PRLUserPtr& user, const PRLChatRoomPtr& room,
                                     std::function<void(bool, const PRLError&)> c) {
    auto done = onMainWith(std::move(c));
    if (!isOpenAndNamed()) return done(false, notNamed());
    PRLLogi(kTag, "will fetch muted users for `isUserMuted` from chatRoom: {}", room ? room->description() : "(null)");
    run(std::make_shared<PRLFetchMutedUserListRPC>(room,
                                                   [done, user](std::optional<PRLUserList> users, const PRLError& e) {
                                                       if (e) return done(false, e);
                                                       bool muted = false;
                                                       for (auto& u : users.value_or(PRLUserList{}))
                                                           muted = muted || (user && u->isEqual(*user));
                                                       done(muted, std::nullopt);
                                                   }));
}

void PRLChatRoomService::muteMember(const PRLUserPtr& m, const PRLChatRoomPtr& r, const std::string& reason,
                                    PRLCompletionHandler c) {
    muteOrUnmuteMember(m, r, reason, true, std::move(c));
}
void PRLChatRoomService::unmuteMember(const PRLUserPtr& m, const PRLChatRoomPtr& r, const std::string& reason,
                                      PRLCompletionHandler c) {
    muteOrUnmuteMember(m, r, reason, false, std::move(c));
}
void PRLChatRoomService::muteOrUnmuteMember(const PRLUserPtr& member, const PRLChatRoomPtr& room,
                                            const std::string& reason, bool isMute, PRLCompletionHandler c) {
    auto done = onMain(std::move(c));
    if (!isOpenAndNamed()) return done(notNamed());
    PRLLogi(kTag, "mute: {}, member: {}, in chatroom: {}", PRLNSStringFromBOOL(isMute),
            member ? member->description() : "(null)", room ? room->description() : "(null)");
    run(std::make_shared<PRLMuteOrUnmuteMemberRPC>(room, member, reason, isMute, done));
}

void PRLChatRoomService::setUserInfo(const PCSProps& info, const PRLChatRoomPtr& room, PRLCompletionHandler c) {
    auto done = onMain(std::move(c));
    if (!isOpenAndNamed()) return done(notNamed());
    PRLLogi(kTag, "setUserInfo: {}, in chatroom: {}", entriesOf(info), room ? room->description() : "(null)");
    run(std::make_shared<PRLChatRoomSetUserInfoRPC>(room, info, done));
}

void PRLChatRoomService::fetchOnlineUserInfoList(
    const PRLChatRoomPtr& room, std::function<void(std::optional<PRLUserInfoList>, const PRLError&)> c) {
    auto done = onMainWith(std::move(c));
    if (!isOpenAndNamed()) return done(std::nullopt, notNamed());
    PRLLogi(kTag, "fetchOnlineUserInfoList in chatroom: {}", room ? room->description() : "(null)");
    run(std::make_shared<PRLChatRoomFetchOnLineUserInfoListRPC>(room, done));
}

// ---- service ----

void PRLChatRoomService::prepareService() {
    PRLChatService::instance().registerNotificationMsgParser(&PRLChatRoomService::parseRoomMessage);
    PRLChatService::instance().registerSendingAdapter(&PRLChatRoomService::sendingAdapter);
}

void PRLChatRoomService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto ch = PRLContext::sharedContext().channel();
    if (ch) {
        auto self = shared_from_this();
        ch->registerNotificationHandler(self);
        rollback_.push("channel unregisterNotificationHandler",
                       [ch, self] { ch->unregisterNotificationHandler(self); });
        ch->addReadyObserver(self);
        rollback_.push("remove observer of channel", [ch, self] { ch->removeReadyObserver(self); });
    }
    completion(std::nullopt);
}

void PRLChatRoomService::closeService() {
    rollback_.flushWithcompletionHandler([](const std::string& n) { PRLLogi(kTag, "Finish rollback for {}", n); });
}
