#include "messaging/chatroom/PRLChannelService.h"

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"
#include "messaging/core/Parlen.h"

namespace {
constexpr const char* kTag = "PRLChannelService";
// A user-properties change; no enumeration names it.
constexpr std::int32_t kUinfoChangeAction = 1000003;

std::vector<PRLUserPtr> usersOf(const google::protobuf::RepeatedField<std::uint64_t>& ids) {
    std::vector<PRLUserPtr> out;
    for (auto id : ids)
        if (auto u = PRLUser::userWithID(id)) out.push_back(u);
    return out;
}
// The keys of a set, in order, as "{a, b}".
std::string keysText(const std::set<std::string>& keys) {
    std::string s;
    for (auto& k : keys) s += (s.empty() ? "" : ", ") + k;
    return "{" + s + "}";
}
}  // namespace

PRL_REGISTER_SERVICE(PRLChannelService)

PRLChannelService& PRLChannelService::instance() { return *instancePtr(); }
std::shared_ptr<PRLChannelService> PRLChannelService::instancePtr() {
    static auto s = std::make_shared<PRLChannelService>();
    return s;
}

// ---- names ----

std::string PRLChannelService::topicForChannel(const std::string& name) { return "SignalService/" + name; }

std::optional<std::string> PRLChannelService::channelNameOfTopic(const std::string& topic) {
    auto first = topic.find('/');
    if (first == std::string::npos) return std::nullopt;
    auto rest = topic.substr(first + 1);
    return rest.substr(0, rest.find('/'));
}

std::uint32_t PRLChannelService::groupIdForTopic(const std::string& topic) {
    return DJBHash(PRLBase64Encode(std::vector<std::uint8_t>(topic.begin(), topic.end())));
}

// ---- state ----

std::set<std::string> PRLChannelService::joinedChannelNames() const {
    std::lock_guard<std::mutex> g(mu_);
    return joinedChannelNames_;
}
bool PRLChannelService::joined(const std::string& name) const {
    std::lock_guard<std::mutex> g(mu_);
    return joinedChannelNames_.count(name) > 0;
}
double PRLChannelService::offlineCheckDuration() const {
    std::lock_guard<std::mutex> g(mu_);
    return offlineCheckDuration_;
}

bool PRLChannelService::isOfflineCheckExpired() const {
    std::lock_guard<std::mutex> g(mu_);
    return invalidatedAt_ > 0 && PRLMonotonicNow() - invalidatedAt_ >= offlineCheckDuration_;
}

void PRLChannelService::markDisconnected() {
    std::lock_guard<std::mutex> g(mu_);
    if (invalidatedAt_ <= 0) invalidatedAt_ = PRLMonotonicNow();  // a later drop keeps the first time
}

// ---- operations ----

PRLError PRLChannelService::precheck(const PRLNamedChannelPtr& channel) {
    auto me = PRLUser::getMe();
    if (Parlen::state() != PRLStateOpened || !me || me->isAnonymous())
        return prl_errorWithCode(PRLBadUserErrorCode, "User not login or using anonymous mode.");
    if (!channel || channel->name().empty())
        return prl_errorWithCode(PRLInvalidParameterErrorCode, "The channelName is empty string, please check it.");
    return std::nullopt;
}

namespace {
PRLCompletionHandler onMain(PRLCompletionHandler c) {
    return [c](const PRLError& e) {
        if (c) PRLExecuteOnMainQueue([c, e] { c(e); });
    };
}
PRLChannelUsersCompletion usersOnMain(PRLChannelUsersCompletion c) {
    return [c](const std::optional<std::vector<PRLUserPtr>>& u, const PRLError& e) {
        if (c) PRLExecuteOnMainQueue([c, u, e] { c(u, e); });
    };
}
}  // namespace

void PRLChannelService::joinChannel(const PRLNamedChannelPtr& channel, const std::optional<PRLStringProps>& appExtras,
                                    PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (auto e = precheck(channel)) return done(e);
    const std::string name = channel->name();
    auto self = shared_from_this();
    PRLRunRPC(PRLJoinChannelRPC(
        name, appExtras.value_or(PRLStringProps{}), [self, name, done](const PRLStringProps& props, const PRLError& e) {
            PRLLogi(kTag, "Join channel rpc finished, channelName: {}, error: {}", name, e);
            if (e) return done(e);
            if (auto it = props.find("props_offline_check_duration"); it != props.end()) {
                const double v = PRLDoubleFromText(it->second);
                std::lock_guard<std::mutex> g(self->mu_);
                const double next = std::max(v - 5, 5.0);
                PRLLogi(kTag, "Change offlie check duration from {} to {}", PRLFixed(self->offlineCheckDuration_),
                        PRLFixed(next));
                self->offlineCheckDuration_ = next;
            }
            const std::string topic = topicForChannel(name);
            PRLMsgQueueService::instance().addSource(PRLMsgQueueSource::sourceWithMode(
                PRLMsgQueueSourceMode::sharedModeWithGroupId(groupIdForTopic(topic), topic, 3)));
            {
                std::lock_guard<std::mutex> g(self->mu_);
                self->joinedChannelNames_.insert(name);
            }
            done(std::nullopt);
        }));
}

