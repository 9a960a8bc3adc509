#include "messaging/core/PRLContext.h"
#include "messaging/core/PRLLog.h"
#include "messaging/queue/PRLMsgQueue.h"

namespace {
constexpr const char* kGateway = "service_api_gateway";

template <class Push>
bool sameDeployment(const Push& p) {
    if (p.region().empty()) return true;
    auto& c = PRLContext::sharedContext();
    return p.region() == c.region() && p.env_type() == c.envType() && p.env_name() == c.envName();
}
}  // namespace

std::shared_ptr<PRLMsgQueueSourcePrivateMode> PRLMsgQueueSourcePrivateMode::modeWithTopic(
    const std::string& topic, std::optional<std::uint64_t> fetchStrategyNum, double pullingPeriod) {
    auto m = std::make_shared<PRLMsgQueueSourcePrivateMode>();
    m->topic_ = topic;
    m->fetchStrategyNum_ = fetchStrategyNum;
    m->pullingPeriod_ = pullingPeriod;
    return m;
}

std::shared_ptr<PRLMsgQueueSourceSharedMode> PRLMsgQueueSourceSharedMode::modeWithGroupId(
    std::uint64_t groupId, const std::string& topic, std::optional<std::uint64_t> fetchStrategyNum,
    double pullingPeriod) {
    auto m = std::make_shared<PRLMsgQueueSourceSharedMode>();
    m->shared_ = true;
    m->groupId_ = groupId;
    m->topic_ = topic;
    m->fetchStrategyNum_ = fetchStrategyNum;
    m->pullingPeriod_ = pullingPeriod;
    return m;
}

std::shared_ptr<PRLMsgQueueSourceMode> PRLMsgQueueSourceMode::privateModeWithTopic(
    const std::string& topic, std::optional<std::uint64_t> strategy, double period) {
    return PRLMsgQueueSourcePrivateMode::modeWithTopic(topic, strategy, period);
}

std::shared_ptr<PRLMsgQueueSourceMode> PRLMsgQueueSourceMode::sharedModeWithGroupId(
    std::uint64_t groupId, const std::string& topic, std::optional<std::uint64_t> strategy, double period) {
    return PRLMsgQueueSourceSharedMode::modeWithGroupId(groupId, topic, strategy, period);
}

std::uint64_t PRLMsgQueueSourceMode::fetchStrategy() const {
    return fetchStrategyNum_ ? *fetchStrategyNum_ : PRLContext::sharedContext().fetchStrategy();
}

std::string PRLMsgQueueSourceMode::sourceName() const {
    if (shared_) return "SharedSource(" + std::to_string(groupId_) + "," + topic_ + ")";
    return "PrivateSource(" + topic_ + ")";
}

std::string PRLMsgQueueSourceMode::sourceKey() const {
    if (shared_) {
        if (topic_.empty()) return std::to_string(groupId_) + "_group_sys_seqid";
        return std::to_string(groupId_) + "_" + topic_ + "_group_sys_seqid";
    }
    return topic_.empty() ? std::string("prl_last_seq_id_key") : "prl_last_seq_id_key_" + topic_;
}

std::string PRLMsgQueueSourceMode::subscribeGroupId() const {
    if (!shared_) return {};
    return "parlen:" + std::to_string(PRLContext::sharedContext().appId()) + ":" + topic_ + ":" +
           std::to_string(groupId_);
}

std::string PRLMsgQueueSourceMode::description() const {
    char period[32];
    std::snprintf(period, sizeof period, "%.2f", pullingPeriod_);
    return "{Name: " + sourceName() + ", PullingPeriod: " + period +
           ", strategy: " + (fetchStrategyNum_ ? std::to_string(*fetchStrategyNum_) : std::string("(null)")) + "}";
}

