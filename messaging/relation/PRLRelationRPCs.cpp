#include "messaging/relation/PRLRelationRPCs.h"

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
std::string bytesText(const std::optional<PRLBytes>& b) {
    return b ? std::string(b->begin(), b->end()) : std::string();
}
}  // namespace

PRLListFriendRPC::PRLListFriendRPC(PRLUsersCompletion c) : completion_(std::move(c)) {
    if (!completion_) completion_ = [](const auto&, const PRLError&) {};
}
std::unique_ptr<google::protobuf::Message> PRLListFriendRPC::request() {
    auto r = std::make_unique<cim::proto::ListBuddyRequest>();
    PRLFillRequestHead(*r);
    return r;
}
void PRLListFriendRPC::handleTypedResponse(const cim::proto::ListBuddyResponse& r) {
    std::vector<PRLUserPtr> users;
    for (auto& b : r.buddies()) users.push_back(PRLUser::userWithID(std::uint64_t(b.buddy_uid())));
    completion_(users, std::nullopt);
}

PRLFetchBlacklistRPC::PRLFetchBlacklistRPC(PRLUsersCompletion c) : completion_(std::move(c)) {
    if (!completion_) completion_ = [](const auto&, const PRLError&) {};
}
std::unique_ptr<google::protobuf::Message> PRLFetchBlacklistRPC::request() {
    auto r = std::make_unique<cim::proto::GetBlacklistRequest>();
    PRLFillRequestHead(*r);
    return r;
}
void PRLFetchBlacklistRPC::handleTypedResponse(const cim::proto::GetBlacklistResponse& r) {
    std::vector<PRLUserPtr> users;
    for (auto id : r.uids()) users.push_back(PRLUser::userWithID(std::uint64_t(id)));
    PRLLogi("PRLFetchBlacklistRPC", "Fetch blacklist success, uid count: {}", users.size());
    completion_(users, std::nullopt);
}

template <class Req, class Res>
std::unique_ptr<google::protobuf::Message> PRLUserCallRPC<Req, Res>::request() {
    auto r = std::make_unique<Req>();
    PRLFillRequestHead(*r);
    fill_(*r);
    return r;
}

std::shared_ptr<PRLRPC> PRLRemoveFriendRPC::rpcWithFriend(const PRLUserPtr& user,
                                                          const std::optional<std::string>& extra,
                                                          PRLCompletionHandler completion) {
    const auto id = std::int64_t(user ? user->ID() : 0);
    return std::make_shared<PRLUserCallRPC<cim::proto::DeleteBuddyRequest, cim::proto::DeleteBuddyResponse>>(
        "PRLRemoveFriendRPC", "DeleteBuddy",
        [id, extra](cim::proto::DeleteBuddyRequest& r) {
            r.set_buddy_uid(id);
            if (extra) r.set_extension(*extra);
        },
        std::move(completion));
}

namespace {
template <class Req, class Res>
std::shared_ptr<PRLRPC> answerCall(const char* type, const char* name, const PRLUserPtr& user,
                                   const std::optional<PRLBytes>& token, const std::optional<std::string>& extension,
                                   PRLCompletionHandler completion) {
    const auto id = std::int64_t(user ? user->ID() : 0);
    const std::string tokenText = bytesText(token);
    return std::make_shared<PRLUserCallRPC<Req, Res>>(
        type, name,
        [id, tokenText, extension](Req& r) {
            r.set_buddy_uid(id);
            r.set_token(tokenText);
            if (extension) r.set_extension(*extension);
        },
        std::move(completion));
}
template <class Req, class Res>
std::shared_ptr<PRLRPC> blacklistCall(const char* type, const char* name, const PRLUserPtr& user,
                                      PRLCompletionHandler completion) {
    const auto id = std::int64_t(user ? user->ID() : 0);
    return std::make_shared<PRLUserCallRPC<Req, Res>>(
        type, name, [id](Req& r) { r.set_uid(id); }, std::move(completion));
}
}  // namespace

std::shared_ptr<PRLRPC> PRLAcceptFriendRequestRPC::rpcWithUser(const PRLUserPtr& user,
                                                               const std::optional<PRLBytes>& token,
                                                               const std::optional<std::string>& extension,
                                                               PRLCompletionHandler completion) {
    return answerCall<cim::proto::AcceptAddBuddyRequest, cim::proto::AcceptAddBuddyResponse>(
        "PRLAcceptFriendRequestRPC", "AcceptAddBuddy", user, token, extension, std::move(completion));
}
std::shared_ptr<PRLRPC> PRLRejectFriendRequestRPC::rpcWithUser(const PRLUserPtr& user,
                                                               const std::optional<PRLBytes>& token,
                                                               const std::optional<std::string>& extension,
                                                               PRLCompletionHandler completion) {
    return answerCall<cim::proto::RejectAddBuddyRequest, cim::proto::RejectAddBuddyResponse>(
        "PRLRejectFriendRequestRPC", "RejectAddBuddy", user, token, extension, std::move(completion));
}
std::shared_ptr<PRLRPC> PRLBlockUserRPC::rpcWithUser(const PRLUserPtr& user, PRLCompletionHandler completion) {
    return blacklistCall<cim::proto::AddBlacklistRequest, cim::proto::AddBlacklistResponse>(
        "PRLBlockUserRPC", "AddBlacklist", user, std::move(completion));
}
std::shared_ptr<PRLRPC> PRLUnblockUserRPC::rpcWithUser(const PRLUserPtr& user, PRLCompletionHandler completion) {
    return blacklistCall<cim::proto::RemoveBlacklistRequest, cim::proto::RemoveBlacklistResponse>(
        "PRLUnblockUserRPC", "RemoveBlacklist", user, std::move(completion));
}
