#include "logupload/log/CWLogTypes.h"

#include <cstdio>

#include "logupload/log/CWLog.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<CWLogModule> CWLogModule::defaultModule() {
    static const std::shared_ptr<CWLogModule> module =
        std::make_shared<CWLogModule>(CWLog::sharedInstance().defaultLogLevel(), "");
    return module;
}

std::shared_ptr<CWLogModule> CWLogModule::moduleWithName(const std::string& name) {
    return std::make_shared<CWLogModule>(CWLog::sharedInstance().defaultLogLevel(), name);
}

std::shared_ptr<CWLogModule> CWLogModule::moduleWithLogLevel(std::uint64_t level, const std::string& name) {
    return std::make_shared<CWLogModule>(level, name);
}

std::shared_ptr<CWLogModule> CWLogModule::name2module(const std::string& name) {
    if (name.empty()) return defaultModule();
    for (const auto& m : CWLog::sharedInstance().allModules())
        if (m->name() == name) return m;
    return nullptr;
}

std::string CWLogModule::description() const {
    return "CWLogModule: [name: " + name_ + " | level: " + std::to_string(static_cast<long>(logLevel())) + "]";
}

std::shared_ptr<CWLogMessageTag> CWLogMessageTag::tagWithModule(std::shared_ptr<CWLogModule> module,
                                                                std::string customTag, std::uint64_t seqId) {
    auto t = std::make_shared<CWLogMessageTag>();
    t->module = std::move(module);
    t->customTag = std::move(customTag);
    t->seqId = seqId;
    return t;
}

std::shared_ptr<CWLogMessage> CWLogMessage::messageWithFlag(std::uint64_t flag, std::string message, std::string tag) {
    return messageWithFlag(flag, std::move(message), nullptr, std::move(tag));
}

std::shared_ptr<CWLogMessage> CWLogMessage::messageWithFlag(std::uint64_t flag, std::string message,
                                                            std::shared_ptr<CWLogModule> module, std::string tag) {
    return messageWithFlag(flag, std::move(message), std::move(module), std::move(tag), "", "", 0);
}