void PRLChannelService::leaveInternal(const std::string& name, PRLCompletionHandler completion) {
    auto self = shared_from_this();
    PRLRunRPC(PRLLeaveChannelRPC(name, [self, name, completion](const PRLError& e) {
        PRLLogi(kTag, "Leave channel rpc finished, channelName: {}, error: {}", name, e);
        if (e) return completion(e);
        const std::string topic = topicForChannel(name);
        PRLMsgQueueService::instance().removeSource(PRLMsgQueueSource::sourceWithMode(
            PRLMsgQueueSourceMode::sharedModeWithGroupId(groupIdForTopic(topic), topic)));
        {
            std::lock_guard<std::mutex> g(self->mu_);
            self->joinedChannelNames_.erase(name);
        }
        completion(std::nullopt);
    }));
}

void PRLChannelService::leaveChannel(const PRLNamedChannelPtr& channel, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (auto e = precheck(channel)) return done(e);
    leaveInternal(channel->name(), done);
}

void PRLChannelService::sendMessage(const PRLSSMessagePtr& message, const std::optional<PRLSSSendingOptions>& options,
                                    const PRLNamedChannelPtr& channel, PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (auto e = precheck(channel)) return done(e);
    const std::string name = channel->name();
    PRLRunRPC(PRLSendBroadcastInChannelRPC(message, options, name, [name, message, done](const PRLError& e) {
        PRLLogi(kTag, "Send finish, channel: {} for message: {}", name, message ? message->description() : "(null)");
        done(e);
    }));
}

void PRLChannelService::fetchMembersInChannel(const PRLNamedChannelPtr& channel, PRLChannelUsersCompletion completion) {
    auto done = usersOnMain(std::move(completion));
    if (auto e = precheck(channel)) return done(std::nullopt, e);
    const std::string name = channel->name();
    PRLRunRPC(PRLFetchChannelMembersRPC(
        name, [name, done](const std::optional<std::vector<PRLUserPtr>>& u, const PRLError& e) {
            PRLLogi(kTag, "Fetch channel({}) member finished, memberCount: {},  error: {}", name, u ? u->size() : 0, e);
            done(u, e);
        }));
}

void PRLChannelService::fetchMembersInChannelMatchesKey(const PRLNamedChannelPtr& channel, const std::string& key,
                                                        const std::string& value,
                                                        PRLChannelUsersCompletion completion) {
    auto done = usersOnMain(std::move(completion));
    if (auto e = precheck(channel)) return done(std::nullopt, e);
    const std::string name = channel->name();
    PRLRunRPC(
        PRLFetchChannelMemberWithPropRPC(name, key, value, [name, key, value, done](const auto& u, const PRLError& e) {
            PRLLogi(kTag, "Fetch channel({}) with: {'{}' : '{}'} member finished, memberCount: {}, error: {}", name,
                    key, value, u ? u->size() : 0, e);
            done(u, e);
        }));
}

void PRLChannelService::setInfo(const PRLStringProps& infos, const PRLNamedChannelPtr& channel,
                                PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (auto e = precheck(channel)) return done(e);
    const std::string name = channel->name();
    PRLRunRPC(PRLChangeChannelUserInfoRPC(name, infos, [name, done](const PRLError& e) {
        PRLLogi(kTag, "Set user info finished, channelName: {}, error: {}", name, e);
        done(e);
    }));
}

void PRLChannelService::removeInfoByKeys(const std::set<std::string>& keys, const PRLNamedChannelPtr& channel,
                                         PRLCompletionHandler completion) {
    auto done = onMain(std::move(completion));
    if (auto e = precheck(channel)) return done(e);
    const std::string name = channel->name();
    PRLRunRPC(PRLRemoveChannelUserInfoRPC(name, keys, [name, keys = keysText(keys), done](const PRLError& e) {
        PRLLogi(kTag, "Remove user info finished, channelName: {}, keys: {}, error: {}, ", name, keys, e);
        done(e);
    }));
}

