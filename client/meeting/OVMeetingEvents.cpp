// What keeps the session current after the join: the chat room's member
// events, the signalling channel's status and the meeting service's casts.
#include <algorithm>
#include <atomic>

#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVMeetingLog.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVServiceCasts.h"

namespace {

std::atomic<std::int64_t> gChannelDownTimeoutMs{20000};

std::function<void(const std::string&, double)>& toastPresenter() {
    static std::function<void(const std::string&, double)> p;
    return p;
}

template <class M>
const M* messageOf(const std::any& data) {
    const auto* msg = std::any_cast<CSIMessagePtr>(&data);
    return msg && *msg ? dynamic_cast<const M*>(msg->get()) : nullptr;
}

const char* yesNo(bool b) { return b ? "YES" : "NO"; }

std::string tableText(const std::map<std::string, OVMemberInfoPtr>& members) {
    std::string s = "{";
    for (const auto& [uid, m] : members) s += (s.size() > 1 ? ", " : "") + uid + " = " + m->name;
    return s + "}";
}

}  // namespace

void OVMeeting::setChannelDownTimeout(std::chrono::milliseconds t) { gChannelDownTimeoutMs = t.count(); }
std::chrono::milliseconds OVMeeting::channelDownTimeout() {
    return std::chrono::milliseconds(gChannelDownTimeoutMs.load());
}
void OVMeeting::setToastPresenter(std::function<void(const std::string&, double)> p) {
    toastPresenter() = std::move(p);
}

OVMemberInfoPtr OVMeeting::castMember(std::uint64_t member, const char* castName) const {
    const std::string uid = std::to_string(member);
    auto it = members_.find(uid);
    if (it != members_.end()) return it->second;
    MLOG_INFO("broadcastDidReceiveData", "Broadcast %s with uid=%s not found", castName, uid.c_str());
    return nullptr;
}

bool OVMeeting::isThisMeeting(std::uint64_t meetingId) const { return std::to_string(meetingId) == info_.meetingId; }

void OVMeeting::removeFromSeat(const OVMemberInfoPtr& m) {
    auto& list = m->isAuditor ? audioMemberList_ : videoMemberList_;
    std::erase(list, m);
}

// ---- the chat room ----

void OVMeeting::parlenDidJoinMembers(OVParlenManager&, const PRLUserList& users) {
    MLOG_INFO("parlenDidJoinMembers", "didJoinMembers with members=%zu", users.size());
    auto q = std::make_shared<ovm::QueryMeetingMemberListReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(meetingIdValue());
    q->set_rows(100);
    q->set_pageindex(0);
    for (const auto& u : users)
        if (u) q->add_memberlist(u->ID());
    auto self = shared_from_this();
    CSIService::requestWithParams<OVQueryMeetingMemberList>(
        q,
        [self](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            const auto* res = msg && *msg ? dynamic_cast<const ovm::QueryMeetingMemberListRes*>(msg->get()) : nullptr;
            if (!res) return;
            for (const auto& st : res->memberstatus()) {
                auto m = self->makeMemberInfoFromMtgMemberStatus(st);
                if (self->members_.count(m->uid)) {
                    MLOG_ERROR("parlenDidJoinMembers", "member is lost for uid=%s", m->uid.c_str());
                    continue;
                }
                if (m->isMe() && self->initialMe_) {
                    if (self->initialMe_->isVideoNotificationAvailable) m->isVideoNotificationAvailable = true;
                    if (self->initialMe_->isAudioNotificationAvailable) m->isAudioNotificationAvailable = true;
                }
                self->members_[m->uid] = m;
                if (m->isAuditor)
                    self->audioMemberList_.push_back(m);
                else if (m->isHost)
                    self->videoMemberList_.insert(self->videoMemberList_.begin(), m);
                else
                    self->videoMemberList_.push_back(m);
                self->notify([m](OVMeetingDelegate& d) { d.didAddMember(m); });
            }
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            MLOG_ERROR("parlenDidJoinMembers", "failed with error=%ld message=%s", (long)s->code(),
                       s->message().value_or("").c_str());
        });
}

