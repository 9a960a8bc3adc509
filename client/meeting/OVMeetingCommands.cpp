// The host's commands, the local bookkeeping of members' streams and leaving.
#include <ctime>

#include "client/common/OVStatistic.h"
#include "client/common/OVStringUtils.h"
#include "client/meeting/OVMeeting.h"
#include "client/meeting/OVMeetingLog.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/requests/OVMeetingServices.h"

namespace {

constexpr std::int64_t kRoleChangeRefused = 3630021;

std::uint64_t toU64(const std::string& s) {
    return ov::isNumber(s) && s.size() <= 20 ? std::strtoull(s.c_str(), nullptr, 10) : 0;
}
const char* yesNo(bool b) { return b ? "YES" : "NO"; }

// Sends one command; its answer is only logged (`onFailure` sees failures too).
template <class Service, class Req>
void sendCommand(const char* op, std::shared_ptr<Req> q,
                 std::function<void(const std::shared_ptr<CSIService>&)> onFailure = nullptr) {
    CSIService::requestWithParams<Service>(
        q,
        [op](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* msg = std::any_cast<CSIMessagePtr>(&value);
            std::string code = "(null)";
            if (msg && *msg) {
                const auto* f = (*msg)->GetDescriptor()->FindFieldByName("rescode");
                if (f && f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_UINT32)
                    code = std::to_string((*msg)->GetReflection()->GetUInt32(**msg, f));
            }
            MLOG_INFO(op, "succeeded with rescode=%s", code.c_str());
        },
        [op, onFailure](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            // A request that got no answer has no message: the line says so.
            MLOG_ERROR(op, "failed with error=%ld message=%s", (long)s->code(),
                       s->message().value_or("(null)").c_str());
            if (onFailure) onFailure(s);
        });
}

template <class Req>
std::shared_ptr<Req> request(std::uint64_t meetingId) {
    auto q = std::make_shared<Req>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(meetingId);
    return q;
}

std::uint32_t mediaAuthority(bool audio, bool video) {
    return (audio ? OVMemberCode::kAuthAudio : 0) | (video ? OVMemberCode::kAuthVideo : 0);
}

}  // namespace

void OVMeeting::endMeeting() {
    MLOG_INFO("endMeeting", "endMeeting");
    sendCommand<OVMeetingEndService>("endMeeting", request<ovm::MeetingEndReq>(meetingIdValue()));
}

void OVMeeting::assignHost(const std::string& uid) {
    MLOG_INFO("assignHost", "assignHost with uid=%s", uid.c_str());
    auto q = request<ovm::UpdateMeetingHostReq>(meetingIdValue());
    q->set_member(toU64(uid));
    sendCommand<OVUpdateMeetingHostService>("assignHost", q);
}

void OVMeeting::assignRole(std::uint64_t role, const std::string& uid) {
    MLOG_INFO("assignRole", "assignRole with roleType: %lu, uid: %s", (unsigned long)role, uid.c_str());
    auto q = request<ovm::UpdateMeetingMemberRoletypeReq>(meetingIdValue());
    q->set_member(toU64(uid));
    if (role == 1)
        q->set_roletype(OVMemberCode::kRoleAuditor);
    else if (role == 0)
        q->set_roletype(0);
    std::weak_ptr<OVMeeting> weak = weak_from_this();
    sendCommand<OVUpdateMeetingMemberRoleTypeService>("assignRole", q, [weak](const std::shared_ptr<CSIService>& s) {
        auto self = weak.lock();
        if (!self || s->code() != kRoleChangeRefused) return;
        const std::string reason = s->message().value_or("");
        self->notify([reason](OVMeetingDelegate& d) { d.didAssignVideoMemberRoleFailedWithReason(reason); });
    });
}

void OVMeeting::kickMember(const std::string& uid) {
    MLOG_INFO("kickMember", "kickMember with uid=%s", uid.c_str());
    auto q = request<ovm::MeetingKickoffReq>(meetingIdValue());
    q->set_member(toU64(uid));
    sendCommand<OVMeetingKickoffService>("kickMember", q);
}

void OVMeeting::setAllMemberAudioRight(bool audio, bool video) {
    MLOG_INFO("setAllMemberAudioRight", "setAllMemberAudioRight with audio=%s video=%s", yesNo(audio), yesNo(video));
    auto q = request<ovm::UpdateAllMemberMediaReq>(meetingIdValue());
    q->set_memberfauthority(mediaAuthority(audio, video));
    sendCommand<OVUpdateAllMembersMediaRight>("setAllMemberAudioRight", q);
}

