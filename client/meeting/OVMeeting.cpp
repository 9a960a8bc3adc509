#include "client/meeting/OVMeeting.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <utility>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStatistic.h"
#include "client/common/OVStringUtils.h"
#include "client/meeting/OVMeetingLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/middleware/CSIMidServiceImpl.h"
#include "service_middleware/requests/OVMeetingServices.h"

namespace {

std::uint64_t toU64(const std::string& s) {
    return ov::isNumber(s) && s.size() <= 20 ? std::strtoull(s.c_str(), nullptr, 10) : 0;
}

template <class Res>
const Res* responseOf(const std::any& value) {
    const auto* msg = std::any_cast<CSIMessagePtr>(&value);
    return msg && *msg ? dynamic_cast<const Res*>(msg->get()) : nullptr;
}

std::string userNick() {
    const auto& u = OVLoginManager::sharedInstance()->user();
    return u ? u->nick() : std::string();
}

std::string userAvatar() {
    const auto& u = OVLoginManager::sharedInstance()->user();
    return u ? u->images() : std::string();
}

std::string signedInUid() { return std::to_string(OVServiceShell::uid()); }

const char* yesNo(bool b) { return b ? "YES" : "NO"; }

// Guards against a service that answers full pages for ever.
constexpr std::uint32_t kMaxMemberPages = 1000;

}  // namespace

OVMeeting::~OVMeeting() { ATHLogInfo("Meeting", "OVMeeting dealloc"); }

OVMemberInfoPtr OVMeeting::me() const {
    auto it = members_.find(signedInUid());
    if (it != members_.end()) return it->second;
    MLOG_WARN("me", "me is nil, too early to visit this field!!!");
    return initialMe_;
}

OVMemberInfoPtr OVMeeting::sharing() const {
    for (const auto& [_, m] : members_)
        if (m->sharing != OVShareNone) return m;
    return nullptr;
}

void OVMeeting::addDelegate(const std::shared_ptr<OVMeetingDelegate>& d) {
    std::lock_guard<std::mutex> g(delegatesMu_);
    delegates_.push_back(d);
}

void OVMeeting::removeDelegate(const OVMeetingDelegate* d) {
    std::lock_guard<std::mutex> g(delegatesMu_);
    std::erase_if(delegates_, [d](const std::weak_ptr<OVMeetingDelegate>& w) {
        auto s = w.lock();
        return !s || s.get() == d;
    });
}

void OVMeeting::notify(std::function<void(OVMeetingDelegate&)> call) {
    std::vector<std::weak_ptr<OVMeetingDelegate>> list;
    {
        std::lock_guard<std::mutex> g(delegatesMu_);
        list = delegates_;
    }
    for (auto& w : list)
        platform::DispatchQueue::main()->async([w, call] {
            if (auto d = w.lock()) call(*d);
        });
}

std::uint64_t OVMeeting::meetingIdValue() const { return toU64(info_.meetingId); }

// ---- joining ----

std::string OVMeeting::joinFailureText(JoinStep step, std::int64_t code, const std::string& reason, bool creating) {
    const char* what = "";
    switch (step) {
        case JoinStep::Signalling:
            what = "无法连接会议服务器";
            break;
        case JoinStep::MeetingService:
            what = "会议服务请求失败";
            break;
        case JoinStep::MeetingRecord:
            what = "会议信息获取失败";
            break;
        case JoinStep::Messaging:
            what = "消息服务登录失败";
            break;
        case JoinStep::ChatRoom:
            what = "会议聊天室加入失败";
            break;
        case JoinStep::ChatRoomInfo:
            what = "会议聊天室信息获取失败";
            break;
        case JoinStep::Media:
            what = "媒体服务器连接失败";
            break;
    }
    return std::string(creating ? "创建会议失败：" : "加入会议失败：") + what + "（" +
           (reason.empty() ? "错误码 " + std::to_string(code) : reason) + "）";
}

