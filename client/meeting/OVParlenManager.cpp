#include "client/meeting/OVParlenManager.h"

#include <atomic>
#include <set>
#include <utility>

#include "shared/OVLoggerSetup.h"
#include "shared/OVSettings.h"
#include "client/common/OVStringUtils.h"
#include "analytics/base/StatvoApplication.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLServiceChannel.h"
#include "messaging/core/Parlen.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "service_middleware/component/OVServiceComponent.h"
#include "service_middleware/component/OVServiceShell.h"
#include "service_middleware/model/CSIBaseModel.h"

namespace {
constexpr const char* kTag = "ParlenManager";
std::atomic<std::int64_t> gRetryDelayMs{5000};

// A value of the extra info as text: strings only, anything else is "".
std::string stringOf(const nlohmann::json& dict, const char* key) {
    if (!dict.is_object()) return {};
    auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string errorText(const PRLError& e) { return e ? e->description() : std::string("(null)"); }

std::string usersText(const PRLUserList& users) {
    std::string s = "(";
    for (const auto& u : users) s += (s.size() > 1 ? ", " : "") + std::to_string(u ? u->ID() : 0);
    return s + ")";
}

std::string propsText(const PCSProps& props) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : props) j[k] = v;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t roomIdOf(const PRLChatRoomPtr& room) { return room ? room->ID() : 0; }

// The online list as the room gave it: each user's info under his uid.
std::string userInfosText(const std::map<std::uint64_t, const PCSProps*>& byUid) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [uid, props] : byUid) j[std::to_string(uid)] = prl_dictionaryWithMap(*props);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string userInfoListText(const OVParlenUserInfoMap& list) {
    std::string s = "{";
    for (const auto& [uid, info] : list) s += (s.size() > 1 ? ", " : "") + uid + " = " + info.description();
    return s + "}";
}
}  // namespace

// "<operation> <message>".
#define PLOG_INFO(op, format, ...) ATHLogInfo(kTag, "%s " format, op, ##__VA_ARGS__)
#define PLOG_ERROR(op, format, ...) ATHLogError(kTag, "%s " format, op, ##__VA_ARGS__)

namespace {
// The record as the request layer's mapper reads it, with the record's key map.
class OVParlenUserInfoModel : public CSIBaseModel {
public:
    CSIValue uid, nickName, headImageUrl;
    std::optional<nlohmann::json> attributeMapDictionary() const override {
        return OVParlenUserInfo::attributeMapDictionary();
    }
    std::vector<CSIPropertyInfo> csi_properties() const override {
        return {csiProperty("uid", &OVParlenUserInfoModel::uid),
                csiProperty("nickName", &OVParlenUserInfoModel::nickName),
                csiProperty("headImageUrl", &OVParlenUserInfoModel::headImageUrl)};
    }
};

std::optional<std::string> mappedText(const CSIValue& v) {
    const nlohmann::json* j = v.json();
    return j && j->is_string() ? std::optional<std::string>(j->get<std::string>()) : std::nullopt;
}
}  // namespace

OVParlenUserInfo OVParlenUserInfo::fromDictionary(const nlohmann::json& dict) {
    const auto model = CSIBaseModel::csi_objectWithDictionary<OVParlenUserInfoModel>(dict);
    OVParlenUserInfo info;
    info.uid = mappedText(model->uid);
    info.nickName = mappedText(model->nickName);
    info.headImageUrl = mappedText(model->headImageUrl);
    return info;
}

std::string OVParlenUserInfo::description() const {
    auto s = [](const std::optional<std::string>& v) { return v ? *v : std::string("(null)"); };
    return "{uid = " + s(uid) + "; nickName = " + s(nickName) + "; headImageUrl = " + s(headImageUrl) + "}";
}

std::shared_ptr<OVParlenManager> OVParlenManager::sharedManager() {
    static std::shared_ptr<OVParlenManager> instance = [] {
        std::shared_ptr<OVParlenManager> m(new OVParlenManager());
        m->setUp();
        return m;
    }();
    return instance;
}

OVParlenManager::~OVParlenManager() {
    PRLChatRoomService::instance().removeMemberObserver(std::static_pointer_cast<PRLChatRoomMemberObserver>(
        std::shared_ptr<OVParlenManager>(std::shared_ptr<OVParlenManager>(), this)));
    for (auto& t : observers_) platform::NotificationCenter::defaultCenter().removeObserver(t);
}