void OVMeeting::setMediaRightForMember(const std::string& uid, bool audio, bool video) {
    MLOG_INFO("setMediaRightForMember", "setMediaRightForMember with uid=%s audio=%s video=%s", uid.c_str(),
              yesNo(audio), yesNo(video));
    auto q = request<ovm::UpdateMeetingMemberMediaReq>(meetingIdValue());
    q->set_member(toU64(uid));
    q->set_memberfauthority(mediaAuthority(audio, video));
    sendCommand<OVUpdateMeetingMemberMediaService>("setMediaRightForMember", q);
}

void OVMeeting::setShareRightForMember(const std::string& uid, bool shareRight) {
    MLOG_INFO("setShareRightForMember", "setShareRightForMember with uid=%s shareRight=%s", uid.c_str(),
              yesNo(shareRight));
    auto q = request<ovm::UpdateMeetingMemberSharedReq>(meetingIdValue());
    q->set_member(toU64(uid));
    q->set_memberfauthority(shareRight ? OVMemberCode::kAuthShareGranted : 0);
    sendCommand<OVUpdateMeetingMemberSharedService>("setShareRightForMember", q);
}

void OVMeeting::lockMeeting(bool lock) {
    MLOG_INFO("lockMeeting", "lockMeeting with locked=%s", yesNo(lock));
    auto q = request<ovm::MeetingLockReq>(meetingIdValue());
    q->set_opertype(lock ? 0 : 1);
    sendCommand<OVMeetingLockService>("lockMeeting", q);
}

void OVMeeting::requestShareStatus(std::uint64_t shareType, bool cancel) {
    MLOG_INFO("requestShareStatus", "requestShareStatus with shareType=%lu cancel=%s", (unsigned long)shareType,
              yesNo(cancel));
    auto q = request<ovm::UpdateMeetingShareStatusReq>(meetingIdValue());
    q->set_opertype(cancel ? 1 : 0);
    if (cancel) {
        q->set_memberfstatus(OVMemberCode::kStatusVideo | OVMemberCode::kStatusScreen |
                             OVMemberCode::kStatusWhiteboard);
    } else if (shareType == OVShareVideo) {
        q->set_memberfstatus(OVMemberCode::kStatusVideo);
    } else if (shareType == OVShareScreen) {
        q->set_memberfstatus(OVMemberCode::kStatusScreen);
    } else if (shareType == OVShareWhiteboard) {
        q->set_memberfstatus(OVMemberCode::kStatusWhiteboard);
    }
    sendCommand<OVUpdateMeetingShareStatusService>("requestShareStatus", q);
}

void OVMeeting::startShare(std::uint64_t shareType) { requestShareStatus(shareType, false); }

void OVMeeting::stopShare() { requestShareStatus(OVShareScreen, true); }

// ---- streams ----

void OVMeeting::setStreamNotification(const char* op, const std::string& uid, bool value,
                                      std::map<std::string, bool>& cache, bool OVMemberInfo::*flag) {
    MLOG_INFO(op, "%s wit uid=%s value=%s", op, uid.c_str(), yesNo(value));
    cache[uid] = value;
    if (uid == std::to_string(OVServiceShell::uid()) && initialMe_) (*initialMe_).*flag = value;
    auto it = members_.find(uid);
    if (it == members_.end()) {
        MLOG_INFO(op, "member is not found for uid=%s", uid.c_str());
        return;
    }
    (*it->second).*flag = value;
    auto m = it->second;
    notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
}

void OVMeeting::setAudioStreamNotificationForMember(const std::string& uid, bool value) {
    setStreamNotification("setAudioStreamNotificationForMember", uid, value, audioNotificationCache_,
                          &OVMemberInfo::isAudioNotificationAvailable);
}

void OVMeeting::setVideoStreamNotificationForMember(const std::string& uid, bool value) {
    setStreamNotification("setVideoStreamNotificationForMember", uid, value, videoNotificationCache_,
                          &OVMemberInfo::isVideoNotificationAvailable);
}

void OVMeeting::setAudioSubscribeForMember(const std::string& uid, bool value) {
    MLOG_INFO("setAudioSubscribeForMember", "setAudioSubscribeForMember wit uid=%s value=%s", uid.c_str(),
              yesNo(value));
    auto it = members_.find(uid);
    if (it == members_.end()) {
        MLOG_INFO("setAudioSubscribeForMember", "member is not found for uid=%s", uid.c_str());
        return;
    }
    it->second->shouldAutoSubscribeAudio = value;
    auto m = it->second;
    notify([m](OVMeetingDelegate& d) { d.didUpdateMember(m); });
}

