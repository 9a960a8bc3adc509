#include "messaging/roaming/PRLRoamingRPCs.h"

#include <cmath>
#include <limits>

#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLUtil.h"

namespace {
PRLPBID typedIdOrEmpty(const PRLIdentifiablePtr& target) {
    if (auto id = PRLPBIDForTarget(target)) return *id;
    PRLPBID id;
    if (target) id.set_id(std::int64_t(target->ID()));
    return id;
}

// Seconds to milliseconds, truncated. A time that 64 bits of milliseconds
// cannot hold (an application's "latest" given as infinity) is held at the
// nearer end, since converting it is undefined; no number at all is 0.
std::int64_t ms(double seconds) {
    const double v = seconds * 1000;
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(v);
}

platform::Error unsupportedTarget() {
    return prl_errorWithCode(PRLInvalidParameterErrorCode, "Unsupport target type, please check it.");
}
}  // namespace

std::optional<PRLPBID> PRLPBIDForTarget(const PRLIdentifiablePtr& target) {
    auto type = PRLIdentifiableHelper::makeTypeFromTarget(target);
    if (!type) return std::nullopt;
    PRLPBID id;
    id.set_id_type(*type);
    id.set_id(std::int64_t(target->ID()));
    return id;
}

std::string PRLRoamingChat::description() const {
    return PRLFormat("RoamingChat{target: {}, latestReadTimestamp: {:f}}", target ? target->description() : "(null)",
                     latestReadTimestamp);
}

// ---- history page ----

PRLFetchRambleMessagesRPC::PRLFetchRambleMessagesRPC(PRLIdentifiablePtr target, PRLMessageFetchClauses clauses,
                                                     Completion completion)
    : target_(std::move(target)), clauses_(std::move(clauses)), completion_(std::move(completion)) {
    if (!completion_) completion_ = [](const auto&, bool, double, const PRLError&) {};
}

std::unique_ptr<google::protobuf::Message> PRLFetchRambleMessagesRPC::request() {
    if (clauses_.limit == 0) {
        completion_(
            std::nullopt, false, 0,
            prl_errorWithCode(PRLInvalidParameterErrorCode, "Invalid size, please set the size upper than zero."));
        return nullptr;
    }
    auto to = PRLPBIDForTarget(target_);
    if (!to) {
        completion_(std::nullopt, false, 0, unsupportedTarget());
        return nullptr;
    }
    auto r = std::make_unique<cim::proto::ReverseListChatHistoryRequest>();
    PRLFillRequestHead(*r);
    double begin = clauses_.beforeTimeInterval;
    if (begin == 0) begin = clauses_.beforeMessage ? clauses_.beforeMessage->timestamp() : 0;
    if (PRLIsValidTimeInterval(begin)) r->set_begin_timestamp(ms(begin));
    if (PRLIsValidTimeInterval(clauses_.afterTimeInterval)) r->set_end_timestamp(ms(clauses_.afterTimeInterval));
    for (auto& sender : clauses_.senders) {
        if (auto id = PRLPBIDForTarget(sender))
            *r->add_from_ids() = *id;
        else
            PRLLoge("PRLFetchRambleMessagesRPC", "Unsupport target, please check it, sender: {}",
                    sender ? sender->description() : std::string("(null)"));
    }
    r->set_limit(std::int32_t(clauses_.limit));
    r->set_to_id_type(to->id_type());
    r->set_to_id(to->id());
    return r;
}

void PRLFetchRambleMessagesRPC::handleTypedResponse(const cim::proto::ReverseListChatHistoryResponse& r) {
    completion_(std::vector<PRLPBHistoryMsg>(r.msgs().begin(), r.msgs().end()), r.has_more(),
                double(r.next_timestamp()) / 1000.0, std::nullopt);
}

// ---- count ----

PRLCountRambleMessageRPC::PRLCountRambleMessageRPC(PRLIdentifiablePtr target, double before, double after,
                                                   Completion completion)
    : target_(std::move(target)), before_(before), after_(after), completion_(std::move(completion)) {
    if (!completion_) completion_ = [](std::uint32_t, const PRLError&) {};
}

std::unique_ptr<google::protobuf::Message> PRLCountRambleMessageRPC::request() {
    auto to = PRLPBIDForTarget(target_);
    if (!to) {
        completion_(0, unsupportedTarget());
        return nullptr;
    }
    auto r = std::make_unique<cim::proto::ReverseCountChatHistoryRequest>();
    PRLFillRequestHead(*r);
    r->set_begin_timestamp(ms(before_));
    r->set_end_timestamp(ms(after_));
    r->set_to_id_type(to->id_type());
    r->set_to_id(to->id());
    return r;
}

// ---- chat list ----

PRLFetchRambleChatRPC::PRLFetchRambleChatRPC(PRLUserPtr user, Completion completion)
    : user_(std::move(user)), completion_(std::move(completion)) {
    if (!completion_) completion_ = [](const auto&, const PRLError&) {};
}

std::unique_ptr<google::protobuf::Message> PRLFetchRambleChatRPC::request() {
    auto r = std::make_unique<cim::proto::GetChatListRequest>();
    PRLFillRequestHead(*r);
    return r;
}

void PRLFetchRambleChatRPC::handleTypedResponse(const cim::proto::GetChatListResponse& r) {
    std::vector<PRLRoamingChat> list;
    for (auto& s : r.chat_list())
        list.push_back(PRLRoamingChat{
            PRLIdentifiableHelper::makeIdentifiable(s.chat_id().id_type(), std::uint64_t(s.chat_id().id())),
            double(s.last_read_timestamp()) / 1000.0});
    completion_(list, std::nullopt);
}

// ---- chat attributes ----

PRLFetchRambleChatInfoRPC::PRLFetchRambleChatInfoRPC(PRLUserPtr user, std::vector<PRLRoamingChat> chats,
                                                     Completion completion)
    : user_(std::move(user)), chats_(std::move(chats)), completion_(std::move(completion)) {
    if (!completion_) completion_ = [](const auto&, const PRLError&) {};
}

std::unique_ptr<google::protobuf::Message> PRLFetchRambleChatInfoRPC::request() {
    auto r = std::make_unique<cim::proto::GetChatAttrRequest>();
    PRLFillRequestHead(*r);
    for (auto& c : chats_) {
        auto* s = r->add_chat_status();
        *s->mutable_chat_id() = typedIdOrEmpty(c.target);
        s->set_last_read_timestamp(c.latestReadTimestamp == -1 ? -1 : ms(c.latestReadTimestamp));
    }
    return r;
}

void PRLFetchRambleChatInfoRPC::handleTypedResponse(const cim::proto::GetChatAttrResponse& r) {
    completion_(std::vector<PRLPBChatAttr>(r.chat_attr().begin(), r.chat_attr().end()), std::nullopt);
}

// ---- add and delete ----

template <class Req, class Res>
std::unique_ptr<google::protobuf::Message> PRLRambleChatChangeRPC<Req, Res>::request() {
    auto r = std::make_unique<Req>();
    PRLFillRequestHead(*r);
    *r->mutable_chat_id() = typedIdOrEmpty(target_);
    return r;
}

template class PRLRambleChatChangeRPC<cim::proto::AddChatRequest, cim::proto::AddChatResponse>;
template class PRLRambleChatChangeRPC<cim::proto::DeleteChatRequest, cim::proto::DeleteChatResponse>;