namespace {
// A failed request of the meeting service passes on its code and words as
// it carries them: the service's result code and description, or -1 and no
// words when no answer was read (no network, a time-out, an answer that
// cannot be read). The callers tell the codes apart; they stay silent on -1.
std::int64_t serviceFailureCode(const std::shared_ptr<CSIService>& s) { return s->code(); }
std::string serviceFailureMessage(const std::shared_ptr<CSIService>& s) { return s->message().value_or(""); }

// What a failed messaging call tells the caller: the error's localized
// description, its words or its domain and code.
std::string errorFailureMessage(const platform::Error& e) { return e.localizedDescription(); }
}  // namespace

void OVMeeting::joinMeeting(const std::string& meetingId, const std::string& nickname,
                            PasswordProvider passwordProvider, Completion completion) {
    PasswordReplyProvider ask;
    if (passwordProvider)
        ask = [passwordProvider](std::function<void(const std::string&)> reply) { reply(passwordProvider()); };
    joinMeetingAskingPassword(meetingId, nickname, std::move(ask), std::move(completion));
}

void OVMeeting::joinMeetingAskingPassword(const std::string& meetingId, const std::string& nickname,
                                          PasswordReplyProvider passwordProvider, Completion completion) {
    meetingNickName_ = nickname;
    MLOG_INFO("joinMeeting", "joinMeeting with nickname=%s", nickname.c_str());
    auto self = shared_from_this();
    auto q = std::make_shared<ovm::QueryMeetingMemberInfoReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(toU64(meetingId));
    CSIService::requestWithParams<OVJoinMeetingService>(
        q,
        [self, meetingId, passwordProvider, completion](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* res = responseOf<ovm::QueryMeetingMemberInfoRes>(value);
            if (!res) {  // no answer read: as the request's own failure without one
                MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", -1L, "");
                if (completion) completion(-1, "");
                return;
            }
            const auto& st = res->memberstatus();
            self->initialWantsEnableMic_ = (st.memberfstatus() & OVMemberCode::kStatusMic) != 0;
            self->initialWantsEnableCamera_ = (st.memberfstatus() & OVMemberCode::kStatusCamera) != 0;
            auto me = std::make_shared<OVMemberInfo>();
            me->uid = signedInUid();
            me->allowAudio = (st.memberfauthority() & OVMemberCode::kAuthAudio) != 0;
            me->allowVideo = (st.memberfauthority() & OVMemberCode::kAuthVideo) != 0;
            me->isAudioNotificationAvailable = me->allowAudio && !self->shouldMuteWhenJoin;
            me->isVideoNotificationAvailable = me->allowVideo && !self->shouldCloseCameraWhenJoin;
            me->name = userNick();
            self->initialMe_ = me;
            MLOG_INFO("joinMeeting",
                      "initialWantsEnableMic=%s initialWantsEnableCamera=%s allowAudio=%s allowVideo=%s "
                      "isAudioNotificationAvailable=%s isVideoNotificationAvailable=%s",
                      yesNo(self->initialWantsEnableMic_), yesNo(self->initialWantsEnableCamera_),
                      yesNo(me->allowAudio), yesNo(me->allowVideo), yesNo(me->isAudioNotificationAvailable),
                      yesNo(me->isVideoNotificationAvailable));
            self->joinWithMemberStatus(meetingId, passwordProvider, completion, res->roomid(), res->needpasswd());
        },
        [completion](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", (long)serviceFailureCode(s),
                       s->message().value_or("").c_str());
            if (completion) completion(serviceFailureCode(s), serviceFailureMessage(s));
        });
}

