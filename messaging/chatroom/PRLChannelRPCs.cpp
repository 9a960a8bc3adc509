#include "messaging/chatroom/PRLChannelRPCs.h"

#include "messaging/chatroom/PRLZQPRPC.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

using namespace ParlenSox;

namespace {
// The channel calls are packed-record calls: their lines carry the tag of
// every such call, as the chat-room calls' do.
constexpr const char* kTag = "PRLZQPRPC";
}  // namespace

// ---- records ----

void PCS_ChannelServiceHead::marshalHead(Pack& p) const {
    p.push_uint32(appId).push_uint64(uid).push_varstr(channelName);
}
void PCS_ChannelServiceHead::unmarshalHead(Unpack& u) {
    appId = u.pop_uint32();
    uid = u.pop_uint64();
    channelName = u.pop_varstr();
}

void PCS_ChannelServiceJoinReq::marshal(Pack& p) const {
    marshalHead(p);
    put(p, props);
}
void PCS_ChannelServiceJoinReq::unmarshal(Unpack& u) {
    unmarshalHead(u);
    get(u, props);
}

void PCS_ChannelServiceDeleteUserInfoReq::marshal(Pack& p) const {
    marshalHead(p);
    put(p, keys);
}
void PCS_ChannelServiceDeleteUserInfoReq::unmarshal(Unpack& u) {
    unmarshalHead(u);
    get(u, keys);
}

void PCS_ChannelServiceSendBroadcastReq::marshal(Pack& p) const {
    marshalHead(p);
    p.push_varstr(type).push_varstr32(data.data(), data.size()).push_uint8(reliable);
}
void PCS_ChannelServiceSendBroadcastReq::unmarshal(Unpack& u) {
    unmarshalHead(u);
    type = u.pop_varstr();
    data = u.pop_varstr32();
    reliable = u.pop_uint8();
}

void PCS_ChannelServiceUserListReq::marshal(Pack& p) const {
    p.push_uint32(appId).push_varstr(channelName);
    if (property) p.push_varstr(property->first).push_varstr(property->second);
}
void PCS_ChannelServiceUserListReq::unmarshal(Unpack& u) {
    appId = u.pop_uint32();
    channelName = u.pop_varstr();
    if (!u.empty()) {
        auto k = u.pop_varstr();
        property = std::make_pair(k, u.pop_varstr());
    }
}

void PCS_ChannelServiceRes::marshal(Pack& p) const {
    marshalHead(p);
    p.push_uint32(resCode).push_varstr(msg);
    if (withProps) put(p, props);
}
void PCS_ChannelServiceRes::unmarshal(Unpack& u) {
    unmarshalHead(u);
    resCode = u.pop_uint32();
    rescodeRead = true;
    msg = u.pop_varstr();
    if (withProps && !u.empty()) get(u, props);
}

void PCS_ChannelServiceUserListRes::marshal(Pack& p) const {
    p.push_uint32(appId).push_varstr(channelName).push_uint32(std::uint32_t(uids.size()));
    for (auto id : uids) p.push_uint64(id);
    p.push_uint32(resCode).push_varstr(msg);
}
void PCS_ChannelServiceUserListRes::unmarshal(Unpack& u) {
    appId = u.pop_uint32();
    channelName = u.pop_varstr();
    const std::uint32_t n = u.pop_uint32();
    for (std::uint32_t i = 0; i < n; ++i) uids.push_back(u.pop_uint64());
    resCode = u.pop_uint32();
    rescodeRead = true;
    msg = u.pop_varstr();
}

// ---- the call frame ----

std::optional<PRLBytes> PRLChannelCallRPC::buildRequestPayload() {
    auto rec = requestRecord();
    std::string why;
    auto bytes = dataFromCommonProtocolWhitNotHeader(*rec, &why);
    if (!bytes) {
        PRLLoge(kTag, "Can not pack the request of {}: {}", functionName(), why);
        handleError(prl_errorWithCode(PRLMessageSizeLimitExceededErrorCode, "The request is too large: " + why));
    }
    return bytes;
}

void PRLChannelCallRPC::handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) {
    if (error) {
        PRLLoge(kTag, "Channel error: {}", *error);
        handleError(*error);
        return;
    }
    auto res = newResponse();
    const bool read = commonProtocolFromDataWhithNotHeader(data.value_or(PRLBytes{}), *res);
    auto [code, msg] = result(*res);
    if (code != 0) {
        handleError(prl_requestErrorWithCode(std::int64_t(code), failureText(msg)));
        return;
    }
    if (!read && !rescodeRead(*res)) {
        // An answer cut before its result code tells nothing of the outcome:
        // it must not pass as a success. Once the code is read it decides,
        // and a success keeps what was read before the cut.
        handleError(prl_errorWithCode(PRLParseServerDataErrorCode, "The server's answer can not be read."));
        return;
    }
    handleResponse(*res);
}

