#pragma once
// The friend, friend-request and blacklist calls to the messaging server.
// Every call completes exactly once: with its result, or with the error of
// the channel, the decoding or the server's code.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/proto/PRLPB.h"

using PRLUsersCompletion =
    std::function<void(const std::optional<std::vector<PRLUserPtr>>& users, const PRLError& error)>;

class PRLListFriendRPC : public PRLPBRPCOf<cim::proto::ListBuddyRequest, cim::proto::ListBuddyResponse> {
public:
    explicit PRLListFriendRPC(PRLUsersCompletion c);
    std::string shortFunctionName() const override { return "ListBuddy"; }
    std::string typeName() const override { return "PRLListFriendRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::ListBuddyResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    PRLUsersCompletion completion_;
};

class PRLFetchBlacklistRPC : public PRLPBRPCOf<cim::proto::GetBlacklistRequest, cim::proto::GetBlacklistResponse> {
public:
    explicit PRLFetchBlacklistRPC(PRLUsersCompletion c);
    std::string shortFunctionName() const override { return "GetBlacklist"; }
    std::string typeName() const override { return "PRLFetchBlacklistRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::GetBlacklistResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    PRLUsersCompletion completion_;
};

// A call about one user that completes with an error or none; `fill` sets
// the request's own fields. The type name is the call's own class name (the
// tag of its log lines), not one made from the server function.
template <class Req, class Res>
class PRLUserCallRPC : public PRLPBRPCOf<Req, Res> {
public:
    PRLUserCallRPC(std::string typeName, std::string shortName, std::function<void(Req&)> fill,
                   PRLCompletionHandler completion)
        : typeName_(std::move(typeName)),
          shortName_(std::move(shortName)),
          fill_(std::move(fill)),
          completion_(PRLOrDefault(std::move(completion))) {}
    std::string shortFunctionName() const override { return shortName_; }
    std::string typeName() const override { return typeName_; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const Res&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }

private:
    std::string typeName_;
    std::string shortName_;
    std::function<void(Req&)> fill_;
    PRLCompletionHandler completion_;
};

struct PRLRemoveFriendRPC {
    static std::shared_ptr<PRLRPC> rpcWithFriend(const PRLUserPtr& user, const std::optional<std::string>& extra,
                                                 PRLCompletionHandler completion);
};
struct PRLAcceptFriendRequestRPC {
    static std::shared_ptr<PRLRPC> rpcWithUser(const PRLUserPtr& user, const std::optional<PRLBytes>& token,
                                               const std::optional<std::string>& extension,
                                               PRLCompletionHandler completion);
};
struct PRLRejectFriendRequestRPC {
    static std::shared_ptr<PRLRPC> rpcWithUser(const PRLUserPtr& user, const std::optional<PRLBytes>& token,
                                               const std::optional<std::string>& extension,
                                               PRLCompletionHandler completion);
};
struct PRLBlockUserRPC {
    static std::shared_ptr<PRLRPC> rpcWithUser(const PRLUserPtr& user, PRLCompletionHandler completion);
};
struct PRLUnblockUserRPC {
    static std::shared_ptr<PRLRPC> rpcWithUser(const PRLUserPtr& user, PRLCompletionHandler completion);
};