void OVMeeting::joinWithMemberStatus(const std::string& meetingId, PasswordReplyProvider passwordProvider,
                                     Completion completion, std::uint64_t roomId, std::uint32_t needPasswd) {
    if (needPasswd == 0) return joinWithPassword(meetingId, "", false, roomId, std::move(completion));
    MLOG_INFO("joinMeeting", "need password, ask user to key in password");
    // A needed password with no one to ask counts as empty.
    if (!passwordProvider) return joinWithPassword(meetingId, "", true, roomId, std::move(completion));
    auto self = shared_from_this();
    auto answered = std::make_shared<bool>(false);
    passwordProvider([self, meetingId, roomId, completion, answered](const std::string& password) {
        if (std::exchange(*answered, true)) return;  // a second answer is ignored
        self->joinWithPassword(meetingId, password, true, roomId, completion);
    });
}

void OVMeeting::joinWithPassword(const std::string& meetingId, const std::string& password, bool needed,
                                 std::uint64_t roomId, Completion completion) {
    if (needed && password.empty()) {
        MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", -1L, "密码为空直接返回");
        if (completion) completion(-1, "密码为空直接返回");
        return;
    }
    auto self = shared_from_this();
    OVParlenManager::sharedManager()->loginWithCompletionHandler(
        [self, meetingId, password, roomId, completion](const PRLError& e) {
            if (e) {
                MLOG_INFO("joinMeeting", "failed with error=%ld message=%s", (long)e->code,
                          e->localizedDescription().c_str());
                if (completion) completion(e->code, errorFailureMessage(*e));
                return;
            }
            self->joinChatRoomStep(meetingId, password, roomId, completion);
        });
}

void OVMeeting::joinChatRoomStep(const std::string& meetingId, const std::string& password, std::uint64_t roomId,
                                 Completion completion) {
    auto bridge = OVParlenManager::sharedManager();
    bridge->setDelegate(shared_from_this());
    const nlohmann::json extra = {{OVParlenRoomInfoMeetingId, meetingId},
                                  {OVParlenRoomInfoPassword, password},
                                  {OVParlenUserInfoNickName, meetingNickName_},
                                  {OVParlenUserInfoHeadImageUrl, userAvatar()}};
    auto self = shared_from_this();
    bridge->joinChatRoom(roomId, extra, [self, meetingId, completion](const PRLChatRoomPtr&, const PRLError& e) {
        if (e) {
            MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", (long)e->code,
                       e->localizedDescription().c_str());
            // A refused password is the service's access-denied code with
            // its words, which the join window shows as any other.
            if (completion) completion(e->code, errorFailureMessage(*e));
            return;
        }
        self->queryMeetingStep(meetingId, completion);
    });
}

void OVMeeting::queryMeetingStep(const std::string& meetingId, Completion completion) {
    auto self = shared_from_this();
    auto q = std::make_shared<ovm::QueryMeetingReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(toU64(meetingId));
    CSIService::requestWithParams<OVQueryMeetingInfo>(
        q,
        [self, meetingId, completion](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* res = responseOf<ovm::QueryMeetingRes>(value);
            const Orvane::MeetingStatus st = res ? res->meetingstatus() : Orvane::MeetingStatus();
            auto& info = self->info_;
            info.owner = std::to_string(st.originatoruid());
            info.ownerName = st.originatorname();
            info.topic = st.title();
            auto pw = st.ext().find("JoinPasswd");
            info.password = pw != st.ext().end() ? pw->second : std::string();
            if (auto t = OVParseMeetingTime(st.begintime())) info.startTime = *t;
            info.duration = st.duration();
            info.status = st.status();
            info.meetingId = std::to_string(st.meetingid());
            info.roomId = std::to_string(st.roomid());
            if (info.topic.empty()) {
                info.topic = "默认的会议主题";
                MLOG_ERROR("joinMeeting", "Error, meeting topic is empty!!!");
            }
            self->subscribeAndRoomInfoStep(meetingId, completion);
        },
        [completion](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", (long)serviceFailureCode(s),
                       s->message().value_or("").c_str());
            if (completion) completion(serviceFailureCode(s), serviceFailureMessage(s));
        });
}

