#pragma once
// The log SDK's small records: levels and flags, modules, messages and the tag
// that carries a message's module, custom tag and sequence id through the
// rolling file logger, the persisted sequence-id generator and the SDK's
// error record.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Error.h"

// Flags: the kind of a line. Levels are masks of flags; a line is written when
// the bitwise AND of the module's level and the line's flag is not 0.
enum CWLogFlag : std::uint64_t {
    CWLogFlagError = 1,
    CWLogFlagWarning = 2,
    CWLogFlagInfo = 4,
    CWLogFlagDebug = 8,
    CWLogFlagVerbose = 16,
};
enum CWLogLevel : std::uint64_t {
    CWLogLevelOff = 0,
    CWLogLevelError = 1,
    CWLogLevelWarning = 3,
    CWLogLevelInfo = 7,
    CWLogLevelDebug = 15,
    CWLogLevelVerbose = 31,
    CWLogLevelAll = ~std::uint64_t{0},
};

inline constexpr const char* kCWErrorDomain = "com.clawden.error";
inline constexpr const char* kCWSdkModuleName = "Clawden";
// The platform name the server expects in archive names and in every record.
inline constexpr const char* kCWPlatformName = "iOS";

class CWLogModule {
public:
    CWLogModule(std::uint64_t level, std::string name) : logLevel_(level), name_(std::move(name)) {}

    // The module with the empty name, made once with the default level of that
    // moment; not registered by this call.
    static std::shared_ptr<CWLogModule> defaultModule();
    static std::shared_ptr<CWLogModule> moduleWithName(const std::string& name);
    static std::shared_ptr<CWLogModule> moduleWithLogLevel(std::uint64_t level, const std::string& name);
    // A registered module by name; the default module for an empty name;
    // nullptr when none of that name is registered.
    static std::shared_ptr<CWLogModule> name2module(const std::string& name);

    std::uint64_t logLevel() const { return logLevel_.load(); }
    void setLogLevel(std::uint64_t level) { logLevel_ = level; }
    const std::string& name() const { return name_; }
    bool isEqual(const CWLogModule& other) const { return name_ == other.name_; }
    std::shared_ptr<CWLogModule> copy() const { return std::make_shared<CWLogModule>(logLevel(), name_); }
    std::string description() const;

private:
    std::atomic<std::uint64_t> logLevel_;
    const std::string name_;
};

struct CWLogMessageTag {
    std::shared_ptr<CWLogModule> module;
    std::string customTag;
    std::uint64_t seqId = 0;

    static std::shared_ptr<CWLogMessageTag> tagWithModule(std::shared_ptr<CWLogModule> module, std::string customTag,
                                                          std::uint64_t seqId);
};

struct CWLogMessage {
    using Clock = std::chrono::system_clock;

    std::uint64_t flag = 0;
    std::string message;
    std::shared_ptr<CWLogModule> module;
    std::string tag;
    std::string file;
    std::string function;
    std::uint64_t line = 0;
    std::uint64_t seqId = 0;
    Clock::time_point timestamp{};
    std::optional<std::string> threadID, threadName, queueLabel;
    std::shared_ptr<CWLogMessageTag> cwTag;

    static std::shared_ptr<CWLogMessage> messageWithFlag(std::uint64_t flag, std::string message, std::string tag);
    static std::shared_ptr<CWLogMessage> messageWithFlag(std::uint64_t flag, std::string message,
                                                         std::shared_ptr<CWLogModule> module, std::string tag);
    static std::shared_ptr<CWLogMessage> messageWithFlag(std::uint64_t flag, std::string message,
                                                         std::shared_ptr<CWLogModule> module, std::string tag,
                                                         std::string file, std::string function, std::uint64_t line);
    // The full factory: a seqId of 0 takes a new id; no timestamp means now.
    static std::shared_ptr<CWLogMessage> messageWithFlag(
        std::uint64_t flag, std::string message, std::shared_ptr<CWLogModule> module, std::string tag, std::string file,
        std::string function, std::uint64_t line, std::uint64_t seqId, std::optional<Clock::time_point> timestamp,
        std::optional<std::string> threadID, std::optional<std::string> threadName,
        std::optional<std::string> queueLabel);
    std::shared_ptr<CWLogMessage> copy() const { return std::make_shared<CWLogMessage>(*this); }
};

// Ids that keep growing across launches: the store holds a bound above every
// id handed out, raised 1000 at a time.
class CWSequenceIdGenerator {
public:
    static constexpr const char* kCacheKey = "com.clawden.log.seqid";
    static constexpr std::uint64_t kBlock = 1000;

    static CWSequenceIdGenerator& sharedInstance();
    std::uint64_t generateNewId();
    void retrievalCache();
    void flushCache();
    // Forgets the loaded values, as a new launch would (the store is read
    // again at the next id).
    void reset();

private:
    std::mutex mu_;
    std::uint64_t lastId_ = 0;
    std::uint64_t bound_ = 0;
};

struct CWError {
    std::int64_t code = 0;
    std::int64_t subcode = 0;
    std::string msg;

    static CWError cwErrorWithCode(std::int64_t code, std::optional<std::string> message);
    static CWError cwErrorWithCode(std::int64_t code, std::int64_t subcode, std::optional<std::string> message);
    static platform::Error nsErrorWithCode(std::int64_t code, std::optional<std::string> message);
    static platform::Error nsErrorWithCode(std::int64_t code, std::int64_t subcode, std::optional<std::string> message);
    static CWError nsError2cwError(const platform::Error& error);
    static platform::Error cwError2nsError(const CWError& error);
    static std::string msgFromNSError(const platform::Error& error);
    static std::string msgFromCWError(const CWError& error);
    std::string description() const;
    nlohmann::json toJson() const { return {{"code", code}, {"subcode", subcode}, {"msg", msg}}; }
    static std::optional<CWError> fromJson(const nlohmann::json& j);
    friend bool operator==(const CWError& a, const CWError& b) {
        return a.code == b.code && a.subcode == b.subcode && a.msg == b.msg;
    }
};