namespace {
// One channel call: how its request is filled, how its answer is read and
// what its completion gets.
template <class Req, class Res>
class ChannelCall : public PRLChannelCallRPC {
public:
    ChannelCall(std::string type, std::string service, std::string function, std::function<void(Req&)> fill,
                std::function<std::string(const std::string&)> failure, std::function<void(const Res&)> success,
                std::function<void(const platform::Error&)> failed, bool withProps = false)
        : type_(std::move(type)),
          service_(std::move(service)),
          function_(std::move(function)),
          fill_(std::move(fill)),
          failure_(std::move(failure)),
          success_(std::move(success)),
          failed_(std::move(failed)),
          withProps_(withProps) {}
    std::string typeName() const override { return type_; }
    std::string serviceName() const override { return service_; }
    std::string functionName() const override { return function_; }
    std::unique_ptr<Marshallable> requestRecord() const override {
        auto r = std::make_unique<Req>();
        fill_(*r);
        return r;
    }
    std::unique_ptr<Marshallable> newResponse() const override {
        auto r = std::make_unique<Res>();
        if constexpr (std::is_same_v<Res, PCS_ChannelServiceRes>) r->withProps = withProps_;
        return r;
    }
    std::pair<std::uint32_t, std::string> result(const Marshallable& r) const override {
        auto& res = static_cast<const Res&>(r);
        return {res.resCode, res.msg};
    }
    bool rescodeRead(const Marshallable& r) const override { return static_cast<const Res&>(r).rescodeRead; }
    std::string failureText(const std::string& msg) const override { return failure_ ? failure_(msg) : msg; }
    void handleResponse(const Marshallable& r) override { success_(static_cast<const Res&>(r)); }
    void handleError(const platform::Error& e) override { failed_(e); }

private:
    std::string type_, service_, function_;
    std::function<void(Req&)> fill_;
    std::function<std::string(const std::string&)> failure_;
    std::function<void(const Res&)> success_;
    std::function<void(const platform::Error&)> failed_;
    bool withProps_;
};

void fillHead(PCS_ChannelServiceHead& h, const std::string& name) {
    h.appId = PRLLow32AppId();
    h.uid = PRLSelfUid();
    h.channelName = name;
}

std::function<std::string(const std::string&)> orText(const char* fallback) {
    return [fallback](const std::string& msg) { return msg.empty() ? std::string(fallback) : msg; };
}

PRLChannelUsersCompletion usersOrDefault(PRLChannelUsersCompletion c) {
    return c ? c : [](const std::optional<std::vector<PRLUserPtr>>&, const PRLError&) {};
}

std::optional<std::vector<PRLUserPtr>> usersOf(const std::vector<std::uint64_t>& ids) {
    auto users = prl_arrayWithStdVector(ids);
    if (!users) return std::nullopt;
    return *users;
}

std::shared_ptr<PRLRPC> plainCall(const std::string& type, const std::string& function,
                                  std::function<void(PCS_ChannelServiceJoinReq&)> fill, PRLCompletionHandler completion,
                                  const char* fallback = nullptr) {
    auto done = PRLOrDefault(std::move(completion));
    return std::make_shared<ChannelCall<PCS_ChannelServiceJoinReq, PCS_ChannelServiceRes>>(
        type, "svc_chn_channel_service_auther", function, std::move(fill), fallback ? orText(fallback) : nullptr,
        [done](const PCS_ChannelServiceRes&) { done(std::nullopt); }, [done](const platform::Error& e) { done(e); });
}
}  // namespace

std::shared_ptr<PRLRPC> PRLJoinChannelRPC(const std::string& group, const PRLStringProps& props,
                                          std::function<void(const PRLStringProps&, const PRLError&)> completion) {
    if (!completion) completion = [](const PRLStringProps&, const PRLError&) {};
    return std::make_shared<ChannelCall<PCS_ChannelServiceJoinReq, PCS_ChannelServiceRes>>(
        "PRLJoinChannelRPC", "svc_chn_channel_service_auther", "JoinChannelService",
        [group, props](PCS_ChannelServiceJoinReq& r) {
            fillHead(r, group);
            r.props = props;
        },
        orText("Join group error."),
        [completion](const PCS_ChannelServiceRes& r) { completion(r.props, std::nullopt); },
        [completion](const platform::Error& e) { completion({}, e); }, true);
}