// ---- leaving ----

void OVMeeting::leaveMeeting() {
    meetingNickName_.clear();
    stopMediaJoin();
    firstListAwaitsMedia_ = false;
    auto mid = CSIMidServiceImpl::registered();
    if (mid) {
        mid->unSubScribeBroadcastWithGroupId(
            toU64(info_.roomId), nullptr,
            [](std::shared_ptr<CSISubScribeResult>) { MLOG_INFO("leaveMeeting", "unsubscribe service succeeded"); },
            [](std::shared_ptr<CSISubScribeResult>) { MLOG_ERROR("leaveMeeting", "unsubscribe service failed"); });
    }
    logoutParlen();
    if (mid) mid->removeServiceCastDelegate(this);
    const auto mine = me();
    OVReporter::reportExitMeeting(mine && mine->isHost, mine && mine->isAuditor, joinType, isHostLeave_,
                                  static_cast<std::int64_t>(std::time(nullptr)) - enterTime_);
}

void OVMeeting::logoutParlen() {
    OVParlenManager::sharedManager()->logoutWithCompletionHandler([](const PRLError& e) {
        if (e)
            ATHLogInfo("Meeting", "error:%s", e->description().c_str());
        else
            ATHLogInfo("Meeting", "success: ParlenSDK is logout");
    });
}

// ---- the meeting's media room ----

namespace {
// The decisions and the switches log under the media tag; the step that
// applies them at the first member list is the room's own line.
constexpr const char* kMediaTag = "Meeting";
constexpr const char* kRoomTag = "MeetingRoom";
}  // namespace

void OVMeeting::joinMediaRoom(OVMeetingMedia& media) const { media.joinRoom(info_.roomId); }

void OVMeeting::startMediaJoin(const std::shared_ptr<OVMeetingMedia>& media, std::chrono::milliseconds bound) {
    if (!media) return;
    stopMediaJoin();
    media_ = media;
    joinMediaRoom(*media);
    // The engine keeps trying a media server that does not answer and never
    // says so: without its report in time the join is given up.
    if (!media->hasJoinRoom()) {
        const std::weak_ptr<OVMeeting> weak = weak_from_this();
        mediaJoinTimer_ = platform::DispatchTimer::create(platform::DispatchQueue::main());
        mediaJoinTimer_->setEventHandler([weak, bound] {
            if (auto self = weak.lock()) self->mediaJoinTimedOut(bound);
        });
        mediaJoinTimer_->schedule(bound);
        mediaJoinTimer_->resume();
    }
    if (firstListAwaitsMedia_) {
        firstListAwaitsMedia_ = false;
        configMediaPremision(*media);
    }
}

void OVMeeting::mediaRoomDidJoin() {
    if (!media_) return;
    if (mediaJoinTimer_) {
        mediaJoinTimer_->cancel();
        mediaJoinTimer_.reset();
    }
    notify([](OVMeetingDelegate& d) { d.didJoinMediaRoom(); });
    // After the listeners (the room's local view is made there): the
    // listeners' calls are queued on the main queue before this one.
    const std::weak_ptr<OVMeeting> weak = weak_from_this();
    const std::weak_ptr<OVMeetingMedia> media = media_;
    platform::DispatchQueue::main()->async([weak, media] {
        auto self = weak.lock();
        auto m = media.lock();
        if (self && m && self->media_ == m) self->openLocalMediaAsJoined(m);
    });
}

void OVMeeting::mediaJoinTimedOut(std::chrono::milliseconds bound) {
    mediaJoinTimer_.reset();
    if (!media_ || media_->hasJoinRoom()) return;
    ATHLogInfo(kRoomTag, "media room not joined in %lld ms", static_cast<long long>(bound.count()));
    stopMediaJoin();
    notify([](OVMeetingDelegate& d) { d.didMediaJoinTimeOut(); });
}

void OVMeeting::stopMediaJoin() {
    if (mediaJoinTimer_) {
        mediaJoinTimer_->cancel();
        mediaJoinTimer_.reset();
    }
    media_.reset();
}

void OVMeeting::wantMicrophoneAsJoined(bool on) {
    ATHLogInfo(kMediaTag, "wantMicrophoneAsJoined enable = %s", yesNo(on));
    initialWantsEnableMic_ = on;
    shouldMuteWhenJoin = !on;
}

void OVMeeting::wantCameraAsJoined(bool on) {
    ATHLogInfo(kMediaTag, "wantCameraAsJoined enable = %s", yesNo(on));
    initialWantsEnableCamera_ = on;
    shouldCloseCameraWhenJoin = !on;
}