void OVMeeting::subscribeAndRoomInfoStep(const std::string& meetingId, Completion completion) {
    auto self = shared_from_this();
    if (auto mid = CSIMidServiceImpl::registered()) {
        // Only logged: the join does not wait for the subscription.
        mid->subScribeBroadcastWithGroupId(
            toU64(info_.roomId), mid->callOptionWithConfiguration({{"timeout", 30000}}),
            [](std::shared_ptr<CSISubScribeResult>) { MLOG_INFO("joinMeeting", "subscribe service succeeded"); },
            [](std::shared_ptr<CSISubScribeResult>) { MLOG_ERROR("joinMeeting", "subscribe service failed"); });
        mid->addServiceCastDelegate(self);
    }
    OVParlenManager::sharedManager()->fetchChatRoomInfoWithCompletionHandler(
        [self, meetingId, completion](const std::optional<OVChatRoomInfo>& room, const PRLError& e) {
            if (e || !room) {
                const std::int64_t code = e ? e->code : -1;
                const std::string text = e ? errorFailureMessage(*e) : std::string();
                MLOG_ERROR("joinMeeting", "failed with error=%ld message=%s", (long)code, text.c_str());
                if (completion) completion(code, text);
                return;
            }
            self->info_.url = room->extra.meetingUrl().value_or("");
            const auto auth = room->extra.meetingAuthorization();
            self->isAllAudioEnabled_ = (auth & OVMemberCode::kAuthAudio) != 0;
            self->isAllVideoEnabled_ = (auth & OVMemberCode::kAuthVideo) != 0;
            self->rememberMeetingId(meetingId);
            MLOG_INFO("joinMeeting", "join meeting completed");
            if (completion) completion(0, "");
            self->fetchMemberListWhileJoinRoom(true);
        });
}

void OVMeeting::rememberMeetingId(const std::string& meetingId) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    const nlohmann::json old = defaults->objectForKey(kMeetingIdListKey);
    nlohmann::json ids = nlohmann::json::array({meetingId});
    if (old.is_array())
        for (const auto& id : old)
            if (!(id.is_string() && id.get<std::string>() == meetingId)) ids.push_back(id);
    while (ids.size() > kMaxRecentMeetingIds) ids.erase(ids.size() - 1);
    defaults->setObject(ids, kMeetingIdListKey);
    defaults->synchronize();
}

void OVMeeting::quickStartMeeting(const std::string& nickname, Completion completion) {
    meetingNickName_ = nickname;
    MLOG_INFO("quickStartMeeting", "quickStartMeeting with nickname=%s", nickname.c_str());
    auto self = shared_from_this();
    auto q = std::make_shared<ovm::MeetingJumpstartReq>();
    q->set_uid(OVServiceShell::uid());
    CSIService::requestWithParams<OVMeetingJumpStartService>(
        q,
        [self, nickname, completion](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* res = responseOf<ovm::MeetingJumpstartRes>(value);
            if (!res) {  // no meeting to join: as the request's own failure without an answer
                MLOG_ERROR("quickStartMeeting", "failed with error=%ld message=%s", -1L, "");
                if (completion) completion(-1, "");
                return;
            }
            const std::string meetingId = std::to_string(res->meetingid());
            MLOG_INFO("quickStartMeeting", "succeeded, will join meeting with meetingId=%s", meetingId.c_str());
            self->joinMeeting(meetingId, nickname, nullptr, completion);
        },
        [completion](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            MLOG_ERROR("quickStartMeeting", "failed with error=%ld message=%s", (long)serviceFailureCode(s),
                       s->message().value_or("").c_str());
            if (completion) completion(serviceFailureCode(s), serviceFailureMessage(s));
        });
}

// ---- the member list ----