std::shared_ptr<PRLRPC> PRLLeaveChannelRPC(const std::string& group, PRLCompletionHandler completion) {
    return plainCall(
        "PRLLeaveChannelRPC", "LeaveChannelService", [group](PCS_ChannelServiceJoinReq& r) { fillHead(r, group); },
        std::move(completion), "Leave group error.");
}

std::shared_ptr<PRLRPC> PRLChangeChannelUserInfoRPC(const std::string& channelName, const PRLStringProps& infos,
                                                    PRLCompletionHandler completion) {
    return plainCall(
        "PRLChangeChannelUserInfoRPC", "SetUserInfo",
        [channelName, infos](PCS_ChannelServiceJoinReq& r) {
            fillHead(r, channelName);
            r.props = infos;
        },
        std::move(completion));
}

std::shared_ptr<PRLRPC> PRLRemoveChannelUserInfoRPC(const std::string& channelName, const std::set<std::string>& keys,
                                                    PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    return std::make_shared<ChannelCall<PCS_ChannelServiceDeleteUserInfoReq, PCS_ChannelServiceRes>>(
        "PRLRemoveChannelUserInfoRPC", "svc_chn_channel_service_auther", "DeleteUserInfo",
        [channelName, keys](PCS_ChannelServiceDeleteUserInfoReq& r) {
            fillHead(r, channelName);
            r.keys = keys;
        },
        nullptr, [done](const PCS_ChannelServiceRes&) { done(std::nullopt); },
        [done](const platform::Error& e) { done(e); });
}

std::shared_ptr<PRLRPC> PRLSendBroadcastInChannelRPC(const PRLSSMessagePtr& message,
                                                     const std::optional<PRLSSSendingOptions>& options,
                                                     const std::string& channelName, PRLCompletionHandler completion) {
    auto done = PRLOrDefault(std::move(completion));
    const std::string type = message ? message->type() : std::string();
    const std::string data = message ? std::string(message->data().begin(), message->data().end()) : std::string();
    const std::uint8_t reliable = options && options->unreliable ? 0 : 1;
    return std::make_shared<ChannelCall<PCS_ChannelServiceSendBroadcastReq, PCS_ChannelServiceRes>>(
        "PRLSendBroadcastInChannelRPC", "svc_chn_channel_service_auther", "SendBroadcast",
        [channelName, type, data, reliable](PCS_ChannelServiceSendBroadcastReq& r) {
            fillHead(r, channelName);
            r.type = type;
            r.data = data;
            r.reliable = reliable;
        },
        nullptr, [done](const PCS_ChannelServiceRes&) { done(std::nullopt); },
        [done](const platform::Error& e) { done(e); });
}

namespace {
std::shared_ptr<PRLRPC> memberQuery(const std::string& type, const std::string& function,
                                    const std::string& channelName,
                                    std::optional<std::pair<std::string, std::string>> property,
                                    std::function<std::string(const std::string&)> failure,
                                    PRLChannelUsersCompletion completion) {
    auto done = usersOrDefault(std::move(completion));
    return std::make_shared<ChannelCall<PCS_ChannelServiceUserListReq, PCS_ChannelServiceUserListRes>>(
        type, "svc_chn_channel_service_query", function,
        [channelName, property](PCS_ChannelServiceUserListReq& r) {
            r.appId = PRLLow32AppId();
            r.channelName = channelName;
            r.property = property;
        },
        std::move(failure), [done](const PCS_ChannelServiceUserListRes& r) { done(usersOf(r.uids), std::nullopt); },
        [done](const platform::Error& e) { done(std::nullopt, e); });
}
}  // namespace

std::shared_ptr<PRLRPC> PRLFetchChannelMembersRPC(const std::string& channelName,
                                                  PRLChannelUsersCompletion completion) {
    return memberQuery(
        "PRLFetchChannelMembersRPC", "GetUserList", channelName, std::nullopt,
        [](const std::string&) { return std::string("Fetch group members error."); }, std::move(completion));
}

std::shared_ptr<PRLRPC> PRLFetchChannelMemberWithPropRPC(const std::string& channelName, const std::string& key,
                                                         const std::string& value,
                                                         PRLChannelUsersCompletion completion) {
    return memberQuery("PRLFetchChannelMemberWithPropRPC", "GetSpecificUserList", channelName,
                       std::make_pair(key, value), nullptr, std::move(completion));
}