void PRLMsgQueueSourceMode::loadSeqIdWithCompletionHandler(PRLSeqIdCompletion completion) {
    auto strategy = fetchStrategy();
    PRLLogi(sourceName(), "Load seqId for mode: {}, self.fetchStrategy: {}", description(), strategy);
    if (strategy == 0) {
        if (auto stored = PRLSeqIdStorage::instance().loadSeqIdWithKey(sourceKey())) {
            PRLWorkQueue()->async([completion, v = *stored] { completion(v, std::nullopt); });
            return;
        }
        fetch(false, 3, std::move(completion));
    } else if (strategy == 2) {
        PRLWorkQueue()->async([completion] { completion(0, std::nullopt); });
    } else if (strategy == 3) {
        fetch(true, 3, std::move(completion));
    } else {
        fetch(false, 3, std::move(completion));
    }
}

void PRLMsgQueueSourceMode::loadMaxSeqIdWithCompletionHandler(PRLSeqIdCompletion completion) {
    fetch(true, 3, std::move(completion));
}

void PRLMsgQueueSourceMode::fetch(bool newest, int tries, PRLSeqIdCompletion completion) {
    if (tries == 0) {
        std::string text;
        if (shared_)
            text = newest ? PRLFormat("Failed fetch max seqId, groupId: {} topic: {}", groupId_, topic_)
                          : PRLFormat("Failed fetching seqId, topic: {}", topic_);
        else
            text = newest ? PRLFormat("Failed fetch max seqId, topic: {}", topic_)
                          : PRLFormat("Failed fetch seqId, topic: {}", topic_);
        completion(0, prl_errorWithCode(PRLTimeoutErrorCode, text));
        return;
    }
    auto self = shared_from_this();
    PRLSeqIdCompletion fetched = [self, newest, tries, completion](std::uint64_t v, const PRLError& e) {
        if (newest && self->shared_)
            PRLLogi(self->sourceName(), "Fetch finished, max remainTries: {} seqId: {}, error: {}", tries, v, e);
        else if (newest)
            PRLLogi(self->sourceName(), "Fetch finished, remainTries: {}, max seqId: {}, error: {}", tries, v, e);
        if (e && e->code == PRLTimeoutErrorCode) {
            PRLWorkQueue()->async([self, newest, tries, completion] { self->fetch(newest, tries - 1, completion); });
        } else if (e) {
            completion(0, e);
        } else {
            completion(v, std::nullopt);
        }
    };
    std::shared_ptr<PRLRPC> rpc;
    if (shared_ && newest)
        rpc = std::make_shared<PRLFetchSharedMaxSeqIdRPC>(groupId_, topic_, std::move(fetched));
    else if (shared_)
        rpc = std::make_shared<PRLFetchSharedSeqIdRPC>(groupId_, topic_, std::move(fetched));
    else if (newest)
        rpc = std::make_shared<PRLFetchPrivateMaxSeqIdRPC>(topic_, std::move(fetched));
    else
        rpc = std::make_shared<PRLFetchPrivateSeqIdRPC>(topic_, std::move(fetched));
    if (auto ch = PRLContext::sharedContext().channel())
        ch->runRPC(rpc);
    else
        completion(0, prl_errorWithCode(PRLNetworkNotFoundErrorCode, "The network is not correct, please check."));
}

void PRLMsgQueueSourceMode::storeSeqId(std::uint64_t seqId) {
    PRLSeqIdStorage::instance().storeSeqId(seqId, sourceKey());
    auto name = sourceName();
    bool shared = shared_;
    PRLCompletionHandler reported = [name, shared](const PRLError& e) {
        if (e)
            PRLLoge(name, shared ? "Report shared seqId failed, error: {}" : "Report private seqId failed, error: {}",
                    e->localizedDescription());
        else
            PRLLogi(name, shared ? "Report shared seqId success" : "Report private seqId success");
    };
    std::shared_ptr<PRLRPC> rpc;
    if (shared_)
        rpc = std::make_shared<PRLReportSharedSeqIdRPC>(seqId, groupId_, topic_, std::move(reported));
    else
        rpc = std::make_shared<PRLReportPrivateSeqIdRPC>(seqId, topic_, std::move(reported));
    if (auto ch = PRLContext::sharedContext().channel()) ch->runRPC(rpc);
}