std::shared_ptr<CWLogMessage> CWLogMessage::messageWithFlag(std::uint64_t flag, std::string message,
                                                            std::shared_ptr<CWLogModule> module, std::string tag,
                                                            std::string file, std::string function,
                                                            std::uint64_t line) {
    return messageWithFlag(flag, std::move(message), std::move(module), std::move(tag), std::move(file),
                           std::move(function), line, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

std::shared_ptr<CWLogMessage> CWLogMessage::messageWithFlag(
    std::uint64_t flag, std::string message, std::shared_ptr<CWLogModule> module, std::string tag, std::string file,
    std::string function, std::uint64_t line, std::uint64_t seqId, std::optional<Clock::time_point> timestamp,
    std::optional<std::string>, std::optional<std::string>, std::optional<std::string>) {
    auto m = std::make_shared<CWLogMessage>();
    m->flag = flag;
    m->message = std::move(message);
    m->module = module ? std::move(module) : CWLogModule::defaultModule();
    m->tag = std::move(tag);
    m->file = std::move(file);
    m->function = std::move(function);
    m->line = line;
    m->seqId = seqId != 0 ? seqId : CWSequenceIdGenerator::sharedInstance().generateNewId();
    m->cwTag = CWLogMessageTag::tagWithModule(m->module, m->tag, m->seqId);
    m->timestamp = timestamp.value_or(Clock::now());
    // Thread details are not carried by the SDK's messages.
    return m;
}

CWSequenceIdGenerator& CWSequenceIdGenerator::sharedInstance() {
    static CWSequenceIdGenerator g;
    return g;
}

std::uint64_t CWSequenceIdGenerator::generateNewId() {
    std::lock_guard<std::mutex> l(mu_);
    if (lastId_ == 0) {
        const auto stored = platform::UserDefaults::standardUserDefaults()->objectForKey(kCacheKey);
        bound_ = stored.is_number_unsigned() ? stored.get<std::uint64_t>()
                 : stored.is_number_integer() && stored.get<std::int64_t>() > 0
                     ? static_cast<std::uint64_t>(stored.get<std::int64_t>())
                     : 0;
        lastId_ = bound_;
        bound_ += kBlock;
        auto d = platform::UserDefaults::standardUserDefaults();
        d->setObject(bound_, kCacheKey);
        d->synchronize();
    }
    ++lastId_;
    if (lastId_ >= bound_) {
        bound_ += kBlock;
        auto d = platform::UserDefaults::standardUserDefaults();
        d->setObject(bound_, kCacheKey);
        d->synchronize();
    }
    return lastId_;
}

void CWSequenceIdGenerator::retrievalCache() {
    std::lock_guard<std::mutex> l(mu_);
    const auto stored = platform::UserDefaults::standardUserDefaults()->objectForKey(kCacheKey);
    bound_ = stored.is_number_unsigned() ? stored.get<std::uint64_t>() : 0;
    lastId_ = bound_;
}

void CWSequenceIdGenerator::flushCache() {
    std::lock_guard<std::mutex> l(mu_);
    bound_ += kBlock;
    auto d = platform::UserDefaults::standardUserDefaults();
    d->setObject(bound_, kCacheKey);
    d->synchronize();
}

void CWSequenceIdGenerator::reset() {
    std::lock_guard<std::mutex> l(mu_);
    lastId_ = 0;
    bound_ = 0;
}

CWError CWError::cwErrorWithCode(std::int64_t code, std::optional<std::string> message) {
    return cwErrorWithCode(code, 0, std::move(message));
}

CWError CWError::cwErrorWithCode(std::int64_t code, std::int64_t subcode, std::optional<std::string> message) {
    return CWError{code, subcode, message.value_or("succ")};
}

platform::Error CWError::nsErrorWithCode(std::int64_t code, std::optional<std::string> message) {
    return nsErrorWithCode(code, 0, std::move(message));
}

platform::Error CWError::nsErrorWithCode(std::int64_t code, std::int64_t subcode, std::optional<std::string> message) {
    const std::string msg = message.value_or("succ");
    return platform::Error(kCWErrorDomain, code, msg, {{"subcode", subcode}, {"msg", msg}});
}

CWError CWError::nsError2cwError(const platform::Error& e) {
    CWError c;
    c.code = e.code;
    const auto& info = e.userInfo;
    if (info.is_object()) {
        if (info.contains("subcode") && info["subcode"].is_number()) c.subcode = info["subcode"].get<std::int64_t>();
        if (info.contains("msg") && info["msg"].is_string()) c.msg = info["msg"].get<std::string>();
    }
    return c;
}

platform::Error CWError::cwError2nsError(const CWError& c) { return nsErrorWithCode(c.code, c.subcode, c.msg); }

std::string CWError::msgFromNSError(const platform::Error& e) {
    if (!e.userInfo.is_object() || e.userInfo.empty()) return "succ";
    if (e.userInfo.contains("subcode")) return e.userInfo.dump();
    if (e.userInfo.contains("msg") && e.userInfo["msg"].is_string()) return e.userInfo["msg"].get<std::string>();
    return "";
}

std::string CWError::msgFromCWError(const CWError& c) {
    const std::string msg = c.msg.empty() ? "succ" : c.msg;
    if (c.code == 0) return msg;
    return nlohmann::json{{"subcode", c.subcode}, {"msg", msg}}.dump();
}

std::string CWError::description() const {
    return "[code: " + std::to_string(static_cast<std::int32_t>(code)) +
           " | subcode: " + std::to_string(static_cast<std::int32_t>(subcode)) + " | msg: " + msg + "]";
}

std::optional<CWError> CWError::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    CWError c;
    if (j.contains("code") && j["code"].is_number_integer()) c.code = j["code"].get<std::int64_t>();
    if (j.contains("subcode") && j["subcode"].is_number_integer()) c.subcode = j["subcode"].get<std::int64_t>();
    if (j.contains("msg") && j["msg"].is_string()) c.msg = j["msg"].get<std::string>();
    return c;
}
