#include "logupload/log/CWLogUtil.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>

#include "framework/logging/ATHLogPrivateFiles.h"
#include "logupload/log/CWLog.h"
#include "platform/foundation/Bundle.h"

namespace fs = std::filesystem;

namespace {
// The SDK's messages alive now: a logger message is only read as one of ours
// when its address is in this set.
std::mutex gLiveMu;
// Never destroyed: the loggers' threads may still deliver lines while the
// process runs its exit-time destructors.
std::unordered_set<const ATHLogMessage*>& live() {
    static auto* s = new std::unordered_set<const ATHLogMessage*>;
    return *s;
}
}  // namespace

CWDDLogMessage::CWDDLogMessage(std::string message, std::uint64_t level, std::uint64_t flag, const std::string& file,
                               std::string function, std::uint64_t line, std::shared_ptr<CWLogMessageTag> tag,
                               std::optional<Clock::time_point> timestamp)
    : ATHLogMessage(std::move(message), level, flag, file.c_str(), std::move(function), line, "", timestamp),
      cwTag(std::move(tag)) {
    std::lock_guard<std::mutex> l(gLiveMu);
    live().insert(this);
}

CWDDLogMessage::~CWDDLogMessage() {
    std::lock_guard<std::mutex> l(gLiveMu);
    live().erase(this);
}

std::shared_ptr<platform::DispatchQueue> CWLogUtil::workingQueue() {
    static const auto q = platform::DispatchQueue::createSerial("com.clawden.log.queue");
    return q;
}

std::optional<std::vector<std::uint8_t>> CWLogUtil::data2json(const nlohmann::json& object, bool pretty) {
    auto s = data2jsonString(object, pretty);
    if (!s) return std::nullopt;
    return std::vector<std::uint8_t>(s->begin(), s->end());
}

std::optional<std::string> CWLogUtil::data2jsonString(const nlohmann::json& object, bool pretty) {
    if (!object.is_object() && !object.is_array()) return std::nullopt;
    try {
        return object.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string CWLogUtil::dic2json(const nlohmann::json& d) { return data2jsonString(d).value_or(""); }
std::string CWLogUtil::array2json(const nlohmann::json& a) { return data2jsonString(a).value_or(""); }

std::optional<nlohmann::json> CWLogUtil::json2dic(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return std::nullopt;
    auto j = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<nlohmann::json> CWLogUtil::json2array(const std::optional<std::vector<std::uint8_t>>& data) {
    return json2dic(data);
}

static bool isNamedLevel(std::uint64_t l) { return l == 0 || l == 1 || l == 3 || l == 7 || l == 15 || l == 31; }

std::uint64_t CWLogUtil::cw2ddLevel(std::uint64_t level) { return isNamedLevel(level) ? level : CWLogLevelAll; }

std::uint64_t CWLogUtil::dd2cwLevel(std::uint64_t level) {
    if (level == CWLogLevelAll || isNamedLevel(level)) return level;
    return CWLog::sharedInstance().defaultLogLevel();
}

std::uint64_t CWLogUtil::cw2ddFlag(std::uint64_t f) { return (f == 1 || f == 2 || f == 4 || f == 8) ? f : 16; }
std::uint64_t CWLogUtil::dd2cwFlag(std::uint64_t f) { return cw2ddFlag(f); }

std::shared_ptr<CWLogMessageTag> CWLogUtil::dd2cwTag(const ATHLogMessage& message) {
    std::lock_guard<std::mutex> l(gLiveMu);
    if (!live().count(&message)) return nullptr;
    return static_cast<const CWDDLogMessage&>(message).cwTag;
}

std::shared_ptr<const ATHLogMessage> CWLogUtil::cw2ddMessage(const CWLogMessage& m) {
    const std::uint64_t level = cw2ddLevel(m.module ? m.module->logLevel() : CWLog::sharedInstance().defaultLogLevel());
    // Only the text, level, flag, tag and time travel to the loggers: a line
    // in the files does not say where in the source it was written.
    return std::make_shared<const CWDDLogMessage>(m.message, level, cw2ddFlag(m.flag), std::string(), std::string(), 0,
                                                  cw2ddTag(m.cwTag), m.timestamp);
}

std::shared_ptr<CWLogMessage> CWLogUtil::dd2cwMessage(const ATHLogMessage& dd) {
    auto tag = dd2cwTag(dd);
    auto optional = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
    return CWLogMessage::messageWithFlag(dd2cwFlag(dd.flag), dd.message, tag ? tag->module : nullptr,
                                         tag ? tag->customTag : std::string(), dd.file, dd.function, dd.line,
                                         tag ? tag->seqId : 0, dd.timestamp, optional(dd.threadID),
                                         optional(dd.threadName), optional(dd.queueLabel));
}

fs::path CWLogUtil::documentPath() { return platform::Bundle::documentsDirectory(); }
fs::path CWLogUtil::cachePath() { return platform::Bundle::cachesDirectory(); }
fs::path CWLogUtil::documentPathForFile(const std::string& n) { return documentPath() / n; }
fs::path CWLogUtil::cachePathForFile(const std::string& n) { return cachePath() / n; }

bool CWLogUtil::isFileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return fs::exists(path, ec);
}

bool CWLogUtil::isDirExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::uint64_t CWLogUtil::sizeOfFile(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

bool CWLogUtil::createDirForPath(const std::string& path, std::optional<platform::Error>* error) {
    std::error_code ec;
    ATHLogCreatePrivateDirectory(path, ec);
    if (ec && error) *error = platform::Error("NSCocoaErrorDomain", ec.value(), ec.message());
    return !ec;
}

bool CWLogUtil::removeDirForPath(const std::string& path, std::optional<platform::Error>* error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec && error) *error = platform::Error("NSCocoaErrorDomain", ec.value(), ec.message());
    return !ec;
}

std::string CWLogUtil::formatDate(CWLogMessage::Clock::time_point t, const std::string& pattern) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < pattern.size();) {
        auto run = [&](const char* token) {
            const std::size_t n = std::strlen(token);
            if (pattern.compare(i, n, token) != 0) return false;
            i += n;
            return true;
        };
        if (run("YYYY")) {  // week-based year (ISO 8601 weeks)
            std::strftime(buf, sizeof buf, "%G", &tm);
            out += buf;
        } else if (run("yyyy")) {
            std::snprintf(buf, sizeof buf, "%04d", tm.tm_year + 1900);
            out += buf;
        } else if (run("MM")) {
            std::snprintf(buf, sizeof buf, "%02d", tm.tm_mon + 1);
            out += buf;
        } else if (run("dd")) {
            std::snprintf(buf, sizeof buf, "%02d", tm.tm_mday);
            out += buf;
        } else if (run("HH")) {
            std::snprintf(buf, sizeof buf, "%02d", tm.tm_hour);
            out += buf;
        } else if (run("mm")) {
            std::snprintf(buf, sizeof buf, "%02d", tm.tm_min);
            out += buf;
        } else if (run("ss")) {
            std::snprintf(buf, sizeof buf, "%02d", tm.tm_sec);
            out += buf;
        } else if (run("SSS")) {
            std::snprintf(buf, sizeof buf, "%03d", millis);
            out += buf;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}