void OVMeeting::parlenDidLeaveMembers(OVParlenManager&, const PRLUserList& users, const std::string&, std::int64_t) {
    for (const auto& u : users) {
        const std::string uid = std::to_string(u ? u->ID() : 0);
        MLOG_INFO("parlenDidLeaveMembers", "uid=%s", uid.c_str());
        parlenUserInfoCache_.erase(uid);
        auto it = members_.find(uid);
        if (it == members_.end()) {
            MLOG_INFO("parlenDidLeaveMembers", "member is nil, ignore %s", tableText(members_).c_str());
            continue;
        }
        auto m = it->second;
        members_.erase(it);
        removeFromSeat(m);
        MLOG_INFO("parlenDidLeaveMembers", "delegates didRemoveMember");
        notify([m](OVMeetingDelegate& d) { d.didRemoveMember(m); });
        if (m->isMe()) notify([](OVMeetingDelegate& d) { d.didSelfDisconnectMemberList(); });
    }
}

void OVMeeting::parlenDidKickMembers(OVParlenManager&, const PRLUserList& users, const PRLUserPtr&,
                                     const std::string& reason, std::int64_t) {
    MLOG_INFO("parlenDidKickMembers", "didKickMembers with members=%zu reason=%s", users.size(), reason.c_str());
    for (const auto& u : users) {
        const std::string uid = std::to_string(u ? u->ID() : 0);
        MLOG_INFO("parlenDidKickMembers", "uid=%s", uid.c_str());
        parlenUserInfoCache_.erase(uid);
        auto it = members_.find(uid);
        if (it == members_.end()) {
            MLOG_INFO("parlenDidKickMembers", "member is nil, ignore %s", tableText(members_).c_str());
            continue;
        }
        auto mine = me();
        if (mine && mine->uid == uid) {
            // The local record stays: the room window leaves with it.
            MLOG_INFO("parlenDidKickMembers", "me is kicked, will exit meeting");
            notify([reason](OVMeetingDelegate& d) { d.didExitMeetingWithReason(reason); });
            continue;
        }
        auto m = it->second;
        members_.erase(it);
        removeFromSeat(m);
        notify([m](OVMeetingDelegate& d) { d.didRemoveMember(m); });
    }
    // The service words a kick that ends the meeting with "结束" (ended).
    isHostLeave_ = reason.find("结束") != std::string::npos;
}

void OVMeeting::parlenDidSetUserInfo(OVParlenManager&, const OVParlenUserInfo& info) {
    const std::string uid = info.uid.value_or("");
    parlenUserInfoCache_[uid] = info;
    auto it = members_.find(uid);
    if (it == members_.end()) {
        MLOG_INFO("parlenDidSetUserInfo", "member is not found, just cache the info for later use");
        return;
    }
    it->second->name = info.nickName.value_or("");
    it->second->photo = info.headImageUrl.value_or("");
    auto m = it->second;
    notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
}

void OVMeeting::parlenDidDisconnectNetwork(OVParlenManager&) {
    MLOG_INFO("parlenDidDisconnectNetwork", "parlenDidDisconnectNetwork");
}

// ---- the signalling channel ----

void OVMeeting::parlenDidChangeChannelStatus(OVParlenManager&, std::int64_t status) {
    if (status == 4) {
        if (timeOutTimer_) return;  // the count runs from the first closing
        MLOG_INFO("parlenDidChangeChannelStatus", "start timeOutTimer");
        std::weak_ptr<OVMeeting> weak = weak_from_this();
        timeOutTimer_ = platform::DispatchTimer::create(platform::DispatchQueue::main());
        timeOutTimer_->setEventHandler([weak] {
            if (auto self = weak.lock()) self->onServiceTimeOut();
        });
        timeOutTimer_->schedule(channelDownTimeout());
        timeOutTimer_->resume();
    } else if (status == 6) {
        if (timeOutTimer_) {
            MLOG_INFO("parlenDidChangeChannelStatus", "stop timeOutTimer");
            timeOutTimer_->cancel();
            timeOutTimer_.reset();
        }
        fetchMemberListWhileJoinRoom(false);
    }
}

