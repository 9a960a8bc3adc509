#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLFoundation.h"
#include "messaging/core/PRLIdentifiable.h"
#include "messaging/core/PRLLog.h"
#include "messaging/core/PRLChannelStateService.h"
#include "messaging/queue/PRLMsgQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace {
std::uint64_t selfUid() {
    auto me = PRLUser::getMe();
    return me ? me->ID() : 0;
}
template <class R>
void fillHead(R& r) {
    r.set_log_id(PRLGenerateLogId());
    r.set_app_id(static_cast<std::int64_t>(PRLContext::sharedContext().appId()));
    r.set_self_uid(static_cast<std::int64_t>(selfUid()));
}
template <class Res>
std::vector<PRLPBMsg> msgsOf(const Res& r) {
    return std::vector<PRLPBMsg>(r.msgs().begin(), r.msgs().end());
}
}  // namespace

// ---- sequence-id storage ----

std::shared_ptr<PRLSeqIdStorage> PRLSeqIdStorage::instancePtr() {
    static auto s = std::make_shared<PRLSeqIdStorage>();
    return s;
}
PRLSeqIdStorage& PRLSeqIdStorage::instance() { return *instancePtr(); }
PRL_REGISTER_SERVICE(PRLSeqIdStorage)

std::string PRLSeqIdStorage::fullUserDefaultKeyWithSourceKey(const std::string& sourceKey) {
    return sourceKey + "_" + PRLMQContextString();
}

void PRLSeqIdStorage::prepareService() {
    auto d = platform::UserDefaults::standardUserDefaults();
    std::lock_guard<std::mutex> g(lock_);
    standardUserDefaults_ = std::move(d);
}

std::shared_ptr<platform::UserDefaults> PRLSeqIdStorage::standardUserDefaults() const {
    std::lock_guard<std::mutex> g(lock_);
    return standardUserDefaults_;
}