bool OVMeeting::shouldOpenAudioFromPermission() const {
    ATHLogInfo(kMediaTag, "shouldOpenAudioFromPermission initialWantsEnableMic = %s", yesNo(initialWantsEnableMic_));
    if (!initialWantsEnableMic_) return false;
    const auto m = me();
    ATHLogInfo(kMediaTag, "shouldOpenAudioFromPermission me name = %s , meeting.me.allowAudio = %s",
               m ? m->name.c_str() : "", yesNo(!m || m->allowAudio));
    ATHLogInfo(kMediaTag, "shouldOpenAudioFromPermission shouldMuteWhenJoin = %s", yesNo(shouldMuteWhenJoin));
    ATHLogInfo(kMediaTag, "shouldOpenAudioFromPermission isAuditor = %s", yesNo(m && m->isAuditor));
    if (m && !m->allowAudio) return false;
    if (shouldMuteWhenJoin) return false;
    return !(m && m->isAuditor);
}

bool OVMeeting::shouldOpenVideoFromPermission() const {
    ATHLogInfo(kMediaTag, "shouldOpenVideoFromPermission initialWantsEnableCamera = %s",
               yesNo(initialWantsEnableCamera_));
    if (!initialWantsEnableCamera_) return false;
    const auto m = me();
    ATHLogInfo(kMediaTag, "shouldOpenVideoFromPermission me name = %s , meeting.me.allowVideo = %s",
               m ? m->name.c_str() : "", yesNo(!m || m->allowVideo));
    ATHLogInfo(kMediaTag, "shouldOpenVideoFromPermission meeting.shouldCloseCameraWhenJoin = %s",
               yesNo(shouldCloseCameraWhenJoin));
    if (m && !m->allowVideo) return false;
    return !shouldCloseCameraWhenJoin;
}

// The answers may come after the room (or the client) has gone: the media
// is held weakly by them.
void OVMeeting::openLocalMediaAsJoined(const std::shared_ptr<OVMeetingMedia>& media) const {
    if (!media) return;
    // Both decisions before either question.
    const bool audio = shouldOpenAudioFromPermission();
    const bool video = shouldOpenVideoFromPermission();
    const std::weak_ptr<OVMeetingMedia> weak = media;
    if (audio) {
        media->authorMicphone([weak](bool granted) {
            auto m = weak.lock();
            if (!m) return;
            if (granted)
                m->enableLocalAudio(true);
            else
                m->permissionRefused(false);
        });
    } else {
        media->enableLocalAudio(false);
    }
    if (video) {
        media->authorCamera([weak](bool granted) {
            auto m = weak.lock();
            if (!m) return;
            if (granted)
                safeEnableLocalVideo(*m, true);
            else
                m->permissionRefused(true);
        });
    } else {
        media->enableLocalVideo(false);
    }
}

void OVMeeting::configMediaPremision(OVMeetingMedia& media) {
    ATHLogInfo(kRoomTag, "configMediaPremision");
    enableLocalAudioAndUpdateState(media, shouldOpenAudioFromPermission());
    enableLocalVideoAndUpdateState(media, shouldOpenVideoFromPermission());
}

void OVMeeting::enableLocalAudioAndUpdateState(OVMeetingMedia& media, bool on) {
    ATHLogInfo(kMediaTag, "enableLocalAudioAndUpdateState enable = %s", yesNo(on));
    setAudioStreamNotificationForMember(media.localUid(), on);
    media.enableLocalAudio(on);
}

void OVMeeting::enableLocalVideoAndUpdateState(OVMeetingMedia& media, bool on) {
    const auto m = me();
    if (m && m->isVideoNotificationAvailable == on) {
        ATHLogInfo(kMediaTag, "enableLocalVideoAndUpdateState value same");
        return;
    }
    setVideoStreamNotificationForMember(media.localUid(), on);
    safeEnableLocalVideo(media, on);
}

void OVMeeting::safeEnableLocalVideo(OVMeetingMedia& media, bool on) {
    ATHLogInfo(kMediaTag, "safeEnableLocalVideo : %s", yesNo(on));
    if (on) {
        if (!media.hasJoinRoom()) {
            ATHLogInfo(kMediaTag, "safeEnableLocalVideo try to enable Video but not join room");
            return;
        }
        if (media.hasEnabledLocalVideo()) {
            ATHLogInfo(kMediaTag, "safeEnableLocalVideo video has opened");
            return;
        }
    }
    media.enableLocalVideo(on);
}
