#pragma once
// The seven calls of the channel services ("svc_chn_channel_service_auther"
// and "..._query", fixed names, packed records without a header): join,
// leave, the member list (whole or by a property), set and remove one's own
// properties, and a broadcast. Each answer carries its own result code and
// text; an answer that cannot be read fails with 1010.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/chatroom/ParlenSox.h"
#include "messaging/core/PRLChannel.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLSSMessage.h"

using PRLStringProps = std::map<std::string, std::string>;

// ---- records ----

// appId, uid, channel name: the head of the calls made as a member.
struct PCS_ChannelServiceHead {
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    std::string channelName;
    void marshalHead(ParlenSox::Pack& p) const;
    void unmarshalHead(ParlenSox::Unpack& u);
};

struct PCS_ChannelServiceJoinReq : ParlenSox::Marshallable, PCS_ChannelServiceHead {
    PRLStringProps props;
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};
// The leave request (its map always empty) and the set-info request have
// the join request's form (aliases below).
struct PCS_ChannelServiceDeleteUserInfoReq : ParlenSox::Marshallable, PCS_ChannelServiceHead {
    std::set<std::string> keys;
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};
struct PCS_ChannelServiceSendBroadcastReq : ParlenSox::Marshallable, PCS_ChannelServiceHead {
    std::string type, data;
    std::uint8_t reliable = 1;
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};
struct PCS_ChannelServiceUserListReq : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::string channelName;
    std::optional<std::pair<std::string, std::string>> property;  // the with-property form
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};

// Leave, set-info, delete-info and broadcast answers; the join answer adds
// properties when bytes are left.
struct PCS_ChannelServiceRes : ParlenSox::Marshallable, PCS_ChannelServiceHead {
    std::uint32_t resCode = 0;
    std::string msg;
    bool withProps = false;
    PRLStringProps props;
    bool rescodeRead = false;  // an unpack got past the result code
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};
struct PCS_ChannelServiceUserListRes : ParlenSox::Marshallable {
    std::uint32_t appId = 0;
    std::string channelName;
    std::vector<std::uint64_t> uids;
    std::uint32_t resCode = 0;
    std::string msg;
    bool rescodeRead = false;  // an unpack got past the result code
    void marshal(ParlenSox::Pack& p) const override;
    void unmarshal(ParlenSox::Unpack& u) override;
};

// The answers by call: every one reads the head, code and text; the join
// answer adds the properties, the member lists share one form.
using PCS_ChannelServiceJoinRes = PCS_ChannelServiceRes;
using PCS_ChannelServiceLeaveRes = PCS_ChannelServiceRes;
using PCS_ChannelServiceSetUserInfoRes = PCS_ChannelServiceRes;
using PCS_ChannelServiceDeleteUserInfoRes = PCS_ChannelServiceRes;
using PCS_ChannelServiceSendBroadcastRes = PCS_ChannelServiceRes;
using PCS_ChannelServiceLeaveReq = PCS_ChannelServiceJoinReq;
using PCS_ChannelServiceSetUserInfoReq = PCS_ChannelServiceJoinReq;
using PCS_ChannelServiceUserListWithPropertyReq = PCS_ChannelServiceUserListReq;
using PCS_ChannelServiceUserListWithPropertyRes = PCS_ChannelServiceUserListRes;

// ---- calls ----

class PRLChannelCallRPC : public PRLRPC {
public:
    std::optional<PRLBytes> buildRequestPayload() override;
    void handleResponseData(const std::optional<PRLBytes>& data, const PRLError& error) override;
    PRLProtoNames names() override { return {serviceName(), functionName(), ""}; }

    virtual std::string serviceName() const { return "svc_chn_channel_service_auther"; }
    virtual std::string functionName() const = 0;
    virtual std::unique_ptr<ParlenSox::Marshallable> requestRecord() const = 0;
    virtual std::unique_ptr<ParlenSox::Marshallable> newResponse() const = 0;
    // The answer's code and text; a code other than 0 fails the call.
    virtual std::pair<std::uint32_t, std::string> result(const ParlenSox::Marshallable& response) const = 0;
    // Whether the answer was read as far as its result code.
    virtual bool rescodeRead(const ParlenSox::Marshallable& response) const = 0;
    // Text of a refusal.
    virtual std::string failureText(const std::string& msg) const { return msg; }
    virtual void handleResponse(const ParlenSox::Marshallable& response) = 0;
    virtual void handleError(const platform::Error& error) = 0;
};

using PRLChannelUsersCompletion =
    std::function<void(const std::optional<std::vector<PRLUserPtr>>& users, const PRLError& error)>;

std::shared_ptr<PRLRPC> PRLJoinChannelRPC(const std::string& group, const PRLStringProps& props,
                                          std::function<void(const PRLStringProps&, const PRLError&)> completion);
std::shared_ptr<PRLRPC> PRLLeaveChannelRPC(const std::string& group, PRLCompletionHandler completion);
std::shared_ptr<PRLRPC> PRLFetchChannelMembersRPC(const std::string& channelName, PRLChannelUsersCompletion completion);
std::shared_ptr<PRLRPC> PRLFetchChannelMemberWithPropRPC(const std::string& channelName, const std::string& key,
                                                         const std::string& value,
                                                         PRLChannelUsersCompletion completion);
std::shared_ptr<PRLRPC> PRLChangeChannelUserInfoRPC(const std::string& channelName, const PRLStringProps& infos,
                                                    PRLCompletionHandler completion);
std::shared_ptr<PRLRPC> PRLRemoveChannelUserInfoRPC(const std::string& channelName, const std::set<std::string>& keys,
                                                    PRLCompletionHandler completion);
std::shared_ptr<PRLRPC> PRLSendBroadcastInChannelRPC(const PRLSSMessagePtr& message,
                                                     const std::optional<PRLSSSendingOptions>& options,
                                                     const std::string& channelName, PRLCompletionHandler completion);