void OVMeeting::onServiceTimeOut() {
    if (!timeOutTimer_) return;
    timeOutTimer_->cancel();
    timeOutTimer_.reset();
    notify([](OVMeetingDelegate& d) { d.didServiceTimeOutDisconnect(); });
}

// ---- casts ----

void OVMeeting::broadcastDidReceiveData(CSIServiceCast& cast, const std::any& data) {
    using namespace OVMemberCode;
    if (dynamic_cast<OVUpdateMeetingHostBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdateMeetingHost>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        const std::string host = std::to_string(p->member());
        MLOG_INFO("broadcastDidReceiveData", "Broadcast VmtgMtgmgrUpdateMeetingHost with new host=%s", host.c_str());
        OVMemberInfoPtr oldHost, newHost;
        for (auto& [uid, m] : members_) {
            if (m->isHost && uid != host) {
                m->isHost = false;
                if (!isAllAudioEnabled_) m->allowAudio = false;
                if (!isAllVideoEnabled_) m->allowVideo = false;
                oldHost = m;
            }
            if (!m->isHost && uid == host) {
                m->isHost = true;
                m->allowAudio = (p->memberfauthority() & kAuthAudio) != 0;
                m->allowVideo = (p->memberfauthority() & kAuthVideo) != 0;
                m->allowShare = (p->memberfauthority() & kAuthShare) != 0;
                newHost = m;
            }
        }
        sortMembersForRoleType(0);
        if (oldHost) notify([oldHost](OVMeetingDelegate& d) { d.didUpdateMember(oldHost); });
        if (newHost) notify([newHost](OVMeetingDelegate& d) { d.didUpdateMember(newHost); });
    } else if (dynamic_cast<OVMeetingLockBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrMeetingLock>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        locked_ = p->opertype() == 0;
        MLOG_INFO("broadcastDidReceiveData", "Broadcast VmtgMtgmgrMeetingLock with meeting locked=%s", yesNo(locked_));
        if (locked_) {
            const std::string text = "会议已锁定，其他成员将无法加入会议";
            if (toastPresenter())
                toastPresenter()(text, 3.0);
            else
                OVServiceShell::showText(text);
        }
        notify([](OVMeetingDelegate& d) { d.didUpdateMeeting(); });
    } else if (dynamic_cast<OVUpdateAllMemberMediaBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdateAllMemberMedia>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        isAllAudioEnabled_ = (p->memberfauthority() & kAuthAudio) != 0;
        isAllVideoEnabled_ = (p->memberfauthority() & kAuthVideo) != 0;
        MLOG_INFO("broadcastDidReceiveData",
                  "Broadcast VmtgMtgmgrUpdateAllMemberMedia with isAllAudioEnabled=%s isAllVideoEnabled=%s",
                  yesNo(isAllAudioEnabled_), yesNo(isAllVideoEnabled_));
        for (auto& [_, m] : members_)
            if (!m->isHost) {
                m->allowAudio = isAllAudioEnabled_;
                m->allowVideo = isAllVideoEnabled_;
            }
        MLOG_INFO("broadcastDidReceiveData", "delegates didUpdateMeeting");
        notify([](OVMeetingDelegate& d) { d.didUpdateMeeting(); });
    } else if (dynamic_cast<OVUpdateMeetingMemberMediaBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdatemeetingMemberMedia>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        auto m = castMember(p->member(), "VmtgMtgmgrUpdatemeetingMemberMedia");
        if (!m) return;
        const std::string& uid = m->uid;
        m->allowAudio = (p->memberfauthority() & kAuthAudio) != 0;
        m->allowVideo = (p->memberfauthority() & kAuthVideo) != 0;
        MLOG_INFO("broadcastDidReceiveData",
                  "Broadcast VmtgMtgmgrUpdatemeetingMemberMedia with uid=%s allowAudio=%s allowVideo=%s", uid.c_str(),
                  yesNo(m->allowAudio), yesNo(m->allowVideo));
        notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
    } else if (dynamic_cast<OVUpdateMeetingMemberSharedBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdatemeetingMemberShared>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        auto m = castMember(p->member(), "VmtgMtgmgrUpdatemeetingMemberShared");
        if (!m) return;
        const std::string& uid = m->uid;
        // This cast carries the share right in bit 2, unlike member statuses.
        m->allowShare = (p->memberfauthority() & kAuthShareCast) != 0;
        MLOG_INFO("broadcastDidReceiveData", "Broadcast VmtgMtgmgrUpdatemeetingMemberShared with uid=%s allowShare=%s",
                  uid.c_str(), yesNo(m->allowShare));
        notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
    } else if (dynamic_cast<OVUpdateMeetingShareStatusBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdateMeetingShareStatus>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        auto sharer = castMember(p->uid(), "VmtgMtgmgrUpdateMeetingShareStatus");
        if (!sharer) return;
        const std::string& uid = sharer->uid;
        for (auto& [_, m] : members_) m->sharing = OVShareNone;
        if (p->opertype() == 0) {
            const auto fs = p->memberfstatus();
            sharer->sharing = (fs & 0x08) || (fs & kStatusVideo)    ? OVShareVideo
                              : (fs & kStatusScreen) || (fs & 0x20) ? OVShareScreen
                              : (fs & kStatusWhiteboard)            ? OVShareWhiteboard
                                                                    : OVShareNone;
        }
        MLOG_INFO("broadcastDidReceiveData", "Broadcast VmtgMtgmgrUpdateMeetingShareStatus with uid=%s", uid.c_str());
        notify([](OVMeetingDelegate& d) { d.didUpdateMeeting(); });
    } else if (dynamic_cast<OVUpdateMeetintRoleTypeBroadcast*>(&cast)) {
        const auto* p = messageOf<broadcast::VmtgMtgmgrUpdateRoletype>(data);
        if (!p || !isThisMeeting(p->meetingid())) return;
        const std::string uid = std::to_string(p->member());
        auto it = members_.find(uid);
        if (it == members_.end()) {
            MLOG_INFO("broadcastDidReceiveData", "Broadcast VmtgMtgmgrUpdateRoletype can't find user: %s in members",
                      uid.c_str());
            return;
        }
        auto m = it->second;
        removeFromSeat(m);
        m->isAuditor = (p->roletype() & kRoleAuditor) != 0;
        m->allowAudio = (p->memberfauthority() & kAuthAudio) != 0;
        m->allowVideo = (p->memberfauthority() & kAuthVideo) != 0;
        m->allowShare = (p->memberfauthority() & kAuthShare) != 0;
        (m->isAuditor ? audioMemberList_ : videoMemberList_).push_back(m);
        sortMembersForRoleType(m->isAuditor ? 1 : 0);
        if (m->isMe()) {
            const bool auditor = m->isAuditor;
            notify([auditor](OVMeetingDelegate& d) { d.didSelfChangeRole(auditor); });
        }
        notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
    }
}

void OVMeeting::unicastDidReceiveData(CSIServiceCast& cast, const std::any& data) {
    if (!dynamic_cast<OVMeetingEndBroadcast*>(&cast)) return;
    const auto* p = messageOf<broadcast::VmtgMtgmgrMeetingEnd>(data);
    if (!p || !isThisMeeting(p->meetingid())) return;
    MLOG_INFO("unicastDidReceiveData", "Broadcast VmtgMtgmgrMeetingEnd");
    notify([](OVMeetingDelegate& d) { d.didExitMeetingWithReason("会议已结束"); });
}