// ---- what arrives ----

void PRLChannelService::parse(const PRLPBMsg& msg, const std::shared_ptr<PRLMsgQueueSource>& source) {
    switch (msg.action()) {
        case cim::proto::KNotifyUserOnlineStatusChange:
            memberChange(msg);
            break;
        case kUinfoChangeAction:
            propertyChange(msg);
            break;
        case cim::proto::KNotifySignalMessage:
            if (!source || !source->mode() || !source->mode()->isShared()) return;  // a one-to-one signal
            if (isOfflineCheckExpired()) {
                PRLLogi(kTag, "Ignore the channel signal msg for heartbeat timeout");
                return;
            }
            parseSignalMsg(msg.content(), double(msg.timestamp()) / 1000.0,
                           channelNameOfTopic(source->mode()->topic()));
            break;
        default:
            break;
    }
}

void PRLChannelService::memberChange(const PRLPBMsg& msg) {
    if (isOfflineCheckExpired()) {
        PRLLogi(kTag, "Ignore the join msg for heartbeat timeout");
        return;
    }
    cim::proto::NotifyUserStatusChange m;
    if (!m.ParseFromString(msg.content())) {
        PRLLoge(kTag, "Parse msg for kNotifyUserOnlineStatusChange error: {}, seqId: {}", "unreadable", msg.seq_id());
        return;
    }
    if (!joined(m.group_id())) {
        PRLLogi(kTag, "Ignore the member change msg for not containing the channel: {}", m.group_id());
        return;
    }
    auto channel = PRLNamedChannel::channelWithName(m.group_id());
    if (m.joinuids_size()) {
        auto users = usersOf(m.joinuids());
        PRLLogi(kTag, "Will noitfy members did join channel({})", m.group_id());
        observers_.notify([channel, users](PRLChannelServiceObserver& o) { o.channelDidJoinUsers(channel, users); });
    }
    if (m.leaveuids_size()) {
        auto users = usersOf(m.leaveuids());
        PRLLogi(kTag, "Will noitfy members did leave channel({})", m.group_id());
        observers_.notify([channel, users](PRLChannelServiceObserver& o) { o.channelDidLeaveUsers(channel, users); });
    }
}

void PRLChannelService::propertyChange(const PRLPBMsg& msg) {
    if (isOfflineCheckExpired()) {
        PRLLogi(kTag, "Ignore the user info change msg for heartbeat timeout");
        return;
    }
    PRLPBNotifyUinfoChange m;
    if (!m.ParseFromString(msg.content())) {
        PRLLoge(kTag, "Parse msg for PRLPBAction_KNotifyUinfoChange error: {}, seqId: {}", "unreadable", msg.seq_id());
        return;
    }
    if (!joined(m.group_id())) {
        PRLLogi(kTag, "Ignore the user info change msg for not containing the channel: {}", m.group_id());
        return;
    }
    auto channel = PRLNamedChannel::channelWithName(m.group_id());
    auto user = PRLUser::userWithID(std::uint64_t(m.uid()));
    PRLStringProps infos(m.infos().begin(), m.infos().end());
    if (m.op_type() == 2) {
        observers_.notify(
            [channel, infos, user](PRLChannelServiceObserver& o) { o.channelDidSetInfo(channel, infos, user); });
    } else if (m.op_type() == 1) {
        // The removed properties are named by the map's values.
        std::set<std::string> keys;
        for (auto& [k, v] : infos) keys.insert(v);
        observers_.notify(
            [channel, keys, user](PRLChannelServiceObserver& o) { o.channelDidRemoveInfoByKeys(channel, keys, user); });
    }
}

void PRLChannelService::parseSignalMsg(const std::string& body, double seconds,
                                       const std::optional<std::string>& name) {
    if (!name || !joined(*name)) return;
    auto signal = PRLSSMessageFromSignal(body, seconds);
    if (!signal) {
        PRLLoge(kTag, "Parse msg for PRLPBAction_KNotifySignalMessage error: {}", "unreadable");
        return;
    }
    auto [message, fromUid] = *signal;
    PRLLogi(kTag, "Will noitfy receive message.type({}) from uid: {}", message->type(), fromUid);
    auto channel = PRLNamedChannel::channelWithName(*name);
    auto from = PRLUser::userWithID(fromUid);
    observers_.notify([channel, message = message, from](PRLChannelServiceObserver& o) {
        o.channelDidReceiveMessage(channel, message, from);
    });
}