std::shared_ptr<PRLRPC> PRLMsgQueueSourceMode::generatePullingRPC(std::uint64_t startSeqId, bool isFirstDrain,
                                                                  PRLPullCompletion c, std::uint64_t limit) {
    if (shared_)
        return std::make_shared<PRLPullSharedMessagesRPC>(groupId_, topic_, startSeqId, limit, !isFirstDrain,
                                                          std::move(c));
    return std::make_shared<PRLPullPrivateMessagesRPC>(startSeqId, topic_, limit, !isFirstDrain, std::move(c));
}

void PRLMsgQueueSourceMode::startWithSourceChangeHandler(PRLSourceChangeHandler handler) {
    {
        std::lock_guard<std::mutex> g(mu_);
        handler_ = std::move(handler);
    }
    auto ch = PRLContext::sharedContext().channel();
    if (!ch) return;
    ch->registerNotificationHandler(shared_from_this());
    if (shared_) {
        auto name = sourceName();
        auto group = subscribeGroupId();
        ch->subscribeGroupcast(group, [name, group](const PRLError& e) {
            PRLLogi(name, "Subscribe group finished, group: {}, error: {}", group, e);
        });
    }
}

void PRLMsgQueueSourceMode::stop() {
    auto ch = PRLContext::sharedContext().channel();
    {
        std::lock_guard<std::mutex> g(mu_);
        handler_ = nullptr;
    }
    if (!ch) return;
    if (shared_) {
        auto name = sourceName();
        auto group = subscribeGroupId();
        ch->unsubscribeGroupcast(group, [name, group](const PRLError& e) {
            PRLLogi(name, "Unsubscribe group finished, group: {}, error: {}", group, e);
        });
    }
    ch->unregisterNotificationHandler(shared_from_this());
}

void PRLMsgQueueSourceMode::didReceiveNotification(const std::string& serviceName, const std::string& functionName,
                                                   const PRLBytes& data) {
    PRLSourceChangeHandler handler;
    {
        std::lock_guard<std::mutex> g(mu_);
        handler = handler_;
    }
    if (!handler || serviceName != kGateway) return;
    auto name = sourceName();
    if (!shared_) {
        if (functionName != "cim.proto.PushService.IMPushMsg") return;
        PRLPBIMPushMsgRequest p;
        if (!p.ParseFromArray(data.data(), int(data.size()))) {
            PRLLoge(name, "Parse IMPushMsgRequest error: {}", "malformed push");
            return;
        }
        PRLLogi(name, "Parse success IMPushMsgRequest, request: {}", p.ShortDebugString());
        if (!sameDeployment(p)) {
            PRLLogi(name, "It's not current context info.");
            return;
        }
        if (p.topic() != topic_) return;
        PRLLogi(name, "privateSrouceDidChang, topic: {}, seqId: {}", p.topic(), p.seq_id());
        handler(0, std::nullopt, std::uint64_t(p.seq_id()));
        return;
    }
    if (functionName != "cim.proto.PushService.IMPushGroupSysMsg") return;
    PRLPBIMPushGroupSysMsgRequest p;
    if (!p.ParseFromArray(data.data(), int(data.size()))) {
        PRLLoge(name, "Parse IMPushGroupSysMsgRequest error: {}", "malformed push");
        return;
    }
    PRLLogi(name, "Parse success IMPushGroupSysMsgRequest, request: {}", p.ShortDebugString());
    if (!sameDeployment(p)) {
        PRLLogi(name, "It's not current context info.");
        return;
    }
    if (p.topic() != topic_ || std::uint64_t(p.group_id()) != groupId_) return;
    PRLLogi(name, "sharedSrouceDidChange, groupId: {}, topic: {}, seqId: {}", p.group_id(), p.topic(), p.seq_id());
    handler(std::uint64_t(p.prev_seq_id()), p.has_msg() ? std::optional<PRLPBMsg>(p.msg()) : std::nullopt,
            std::uint64_t(p.seq_id()));
}
