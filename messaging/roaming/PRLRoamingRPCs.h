#pragma once
// The requests that reach the server's copy of the user's conversations: a
// page of a conversation's history or its count, the chat list, the last
// message and unread count of given chats, adding and deleting a chat.
// Conversations travel as typed ids ("user", "group", "app/<type>" and the id).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLPBRPC.h"
#include "messaging/proto/PRLPB.h"
#include "messaging/store/PRLChat.h"

using PRLPBHistoryMsg = cim::proto::HistoryMsg;
using PRLPBChatAttr = cim::proto::ChatAttr;
using PRLPBChatStatus = cim::proto::ChatStatus;

// An entry of the server's chat list: the conversation and how far the user
// has read it (-1: no read position).
struct PRLRoamingChat {
    PRLIdentifiablePtr target;
    double latestReadTimestamp = -1;
    std::string description() const;
};

// The typed id of a target; none for a kind the protocol has no type for.
std::optional<PRLPBID> PRLPBIDForTarget(const PRLIdentifiablePtr& target);

class PRLFetchRambleMessagesRPC
    : public PRLPBRPCOf<cim::proto::ReverseListChatHistoryRequest, cim::proto::ReverseListChatHistoryResponse> {
public:
    using Completion = std::function<void(const std::optional<std::vector<PRLPBHistoryMsg>>& msgs, bool hasMore,
                                          double nextTimestamp, const PRLError& error)>;
    PRLFetchRambleMessagesRPC(PRLIdentifiablePtr target, PRLMessageFetchClauses clauses, Completion completion);
    static std::shared_ptr<PRLFetchRambleMessagesRPC> rpcWithTarget(PRLIdentifiablePtr target,
                                                                    PRLMessageFetchClauses clauses,
                                                                    Completion completion) {
        return std::make_shared<PRLFetchRambleMessagesRPC>(std::move(target), std::move(clauses),
                                                           std::move(completion));
    }
    const PRLIdentifiablePtr& target() const { return target_; }
    const PRLMessageFetchClauses& clauses() const { return clauses_; }
    const Completion& completionHandler() const { return completion_; }
    std::string shortFunctionName() const override { return "ReverseListChatHistory"; }
    std::string typeName() const override { return "PRLFetchRambleMessagesRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::ReverseListChatHistoryResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, false, 0, e); }

private:
    PRLIdentifiablePtr target_;
    PRLMessageFetchClauses clauses_;
    Completion completion_;
};

class PRLCountRambleMessageRPC
    : public PRLPBRPCOf<cim::proto::ReverseCountChatHistoryRequest, cim::proto::ReverseCountChatHistoryResponse> {
public:
    using Completion = std::function<void(std::uint32_t count, const PRLError& error)>;
    PRLCountRambleMessageRPC(PRLIdentifiablePtr target, double before, double after, Completion completion);
    static std::shared_ptr<PRLCountRambleMessageRPC> rpcWithTarget(PRLIdentifiablePtr target, double before,
                                                                   double after, Completion completion) {
        return std::make_shared<PRLCountRambleMessageRPC>(std::move(target), before, after, std::move(completion));
    }
    const PRLIdentifiablePtr& target() const { return target_; }
    double before() const { return before_; }
    double after() const { return after_; }
    const Completion& completionHandler() const { return completion_; }
    std::string shortFunctionName() const override { return "ReverseCountChatHistory"; }
    std::string typeName() const override { return "PRLCountRambleMessageRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::ReverseCountChatHistoryResponse& r) override {
        completion_(std::uint32_t(r.count()), std::nullopt);
    }
    void handleError(const platform::Error& e) override { completion_(0, e); }

private:
    PRLIdentifiablePtr target_;
    double before_, after_;
    Completion completion_;
};

class PRLFetchRambleChatRPC : public PRLPBRPCOf<cim::proto::GetChatListRequest, cim::proto::GetChatListResponse> {
public:
    using Completion =
        std::function<void(const std::optional<std::vector<PRLRoamingChat>>& chats, const PRLError& error)>;
    PRLFetchRambleChatRPC(PRLUserPtr user, Completion completion);
    static std::shared_ptr<PRLFetchRambleChatRPC> rpcWithUser(PRLUserPtr user, Completion completion) {
        return std::make_shared<PRLFetchRambleChatRPC>(std::move(user), std::move(completion));
    }
    const PRLUserPtr& user() const { return user_; }
    const Completion& completionHandler() const { return completion_; }
    std::string shortFunctionName() const override { return "GetChatList"; }
    std::string typeName() const override { return "PRLFetchRambleChatRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::GetChatListResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    PRLUserPtr user_;
    Completion completion_;
};

class PRLFetchRambleChatInfoRPC : public PRLPBRPCOf<cim::proto::GetChatAttrRequest, cim::proto::GetChatAttrResponse> {
public:
    using Completion =
        std::function<void(const std::optional<std::vector<PRLPBChatAttr>>& attrs, const PRLError& error)>;
    PRLFetchRambleChatInfoRPC(PRLUserPtr user, std::vector<PRLRoamingChat> chats, Completion completion);
    static std::shared_ptr<PRLFetchRambleChatInfoRPC> rpcWithUser(PRLUserPtr user, std::vector<PRLRoamingChat> chats,
                                                                  Completion completion) {
        return std::make_shared<PRLFetchRambleChatInfoRPC>(std::move(user), std::move(chats), std::move(completion));
    }
    const PRLUserPtr& user() const { return user_; }
    const std::vector<PRLRoamingChat>& roamingChats() const { return chats_; }
    const Completion& completionHandler() const { return completion_; }
    std::string shortFunctionName() const override { return "GetChatAttr"; }
    std::string typeName() const override { return "PRLFetchRambleChatInfoRPC"; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const cim::proto::GetChatAttrResponse& r) override;
    void handleError(const platform::Error& e) override { completion_(std::nullopt, e); }

private:
    PRLUserPtr user_;
    std::vector<PRLRoamingChat> chats_;
    Completion completion_;
};

// Adding and deleting a chat share their shape.
template <class Req, class Res>
class PRLRambleChatChangeRPC : public PRLPBRPCOf<Req, Res> {
public:
    PRLRambleChatChangeRPC(PRLIdentifiablePtr target, PRLCompletionHandler completion)
        : target_(std::move(target)), completion_(PRLOrDefault(std::move(completion))) {}
    const PRLIdentifiablePtr& target() const { return target_; }
    const PRLCompletionHandler& completionHandler() const { return completion_; }
    std::unique_ptr<google::protobuf::Message> request() override;
    void handleTypedResponse(const Res&) override { completion_(std::nullopt); }
    void handleError(const platform::Error& e) override { completion_(e); }

private:
    PRLIdentifiablePtr target_;
    PRLCompletionHandler completion_;
};

class PRLAddRambleChatRPC : public PRLRambleChatChangeRPC<cim::proto::AddChatRequest, cim::proto::AddChatResponse> {
public:
    using PRLRambleChatChangeRPC::PRLRambleChatChangeRPC;
    static std::shared_ptr<PRLAddRambleChatRPC> rpcWithTarget(PRLIdentifiablePtr target,
                                                              PRLCompletionHandler completion) {
        return std::make_shared<PRLAddRambleChatRPC>(std::move(target), std::move(completion));
    }
    std::string shortFunctionName() const override { return "AddChat"; }
    std::string typeName() const override { return "PRLAddRambleChatRPC"; }
};

class PRLDeleteRambleChatRPC
    : public PRLRambleChatChangeRPC<cim::proto::DeleteChatRequest, cim::proto::DeleteChatResponse> {
public:
    using PRLRambleChatChangeRPC::PRLRambleChatChangeRPC;
    static std::shared_ptr<PRLDeleteRambleChatRPC> rpcWithTarget(PRLIdentifiablePtr target,
                                                                 PRLCompletionHandler completion) {
        return std::make_shared<PRLDeleteRambleChatRPC>(std::move(target), std::move(completion));
    }
    std::string shortFunctionName() const override { return "DeleteChat"; }
    std::string typeName() const override { return "PRLDeleteRambleChatRPC"; }
};