void OVMeeting::fetchMemberListWhileJoinRoom(bool whileJoin) {
    auto self = shared_from_this();
    OVParlenManager::sharedManager()->fetchMembersWithCompletionHandler(
        [self, whileJoin](const std::optional<OVParlenUserInfoMap>& users, const PRLError& e) {
            if (!users) {
                MLOG_ERROR("fetchMemberListWhileJoinRoom", "Parlen fetchMemberList error=%s",
                           e ? e->description().c_str() : "(null)");
                return;
            }
            for (const auto& [uid, info] : *users) self->parlenUserInfoCache_[uid] = info;
            self->fetchMeetingMemberPage(0, whileJoin,
                                         std::make_shared<std::vector<std::shared_ptr<Orvane::MtgMemberStatus>>>());
        });
}

void OVMeeting::fetchMeetingMemberPage(
    std::uint32_t pageIndex, bool whileJoin,
    std::shared_ptr<std::vector<std::shared_ptr<Orvane::MtgMemberStatus>>> collected) {
    auto q = std::make_shared<ovm::QueryMeetingMemberListReq>();
    q->set_uid(OVServiceShell::uid());
    q->set_meetingid(meetingIdValue());
    q->set_rows(OVMaxMemberRequestCount);
    q->set_pageindex(pageIndex);
    const std::string mine = signedInUid();
    for (const auto& [uid, _] : parlenUserInfoCache_) q->add_memberlist(toU64(uid));
    if (!parlenUserInfoCache_.count(mine)) {
        if (pageIndex == 0) MLOG_INFO("fetchMemberListWhileJoinRoom", "Parlen fetchMemberList Lack of self");
        q->add_memberlist(OVServiceShell::uid());
    }
    auto self = shared_from_this();
    CSIService::requestWithParams<OVQueryMeetingMemberList>(
        q,
        [self, pageIndex, whileJoin, collected](std::shared_ptr<CSIService>, const std::any& value) {
            const auto* res = responseOf<ovm::QueryMeetingMemberListRes>(value);
            if (!res) {
                MLOG_INFO("fetchMemberListWhileJoinRoom", "OVQueryMeetingMemberList failed with error=-1");
                return;
            }
            std::set<std::uint64_t> seen;
            for (const auto& s : *collected) seen.insert(s->member());
            std::size_t added = 0;
            for (const auto& s : res->memberstatus())
                if (seen.insert(s.member()).second) {
                    collected->push_back(std::make_shared<Orvane::MtgMemberStatus>(s));
                    ++added;
                }
            // The service answers a page at a time: ask for the next while
            // this one was full, brought somebody new and the total is not
            // reached yet.
            const bool more = static_cast<std::uint32_t>(res->memberstatus_size()) >= OVMaxMemberRequestCount &&
                              added > 0 && (res->rowstotal() == 0 || collected->size() < res->rowstotal()) &&
                              pageIndex + 1 < kMaxMemberPages;
            if (more)
                self->fetchMeetingMemberPage(pageIndex + 1, whileJoin, collected);
            else
                self->applyMemberList(*collected, whileJoin);
        },
        [](std::shared_ptr<CSIService> s, const std::optional<platform::Error>&) {
            MLOG_INFO("fetchMemberListWhileJoinRoom", "OVQueryMeetingMemberList failed with error=%ld message=%s",
                      (long)s->code(), s->message().value_or("").c_str());
        });
}