void OVParlenManager::setUserInfoRetryDelay(std::chrono::milliseconds delay) { gRetryDelayMs = delay.count(); }

void OVParlenManager::setUp() {
    // The channel first: a start without one makes the SDK bind a channel of
    // its own instead of riding on the application's.
    Parlen::registerChannel(PRLServiceChannel::channelWithMode(std::make_shared<PRLServiceChannelDelegateMode>()),
                            [](const PRLError&) {});
    const std::string appId = OVSettings::current().appId;
    Parlen::startSDKWithAppId(ov::isNumber(appId) && appId.size() < 20 ? std::stoull(appId) : 0);
    ATHLogInfo(kTag, "Parlen startSDKWithAppId: %s", appId.c_str());
    PRLChatRoomService::instance().addMemberObserver(shared_from_this());
    Parlen::setLogger([](unsigned level, const std::string& message) {
        ATHLogInfo("ParlenSDK", "level = %d,  %s", static_cast<int>(level), message.c_str());
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<OVParlenManager> weak = shared_from_this();
    observers_.push_back(center.addObserver(
        OVMidServiceDidChangeChannelStatusNotification,
        [weak](const platform::Notification& n) {
            if (auto self = weak.lock()) self->onChannelStatus(n);
        },
        platform::DispatchQueue::main()));
    auto exception = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->p_exceptionHandle();
    };
    observers_.push_back(
        center.addObserver(OVMidServiceDidkickOffAccountNotification, exception, platform::DispatchQueue::main()));
    observers_.push_back(center.addObserver(statvo::kNSApplicationWillTerminateNotification, exception));
}

// ---- sign-in ----

void OVParlenManager::loginWithCompletionHandler(ErrorCompletion completion) {
    PLOG_INFO("loginWithCompletionHandler", "");
    const std::uint64_t uid = OVServiceShell::uid();
    auto self = shared_from_this();
    Parlen::openWithUid(
        uid, "china", 0, std::nullopt, [](std::uint64_t) { return std::optional<Bytes>(); },
        [self, uid, completion](const PRLError& e) {
            PRLError result = e;
            if (e) {
                PLOG_ERROR("loginWithCompletionHandler", "login faild, uid: %llu, error: %s", (unsigned long long)uid,
                           errorText(e).c_str());
                // Already open: the user is signed in all the same.
                if (e->code == PRLThrottlingErrorCode) result.reset();
            } else {
                PLOG_INFO("loginWithCompletionHandler", "login success, uid: %llu", (unsigned long long)uid);
            }
            self->isLoggedIn_ = !result;
            if (completion) completion(result);
        });
}

void OVParlenManager::logoutWithCompletionHandler(ErrorCompletion completion) {
    PLOG_INFO("logoutWithCompletionHandler", "");
    const std::uint64_t uid = OVServiceShell::uid();
    auto self = shared_from_this();
    Parlen::closeWithCompletionHandler([self, uid, completion](const PRLError& e) {
        if (e) {
            PLOG_ERROR("logoutWithCompletionHandler", "logout faild, uid: %llu, error: %s", (unsigned long long)uid,
                       errorText(e).c_str());
        } else {
            PLOG_INFO("logoutWithCompletionHandler", "logout success, uid: %llu", (unsigned long long)uid);
            self->isLoggedIn_ = false;
        }
        if (completion) completion(e);
    });
}

// ---- the room ----

// The records are dictionaries of texts; the SDK's calls take them as the
// packed records' text maps, converted the one way the SDK converts.
PCSProps OVParlenManager::extraPropsFromExtraInfo(const nlohmann::json& extraInfo) {
    return prl_convertToMap({{OVParlenRoomInfoMeetingId, stringOf(extraInfo, OVParlenRoomInfoMeetingId)},
                             {OVParlenRoomInfoPassword, stringOf(extraInfo, OVParlenRoomInfoPassword)},
                             {OVParlenRoomInfoHostPassword, stringOf(extraInfo, OVParlenRoomInfoHostPassword)}});
}

PCSProps OVParlenManager::userInfoFromExtraInfo(const nlohmann::json& extraInfo) {
    return prl_convertToMap({{OVParlenUserInfoNickName, stringOf(extraInfo, OVParlenUserInfoNickName)},
                             {OVParlenUserInfoHeadImageUrl, stringOf(extraInfo, OVParlenUserInfoHeadImageUrl)}});
}

void OVParlenManager::joinChatRoom(std::uint64_t roomId, const nlohmann::json& extraInfo, RoomCompletion completion) {
    PLOG_INFO("joinChatRoom", "");
    auto room = PRLChatRoom::chatRoomWithID(roomId);
    const PCSProps props = extraPropsFromExtraInfo(extraInfo);
    // Passwords never reach the log.
    nlohmann::json shown = extraInfo.is_object() ? extraInfo : nlohmann::json::object();
    shown.erase(OVParlenRoomInfoPassword);
    shown.erase(OVParlenRoomInfoHostPassword);
    PLOG_INFO("joinChatRoom", "joinChatRoom, roomId: %llu, extraInfo: %s", (unsigned long long)roomId,
              shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    auto self = shared_from_this();
    PRLChatRoomService::instance().joinChatRoom(room, props, [self, room, extraInfo, completion](const PRLError& e) {
        if (e) {
            PLOG_ERROR("joinChatRoom", "joinChatRoom faild, roomId: %llu, error: %s", (unsigned long long)room->ID(),
                       errorText(e).c_str());
            if (completion) completion(room, e);
            return;
        }
        PLOG_INFO("joinChatRoom", "joinChatRoom success, roomId: %llu", (unsigned long long)room->ID());
        if (self->owedLeave_ && self->owedLeave_->ID() == room->ID()) self->owedLeave_.reset();
        self->currentChatRoom_ = room;
        self->isJoinedRoom_ = true;
        self->p_setUserInfoWithExtraInfo(extraInfo, [self, extraInfo](const PRLError& err) {
            if (!err) return;
            // One more attempt later, and no third.
            std::weak_ptr<OVParlenManager> weak = self;
            platform::DispatchQueue::main()->after(std::chrono::milliseconds(gRetryDelayMs.load()), [weak, extraInfo] {
                if (auto s = weak.lock()) s->p_setUserInfoWithExtraInfo(extraInfo, nullptr);
            });
        });
        if (completion) completion(room, std::nullopt);
    });
}

void OVParlenManager::p_setUserInfoWithExtraInfo(const nlohmann::json& extraInfo, ErrorCompletion completion) {
    const PCSProps info = userInfoFromExtraInfo(extraInfo);
    const std::string text = propsText(info);
    PLOG_INFO("p_setUserInfoWithExtraInfo", "setUserInfo: %s", text.c_str());
    PRLChatRoomService::instance().setUserInfo(info, currentChatRoom_, [text, completion](const PRLError& e) {
        if (e)
            PLOG_ERROR("p_setUserInfoWithExtraInfo", "setUserInfo faild, userInfo: %s, error: %s", text.c_str(),
                       errorText(e).c_str());
        else
            PLOG_INFO("p_setUserInfoWithExtraInfo", "setUserInfo success, userInfo: %s", text.c_str());
        if (completion) completion(e);
    });
}

void OVParlenManager::leaveChatRoomWithCompletionHandler(ErrorCompletion completion) {
    PLOG_INFO("leaveChatRoomWithCompletionHandler", "");
    auto self = shared_from_this();
    auto room = currentChatRoom_;
    PRLChatRoomService::instance().leaveChatRoom(room, [self, room, completion](const PRLError& e) {
        if (e) {
            PLOG_ERROR("leaveChatRoomWithCompletionHandler", "leaveChatRoom faild, roomId: %llu, error: %s",
                       (unsigned long long)roomIdOf(room), errorText(e).c_str());
            if (room) {
                self->owedLeave_ = room;
                self->owedLeaveUid_ = OVServiceShell::uid();
                // Its time-out can end just as the link is back and bound:
                // no later binding would send it then.
                if (self->channelBound_) self->p_sendOwedLeave();
            }
        } else {
            PLOG_INFO("leaveChatRoomWithCompletionHandler", "leaveChatRoom success, roomId: %llu",
                      (unsigned long long)roomIdOf(room));
            self->currentChatRoom_.reset();
            self->isJoinedRoom_ = false;
        }
        if (completion) completion(e);
    });
}

void OVParlenManager::fetchChatRoomInfoWithCompletionHandler(InfoCompletion completion) {
    PLOG_INFO("fetchChatRoomInfoWithCompletionHandler", "");
    auto room = currentChatRoom_;
    PRLChatRoomService::instance().fetchBasicInfo(
        room, [room, completion](std::optional<PRLChatRoomInfo> info, const PRLError& e) {
            if (e || !info) {
                PLOG_ERROR("fetchChatRoomInfoWithCompletionHandler", "fetchChatRoomInfo faild, roomId: %llu, error: %s",
                           (unsigned long long)roomIdOf(room), errorText(e).c_str());
                if (completion) completion(std::nullopt, e ? e : prl_errorWithCode(PRLParseServerDataErrorCode));
                return;
            }
            OVChatRoomInfo out{*info, {}};
            out.extra.initializeExtraInfoProperty(out.info);
            PLOG_INFO("fetchChatRoomInfoWithCompletionHandler",
                      "fetchChatRoomInfo success, roomId: %llu, name = %s, appExtra = %s, meetingUrl = %s, "
                      "meetingAuthorization = %lu",
                      (unsigned long long)roomIdOf(room), out.info.name.value_or("(null)").c_str(),
                      out.info.appExtra.value_or("(null)").c_str(), out.extra.meetingUrl().value_or("(null)").c_str(),
                      (unsigned long)out.extra.meetingAuthorization());
            if (completion) completion(out, std::nullopt);
        });
}

void OVParlenManager::fetchMemberPages(std::uint64_t offset, std::shared_ptr<PRLUserList> collected,
                                       UidsCompletion completion) {
    auto room = currentChatRoom_;
    auto self = shared_from_this();
    PRLChatRoomService::instance().fetchMembers(
        room, offset, kMembersPageSize,
        [self, room, offset, collected, completion](std::optional<PRLUserList> users, const PRLError& e) {
            if (e || !users) {
                PLOG_ERROR("fetchMembersWithCompletionHandler", "fetchMembers faild, roomId: %llu, error: %s",
                           (unsigned long long)roomIdOf(room), errorText(e).c_str());
                completion(std::nullopt, e ? e : prl_errorWithCode(PRLParseServerDataErrorCode));
                return;
            }
            std::size_t added = 0;
            std::set<std::uint64_t> known;
            for (const auto& u : *collected) known.insert(u->ID());
            for (const auto& u : *users)
                if (u && known.insert(u->ID()).second) {
                    collected->push_back(u);
                    ++added;
                }
            PLOG_INFO("fetchMembersWithCompletionHandler",
                      "fetchMembers success, roomId: %llu, members count = %ld, members = %s",
                      (unsigned long long)roomIdOf(room), (long)users->size(), usersText(*users).c_str());
            // A full page may have more behind it; a page that brings nobody
            // new ends the walk even when full, so a server repeating pages
            // cannot keep it going.
            if (users->size() >= kMembersPageSize && added > 0)
                self->fetchMemberPages(offset + users->size(), collected, completion);
            else
                completion(*collected, std::nullopt);
        });
}

void OVParlenManager::fetchMembersWithCompletionHandler(MembersCompletion completion) {
    PLOG_INFO("fetchMembersWithCompletionHandler", "");
    auto self = shared_from_this();
    fetchMemberPages(0, std::make_shared<PRLUserList>(),
                     [self, completion](const std::optional<PRLUserList>& users, const PRLError& e) {
                         if (!users) {
                             if (completion) completion(std::nullopt, e);
                             return;
                         }
                         self->p_fetchUserInfoListWithMembers(*users, completion);
                     });
}

void OVParlenManager::p_fetchUserInfoListWithMembers(const PRLUserList& members, MembersCompletion completion) {
    auto room = currentChatRoom_;
    PRLChatRoomService::instance().fetchOnlineUserInfoList(
        room, [room, members, completion](std::optional<PRLUserInfoList> infos, const PRLError& e) {
            if (e || !infos) {
                PLOG_ERROR("p_fetchUserInfoListWithMembers", "fetchOnlineUserInfoList faild, roomId: %llu, error: %s",
                           (unsigned long long)roomIdOf(room), errorText(e).c_str());
                if (completion) completion(std::nullopt, e ? e : prl_errorWithCode(PRLParseServerDataErrorCode));
                return;
            }
            std::map<std::uint64_t, const PCSProps*> byUid;
            for (const auto& [user, props] : *infos)
                if (user) byUid[user->ID()] = &props;
            PLOG_INFO("p_fetchUserInfoListWithMembers", "fetchOnlineUserInfoList success, roomId: %llu, userInfos = %s",
                      (unsigned long long)roomIdOf(room), userInfosText(byUid).c_str());
            // Members only: online info of somebody the member query did not
            // list is left out, and a member without info is still listed.
            OVParlenUserInfoMap out;
            for (const auto& member : members) {
                // A member's info as the SDK reads a text map: an entry that
                // is not UTF-8 text is left out.
                nlohmann::json dict = nlohmann::json::object();
                if (auto it = byUid.find(member->ID()); it != byUid.end()) dict = prl_dictionaryWithMap(*it->second);
                const std::string uid = std::to_string(member->ID());
                dict["uid"] = uid;
                out[uid] = OVParlenUserInfo::fromDictionary(dict);
            }
            PLOG_INFO("p_fetchUserInfoListWithMembers", "roomId: %llu, userInfoList = %s",
                      (unsigned long long)roomIdOf(room), userInfoListText(out).c_str());
            if (completion) completion(out, std::nullopt);
        });
}

void OVParlenManager::fetchMembersUidWithCompletionHandler(UidsCompletion completion) {
    PLOG_INFO("fetchMembersUidWithCompletionHandler", "");
    auto room = currentChatRoom_;
    PRLChatRoomService::instance().fetchMembers(
        room, 0, 200, [room, completion](std::optional<PRLUserList> users, const PRLError& e) {
            if (e || !users)
                PLOG_ERROR("fetchMembersUidWithCompletionHandler", "fetchMembers faild, roomId: %llu, error: %s",
                           (unsigned long long)roomIdOf(room), errorText(e).c_str());
            else
                PLOG_INFO("fetchMembersUidWithCompletionHandler", "fetchMembers success, roomId: %llu, members = %s",
                          (unsigned long long)roomIdOf(room), usersText(*users).c_str());
            if (completion) completion(e ? std::nullopt : users, e);
        });
}

std::string OVParlenManager::logDirectory() {
    return (platform::Bundle::cachesDirectory() / "CWLogs" / "Parlen").string();
}

// ---- events ----

void OVParlenManager::chatRoomDidJoinMembers(const PRLChatRoomPtr& room, const PRLUserList& users) {
    PLOG_INFO("chatRoomDidJoinMembers", "roomId: %llu, members = %s", (unsigned long long)roomIdOf(room),
              usersText(users).c_str());
    if (auto d = delegate()) d->parlenDidJoinMembers(*this, users);
}

void OVParlenManager::chatRoomDidLeaveMembersReason(const PRLChatRoomPtr& room, const PRLUserList& users,
                                                    const std::string& reason, std::int64_t type) {
    PLOG_INFO("chatRoomDidLeaveMembersReason", "roomId: %llu, members = %s, reason = %s, leavingType = %ld",
              (unsigned long long)roomIdOf(room), usersText(users).c_str(), reason.c_str(), (long)type);
    if (auto d = delegate()) d->parlenDidLeaveMembers(*this, users, reason, type);
}

void OVParlenManager::chatRoomDidChangeMemberCount(const PRLChatRoomPtr& room, std::uint64_t count) {
    PLOG_INFO("chatRoomDidChangeMemberCount", "roomId: %llu, count = %lu", (unsigned long long)roomIdOf(room),
              (unsigned long)count);
    if (auto d = delegate()) d->parlenDidChangeMemberCount(*this, count);
}

void OVParlenManager::chatRoomDidKickMembers(const PRLChatRoomPtr& room, const PRLUserList& users, const PRLUserPtr& op,
                                             const std::string& reason, std::int64_t type) {
    PLOG_INFO("chatRoomDidKickMembers",
              "roomId: %llu, members = %s, operatorUser = %llu, reason = %s, leavingType = %ld",
              (unsigned long long)roomIdOf(room), usersText(users).c_str(), (unsigned long long)(op ? op->ID() : 0),
              reason.c_str(), (long)type);
    if (auto d = delegate()) d->parlenDidKickMembers(*this, users, op, reason, type);
}

void OVParlenManager::chatRoomDidUserInfoSet(const PRLChatRoomPtr& room, const PRLUserPtr& user,
                                             const PCSProps& infos) {
    nlohmann::json dict = prl_dictionaryWithMap(infos);
    dict["uid"] = std::to_string(user ? user->ID() : 0);
    const OVParlenUserInfo info = OVParlenUserInfo::fromDictionary(dict);
    PLOG_INFO("chatRoomDidUserInfoSet", "roomId: %llu, userInfo = %s", (unsigned long long)roomIdOf(room),
              info.description().c_str());
    if (auto d = delegate()) d->parlenDidSetUserInfo(*this, info);
}

void OVParlenManager::onChannelStatus(const platform::Notification& n) {
    const auto& ui = n.userInfo;
    std::int64_t status = 0;
    if (auto it = ui.find(OVNotificationUserInfoKeyStatus); it != ui.end() && it->is_number_integer())
        status = it->get<std::int64_t>();
    const std::string desc = OVSafeString(ui.value(OVNotificationUserInfoKeyDesc, nlohmann::json()));
    PLOG_INFO("onChannelStatus", "status: %lld, desc: %s", (long long)status, desc.c_str());
    channelBound_ = status == 6;
    if (status == 6) p_sendOwedLeave();
    auto d = delegate();
    if (!d) return;
    d->parlenDidChangeChannelStatus(*this, status);
    if (status == 4) d->parlenDidDisconnectNetwork(*this);
}

void OVParlenManager::p_sendOwedLeave() {
    auto room = std::exchange(owedLeave_, nullptr);
    if (!room) return;
    PLOG_INFO("p_sendOwedLeave", "leave chatRoom again, roomId: %llu", (unsigned long long)roomIdOf(room));
    auto self = shared_from_this();
    // Sent once: a second failure is only logged.
    PRLChatRoomService::instance().sendLeaveAgain(room, owedLeaveUid_, [self, room](const PRLError& e) {
        if (e) {
            PLOG_ERROR("p_sendOwedLeave", "leaveChatRoom faild again, roomId: %llu, error: %s",
                       (unsigned long long)roomIdOf(room), errorText(e).c_str());
            return;
        }
        PLOG_INFO("p_sendOwedLeave", "leaveChatRoom success, roomId: %llu", (unsigned long long)roomIdOf(room));
        if (self->currentChatRoom_ && self->currentChatRoom_->ID() == room->ID()) {
            self->currentChatRoom_.reset();
            self->isJoinedRoom_ = false;
        }
    });
}

void OVParlenManager::p_exceptionHandle() {
    // Started one after the other; neither waits, their outcome is only logged.
    if (isJoinedRoom_) {
        ATHLogInfo(kTag, "leaveChatRoom");
        auto self = shared_from_this();
        auto room = currentChatRoom_;
        PRLChatRoomService::instance().leaveChatRoom(room, [self, room](const PRLError& e) {
            if (e) {
                ATHLogError(kTag, "leave chatRoom failed, roomId: %llu, error: %s", (unsigned long long)roomIdOf(room),
                            errorText(e).c_str());
            } else {
                ATHLogInfo(kTag, "leave chatRoom success, roomId: %llu,", (unsigned long long)roomIdOf(room));
                self->currentChatRoom_.reset();
                self->isJoinedRoom_ = false;
            }
        });
    }
    if (isLoggedIn_) {
        ATHLogInfo(kTag, "logout");
        const std::uint64_t uid = OVServiceShell::uid();
        auto self = shared_from_this();
        Parlen::closeWithCompletionHandler([self, uid](const PRLError& e) {
            if (e) {
                ATHLogError(kTag, "logout failed, uid: %llu, error: %s", (unsigned long long)uid, errorText(e).c_str());
            } else {
                ATHLogInfo(kTag, "logout success, uid: %llu", (unsigned long long)uid);
                self->isLoggedIn_ = false;
            }
        });
    }
}