void PRLChannelService::didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                               const PRLBytes& data) {
    if (serviceName != "service_api_gateway" || functionName != "cim.proto.PushService.UnreliableIMPushGroupSysMsg" ||
        isOfflineCheckExpired())
        return;
    PRLPBUnreliableIMPushGroupSysMsgRequest r;
    if (!r.ParseFromArray(data.data(), int(data.size()))) {
        PRLLoge(kTag, "Receive error data for serviceName: {}, funcation: {}", serviceName, functionName);
        return;
    }
    if (!PRLPushIsForContext(r.region(), r.env_type(), r.env_name())) {
        PRLLogi(kTag, "It's not unreliable channel signal message.");
        return;
    }
    parseSignalMsg(r.msg().content(), double(r.msg().timestamp()) / 1000.0, channelNameOfTopic(r.topic()));
}

// ---- connection ----

void PRLChannelService::channelReadyDidChange(bool, bool ready) {
    if (ready) {
        PRLLogi(kTag, "Channel The service is connect");
        leaveChannelIfNeeded();
        std::lock_guard<std::mutex> g(mu_);
        invalidatedAt_ = 0;
    } else {
        PRLLogi(kTag, "Channel The service is disconnet");
        markDisconnected();
    }
}

void PRLChannelService::leaveChannelIfNeeded() {
    if (!isOfflineCheckExpired()) {
        PRLLogi(kTag, "leaveChannelIfNeeded isHeartBeatTimeout return");
        return;
    }
    auto names = joinedChannelNames();
    PRLLogi(kTag, "leaveChannelIfNeeded _joinedChannelNames.count: {}", names.size());
    if (names.empty()) return;
    PRLLogi(kTag, "Will leave all channel for offline");
    auto me = PRLUser::getMe();
    std::vector<PRLUserPtr> meList;
    if (me) meList.push_back(me);
    for (auto& name : names) {
        {
            std::lock_guard<std::mutex> g(mu_);
            joinedChannelNames_.erase(name);
        }
        auto channel = PRLNamedChannel::channelWithName(name);
        observers_.notify([channel, meList](PRLChannelServiceObserver& o) { o.channelDidLeaveUsers(channel, meList); });
        // The queue source goes whatever the server answers: the channel
        // counts as left here, and a refused leave would keep it followed.
        const std::string topic = topicForChannel(name);
        PRLMsgQueueService::instance().removeSource(PRLMsgQueueSource::sourceWithMode(
            PRLMsgQueueSourceMode::sharedModeWithGroupId(groupIdForTopic(topic), topic)));
        leaveChannel(channel, [name](const PRLError&) { PRLLogi(kTag, "Leave channel({}) for offline", name); });
    }
}

void PRLChannelService::didEnterBackground() {
    PRLLogi(kTag, "didEnterBackground");
    markDisconnected();
}

void PRLChannelService::didBecomeActive() {
    PRLLogi(kTag, "didBecomeActive");
    auto ch = PRLContext::sharedContext().channel();
    if (!ch || !ch->isChannelReady()) return;
    leaveChannelIfNeeded();
    std::lock_guard<std::mutex> g(mu_);
    invalidatedAt_ = 0;
}

// ---- service ----

void PRLChannelService::prepareService() {
    PRLMsgQueueService::instance().registerMsgParser(shared_from_this());
    PRLMsgQueueService::instance().addSource(
        PRLMsgQueueSource::sourceWithMode(PRLMsgQueueSourceMode::privateModeWithTopic("SignalService/P2P", 3, 300)));
}

void PRLChannelService::openServiceWithCompletionHandler(PRLCompletionHandler completion) {
    auto self = shared_from_this();
    if (auto ch = PRLContext::sharedContext().channel()) {
        PRLRegisterNotificationHandler(ch, self, rollback_, "channel unregisterNotificationHandler");
        std::weak_ptr<PRLChannel> weakChannel = ch;
        std::weak_ptr<PRLChannelService> weak = self;
        ch->addReadyObserver(self);
        rollback_.push("remove observer of channel", [weakChannel, weak] {
            auto c = weakChannel.lock();
            auto s = weak.lock();
            if (c && s) c->removeReadyObserver(s);
        });
    }
    completion(std::nullopt);
}

void PRLChannelService::closeService() {
    PRLLogi(kTag, "Will close channel service");
    for (auto& name : joinedChannelNames())
        leaveInternal(name, [](const PRLError& e) { PRLLogi(kTag, "Leave channel for cloese service, error: {}", e); });
    rollback_.flushWithcompletionHandler([](const std::string& n) { PRLLogi(kTag, "Flush finish for {}", n); });
}