std::optional<std::uint64_t> PRLSeqIdStorage::loadSeqIdWithKey(const std::string& sourceKey) const {
    auto d = standardUserDefaults();
    if (!d) return std::nullopt;
    auto key = fullUserDefaultKeyWithSourceKey(sourceKey);
    if (!d->hasKey(key)) return std::nullopt;
    auto v = d->objectForKey(key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

void PRLSeqIdStorage::storeSeqId(std::uint64_t seqId, const std::string& sourceKey) {
    if (auto d = standardUserDefaults())
        prl_syncObject(*d, nlohmann::json(seqId), fullUserDefaultKeyWithSourceKey(sourceKey));
}

// ---- pulls ----

PRLPullPrivateMessagesRPC::PRLPullPrivateMessagesRPC(std::uint64_t s, std::string t, std::uint64_t n, bool d,
                                                     PRLPullCompletion c)
    : startSeqId(s),
      topic(std::move(t)),
      size(n),
      statisDeliveryDelay(d),
      completion_(c ? std::move(c) : [](std::shared_ptr<PRLRPCPullResponse>, const PRLError&) {}) {}

std::unique_ptr<google::protobuf::Message> PRLPullPrivateMessagesRPC::request() {
    auto r = std::make_unique<PRLPBPullMsgRequest>();
    fillHead(*r);
    r->set_exclusive_start_seq_id(static_cast<std::int64_t>(startSeqId));
    r->set_limit(static_cast<std::int32_t>(static_cast<std::uint32_t>(size)));
    r->set_statis_delivery_delay(statisDeliveryDelay);
    r->set_topic(topic);
    return r;
}

void PRLPullPrivateMessagesRPC::handleTypedResponse(const PRLPBPullMsgResponse& r) {
    PRLLogv(typeName(), "Pull result, maxseqid: {}, hasMore: {}", r.max_seq_id(), r.has_more());
    completion_(PRLRPCPullResponse::reponseWithMessages(msgsOf(r), r.has_more(), std::uint64_t(r.max_seq_id())),
                std::nullopt);
}

PRLPullSharedMessagesRPC::PRLPullSharedMessagesRPC(std::uint64_t g, std::string t, std::uint64_t s, std::uint64_t n,
                                                   bool d, PRLPullCompletion c)
    : groupId(g),
      topic(std::move(t)),
      startSeqId(s),
      size(n),
      statisDeliveryDelay(d),
      completion_(c ? std::move(c) : [](std::shared_ptr<PRLRPCPullResponse>, const PRLError&) {}) {}

std::unique_ptr<google::protobuf::Message> PRLPullSharedMessagesRPC::request() {
    auto r = std::make_unique<PRLPBPullGroupSysMsgRequest>();
    fillHead(*r);
    r->set_group_id(static_cast<std::int64_t>(groupId));
    r->set_exclusive_start_seq_id(static_cast<std::int64_t>(startSeqId));
    r->set_limit(static_cast<std::int32_t>(static_cast<std::uint32_t>(size)));
    for (auto& t : PRLUserService::instance().tags()) r->add_user_tags(t);
    r->set_statis_delivery_delay(statisDeliveryDelay);
    r->set_topic(topic);
    return r;
}

void PRLPullSharedMessagesRPC::handleTypedResponse(const PRLPBPullGroupSysMsgResponse& r) {
    PRLLogi("PRLPullSharedMessagesRPC", "Pull group sys msg result, maxseqid: {}, hasMore: {}", r.max_seq_id(),
            r.has_more());
    completion_(PRLRPCPullResponse::reponseWithMessages(msgsOf(r), r.has_more(), std::uint64_t(r.max_seq_id())),
                std::nullopt);
}

// ---- sequence-id fetches ----

PRLFetchSeqIdRPC::PRLFetchSeqIdRPC(PRLSeqIdCall kind, std::uint64_t groupId, std::string topic, PRLSeqIdCompletion c)
    : groupId_(groupId),
      kind_(kind),
      topic_(std::move(topic)),
      completion_(c ? std::move(c) : [](std::uint64_t, const PRLError&) {}) {}

std::string PRLFetchSeqIdRPC::shortFunctionName() const {
    switch (kind_) {
        case PRLSeqIdCall::PrivateMax:
            return "GetMaxSeqId";
        case PRLSeqIdCall::SharedMax:
            return "GetGrpSysMaxSeqId";
        case PRLSeqIdCall::PrivateAcquired:
            return "GetMaxAcquiredSeqID";
        default:
            return "GetMaxAcquiredGroupSeqID";
    }
}

std::string PRLFetchSeqIdRPC::typeName() const {
    switch (kind_) {
        case PRLSeqIdCall::PrivateMax:
            return "PRLFetchPrivateMaxSeqIdRPC";
        case PRLSeqIdCall::SharedMax:
            return "PRLFetchSharedMaxSeqIdRPC";
        case PRLSeqIdCall::PrivateAcquired:
            return "PRLFetchPrivateSeqIdRPC";
        default:
            return "PRLFetchSharedSeqIdRPC";
    }
}

std::unique_ptr<google::protobuf::Message> PRLFetchSeqIdRPC::request() {
    switch (kind_) {
        case PRLSeqIdCall::PrivateMax: {
            auto r = std::make_unique<PRLPBGetMaxSeqIdRequest>();
            fillHead(*r);
            r->set_topic(topic_);
            return r;
        }
        case PRLSeqIdCall::SharedMax: {
            auto r = std::make_unique<PRLPBGetGrpSysMaxSeqIdRequest>();
            fillHead(*r);
            r->set_group_id(static_cast<std::int64_t>(groupId_));
            r->set_topic(topic_);
            return r;
        }
        case PRLSeqIdCall::PrivateAcquired: {
            auto r = std::make_unique<PRLPBGetMaxAcquiredSeqIDRequest>();
            fillHead(*r);
            r->set_topic(topic_);
            return r;
        }
        default: {
            auto r = std::make_unique<PRLPBGetMaxAcquiredGroupSeqIDRequest>();
            fillHead(*r);
            r->set_group_id(static_cast<std::int64_t>(groupId_));
            r->set_topic(topic_);
            return r;
        }
    }
}

std::unique_ptr<google::protobuf::Message> PRLFetchSeqIdRPC::newResponse() const {
    switch (kind_) {
        case PRLSeqIdCall::PrivateMax:
            return std::make_unique<PRLPBGetMaxSeqIdResponse>();
        case PRLSeqIdCall::SharedMax:
            return std::make_unique<PRLPBGetGrpSysMaxSeqIdResponse>();
        case PRLSeqIdCall::PrivateAcquired:
            return std::make_unique<PRLPBGetMaxAcquiredSeqIDResponse>();
        default:
            return std::make_unique<PRLPBGetMaxAcquiredGroupSeqIDResponse>();
    }
}

void PRLFetchSeqIdRPC::handleResponse(const google::protobuf::Message& r) {
    std::uint64_t v = 0;
    switch (kind_) {
        case PRLSeqIdCall::PrivateMax:
            v = std::uint64_t(static_cast<const PRLPBGetMaxSeqIdResponse&>(r).max_seq_id());
            break;
        case PRLSeqIdCall::SharedMax:
            v = std::uint64_t(static_cast<const PRLPBGetGrpSysMaxSeqIdResponse&>(r).max_seq_id());
            break;
        case PRLSeqIdCall::PrivateAcquired:
            v = std::uint64_t(static_cast<const PRLPBGetMaxAcquiredSeqIDResponse&>(r).seq_id());
            PRLLogv("PRLFetchPrivateSeqIdRPC", "Fetch seqId result: {}", v);
            break;
        default: {
            auto& res = static_cast<const PRLPBGetMaxAcquiredGroupSeqIDResponse&>(r);
            v = std::uint64_t(res.seq_id());
            PRLLogi("PRLFetchSharedSeqIdRPC", "[logid: {} | seqId: {}]", res.log_id(), res.seq_id());
        }
    }
    completion_(v, std::nullopt);
}

// ---- reports ----

PRLReportSeqIdRPC::PRLReportSeqIdRPC(std::uint64_t seqId, std::optional<std::uint64_t> groupId, std::string topic,
                                     PRLCompletionHandler c)
    : groupId_(groupId), seqId_(seqId), topic_(std::move(topic)), completion_(PRLOrDefault(std::move(c))) {}

std::string PRLReportSeqIdRPC::shortFunctionName() const {
    return groupId_ ? "SetMaxAcquiredGroupSeqID" : "SetMaxAcquiredSeqID";
}
std::string PRLReportSeqIdRPC::typeName() const {
    return groupId_ ? "PRLReportSharedSeqIdRPC" : "PRLReportPrivateSeqIdRPC";
}

std::unique_ptr<google::protobuf::Message> PRLReportSeqIdRPC::request() {
    if (groupId_) {
        auto r = std::make_unique<PRLPBSetMaxAcquiredGroupSeqIDRequest>();
        fillHead(*r);
        r->set_seq_id(static_cast<std::int64_t>(seqId_));
        r->set_group_id(static_cast<std::int64_t>(*groupId_));
        r->set_topic(topic_);
        return r;
    }
    auto r = std::make_unique<PRLPBSetMaxAcquiredSeqIDRequest>();
    fillHead(*r);
    r->set_seq_id(static_cast<std::int64_t>(seqId_));
    r->set_topic(topic_);
    return r;
}

std::unique_ptr<google::protobuf::Message> PRLReportSeqIdRPC::newResponse() const {
    if (groupId_) return std::make_unique<PRLPBSetMaxAcquiredGroupSeqIDResponse>();
    return std::make_unique<PRLPBSetMaxAcquiredSeqIDResponse>();
}