void OVMeeting::applyMemberList(const std::vector<std::shared_ptr<Orvane::MtgMemberStatus>>& statuses, bool whileJoin) {
    videoMemberList_.clear();
    audioMemberList_.clear();
    members_.clear();
    for (const auto& st : statuses) {
        auto m = makeMemberInfoFromMtgMemberStatus(*st);
        if (m->photo.empty()) {
            auto it = parlenUserInfoCache_.find(m->uid);
            if (it != parlenUserInfoCache_.end() && it->second.headImageUrl && !it->second.headImageUrl->empty())
                m->photo = *it->second.headImageUrl;
        }
        members_[m->uid] = m;
        (m->isAuditor ? audioMemberList_ : videoMemberList_).push_back(m);
    }
    notify([whileJoin](OVMeetingDelegate& d) { d.didMemberListReady(whileJoin); });
    if (!whileJoin) return;
    // The join's choices applied to the devices once the listeners have
    // taken the list (their calls are queued before this one), or once the
    // client's media is there.
    if (media_) {
        const std::weak_ptr<OVMeeting> weak = weak_from_this();
        platform::DispatchQueue::main()->async([weak] {
            auto self = weak.lock();
            if (self && self->media_) self->configMediaPremision(*self->media_);
        });
    } else {
        firstListAwaitsMedia_ = true;
    }
    OVMemberInfoPtr mine;
    if (auto it = members_.find(signedInUid()); it != members_.end())
        mine = it->second;
    else
        MLOG_ERROR("fetchMemberListWhileJoinRoom", "OVQueryMeetingMemberList fetchMemberList Lack of self");
    if (mine && mine->sharing != OVShareNone) {
        MLOG_INFO("fetchMemberListWhileJoinRoom", "me is Sharing");
        notify([](OVMeetingDelegate& d) { d.didSelfStillSharingStatus(); });
    }
    if (mine && mine->isAuditor) notify([](OVMeetingDelegate& d) { d.didSelfBeAuditorWhileEnter(); });
    enterTime_ = static_cast<std::int64_t>(std::time(nullptr));
    OVReporter::reportJoinMeeting(mine && mine->isHost, mine && mine->isAuditor, joinType);
}

OVMemberInfoPtr OVMeeting::makeMemberInfoFromMtgMemberStatus(const Orvane::MtgMemberStatus& st) const {
    auto m = std::make_shared<OVMemberInfo>();
    m->uid = std::to_string(st.member());
    if (!st.name().empty()) m->name = st.name();
    if (auto it = parlenUserInfoCache_.find(m->uid); it != parlenUserInfoCache_.end()) {
        if (it->second.nickName && !it->second.nickName->empty()) m->name = *it->second.nickName;
        m->photo = it->second.headImageUrl.value_or("");
    }
    if (m->isMe() && !meetingNickName_.empty()) m->name = meetingNickName_;
    if (m->uid == signedInUid()) m->photo = userAvatar();
    if (auto it = audioNotificationCache_.find(m->uid); it != audioNotificationCache_.end())
        m->isAudioNotificationAvailable = it->second;
    if (auto it = videoNotificationCache_.find(m->uid); it != videoNotificationCache_.end())
        m->isVideoNotificationAvailable = it->second;
    m->isHost = (st.roletype() & OVMemberCode::kRoleHost) != 0;
    m->isAuditor = (st.roletype() & OVMemberCode::kRoleAuditor) != 0;
    if (auto t = OVParseMeetingTime(st.jointime())) m->enterTime = *t;
    const auto auth = st.memberfauthority();
    m->allowAudio = (auth & OVMemberCode::kAuthAudio) != 0;
    m->allowVideo = (auth & OVMemberCode::kAuthVideo) != 0;
    m->allowShare = (auth & OVMemberCode::kAuthShare) != 0;
    const auto fs = st.memberfstatus();
    m->sharing = (fs & OVMemberCode::kStatusVideo)        ? OVShareVideo
                 : (fs & OVMemberCode::kStatusScreen)     ? OVShareScreen
                 : (fs & OVMemberCode::kStatusWhiteboard) ? OVShareWhiteboard
                                                          : OVShareNone;
    return m;
}

void OVMeeting::sortMembersForRoleType(std::uint64_t roleType) {
    if (roleType > 1) return;
    auto& list = roleType == 0 ? videoMemberList_ : audioMemberList_;
    // Hosts first, then by the time they joined.
    std::stable_sort(list.begin(), list.end(), [](const OVMemberInfoPtr& a, const OVMemberInfoPtr& b) {
        return (a->isHost ? 0 : a->enterTime) < (b->isHost ? 0 : b->enterTime);
    });
}
